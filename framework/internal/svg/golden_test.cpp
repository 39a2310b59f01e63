// Icons drawn by Doc::Draw and by rsvg-convert, an independent renderer, and
// compared within a tolerance measured between two unrelated renderers on such
// icons: at most 4 % of pixels may differ by more than 16 levels (maximum
// channel difference on premultiplied bytes), and the mean difference stays
// under 2. A few interior pixels must match exactly.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/testing/png_testutil.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/svg/draw_testutil.h"

// POSIX leaves it to the program to declare this variable. It is handed to the child so that the
// converter runs in the same environment as the test.
extern char** environ;

namespace vesk::svg {
namespace {

using Px = std::array<int, 4>;

// A pixel that must match exactly, as premultiplied red, green, blue and alpha. The icons are 24
// units wide, so at size 48 a probe at (24, 10) looks at the point (12, 5) of the drawing.
struct Probe {
  int size;  // the pixel size the probe applies to
  int x, y;
  Px want;
};

struct Icon {
  const char* name;
  const char* svg;
  std::vector<Probe> probes;
};

// Two probes show how the values arise. In group_opacity the overlap at (12, 12) is pure blue at
// half strength, {0, 0, 128, 128}, because the group is composed before its opacity applies. In
// clip_and_mask the lower half has a mask of 128/255, so green 170 becomes 85 with alpha 128.
const Icon kIcons[] = {
    {"rounded_rect",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="3" y="3" width="18" height="18"
 rx="4" fill="#3a7bd5" stroke="#102040" stroke-width="2"/></svg>)svg",
     {{24, 12, 12, {58, 123, 213, 255}}, {48, 24, 24, {58, 123, 213, 255}}, {48, 0, 0, {0, 0, 0, 0}}}},
    {"linear_gradient",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><defs><linearGradient id="g" x1="0"
 y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ff0000"/><stop offset="0.5" stop-color="#00ff00"
 stop-opacity="0.5"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs>
 <circle cx="12" cy="12" r="10" fill="url(#g)"/></svg>)svg",
     {{48, 1, 1, {0, 0, 0, 0}}}},
    {"evenodd_arcs",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" fill="#222"
 d="M12 2 A10 10 0 1 1 11.99 2 Z M12 7 A5 5 0 1 0 12.01 7 Z"/></svg>)svg",
     {{48, 24, 24, {0, 0, 0, 0}}, {48, 24, 10, {34, 34, 34, 255}}}},
    {"group_opacity",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><g opacity="0.5"><rect x="2" y="2"
 width="12" height="12" fill="#f00"/><rect x="10" y="10" width="12" height="12" fill="#00f"/></g></svg>)svg",
     {{24, 12, 12, {0, 0, 128, 128}}, {24, 4, 4, {128, 0, 0, 128}}}},
    {"clip_and_mask",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><defs><clipPath id="c"><rect x="2"
 y="2" width="20" height="20"/><rect x="0" y="10" width="24" height="4"/></clipPath><mask id="m"><circle
 cx="12" cy="12" r="10" fill="#fff"/><rect x="0" y="12" width="24" height="12" fill="#808080"/></mask>
 </defs><rect width="24" height="24" fill="#0a0" clip-path="url(#c)" mask="url(#m)"/></svg>)svg",
     {{24, 12, 6, {0, 170, 0, 255}}, {24, 12, 18, {0, 85, 0, 128}}, {24, 0, 0, {0, 0, 0, 0}}}},
    {"dashed_polyline",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><polyline points="3,20 9,6 15,18 21,4"
 fill="none" stroke="#333" stroke-width="2" stroke-dasharray="4 3" stroke-linecap="round"
 stroke-linejoin="round"/></svg>)svg",
     {{48, 1, 1, {0, 0, 0, 0}}}},
    {"radial_focal_reflect",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><defs><radialGradient id="r" cx="0.5"
 cy="0.5" r="0.3" fx="0.35" fy="0.35" spreadMethod="reflect"><stop offset="0" stop-color="#fff"/>
 <stop offset="1" stop-color="#c03"/></radialGradient></defs><rect x="2" y="2" width="20" height="20"
 fill="url(#r)"/></svg>)svg",
     {{24, 0, 0, {0, 0, 0, 0}}}},
    {"rotate_skew_miter",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><g transform="rotate(20 12 12)
 skewX(15)"><path d="M4 18 L8 6 L12 18 L16 6" fill="none" stroke="#06c" stroke-width="2"
 stroke-linejoin="miter" stroke-miterlimit="10"/></g></svg>)svg",
     {{24, 23, 0, {0, 0, 0, 0}}}},
    {"stylesheet_current_color",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" style="color:#c60"><style>
 .box{fill:currentColor} #big{stroke:#036;stroke-width:2} g > .dot{fill:#393}</style>
 <rect id="big" class="box" x="3" y="3" width="18" height="10"/><g><circle class="dot" cx="12" cy="18"
 r="4"/></g></svg>)svg",
     {{24, 12, 8, {204, 102, 0, 255}}, {48, 24, 36, {51, 153, 51, 255}}}},
    {"mid_markers",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><defs><marker id="a" viewBox="0 0 4 4"
 refX="2" refY="2" markerWidth="3" markerHeight="3" orient="auto"><path d="M0 0 L4 2 L0 4 Z"
 fill="#a00"/></marker></defs><polyline points="2,20 8,8 14,16 22,4" fill="none" stroke="#444"
 stroke-width="1.5" marker-mid="url(#a)"/></svg>)svg",
     {{48, 1, 1, {0, 0, 0, 0}}}},
    {"symbol_viewbox",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><defs><symbol id="s" viewBox="0 0 10 10">
 <circle cx="5" cy="5" r="4" fill="#e80"/></symbol></defs><use href="#s" x="2" y="2" width="20"
 height="20"/></svg>)svg",
     {{24, 12, 12, {238, 136, 0, 255}}, {24, 1, 1, {0, 0, 0, 0}}}},
};

