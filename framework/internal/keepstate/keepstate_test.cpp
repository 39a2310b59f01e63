/*
 * Checks the codecs and the placement arithmetic without a real window system. Display lists are
 * built by hand, Restorer plays a back end that accepts or refuses, and FakeWindow reports
 * whatever a test puts in its fields. The codec tests compare exact text or decoded records, and
 * the larger placement tests run tables of cases whose name is printed on failure.
 */
#include "framework/internal/keepstate/keepstate.h"

#include <gtest/gtest.h>

namespace vesk::keepstate {
namespace {

using platform::Display;
using platform::Rect;

// Compares the exact text, which pins the order too: entries sorted by key, as the map holds them,
// and fields in the order they were added. The round trip then shows that the fields left out of
// "main" return as defaults.
TEST(TableCodecTest, EncodesOnlyWhatIsSet) {
  Table t;
  t["main"] = {10, 20, 800, 600, false, false, 0, 0, 0, 0};
  t["player"] = {-5, 0, 1280, 720, true, true, 1, 2, 3, 4};
  EXPECT_EQ(EncodeTable(t),
            "{\n"
            "  \"main\": {\n    \"x\": 10,\n    \"y\": 20,\n    \"width\": 800,\n    \"height\": 600\n  },\n"
            "  \"player\": {\n    \"x\": -5,\n    \"y\": 0,\n    \"width\": 1280,\n    \"height\": 720,\n"
            "    \"maximized\": true,\n    \"fullScreen\": true,\n    \"pixelX\": 1,\n    \"pixelY\": 2,\n"
            "    \"pixelWidth\": 3,\n    \"pixelHeight\": 4\n  }\n"
            "}");
  auto back = DecodeTable(EncodeTable(t));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, t);
}

// A key made from a Latin-1 file name is no UTF-8: saving the table threw and
// took the application down as the window closed.
TEST(TableCodecTest, KeyThatIsNotUtf8) {
  Table t;
  // 0xE9 opens a three-byte UTF-8 sequence, but the key ends there, so one replacement character
  // is written.
  t["caf\xe9"] = {10, 20, 800, 600};
  t["main"] = {1, 2, 300, 200};
  std::string text;
  ASSERT_NO_THROW(text = EncodeTable(t));
  auto back = DecodeTable(text);
  ASSERT_TRUE(back) << back.error().Message();
  // The byte reads back as U+FFFD; the other entries are kept as they were.
  EXPECT_EQ(*back, (Table{{"caf\xef\xbf\xbd", {10, 20, 800, 600}}, {"main", {1, 2, 300, 200}}}));
}

TEST(TableCodecTest, BadInput) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> keys;  // kept entries
  };
  // Rows marked false are no JSON object or hold a wrong type, and lose every entry; rows marked
  // true lose only the entries out of range. 4294967296 would become 0 if cut to 32 bits,
  // 18446744073709551615 would become -1 if read as signed, and -2147483647 is the lowest value
  // still kept.
  const Case cases[] = {
      {"", false, {}},
      {"[]", false, {}},
      {"{\"a\": 1}", false, {}},
      {"{\"a\": {\"x\": \"1\", \"width\": 5, \"height\": 5}}", false, {}},
      {"{\"a\": {\"width\": 5, \"height\": 5, \"maximized\": 1}}", false, {}},
      {"{\"a\": {\"width\": 5, \"height\": 5}, \"b\": {\"width\": 0, \"height\": 5}}", true, {"a"}},
      {"{\"a\": {\"width\": -5, \"height\": 5}, \"b\": {\"width\": 5, \"height\": 5, \"x\": 1e300}}", true, {}},
      {"{\"a\": {\"width\": 5, \"height\": 5, \"x\": 4294967296}}", true, {}},
      {"{\"a\": {\"width\": 5, \"height\": 5, \"y\": -9223372036854775808}}", true, {}},
      {"{\"a\": {\"width\": 5, \"height\": 5, \"x\": 18446744073709551615}}", true, {}},
      {"{\"a\": {\"width\": 5, \"height\": 5, \"pixelWidth\": -1}}", true, {}},
      {"{\"a\": {\"width\": 5, \"height\": 5, \"x\": -2147483647}}", true, {"a"}},
  };
  for (const Case& c : cases) {
    auto t = DecodeTable(c.text);
    EXPECT_EQ(t.has_value(), c.ok) << c.text;
    if (!t) continue;
    std::vector<std::string> keys;
    for (const auto& [k, v] : *t) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.text;
  }
}

TEST(DevRecordCodecTest, RoundTripAndBadInput) {
  // The two records set opposite flags, so each of the four in |asked| is written once and left
  // out once.
  std::vector<DevRecord> recs = {{{0, 0, 800, 600, true, false, false, false}, {}},
                                 {{1, 2, 3, 4, false, true, true, true}, {5, 6, 7, 8, true, false, 0, 0, 0, 0}}};
  auto back = DecodeDevRecords(EncodeDevRecords(recs));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].asked, recs[1].asked);
  EXPECT_EQ(back[1].state, recs[1].state);
  EXPECT_TRUE(DecodeDevRecords("{}").empty());
  EXPECT_TRUE(DecodeDevRecords("[1]").empty());
  EXPECT_TRUE(DecodeDevRecords("[{\"asked\": {\"x\": true}}]").empty());
  // A wrongly typed field spoils the file even when a later field is only out of range.
  EXPECT_TRUE(DecodeDevRecords("[{\"asked\": {\"x\": true, \"width\": 1.5}}]").empty());
}

