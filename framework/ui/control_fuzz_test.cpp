// Random edits of a keyed list whose rows hold conditions, regions (one inside
// another, one switched by a key) and inner lists: after each one the tree kept
// up to date must show what a tree built fresh from the same state shows, and
// hold no more.
#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/regions.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Item {
  int key = 0;
  int v = 0;
  friend bool operator==(const Item&, const Item&) = default;
};

Transition Tween(int ms) {
  Transition t;
  t.Animation = Animation{.Duration = std::chrono::milliseconds(ms), .Ease = Linear};
  return t;
}
styleattr::Attr Leaves() {
  return style::Of(style::Opacity(1), style::Exit(style::Opacity(0)), Animate(Tween(100)));
}
// Also enters, after its leaving siblings: parts that wait end their exits
// sooner than the others.
styleattr::Attr LeavesAndWaits() {
  static const Transition t = [] {
    Transition t = Tween(100);
    t.AfterExits = true;
    return t;
  }();
  return style::Of(style::Opacity(1), style::Enter(style::Opacity(0)), style::Exit(style::Opacity(0)), Animate(t));
}

// No exits; exits on the row's first part only; on a box holding the row and
// on everything in it; on the content of the row's region only; on the rows of
// the inner list only; on everything inside the row's conditions, regions and
// lists but not on the row's own parts; on every part, each on its own; the
// same with enters that wait for leaving siblings.
enum { kNone, kSiblings, kWhole, kRegion, kInner, kInside, kEvery, kWaits };

// The parts of a row that may have exits.
enum { kCondition = 1, kContent = 2, kInnerRow = 4, kNested = 8, kSwitched = 16 };

struct State {
  std::vector<Item> items;
  bool flag = false;
  int shared = 0;
};

// The view under test: a keyed list whose rows hold a condition, a region and
// an inner list, all reading the same signals.
struct View {
  testing::TestHost host;
  engine e{&host};
  reactive::Signal<std::vector<Item>> items = reactive::NewSignal(std::vector<Item>{});
  reactive::Signal<bool> flag = reactive::NewSignal(false);
  reactive::Signal<int> shared = reactive::NewSignal(0);
  int live = 0;  // owners' cleanups not yet run

  int mode;

  View(const State& s, int mode) : mode(mode) {
    e.width = e.height = 200;
    items.Set(s.items);
    flag.Set(s.flag);
    shared.Set(s.shared);
    e.mount([this] {
      Column().Children([this] {
        For(items, [](const Item& it) { return it.key; }, [this](const Item& it) {
          live++;
          reactive::OnCleanup([this] { live--; });
          auto content = [this, it] {
            Show(flag, [this, it] { Box().Label(fmt::format("on {}", it.key)).Style({Look(kCondition)}); },
                 [this] { Box().Label("off").Style({Look(kCondition)}); });
            Dynamic([this, it] {
              live++;
              reactive::OnCleanup([this] { live--; });
              for (int i = 0; i < (shared.Get() + it.v) % 3; i++)
                Box().Label(fmt::format("d{}", i)).Style({Look(kContent)});
              Dynamic([this, it] {
                live++;
                reactive::OnCleanup([this] { live--; });
                if (flag.Get() != (it.v == 1)) Box().Label(fmt::format("n{}", it.key)).Style({Look(kNested)});
                for (int i = 0; i < (shared.Get() + it.key) % 2; i++)
                  Box().Label(fmt::format("m{}", i)).Style({Look(kNested)});
              });
            });
            DynamicOn([this, it] { return (shared.Get() + it.v) % 3; }, [this](int k) {
              live++;
              reactive::OnCleanup([this] { live--; });
              if (k == 0) return;
              Box().Label(fmt::format("w{}", k)).Style({Look(kSwitched)});
              if (k == 2) Show(flag, [this] { Box().Label("ws").Style({Look(kSwitched)}); });
            });
            For([this, it] {
                  std::vector<int> v;
                  for (int i = 0; i < (shared.Get() + it.key) % 4; i++) v.push_back((i * 7 + shared.Get()) % 5);
                  return v;
                },
                [](int x) { return x; },
                [this](int x) { Box().Label(fmt::format("i{}", x)).Style({Look(kInnerRow)}); });
          };
          Element b = Box().Label(fmt::format("row {}:{}", it.key, it.v));
          if (this->mode == kSiblings || this->mode == kEvery) b.Style({Leaves()});
          if (this->mode == kWaits) b.Style({LeavesAndWaits()});
          if (this->mode == kWhole) {
            b.Style({Leaves()}).Children(content);
          } else {
            content();
          }
        });
      });
    });
  }
  styleattr::Attr Look(int part) {
    int exits = 0;
    if (mode == kWhole || mode == kInside || mode == kEvery) exits = ~0;
    if (mode == kRegion) exits = kContent;
    if (mode == kInner) exits = kInnerRow;
    if (mode == kWaits) return LeavesAndWaits();
    return (exits & part) ? Leaves() : style::Of();
  }

