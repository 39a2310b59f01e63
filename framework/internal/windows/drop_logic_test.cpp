/*
 * Drives dropLogic through enter, over, leave and drop calls against a host that writes each
 * request down as a line of text. The tests set the host's fields to choose what the content or a
 * page answers, then compare the whole log, so a missing, extra or reordered call fails. The
 * effect variable goes in as what the source allows and comes back as the answer, which is why it
 * is set again before a call. In the log, ev27, ev28 and ev29 are data drag over, left and drop,
 * while ev20 and ev22 are file drag over and drop.
 */
#include "framework/internal/windows/drop_logic.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

namespace vesk::windows {
namespace {

// Records what the drop target asks of its surface, in order.
class recordingHost final : public dropHost {
 public:
  std::vector<std::string> log;
  // Per event kind: whether the content handles it, and the operation it sets.
  std::map<platform::SurfaceEventKind, bool> handles;
  // Written into the drag only when the event is handled, so a refused event leaves the drag's
  // operation as it came.
  transfer::Operation operation = transfer::kCopy;
  bool has_files = false;
  bool read_fails = false;
  // An empty optional means that no file list could be had, which differs from a list with no
  // entries.
  std::optional<std::vector<std::string>> paths;
  std::vector<std::string> read_paths;
  // 0 means that native content lies under the point.
  uint64_t page_under = 0;
  bool page_closed = false;
  // Answered by page enter, over and drop alike; a value unlike the content's operation shows who
  // answered last.
  uint32_t page_effect = kEffectCopy;
  // Back at 0 once each hold has been matched by an unhold.
  int holds = 0;