Display Screen(int64_t id, Rect bounds, Rect work, double scale = 1, bool primary = false) {
  Display d;
  d.ID = id;
  d.Bounds = bounds;
  d.WorkArea = work;
  d.ScaleFactor = scale;
  d.Primary = primary;
  return d;
}

// A back end with a fixed answer. Refusing leaves |opts| alone and sends Restore on to the display
// arithmetic; accepting stores the rectangle in StateBounds, where a test can see what was passed.
class Restorer : public platform::WindowStateBackend {
 public:
  explicit Restorer(bool accept) : accept_(accept) {}
  bool RestoreWindowState(platform::WindowOptions& opts, Rect r) override {
    if (!accept_) return false;
    opts.StateBounds = r;
    opts.Center = false;
    return true;
  }

 private:
  bool accept_;
};

TEST(RestoreTest, PlacementOntoTheDisplays) {
  // The work area is 40 shorter than the bounds, so a height fitted to 1040 shows that the work
  // area was used.
  const std::vector<Display> one = {Screen(1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, true)};
  const std::vector<Display> mixed = {Screen(1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, true),
                                      Screen(2, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 2)};
  Restorer refuses(false);
  struct Case {
    const char* name;
    WindowState saved;
    std::vector<Display> displays;
    platform::WindowStateBackend* restorer;
    // For a centred case only the width and height are compared; the position must still be the 0,
    // 0 the options started with.
    Rect want;
    bool center;
  };
  // On the 1920 by 1040 area an 800 wide window may start from -700 to 1820, since 100 pixels must
  // stay visible, and a 600 high one from 0 to 990, since 50 must. So 1820 and 990 are kept, while
  // 1830 shows 90 pixels and 1020 shows 20, and both end up centred. The last row would overflow
  // in 64-bit sums.
  const Case cases[] = {
      {"on screen", {100, 100, 800, 600}, one, nullptr, {100, 100, 800, 600}, false},
      {"gone display", {-3000, 0, 1600, 1000}, one, nullptr, {-3000, 0, 1600, 1000}, true},
      {"gone display, refused", {-3000, 0, 1600, 1000}, one, &refuses, {-3000, 0, 1600, 1000}, true},
      {"too big for the primary", {-3000, 0, 2600, 1400}, one, nullptr, {-3000, 0, 1920, 1040}, true},
      // At least 100 pixels stay on the display.
      {"off the right edge", {1820, 100, 800, 600}, one, nullptr, {1820, 100, 800, 600}, false},
      {"less than 100 on screen", {1830, 100, 800, 600}, one, nullptr, {0, 0, 800, 600}, true},
      {"off the left edge", {-700, 100, 800, 600}, one, nullptr, {-700, 100, 800, 600}, false},
      {"wider than the area", {500, 100, 2600, 600}, one, nullptr, {0, 100, 1920, 600}, false},
      {"taller than the area", {100, 300, 800, 2000}, one, nullptr, {100, 0, 800, 1040}, false},
      {"below the bottom", {100, 1020, 800, 600}, one, nullptr, {100, 1020, 800, 600}, true},  // 20 px: no display
      {"bottom keeps 50", {100, 990, 800, 600}, one, nullptr, {100, 990, 800, 600}, false},
      // A refused pixel rectangle or mixed scales make the saved rectangle untrustworthy.
      {"refused pixels", {100, 100, 800, 600, false, false, 1, 1, 10, 10}, one, &refuses, {100, 100, 800, 600}, true},
      {"mixed scales", {100, 100, 800, 600}, mixed, &refuses, {100, 100, 800, 600}, true},
      {"same scale, refused", {100, 100, 800, 600}, one, &refuses, {100, 100, 800, 600}, false},
      {"second display", {2000, 100, 800, 600}, mixed, nullptr, {2000, 100, 800, 600}, false},
      {"huge values", {INT64_MAX - 5, INT64_MIN + 5, INT64_MAX, INT64_MAX}, one, nullptr,
       {INT64_MAX - 5, INT64_MIN + 5, 1920, 1040}, true},
  };
  for (const Case& c : cases) {
    platform::WindowOptions opts;
    // Both flags start as the opposite of what is expected, so a Restore that leaves them alone
    // fails.
    opts.UseContentSize = true;
    opts.Center = !c.center;
    Restore(c.saved, opts, c.displays, c.restorer);
    EXPECT_EQ((Rect{opts.X, opts.Y, opts.Width, opts.Height}),
              (c.center ? Rect{0, 0, c.want.Width, c.want.Height} : c.want))
        << c.name;
    EXPECT_EQ(opts.Center, c.center) << c.name;
    EXPECT_FALSE(opts.UseContentSize) << c.name;
  }
}