// Renders the file in at size by size pixels into out and blocks until the converter has ended.
// Returns true only for a normal exit with status 0; a failed start, a failed wait and death by a
// signal all give false.
bool runRsvg(int size, const std::string& in, const std::string& out) {
  std::string n = std::to_string(size);
  std::vector<std::string> args = {"rsvg-convert", "-w", n, "-h", n, in, "-o", out};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which therefore must not be changed or destroyed
  // before the spawn. The argument list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // The exit status is meaningful only after a normal exit, hence the order of the two tests.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Golden, IconsMatchAnIndependentRenderer) {
  vesk::testing::TempDir dir("svg-golden");
  for (const Icon& icon : kIcons) {
    std::string in = dir.path() + "/" + icon.name + ".svg";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the converter opens it.
    std::ofstream(in) << icon.svg;
    Doc doc = testing::mustParse(icon.svg);
    for (int size : {24, 48}) {
      std::string base = dir.path() + "/" + icon.name + "_" + std::to_string(size);
      // A converter that is not installed fails the test here and ends it, rather than skipping
      // the comparison.
      ASSERT_TRUE(runRsvg(size, in, base + "_expected.png")) << "rsvg-convert failed on " << in;
      vesk::testing::RGBAImage want;
      ASSERT_TRUE(vesk::testing::ReadPNG(base + "_expected.png", want));
      // The loops below use offsets from the expected image to index our pixels, so both must have
      // the same dimensions.
      ASSERT_EQ(want.w, size);
      ASSERT_EQ(want.h, size);
      // PNG stores colours that are not multiplied by alpha, while our pixels are premultiplied,
      // so the expected image is converted first. Adding 127 rounds to the nearest value: 170 at
      // alpha 128 gives 21887 / 255 = 85. Alpha itself stays as it is.
      for (size_t i = 0; i < want.pix.size(); i += 4) {
        uint32_t a = want.pix[i + 3];
        for (int k = 0; k < 3; k++) want.pix[i + k] = static_cast<uint8_t>((want.pix[i + k] * a + 127) / 255);
      }
      testing::Pixels got = testing::draw(doc, size, size);
      vesk::testing::RGBAImage diff{size, size, std::vector<uint8_t>(want.pix.size(), 0)};
      int over16 = 0;
      double sum = 0;
      for (size_t i = 0; i < want.pix.size(); i += 4) {
        int d = 0;
        // The worst of the four channels counts for the pixel, so an error in alpha alone is seen
        // as well.
        for (int k = 0; k < 4; k++) d = std::max(d, std::abs(int(got.pix[i + k]) - int(want.pix[i + k])));
        sum += d;
        if (d > 16) over16++;
        // Differences go into the red channel, amplified so that small ones are visible: 16 levels
        // show as 128, and 32 or more saturate at 255. Alpha is set to opaque, since the image was
        // created fully transparent.
        diff.pix[i] = static_cast<uint8_t>(std::min(255, d * 8));
        diff.pix[i + 3] = 255;
      }
      int pixels = size * size;
      double mean = sum / pixels;
      // The limit is rounded down to whole pixels: 23 of 576 at size 24 and 92 of 2304 at size 48.
      // Both conditions must hold, so neither a few strong errors nor a faint shift over the whole
      // image can hide behind the other.
      bool ok = over16 <= pixels * 4 / 100 && mean <= 2;
      if (!ok) {
        vesk::testing::WritePNG(base + "_actual.png", {size, size, got.pix});
        vesk::testing::WritePNG(base + "_diff.png", diff);
        // Keep the images for a look after the test.
        std::string keep = ::testing::TempDir() + "svg_golden_" + icon.name + "_" + std::to_string(size);
        // All three images are copied under one common prefix, so that actual, expected and
        // difference can be compared side by side. Binary mode keeps the PNG bytes unchanged.
        for (const char* kind : {"_actual.png", "_expected.png", "_diff.png"}) {
          std::ifstream src(base + kind, std::ios::binary);
          std::ofstream(keep + kind, std::ios::binary) << src.rdbuf();
        }
        // This records a failure without leaving the test, so the probes, the other size and the
        // remaining icons are still checked.
        ADD_FAILURE() << icon.name << " at " << size << " px: " << over16 << " pixels differ by more than 16, mean "
                      << mean << "\n  actual " << keep << "_actual.png\n  expected " << keep
                      << "_expected.png\n  difference " << keep << "_diff.png";
      }
      // Probes look only at our own drawing and run whether or not the tolerance check passed.
      // They catch a wrong flat colour that is too small or too faint to exceed the limits above.
      for (const Probe& p : icon.probes) {
        if (p.size != size) continue;
        EXPECT_EQ(got.at(p.x, p.y), p.want) << icon.name << " at " << p.x << "," << p.y;
      }
    }
  }
}

// rsvg-convert lets a symbol's content overflow its viewport; ours is clipped.
TEST(Golden, SymbolOverflowIsClipped) {
  // The 10-unit view box is scaled by 0.8 into the viewport from 4 to 12. The red square from -5
  // to 15 would then cover 0 to 16, so without clipping the pixels at 3 and 12 would be red.
  auto p = testing::draw(R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><defs>
<symbol id="s" viewBox="0 0 10 10"><rect x="-5" y="-5" width="20" height="20" fill="#f00"/></symbol></defs>
<use href="#s" x="4" y="4" width="8" height="8"/></svg>)svg",
                         24, 24);
  EXPECT_EQ(p.at(3, 3), (Px{0, 0, 0, 0}));
  EXPECT_EQ(p.at(4, 4), (Px{255, 0, 0, 255}));
  // The viewport edges fall on whole pixels, so 11 is the last fully covered pixel and 12 the
  // first empty one, with no partial coverage between them.
  EXPECT_EQ(p.at(11, 11), (Px{255, 0, 0, 255}));
  EXPECT_EQ(p.at(12, 12), (Px{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vesk::svg
