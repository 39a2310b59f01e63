#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ui/access.h"
#include "framework/ui/element.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

namespace p = platform;

struct LiveWin : testing::InputWin {
  LiveWin() : InputWin(400, 300) {
    e.access = true;
    platform::SurfaceEvent ev;
    ev.Kind = platform::event_kind::kAccessibilityRequested;
    e.event(ev);
  }
  nodeID Role(nodeID parent, uint8_t role, std::string label = "") {
    nodeID id = At(parent, 0, 0, 40, 20);
    e.x(id).role = role;
    e.x(id).label = std::move(label);
    e.mark(id, kDirtyAccess);
    return id;
  }
  // One update; answers what it said politely and assertively.
  std::pair<std::vector<std::string>, std::vector<std::string>> Update() {
    const size_t before = host.accessTrees.size();
    Lay();
    e.tellAccess();
    if (host.accessTrees.size() == before) return {};
    return {host.accessTrees.back().Announcements, host.accessTrees.back().Alerts};
  }
  void Entry(nodeID log, const std::string& a, const std::string& b) {
    nodeID row = Role(log, p::RoleRow);
    Text(row, a);
    Text(row, b);
  }
};

using Texts = std::vector<std::string>;

TEST(LiveRegions, Logs) {
  LiveWin w;
  nodeID log = w.Role(w.e.root, p::RoleLog, "Log");
  w.Entry(log, "old", "entry");
  EXPECT_EQ(w.Update().first, Texts{});  // the first pass only records
  w.Entry(log, "Episode", "added");
  EXPECT_EQ(w.Update().first, (Texts{"Episode added"}));
  // The same entry is not announced again.
  w.e.mark(log, kDirtyAccess);
  w.e.x(log).label = "Log!";
  EXPECT_EQ(w.Update().first, Texts{});
  // Two entries in one update are one text, in order.
  w.Entry(log, "a", "b");
  w.Entry(log, "c", "d");
  EXPECT_EQ(w.Update().first, (Texts{"a b c d"}));
  // A status inside the log is the log's.
  nodeID st = w.Role(log, p::RoleStatus, "");
  nodeID inner = w.Text(st, "inner");
  EXPECT_EQ(w.Update().first, (Texts{"inner"}));
  w.e.setText(inner, "changed");
  EXPECT_EQ(w.Update().first, Texts{});
}

// Node ids are reused once a removed node is recycled; an element that took
// the id of one removed since the last update is new all the same.
TEST(LiveRegions, ReusedIDsAreNew) {
  struct Case {
    const char* name;
    uint8_t role;  // of the removed node and of the one made in its place
    bool inLog;    // made inside a log that stays
    Texts want;
  };
  const Case kCases[] = {
      {"log entry", p::RoleRow, true, {"Episode added"}},
      {"log", p::RoleLog, false, {}},        // a new log's first content is not spoken
      {"status", p::RoleStatus, false, {}},  // nor a new status's first text
  };
  for (const auto& c : kCases) {
    LiveWin w;
    nodeID log = w.Role(w.e.root, p::RoleLog, "Log");
    nodeID parent = c.inLog ? log : w.e.root;
    nodeID old = w.Role(parent, c.role, "old entry");
    w.Update();
    w.Update();
    w.e.remove(old);
    w.e.mark(parent, kDirtyAccess);
    w.e.recycle();
    nodeID made = w.Role(parent, c.role, c.role == p::RoleRow ? "Episode added" : "");
    ASSERT_EQ(made, old) << c.name << ": the fixture needs the id taken again";
    if (c.role != p::RoleRow) w.Text(w.Role(made, p::RoleRow), "first entry");
    EXPECT_EQ(w.Update().first, c.want) << c.name;
  }
}

TEST(LiveRegions, Statuses) {
  struct Case {
    const char* name;
    const char* first;
    const char* then;
    Texts want;
  };
  const Case kCases[] = {
      {"changes", "Loading", "Loaded", {"Loaded"}},
      {"changes to empty", "Loading", "", {}},
      {"unchanged", "Loading", "Loading", {}},
  };
  for (const auto& c : kCases) {
    LiveWin w;
    nodeID st = w.Role(w.e.root, p::RoleStatus, c.first);
    EXPECT_EQ(w.Update().first, Texts{}) << c.name;  // the first pass only records
    w.e.x(st).label = c.then;
    w.e.mark(st, kDirtyAccess);
    EXPECT_EQ(w.Update().first, c.want) << c.name;
  }
  // A status that shows up later is not spoken at first.
  LiveWin w;
  w.Role(w.e.root, p::RoleButton, "b");
  w.Update();
  w.Update();
  w.Role(w.e.root, p::RoleStatus, "Hello");
  EXPECT_EQ(w.Update().first, Texts{});
}

TEST(LiveRegions, Alerts) {
  LiveWin w;
  w.Role(w.e.root, p::RoleButton, "b");
  w.Update();
  nodeID a = w.Role(w.e.root, p::RoleAlert, "Offline");
  nodeID b = w.Role(w.e.root, p::RoleAlert, "Offline");
  EXPECT_EQ(w.Update().second, (Texts{"Offline"}));  // two alike, said once
  w.e.mark(a, kDirtyAccess);
  EXPECT_EQ(w.Update().second, Texts{});
  Element(&w.e, a).Hidden(true);
  Element(&w.e, b).Hidden(true);
  w.Update();
  Element(&w.e, a).Hidden(false);
  EXPECT_EQ(w.Update().second, (Texts{"Offline"}));  // back again: said again
}

TEST(LiveRegions, QueuedAndReconnected) {
  LiveWin w;
  nodeID st = w.Role(w.e.root, p::RoleStatus, "one");
  w.Update();
  w.e.said.push_back("Saved. All done");
  w.e.x(st).label = "two";
  w.e.mark(st, kDirtyAccess);
  EXPECT_EQ(w.Update().first, (Texts{"Saved. All done", "two"}));
  // A new listener starts from scratch: its first pass is silent.
  platform::SurfaceEvent ev;
  ev.Kind = platform::event_kind::kAccessibilityRequested;
  w.e.event(ev);
  w.e.x(st).label = "three";
  w.e.mark(st, kDirtyAccess);
  const size_t sent = w.host.accessTrees.size();
  EXPECT_EQ(w.Update().first, Texts{});
  EXPECT_EQ(w.host.accessTrees.size(), sent + 1);  // sent again, whole
}

TEST(LiveRegions, LongTexts) {
  LiveWin w;
  nodeID log = w.Role(w.e.root, p::RoleLog, "Log");
  w.Update();
  const std::string big(4096, 'x');
  nodeID row = w.Role(log, p::RoleRow);
  for (int i = 0; i < 50; i++) w.Text(row, big);
  auto said = w.Update().first;
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].size(), 50 * big.size() + 49);
}

}  // namespace
}  // namespace vesk::ui