TEST(RestoreTest, BackEndTakesThePixelRectangle) {
  Restorer accepts(true);
  platform::WindowOptions opts;
  opts.Center = true;
  // With no displays the fallback would centre the window, so Center being off shows that the back
  // end's answer ended the restore. Maximized and Width were set before it was asked.
  Restore({5, 5, 800, 600, true, false, 10, 20, 1600, 1200}, opts, {}, &accepts);
  ASSERT_TRUE(opts.StateBounds);
  EXPECT_EQ(*opts.StateBounds, (Rect{10, 20, 1600, 1200}));
  EXPECT_FALSE(opts.Center);
  EXPECT_TRUE(opts.Maximized);
  EXPECT_EQ(opts.Width, 800);
}

TEST(RequestedTest, CentredInThePrimaryWorkArea) {
  // The primary display comes second in the list; centring on the first one would give X -901
  // instead of 559.
  std::vector<Display> d = {Screen(1, {-1000, 0, 1000, 800}, {-1000, 0, 1000, 800}),
                            Screen(2, {0, 0, 1920, 1080}, {0, 40, 1920, 1040}, 1, true)};
  platform::WindowOptions opts;
  opts.Width = 801;
  opts.Height = 600;
  opts.Center = true;
  opts.Maximized = true;
  WindowState s = Requested(opts, d);
  // X is (1920 - 801) / 2 = 559.5, cut to 559; Y is 40 + (1040 - 600) / 2 = 260.
  EXPECT_EQ(s, (WindowState{559, 260, 801, 600, true, false, 0, 0, 0, 0}));
  opts.Center = false;
  opts.X = 7;
  EXPECT_EQ(Requested(opts, d).X, 7);
}

// Implements both interfaces, so the dynamic_cast in Capture succeeds and the pixel rectangle is
// taken from |pixels|.
class FakeWindow : public platform::Window, public platform::WindowStateWindow {
 public:
  Rect bounds, pixels;
  bool max = false, min = false, full = false;
  Rect Bounds() override { return bounds; }
  Rect ContentBounds() override { return bounds; }
  void SetBounds(Rect r) override { bounds = r; }
  void SetContentBounds(Rect r) override { bounds = r; }
  bool IsVisible() override { return true; }
  bool IsMaximized() override { return max; }
  bool IsMinimized() override { return min; }
  bool IsFullScreen() override { return full; }
  void Show() override {}
  void Hide() override {}
  void Close() override {}
  Rect WindowStateBounds() override { return pixels; }
};

TEST(CaptureTest, KeepsTheNormalGeometry) {
  const WindowState before{1, 2, 300, 200, false, false, 2, 4, 600, 400};
  FakeWindow w;
  w.bounds = {10, 20, 800, 600};
  w.pixels = {20, 40, 1600, 1200};
  // Capture works on a copy, so each check below starts again from |before|.
  EXPECT_EQ(Capture(before, w), (WindowState{10, 20, 800, 600, false, false, 20, 40, 1600, 1200}));
  w.max = true;
  EXPECT_EQ(Capture(before, w), (WindowState{1, 2, 300, 200, true, false, 2, 4, 600, 400}));
  w.max = false;
  w.min = true;
  EXPECT_EQ(Capture(before, w), before);
  w.min = false;
  w.pixels = {0, 0, 0, 10};  // no usable pixel rectangle: nothing changes
  EXPECT_EQ(Capture(before, w), before);
  w.pixels = {0, 0, 10, 10};
  w.bounds = {0, 0, 0, 0};  // no size: the geometry stays
  EXPECT_EQ(Capture(before, w), before);
}

// Win32 reports a minimised window neither maximised nor (by style) anything
// else: a window maximised, then minimised and closed from the taskbar must
// still reopen maximised.
TEST(CaptureTest, MinimisedWindowKeepsWhatItRestoresTo) {
  struct Case {
    const char* name;
    bool stored_max, stored_full;  // the entry before the window was minimised
    bool native_max, native_full;  // what the minimised window reports
    bool want_max, want_full;
  };
  // The result is the stored flag or the reported one: row four has only the report and still
  // becomes maximised, and the last row shows that minimising alone sets nothing.
  const Case cases[] = {
      {"maximised, reported plain", true, false, false, false, true, false},
      {"full screen, reported plain", false, true, false, false, false, true},
      {"maximised, reported maximised", true, false, true, false, true, false},
      {"plain, reported maximised", false, false, true, false, true, false},
      {"plain", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const WindowState before{1, 2, 300, 200, c.stored_max, c.stored_full, 2, 4, 600, 400};
    FakeWindow w;
    // Win32 parks minimised windows at -32000, -32000; saving that would lose the real position.
    w.bounds = {-32000, -32000, 160, 28};
    w.pixels = {-32000, -32000, 160, 28};
    w.min = true;
    w.max = c.native_max;
    w.full = c.native_full;
    WindowState want = before;
    want.Maximized = c.want_max;
    want.FullScreen = c.want_full;
    EXPECT_EQ(Capture(before, w), want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::keepstate
