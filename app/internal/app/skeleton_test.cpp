/*
 * Tests the shimmer arithmetic on its own, then the built skeletons in a test window. The plan and
 * column tests call pure functions with chosen times and sizes. The layout tests mount a skeleton
 * through SkeletonWin, run a frame, and walk the node tree by child position, so adding or
 * reordering elements in a layout means updating the indexes here. The last group moves the test
 * host's clock to compare pictures and to check whether frames or wake-ups were requested.
 */
#include "app/internal/app/skeleton.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/base/misuse.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace orvan::app {
namespace {

using testing::AppHarness;

TEST(Shimmer, PlanAcrossThePeriod) {
  struct Case {
    const char* name;
    bool reduced;
    int64_t now;
    float span, x, w;
    shimmerPlan::Kind kind;
    float centre;
  };
  constexpr int64_t kPeriod = 1'600'000'000;
  // Integer division drops the remainder, so multiplying back gives a whole number of periods. The
  // product is about 1.8 × 10^18, which still fits in 64 bits.
  const int64_t base = 1'765'000'000LL * 1'000'000'000LL / kPeriod * kPeriod;  // a wall-clock time at phase 0
  // At 550 ms the sweep is half done, so with a span of 1200 the band covers 470 to 730. The bone
  // at 800 lies to its right and the one ending at 339 to its left. At phase 0 the band covers
  // -260 to 0, which a bone from -200 to -60 overlaps. A span of 2000 moves the midpoint to 2260 ×
  // 0.5 - 130 = 1000.
  const Case cases[] = {
      {"reduced motion", true, base + 550'000'000, 1200, 500, 200, shimmerPlan::kPlain, 0},
      {"zero width", false, base + 550'000'000, 1200, 500, 0, shimmerPlan::kPlain, 0},
      {"negative width", false, base + 550'000'000, 1200, 500, -4, shimmerPlan::kPlain, 0},
      {"phase 0 enters left", false, base, 1200, -200, 140, shimmerPlan::kBand, -130},
      {"middle of the sweep", false, base + 550'000'000, 1200, 500, 200, shimmerPlan::kBand, 600},
      {"beside the band", false, base + 550'000'000, 1200, 800, 100, shimmerPlan::kPlainSweep, 600},
      {"left of the band", false, base + 550'000'000, 1200, 0, 339, shimmerPlan::kPlainSweep, 600},
      {"span 0 falls back", false, base + 550'000'000, 0, 500, 200, shimmerPlan::kBand, 600},
      {"negative span falls back", false, base + 550'000'000, -3, 500, 200, shimmerPlan::kBand, 600},
      {"NaN span falls back", false, base + 550'000'000, NAN, 500, 200, shimmerPlan::kBand, 600},
      {"wider window", false, base + 550'000'000, 2000, 900, 200, shimmerPlan::kBand, 1000},
  };
  for (const Case& c : cases) {
    const shimmerPlan p = planShimmer(c.reduced, c.now, c.span, c.x, c.w);
    EXPECT_EQ(p.kind, c.kind) << c.name;
    // A kPlain plan returns before any centre is worked out.
    if (c.kind != shimmerPlan::kPlain) {
      EXPECT_NEAR(p.centre, c.centre, 1e-3) << c.name;
    }
  }

  // The bone from 500 to 700 shows the sheen at its middle.
  const shimmerPlan mid = planShimmer(false, base + 550'000'000, 1200, 500, 200);
  // The band's left edge is at 470, so (470 - 500) / 200 = -0.15.
  EXPECT_NEAR(mid.stops[0], -0.15f, 1e-5);
  EXPECT_NEAR(mid.stops[1], 0.5f, 1e-5);
  EXPECT_NEAR(mid.stops[2], 1.15f, 1e-5);

  // The pause: from 1.1 s on, plain and one repaint at the next sweep.
  const shimmerPlan pause = planShimmer(false, base + 1'100'000'000, 1200, 0, 100);
  // The pause includes its first nanosecond: exactly 1.1 s already waits, for the remaining 0.5 s.
  EXPECT_EQ(pause.kind, shimmerPlan::kPlainWait);
  EXPECT_EQ(pause.waitNs, 500'000'000);
  const shimmerPlan late = planShimmer(false, base + 1'599'000'000, 1200, 0, 100);
  // One millisecond before the period ends, only that millisecond is left to wait.
  EXPECT_EQ(late.waitNs, 1'000'000);
  // Just before the pause the band is leaving on the right.
  const shimmerPlan end = planShimmer(false, base + 1'099'999'999, 1200, 1300, 10);
  EXPECT_EQ(end.kind, shimmerPlan::kBand);
  // Progress is just under 1, so the centre is close to 1460 - 130 = 1330 and the left edge close
  // to 1200. The bone at 1300 is past the window's right side but still under the band.
  EXPECT_NEAR(end.centre, 1330, 0.01);
}

TEST(Shimmer, GridColumnCount) {
  struct Case {
    float window, card, gap;
    int want;
  };
  const Case cases[] = {
      {1000, 164, 20, 3},  // 688 available: 708 / 184
      {400, 164, 20, 2},   // narrower than one card
      {3000, 164, 20, 8},  // 14, clamped
      {1512, 224, 18, 5},  // 1218 / 242
      {0, 164, 20, 2},     // before the first layout
      {560, 164, 20, 2},   // 248 available: one card fits, still two columns
      {900, 164, 20, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gridColumnCountFor(c.window, c.card, c.gap), c.want) << c.window << " " << c.card;
  }
  // No engine is mounted here, so there is no current UI context and both calls throw.
  EXPECT_THROW(gridColumnCount(164, 20), vesk::Misuse);
  EXPECT_THROW(pageShimmer(), vesk::Misuse);
}

// A window of the test host showing one skeleton.
struct SkeletonWin {
  // Members are built in this order and destroyed in reverse. The engine holds a pointer to the
  // host, so the host has to come first and outlive it.
  AppHarness h{AppHarness::Options{"", false}};
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e{&host};

  // Size, motion setting and clock are set before mounting, because the layout reads the window
  // width while it is built and the first frame paints at the host's time. Passing |at| therefore
  // chooses the shimmer phase of that first frame.
  SkeletonWin(float w, float height, std::function<void(App&)> build, bool reduced = false,
              std::chrono::nanoseconds at = {}) {
    e.width = w;
    e.height = height;
    e.reduceMotion = reduced;
    host.advance(at);
    e.mount([this, build] {
      // The theme goes on before anything is built, since the box below and some skeletons read
      // appColors while building.
      applyThemeMode(&e.ctx, nullptr, "dark");
      // A box filling the window gives skeletons that fill their parent a definite size to fill.
      vesk::ui::Box()
          .Style({vesk::style::Width(vesk::style::Percent(100)), vesk::style::Height(vesk::style::Percent(100)),
                  vesk::style::Background(appColors().bg)})
          .Children([&] { build(h.app()); });
    });
    Frame();
  }
  void Frame() { e.frame(host.now()); }
  // The node under |parent| (any depth) whose key prints as |key|.
  vesk::ui::nodeID Keyed(const std::string& key, vesk::ui::nodeID parent = 0) {
    for (const auto& [id, k] : e.keys) {
      if (k.text() != key) continue;
      if (parent == 0 || Under(id, parent)) return id;
    }
    return 0;
  }
  bool Under(vesk::ui::nodeID id, vesk::ui::nodeID parent) {
    // Starts at the parent, so a node does not count as being under itself.
    for (vesk::ui::nodeID p = e.n(id).parent; p != 0; p = e.n(p).parent) {
      if (p == parent) return true;
    }
    return false;
  }
  std::vector<vesk::ui::nodeID> Kids(vesk::ui::nodeID id) {
    std::vector<vesk::ui::nodeID> out;
    // Follows the sibling links, so positions in the result are the order of the children.
    for (vesk::ui::nodeID k = e.n(id).first; k != 0; k = e.n(k).next) out.push_back(k);
    return out;
  }
  // Kids, looking through the transparent groups of regions.
  std::vector<vesk::ui::nodeID> Boxes(vesk::ui::nodeID id) {
    std::vector<vesk::ui::nodeID> out;
    for (vesk::ui::nodeID k : Kids(id)) {
      // DynamicOn puts its content inside such groups. Recursing replaces a group by its contents
      // in place, so the order is kept even when groups are nested.
      if (e.n(k).kind == vesk::ui::kGroup) {
        auto inner = Boxes(k);
        out.insert(out.end(), inner.begin(), inner.end());
      } else {
        out.push_back(k);
      }
    }
    return out;
  }
  float W(vesk::ui::nodeID id) { return e.n(id).w; }
  float H(vesk::ui::nodeID id) { return e.n(id).h; }
  std::string Label(vesk::ui::nodeID id) { return e.x(id).label; }
};

TEST(Skeletons, HomeLayout) {
  SkeletonWin w(1200, 800, [](App& a) { a.homeSkeleton(); });
  const auto root = w.Keyed("home-skeleton");
  ASSERT_NE(root, 0u);
  EXPECT_EQ(w.Label(root), "Loading your library…");
  EXPECT_EQ(w.W(root), 1200);
  EXPECT_EQ(w.H(root), 800);
  // The root's single child is the padded column, whose children are the page's sections.
  const auto frame = w.Kids(root).at(0);
  const auto parts = w.Kids(frame);
  ASSERT_EQ(parts.size(), 4u);  // header, landscape shelf, two poster shelves
  EXPECT_EQ(w.W(frame), 1200);
  EXPECT_EQ(w.e.n(parts[0]).x, 40);
  EXPECT_EQ(w.e.n(parts[0]).y, 58);

  const auto header = w.Kids(parts[0]);
  EXPECT_EQ(w.W(header[0]), 136);
  EXPECT_NEAR(w.H(header[0]), 12 * 1.3f, 1e-4);
  EXPECT_EQ(w.W(header[1]), 240);

  // The landscape shelf: five 260-wide cards of 146-high bones.
  const auto land = w.Kids(w.Kids(parts[1]).at(1));
  ASSERT_EQ(land.size(), 5u);
  EXPECT_EQ(w.W(land[0]), 260);
  EXPECT_EQ(w.H(w.Kids(land[0]).at(0)), 146);
  const auto lines0 = w.Kids(w.Kids(land[0]).at(1));
  EXPECT_NEAR(w.W(lines0[0]), 260 * 0.64f, 1e-3);           // index 0
  EXPECT_NEAR(w.W(lines0[1]), 260 * 0.65f * 0.70f, 1e-3);   // index 4

  // The second poster shelf: its title 176 wide, its first card's line at index 3.
  const auto shelf1 = w.Kids(parts[3]);
  // The title is 148 + 28 × 1.
  EXPECT_EQ(w.W(shelf1[0]), 176);
  EXPECT_EQ(w.W(w.Kids(parts[2]).at(0)), 148);
  const auto cards = w.Kids(shelf1[1]);
  // Clipped cards are still built, so all eight are there whatever the window shows.
  ASSERT_EQ(cards.size(), 8u);
  EXPECT_EQ(w.W(cards[0]), 152);
  EXPECT_EQ(w.H(w.Kids(cards[0]).at(0)), 228);
  const auto lines = w.Kids(w.Kids(cards[0]).at(1));
  EXPECT_NEAR(w.W(lines[0]), 152 * 0.54f, 1e-3);
  EXPECT_NEAR(w.W(lines[1]), 152 * 0.42f, 1e-3);
  // The text line is font size × line height high.
  EXPECT_NEAR(w.H(lines[1]), 11.5f * 1.3f, 1e-4);
}

TEST(Skeletons, PosterGridFollowsTheWindowWidth) {
  SkeletonWin w(1000, 700, [](App& a) { a.posterGridSkeleton("Loading library…"); });
  const auto root = w.Keyed("poster-grid-skeleton");
  ASSERT_NE(root, 0u);
  EXPECT_EQ(w.Label(root), "Loading library…");
  // Looked up afresh on each call, because a rebuild replaces the grid node and an id kept from
  // before would be stale.
  auto grid = [&] { return w.Boxes(root).at(0); };
  EXPECT_EQ(w.Boxes(grid()).size(), 9u);  // 3 columns × 3 rows
  // Cell 7 makes the width index wrap: its second line uses 7 + 5 = 12, which is entry 0, so 0.6 ×
  // 64% = 38.4%. Its first line uses entry 7, 50%.
  const auto cell7 = w.Boxes(grid()).at(7);
  const float cellW = w.W(cell7);
  EXPECT_NEAR(cellW, (1000 - 80 - 40) / 3.0f, 0.5f);  // 40 on each side, two 20 gaps
  EXPECT_NEAR(w.H(w.Kids(cell7).at(0)), cellW * 1.5f, 0.5f);
  const auto lines = w.Kids(w.Kids(cell7).at(1));
  // Percentage lengths are stored in steps of 1/16 %.
  EXPECT_NEAR(w.W(lines[0]), cellW * 0.50f, 0.2f);
  EXPECT_NEAR(w.W(lines[1]), cellW * 0.384f, 0.2f);

  const auto before = grid();
  // (1010 - 312 + 20) / 184 is about 3.9, so the count stays at 3 and the same node id has to
  // survive the frame.
  w.e.setSize(1010, 700, 1);  // still three columns: not rebuilt
  w.Frame();
  EXPECT_EQ(grid(), before);
  // This width would fit 14 columns but is held to 8, so the new grid has 8 × 3 = 24 cells.
  w.e.setSize(3000, 700, 1);
  w.Frame();
  EXPECT_NE(grid(), before);
  EXPECT_EQ(w.Boxes(grid()).size(), 24u);
}

TEST(Skeletons, GenresEpisodesAndDetail) {
  SkeletonWin g(1512, 900, [](App& a) { a.genresGridSkeleton(); });
  const auto genres = g.Keyed("genres-grid-skeleton");
  ASSERT_NE(genres, 0u);
  EXPECT_EQ(g.Label(genres), "Loading genres…");
  // Five columns of three rows.
  EXPECT_EQ(g.Boxes(g.Boxes(genres).at(0)).size(), 15u);

  // A list of no rows still has to keep its key and label.
  for (int rows : {0, 4}) {
    SkeletonWin e(1200, 800, [rows](App& a) { a.episodesListSkeleton(rows); });
    const auto list = e.Keyed("episodes-skeleton");
    ASSERT_NE(list, 0u);
    EXPECT_EQ(e.Label(list), "Loading episodes…");
    ASSERT_EQ(e.Kids(list).size(), static_cast<size_t>(rows));
    if (rows == 0) {
      EXPECT_EQ(e.H(list), 8);  // the padding alone
      continue;
    }
    const auto row = e.Kids(list)[1];
    EXPECT_EQ(e.W(e.Kids(row).at(0)), 204);
    EXPECT_EQ(e.H(e.Kids(row).at(0)), 115);
  }

  SkeletonWin d(1400, 900, [](App& a) { a.detailSkeleton(); });
  const auto detail = d.Keyed("detail-skeleton");
  ASSERT_NE(detail, 0u);
  EXPECT_EQ(d.Label(detail), "Loading details…");
  // From the root through the padded column to the row holding the poster and the text.
  const auto top = d.Kids(d.Kids(detail).at(0)).at(0);
  const auto poster = d.Kids(top).at(0);
  EXPECT_EQ(d.W(poster), 224);
  EXPECT_EQ(d.H(poster), 336);
  const auto info = d.Kids(top).at(1);
  // The window leaves 1400 - 80 - 224 - 34 = 1062 for this column, so the 760 cap is what limits
  // it.
  EXPECT_LE(d.W(info), 760);
  const auto chips = d.Kids(d.Kids(info).at(1));
  ASSERT_EQ(chips.size(), 4u);
  EXPECT_EQ(d.W(chips[3]), 72);
  // The cast section is the second child of the padded column, and its row follows the title.
  const auto cast = d.Kids(d.Kids(d.Kids(detail).at(0)).at(1)).at(1);
  EXPECT_EQ(d.Kids(cast).size(), 7u);
}

// Under reduced motion every bone is a plain fill and nothing asks for frames.
TEST(Skeletons, HomeGoldenUnderReducedMotion) {
  SkeletonWin w(900, 600, [](App& a) { a.homeSkeleton(); }, true);
  // Taken after the first frame, so only requests made from here on count.
  const int requests = w.host.frameRequests;
  w.host.advance(std::chrono::milliseconds(300));
  // Runs any wake-up that has come due, so a repaint scheduled by mistake would have its effect
  // before the counts are compared.
  w.host.fireDue();
  w.Frame();
  EXPECT_EQ(w.host.frameRequests, requests);
  EXPECT_EQ(w.host.liveWakeUps(), 0u);
  EXPECT_TRUE(testing::MatchesGolden("home_skeleton_dark", testing::DrawLastFrame(w.e)));
}

// During the sweep the bones ask for frames; in the pause one wake-up at the
// next sweep.
TEST(Skeletons, SweepAsksForFramesAndThePauseSleeps) {
  // The test host's clock starts at a phase of 0.
  SkeletonWin sweep(900, 600, [](App& a) { a.homeSkeleton(); }, false, std::chrono::milliseconds(400));
  // The constructor has already painted one frame at 400 ms, inside the sweep, so the rate
  // requested there is on record.
  ASSERT_FALSE(sweep.host.frameRates.empty());
  EXPECT_EQ(sweep.host.frameRates.back(), 60);

  // The band at 0.4 s of the sweep: centre (260 + 900) × 0.4 / 1.1 − 130 ≈ 292.
  EXPECT_TRUE(testing::MatchesGolden("home_skeleton_sweep_dark", testing::DrawLastFrame(sweep.e)));

  SkeletonWin pause(900, 600, [](App& a) { a.homeSkeleton(); }, false, std::chrono::milliseconds(1200));
  // 1200 ms is past the 1100 ms sweep. Each bone asks for its own repaint, so the check sets a
  // minimum and not an exact number.
  EXPECT_GE(pause.host.liveWakeUps(), 1u);
  const auto before = testing::DrawLastFrame(pause.e);
  // A plain frame: the same as the reduced-motion picture.
  SkeletonWin still(900, 600, [](App& a) { a.homeSkeleton(); }, true);
  // Compared pixel by pixel, since both states have to come down to the same base fill.
  EXPECT_EQ(before.pix, testing::DrawLastFrame(still.e).pix);
}

TEST(Skeletons, ChineseLabels) {
  SkeletonWin w(1200, 800, [](App& a) {
    // Set before the skeleton is built, because the label is translated while building.
    a.SetLanguageMode("zh");
    a.homeSkeleton();
  });
  EXPECT_EQ(w.Label(w.Keyed("home-skeleton")), "正在加载媒体库…");
}

}  // namespace
}  // namespace orvan::app
