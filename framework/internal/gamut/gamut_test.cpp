#include "framework/internal/gamut/gamut.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::gamut {
namespace {

// One line of the reference table written by testdata/culori/gen.mjs.
struct Row {
  double L, C, h;
  Vec3 lab, linear, mapped;
};

std::vector<Row> loadTable() {
  std::ifstream in("testdata/culori_table.txt");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Row r;
    s >> r.L >> r.C >> r.h >> r.lab[0] >> r.lab[1] >> r.lab[2] >> r.linear[0] >> r.linear[1] >>
        r.linear[2] >> r.mapped[0] >> r.mapped[1] >> r.mapped[2];
    if (s) rows.push_back(r);
  }
  return rows;
}

void expectNear(const Vec3& got, const Vec3& want, double tol, const Row& r, const char* what) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i << " of L=" << r.L
                                      << " C=" << r.C << " h=" << r.h;
  }
}

TEST(Gamut, MatchesTheReferenceTable) {
  const auto rows = loadTable();
  ASSERT_GT(rows.size(), 250u);
  int out_of_gamut = 0;
  for (const Row& r : rows) {
    expectNear(FromOklch(r.L, r.C, r.h), r.lab, 1e-9, r, "FromOklch");
    expectNear(LinearSRGB(r.lab[0], r.lab[1], r.lab[2]), r.linear, 1e-6, r, "LinearSRGB");
    // The table prints 12 digits; cube roots near black magnify that rounding.
    expectNear(Oklab(r.linear[0], r.linear[1], r.linear[2]), r.lab, 5e-5, r, "Oklab");
    if (r.C > 0) {
      const Vec3 lch = Oklch(r.lab[0], r.lab[1], r.lab[2]);
      EXPECT_NEAR(lch[1], r.C, 1e-9);
      EXPECT_NEAR(std::remainder(lch[2] - r.h, 360), 0, 1e-7) << r.h;
    }
    const Vec3 m = Map(Space::SRGB, r.L, r.C, r.h);
    const Vec3 enc = {Encode(m[0]), Encode(m[1]), Encode(m[2])};
    // The reference searches chroma without the early stop near the JND, so the two
    // may settle a fraction of a JND apart: within 1.5 of 255 levels.
    expectNear(enc, r.mapped, 6e-3, r, "Map");
    if (!internal::within(r.linear)) ++out_of_gamut;
  }
  EXPECT_GT(out_of_gamut, 50) << "the table should exercise the chroma search";
}

TEST(Gamut, TransferRoundTripsAndMirrors) {
  for (double x : {-1.5, -0.5, -0.01, 0.0, 0.002, 0.04045, 0.3, 0.9, 1.0, 1.7}) {
    EXPECT_NEAR(Encode(Decode(x)), x, 1e-7) << x;
    EXPECT_DOUBLE_EQ(Decode(-x), -Decode(x)) << x;
  }
  EXPECT_NEAR(Decode(0.5), 0.214041140, 1e-9);
}

TEST(Gamut, MapEdges) {
  struct Case {
    const char* name;
    double L, C, h;
    Vec3 want;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"lightness above 1 is white", 1.2, 0.3, 40, {1, 1, 1}},
      {"lightness 0 is black", 0, 0.3, 40, {0, 0, 0}},
      {"NaN lightness is black", nan, 0.1, 40, {0, 0, 0}},
      {"NaN chroma is grey", 0.5, nan, 40, LinearSRGB(0.5, 0, 0)},
  };
  for (const auto& c : cases) {
    const Vec3 got = Map(Space::SRGB, c.L, c.C, c.h);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.name;
  }
  // An in-gamut colour comes back as its own channels.
  const Vec3 lab = Oklab(0.2, 0.4, 0.6);
  const Vec3 lch = Oklch(lab[0], lab[1], lab[2]);
  const Vec3 got = Map(Space::SRGB, lch[0], lch[1], lch[2]);
  EXPECT_NEAR(got[0], 0.2, 1e-6);
  EXPECT_NEAR(got[2], 0.6, 1e-6);
  // NaN hue is read as 0, infinities are bounded, and results always lie in gamut.
  for (double h : {nan, double(INFINITY), -double(INFINITY)}) {
    const Vec3 m = Map(Space::SRGB, 0.6, 0.4, h);
    for (double v : m) EXPECT_TRUE(v >= 0 && v <= 1) << h;
  }
  // P3 holds more chroma than sRGB, and its mapping stays in P3.
  const Vec3 p3 = Map(Space::P3, 0.6, 0.25, 150);
  EXPECT_TRUE(internal::within(p3));
  const Vec3 back = internal::fromSpace(Space::P3, p3);
  EXPECT_NEAR(back[0], 0.6, 0.03);
  const Vec3 id = LinearP3ToSRGB(LinearSRGBToP3({0.3, 0.5, 0.7}));
  EXPECT_NEAR(id[1], 0.5, 1e-5);
}

}  // namespace
}  // namespace vesk::gamut
