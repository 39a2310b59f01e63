#include "app/internal/app/testing/app_harness.h"

#include <stdlib.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "framework/application.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/main_loop.h"

namespace orvan::app::testing {

AppHarness::AppHarness(Options opts) {
  if (!opts.config_json.empty()) {
    std::ofstream(configPath(), std::ios::binary) << opts.config_json;
  }
  auto opened = config::Store::Open(configPath());
  engine_ = std::make_unique<vesk::ui::engine>(&host_);
  engine_->mount([] {});
  app_ = App::New(opened.store, cacheDir());
  if (opts.main_context) app_->setMainUIContext(engine_->ctx);
}

AppHarness::~AppHarness() {
  app_->Close();
  Step();
  // Tasks still running may post; the engine goes after the App's workers.
  app_.reset();
  host_.drain();
  engine_.reset();
}

int AppHarness::Step(std::chrono::nanoseconds d) {
  host_.advance(d);
  int ran = 0;
  for (int round = 0; round < 1000; ++round) {
    int n = host_.drain() + host_.fireDue();
    if (n == 0) break;
    ran += n;
  }
  return ran;
}

bool AppHarness::StepUntil(const std::function<bool()>& done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    Step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

int RunInApplication(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (the build's test discovery) needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Pictures of text do not depend on the machine's fonts.
  vesk::text::testing::UseHermeticFonts();
  // Windows of these tests live on the headless back end.
  ::setenv("VESK_PLATFORM", "headless", 0);
  // Tests close their windows; the application runs until they end.
  vesk::App.OnWindowAllClosed([] {});
  int rc = 1;
  std::thread tests([&] {
    rc = RUN_ALL_TESTS();
    vesk::postMain([] { vesk::App.Quit(); });
  });
  vesk::Status st = vesk::App.Run();
  tests.join();
  return st ? rc : 1;
}

vesk::testing::RGBAImage DrawLastFrame(const vesk::ui::engine& e) {
  const vesk::scene::Scene& s = e.prev;
  vesk::raster::Image img;
  img.Resize(s.Width, s.Height);
  vesk::raster::Render(img, s);
  vesk::testing::RGBAImage out;
  out.w = s.Width;
  out.h = s.Height;
  out.pix.assign(img.Pix, img.Pix + 4 * s.Width * s.Height);
  // The renderer's rows are BGRA.
  for (size_t i = 0; i < out.pix.size(); i += 4) std::swap(out.pix[i], out.pix[i + 2]);
  return out;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const vesk::testing::RGBAImage& got,
                                         int tolerance, double max_share) {
  const std::string path = "testdata/" + name + ".png";
  if (std::getenv("ORVAN_UPDATE_GOLDENS") != nullptr) {
    std::filesystem::create_directories("testdata");
    if (!vesk::testing::WritePNG(path, got)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  vesk::testing::RGBAImage want;
  if (!vesk::testing::ReadPNG(path, want)) {
    return ::testing::AssertionFailure() << path << " is missing (ORVAN_UPDATE_GOLDENS=1 makes it)";
  }
  if (want.w != got.w || want.h != got.h) {
    return ::testing::AssertionFailure() << "size " << got.w << "x" << got.h << ", want " << want.w << "x" << want.h;
  }
  vesk::testing::RGBAImage diff = got;
  int64_t off = 0;
  for (size_t i = 0; i + 3 < got.pix.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(got.pix[i + c]) - int(want.pix[i + c])));
    const bool bad = d > tolerance;
    off += bad;
    diff.pix[i] = bad ? 255 : 0;
    diff.pix[i + 1] = 0;
    diff.pix[i + 2] = 0;
    diff.pix[i + 3] = 255;
  }
  const double share = static_cast<double>(off) / static_cast<double>(std::max<int64_t>(got.w * got.h, 1));
  if (share <= max_share) return ::testing::AssertionSuccess();
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string actual = dir + "/" + name + ".actual.png", diffed = dir + "/" + name + ".diff.png";
  vesk::testing::WritePNG(actual, got);
  vesk::testing::WritePNG(diffed, diff);
  return ::testing::AssertionFailure() << off << " pixels differ (" << share * 100 << " %); wrote " << actual
                                       << " and " << diffed;
}

}  // namespace orvan::app::testing