  bool Send(platform::SurfaceEvent& ev) override {
    std::string line = fmt::format("ev{}", ev.Kind);
    if (ev.Kind != platform::event_kind::kDataDragLeft) line += fmt::format(" {},{}", ev.X, ev.Y);
    if (ev.Drag != nullptr && ev.Kind == platform::event_kind::kDataDragOver) {
      line += fmt::format(" ops{} sug{}", ev.Drag->Offer.Operations, ev.Drag->Offer.Suggested);
    }
    // A leave is expected to carry no formats; one that does gets extra words here and no longer
    // matches a plain "ev28".
    if (ev.Drag != nullptr && ev.Kind == platform::event_kind::kDataDragLeft && !ev.Drag->Offer.Formats.empty()) {
      line += " with an offer";
    }
    for (const auto& f : ev.Files) line += " " + f;
    log.push_back(line);
    // A kind missing from the map is inserted as false, so events a test does not list count as
    // refused.
    const bool handled = handles[ev.Kind];
    if (handled && ev.Drag != nullptr) ev.Drag->Operation = operation;
    return handled;
  }
  void Hold(const void*) override {
    ++holds;
    log.push_back("hold");
  }
  void Unhold() override {
    --holds;
    log.push_back("unhold");
  }
  // Gives the same single format whatever the effects are. The operations and the suggestion are
  // not filled in here, so the ops and sug numbers that Send logs come from the drop logic.
  oleOfferResult Offer(uint32_t effects, uint32_t keys) override {
    log.push_back(fmt::format("offer {} {}", effects, keys));
    oleOfferResult r;
    r.drag.Offer.Formats = {"text/plain"};
    r.drag.HasFiles = has_files;
    r.formats["text/plain"] = kCFUnicodeText;
    return r;
  }
  Result<std::vector<std::string>> Read(platform::DataDragEvent& drag, const sourceTable& formats) override {
    log.push_back(fmt::format("read {}", formats.size()));
    // Fails after logging but before setting any data, so "read 1" stands in the log with no drop
    // event after it.
    if (read_fails) return Fail(Error("transfer: representation unavailable"));
    drag.Data = transfer::TextData("x");
    return read_paths;
  }
  std::optional<std::vector<std::string>> Paths() override {
    log.push_back("paths");
    return paths;
  }
  uint64_t PageAt(const dropPoint&) override { return page_under; }
  bool PageClosed(uint64_t) override { return page_closed; }
  void PageEnter(uint64_t page, uint32_t keys, const dropPoint& at, uint32_t& effect) override {
    log.push_back(fmt::format("page{} enter {} {},{}", page, keys, at.screen_x, at.screen_y));
    effect = page_effect;
  }
  void PageOver(uint64_t page, uint32_t, const dropPoint&, uint32_t& effect) override {
    log.push_back(fmt::format("page{} over", page));
    effect = page_effect;
  }
  void PageLeave(uint64_t page) override { log.push_back(fmt::format("page{} leave", page)); }
  void PageDrop(uint64_t page, uint32_t, const dropPoint&, uint32_t& effect) override {
    // Logs the effect as it comes in, before the page's answer overwrites it.
    log.push_back(fmt::format("page{} drop {}", page, effect));
    effect = page_effect;
  }
};

// Only the address counts: it identifies the dragged object, and the host does not read through
// it.
const int kData = 0;
// Events log the first pair, 10,20; page calls log the screen pair, 110,220.
const dropPoint kAt{10, 20, 110, 220};

using Log = std::vector<std::string>;

// Each case is one enter followed by one drop on the same object. The drop sends the drag-over
// event again before it reads, hence two ev27 lines.
TEST(DropLogic, NativeContent) {
  struct Case {
    const char* name;
    std::map<platform::SurfaceEventKind, bool> handles;
    uint32_t offered;
    uint32_t keys;
    bool read_fails;
    uint32_t want_over, want_drop;
    Log want;
  };
  using namespace platform::event_kind;
  // In the first case copy and move are offered, 3 in all, and Shift makes the suggestion 2, a
  // move. The content still sets copy, and that is the effect returned: the suggestion does not
  // decide the answer.
  const Case kCases[] = {
      {"handled drag and drop", {{kDataDragOver, true}, {kDataDrop, true}}, kEffectCopy | kEffectMove, kMKShift, false,
       kEffectCopy, kEffectCopy,
       {"hold", "offer 3 4", "ev27 10,20 ops3 sug2", "ev27 10,20 ops3 sug2", "read 1", "ev29 10,20", "unhold"}},
      {"content refuses the drag", {}, kEffectCopy, 0, false, kEffectNone, kEffectNone,
       {"hold", "offer 1 0", "ev27 10,20 ops1 sug0", "ev27 10,20 ops1 sug0", "unhold"}},
      {"refused drop event answers none", {{kDataDragOver, true}}, kEffectCopy, kMKControl, false, kEffectCopy,
       kEffectNone,
       {"hold", "offer 1 8", "ev27 10,20 ops1 sug1", "ev27 10,20 ops1 sug1", "read 1", "ev29 10,20",
        "unhold"}},
      {"failed read refuses the drop", {{kDataDragOver, true}, {kDataDrop, true}}, kEffectCopy, 0, true, kEffectCopy,
       kEffectNone, {"hold", "offer 1 0", "ev27 10,20 ops1 sug0", "ev27 10,20 ops1 sug0", "read 1", "unhold"}},
      {"link effect masked from the offer", {{kDataDragOver, true}, {kDataDrop, true}}, kEffectCopy | kEffectLink, 0,
       false, kEffectCopy, kEffectCopy,
       {"hold", "offer 5 0", "ev27 10,20 ops1 sug0", "ev27 10,20 ops1 sug0", "read 1", "ev29 10,20",
        "unhold"}},
  };
  for (const auto& c : kCases) {
    recordingHost h;
    h.handles = c.handles;
    h.read_fails = c.read_fails;
    dropLogic t(h);
    uint32_t effect = c.offered;
    t.DragEnter(&kData, c.keys, kAt, effect);
    EXPECT_EQ(effect, c.want_over) << c.name;
    // The enter replaced the value with its answer, so the allowed effects are put back before the
    // drop.
    effect = c.offered;
    t.Drop(&kData, c.keys, kAt, effect);
    EXPECT_EQ(effect, c.want_drop) << c.name;
    EXPECT_EQ(h.log, c.want) << c.name;
    EXPECT_EQ(h.holds, 0) << c.name;
    EXPECT_EQ(t.held(), nullptr) << c.name;
  }
}

TEST(DropLogic, LeaveAndDropWithoutEnter) {
  using namespace platform::event_kind;
  recordingHost h;
  h.handles = {{kDataDragOver, true}, {kDataDrop, true}};
  dropLogic t(h);
  uint32_t effect = kEffectCopy;
  t.DragEnter(&kData, 0, kAt, effect);
  t.DragLeave();
  EXPECT_EQ(h.log, (Log{"hold", "offer 1 0", "ev27 10,20 ops1 sug0", "ev28", "unhold"}));

  // Another object dropped without an enter still gets its offer.
  h.log.clear();
  t.DragEnter(&kData, 0, kAt, effect = kEffectCopy);
  // Cleared a second time so that the log holds the drop's calls alone.
  h.log.clear();
  // A second address makes this a different object: the held one is let go before the new one is
  // held and asked for its offer.
  int other = 0;
  t.Drop(&other, 0, kAt, effect = kEffectMove);
  EXPECT_EQ(h.log, (Log{"unhold", "hold", "offer 2 0", "ev27 10,20 ops2 sug0", "read 1", "ev29 10,20", "unhold"}));
  EXPECT_EQ(effect, kEffectCopy) << "the content's operation";
  EXPECT_EQ(h.holds, 0);
}

// An offer of link alone leaves no operations for the data drag (ops0). When that is not handled
// and the object has files, the older file events are tried, and link is the answer if they are
// taken.
TEST(DropLogic, LegacyLinkOnlyFileDrag) {
  using namespace platform::event_kind;
  struct Case {
    const char* name;
    bool files_taken;
    bool has_paths;
    uint32_t want_over, want_drop;
    Log want;
  };
  const Case kCases[] = {
      {"taken as a file drag", true, true, kEffectLink, kEffectLink,
       {"hold", "offer 4 0", "ev27 10,20 ops0 sug0", "ev20 10,20", "ev27 10,20 ops0 sug0", "ev20 10,20",
        "paths", "ev22 10,20 C:\\a.txt", "unhold"}},
      {"file drag refused", false, true, kEffectNone, kEffectNone,
       {"hold", "offer 4 0", "ev27 10,20 ops0 sug0", "ev20 10,20", "ev27 10,20 ops0 sug0", "ev20 10,20",
        "unhold"}},
      {"no paths at the drop", true, false, kEffectLink, kEffectNone,
       {"hold", "offer 4 0", "ev27 10,20 ops0 sug0", "ev20 10,20", "ev27 10,20 ops0 sug0", "ev20 10,20",
        "paths", "unhold"}},
  };
  for (const auto& c : kCases) {
    recordingHost h;
    h.has_files = true;
    // The file drop is accepted in each case, so an answer of none comes from the refused drag or
    // the missing paths.
    h.handles = {{kFileDragOver, c.files_taken}, {kFileDrop, true}};
    if (c.has_paths) h.paths = std::vector<std::string>{"C:\\a.txt"};
    dropLogic t(h);
    uint32_t effect = kEffectLink;
    t.DragEnter(&kData, 0, kAt, effect);
    EXPECT_EQ(effect, c.want_over) << c.name;
    effect = kEffectLink;
    t.Drop(&kData, 0, kAt, effect);
    EXPECT_EQ(effect, c.want_drop) << c.name;
    EXPECT_EQ(h.log, c.want) << c.name;
  }
  // A link-only drag without a file list is not a file drag.
  recordingHost h;
  dropLogic t(h);
  uint32_t effect = kEffectLink;
  t.DragEnter(&kData, 0, kAt, effect);
  EXPECT_EQ(effect, kEffectNone);
  EXPECT_EQ(h.log, (Log{"hold", "offer 4 0", "ev27 10,20 ops0 sug0"}));
  t.DragLeave();
}

TEST(DropLogic, CrossingIntoAndOutOfPages) {
  using namespace platform::event_kind;
  recordingHost h;
  h.handles = {{kDataDragOver, true}, {kDataDrop, true}};
  // Unlike the content's copy, so each effect check tells whether the page or the content
  // answered.
  h.page_effect = kEffectMove;
  dropLogic t(h);
  uint32_t effect = kEffectCopy;
  // Enters over native content.
  t.DragEnter(&kData, 0, kAt, effect);
  // Onto a page: one event 28 for the content, the page entered.
  h.page_under = 7;
  t.DragOver(0, kAt, effect = kEffectCopy);
  EXPECT_EQ(effect, kEffectMove);
  // Still over page 7, so this logs an over and no second enter.
  t.DragOver(0, kAt, effect = kEffectCopy);
  // Back to native content: the page left, no event 28.
  h.page_under = 0;
  t.DragOver(kMKControl, kAt, effect = kEffectCopy);
  EXPECT_EQ(effect, kEffectCopy);
  EXPECT_EQ(h.log, (Log{"hold", "offer 1 0", "ev27 10,20 ops1 sug0", "ev28", "page7 enter 0 110,220",
                        "page7 over", "page7 leave", "ev27 10,20 ops1 sug1"}));

  // Dropped on a page not yet entered: entered, then dropped; the content sees no drop.
  h.log.clear();
  h.page_under = 9;
  // The page gets the offered copy, logged as 1, in its drop call, not the move it answered on
  // entering.
  t.Drop(&kData, 0, kAt, effect = kEffectCopy);
  EXPECT_EQ(effect, kEffectMove);
  EXPECT_EQ(h.log, (Log{"ev28", "page9 enter 0 110,220", "page9 drop 1", "unhold"}));
  EXPECT_EQ(t.page(), 0u);
}

TEST(DropLogic, ClosedPageIsLeftWithoutACall) {
  recordingHost h;
  dropLogic t(h);
  uint32_t effect = kEffectCopy;
  // Entering straight onto a page sends the content event 28 with no event 27 before it.
  h.page_under = 3;
  t.DragEnter(&kData, 0, kAt, effect);
  h.page_closed = true;
  // No "page3 leave" is logged for the closed page, but the object is still let go.
  t.DragLeave();
  EXPECT_EQ(h.log, (Log{"hold", "offer 1 0", "ev28", "page3 enter 0 110,220", "unhold"}));
}

}  // namespace
}  // namespace vesk::windows