  // The shown tree, transparent groups flattened away.
  std::string Shown() {
    std::string out;
    walk(e.root, out);
    return out;
  }
  void walk(nodeID n, std::string& out) {
    for (nodeID k = e.nodes[n].first; k; k = e.nodes[k].next) {
      if (e.nodes[k].flags & kRetired) out += "!";
      if (e.nodes[k].flags & (kRetired | kLeaving)) continue;
      if (e.nodes[k].kind != kGroup) out += (e.ext[k] ? e.ext[k]->label : std::string("-")) + "(";
      walk(k, out);
      if (e.nodes[k].kind != kGroup) out += ")";
    }
  }
  // Links agree both ways and every node in the tree is live; answers how many.
  int Check(nodeID n) {
    int count = 1;
    nodeID prev = 0;
    for (nodeID k = e.nodes[n].first; k; k = e.nodes[k].next) {
      EXPECT_EQ(e.nodes[k].parent, n);
      EXPECT_EQ(e.nodes[k].prev, prev);
      EXPECT_FALSE(e.nodes[k].flags & kRetired);
      prev = k;
      count += Check(k);
    }
    EXPECT_EQ(e.nodes[n].last, prev);
    return count;
  }
};

void RunEdits(int mode, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  State s;
  View v(s, mode);
  auto drive = [&](int steps) {
    for (int step = 0; step < steps; step++) {
      switch (pick(4)) {
        case 0:
          s.flag = !s.flag;
          break;
        case 1:
          s.shared = pick(6);
          break;
        default: {
          std::vector<Item> next = s.items;
          const int ops = 1 + pick(4);
          for (int o = 0; o < ops; o++) {
            const int at = next.empty() ? 0 : pick(int(next.size()) + 1);
            switch (pick(6)) {
              case 0:
                next.insert(next.begin() + at, Item{pick(12), pick(3)});
                break;
              case 1:
                if (!next.empty()) next.erase(next.begin() + pick(int(next.size())));
                break;
              case 2:
                if (!next.empty()) std::swap(next[pick(int(next.size()))], next[pick(int(next.size()))]);
                break;
              case 3:
                if (!next.empty()) next[pick(int(next.size()))].v = pick(3);
                break;
              case 4:
                std::reverse(next.begin(), next.end());
                break;
              default:
                if (pick(5) == 0) next.clear();
                break;
            }
          }
          s.items = next;
        }
      }
      v.e.handle([&] {
        v.items.Set(s.items);
        v.flag.Set(s.flag);
        v.shared.Set(s.shared);
      });
      if (pick(3) == 0) {
        v.host.advance(std::chrono::milliseconds(pick(150)));
        v.e.frame(v.host.now());
      }
      View fresh(s, mode);
      ASSERT_EQ(v.Shown(), fresh.Shown()) << "step " << step;
      v.Check(v.e.root);
      ASSERT_FALSE(::testing::Test::HasFailure()) << "step " << step;
      if (mode == kNone) {
        ASSERT_EQ(v.Check(v.e.root), fresh.Check(fresh.e.root)) << "step " << step;
        ASSERT_EQ(v.live, fresh.live) << "step " << step;
      }
    }
  };
  auto settle = [&] {
    v.e.handle([&] {
      v.items.Set(s.items);
      v.flag.Set(s.flag);
      v.shared.Set(s.shared);
    });
    // Every exit ends and every retired node is recycled.
    for (int i = 0; i < 5; i++) {
      v.host.advance(std::chrono::milliseconds(200));
      v.e.frame(v.host.now());
    }
  };
  drive(300);
  settle();
  {
    View fresh(s, mode);
    EXPECT_EQ(v.Shown(), fresh.Shown());
    EXPECT_EQ(v.Check(v.e.root), fresh.Check(fresh.e.root));
    EXPECT_EQ(v.live, fresh.live);
  }
  // Brought back to the same state after more edits, the view holds no more
  // than it did.
  const State was = s;
  const int64_t nodes = reactive::internal::liveNodes;
  const size_t slots = v.e.nodes.size() - v.e.free.size();
  drive(300);
  s = was;
  settle();
  EXPECT_EQ(reactive::internal::liveNodes, nodes);
  EXPECT_EQ(v.e.nodes.size() - v.e.free.size(), slots);
}

class Rebuilt : public ::testing::TestWithParam<int> {};

TEST_P(Rebuilt, IncrementalTreesMatchFreshOnes) {
  // Some paths need a rare run of edits: a few seeds each.
  std::vector<unsigned> seeds{1234};
  for (unsigned seed = 1; seed <= 25; seed++) seeds.push_back(seed);
  for (unsigned seed : seeds) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    RunEdits(GetParam(), seed);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Exits, Rebuilt,
                         ::testing::Values(kNone, kSiblings, kWhole, kRegion, kInner, kInside, kEvery, kWaits));

}  // namespace
}  // namespace vesk::ui
