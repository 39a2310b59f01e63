/*
 * Checks System through a fixture that hands it an engine factory. The engine writes what it was
 * asked into a shared log, which tests also use to set what the engine reports. Cache hits are
 * told from new work in two ways: by comparing layout pointers, and by reading LayoutsMade before
 * and after a request. Time passes only through EndFrame, and a lookup that hits also makes its
 * entry young again, so in the eviction tests the order of Layout and EndFrame calls is part of
 * what is tested.
 */
#include "framework/internal/text/system.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "framework/internal/text/stub.h"

namespace vesk::text {
namespace {

// What the test engine saw; shared with the test since the System owns the
// engine.
struct engineLog {
  int fontCalls = 0;
  int endFrames = 0;
  int releaseShaping = 0;
  int forgets = 0;
  // An input, not a record: tests set it to make the engine report that many fonts.
  int64_t fontCount = 0;
  // Also an input. Set it before the first layout, because System keeps the fonts it has been
  // given and may not ask again.
  bool nativeFonts = false;
  // Counts up without reuse, so a handle found in released belongs to exactly one font.
  uintptr_t nextHandle = 1;
  std::vector<std::string> families;
  std::vector<std::string> renderings;
  std::vector<uintptr_t> released;
};

// The stub with every optional capability, recording its calls.
class testEngine : public stubEngine,
                   public shapingKeeper,
                   public fontForgetter,
                   public heightMeasurer,
                   public uiFamilySetter,
                   public fontRenderer {
 public:
  explicit testEngine(std::shared_ptr<engineLog> log) : log_(std::move(log)) {}

  std::shared_ptr<Font> font(const Style& s) override {
    log_->fontCalls++;
    if (!log_->nativeFonts) return stubEngine::font(s);
    // Works on a copy of the stub's font so that the handle is set on an object this engine made
    // itself; own() enters it in native_, where releaseFonts looks for dead fonts.
    auto f = std::make_unique<Font>(*stubEngine::font(s));
    f->native = log_->nextHandle++;
    return own(native_, std::move(f));
  }
  void endFrame() override { log_->endFrames++; }
  void releaseShaping() override { log_->releaseShaping++; }
  int64_t fontCount() override { return log_->fontCount; }
  void forgetFonts() override { log_->forgets++; }
  void releaseFonts() override {
    releaseDead(native_, [this](uintptr_t h) { log_->released.push_back(h); });
  }
  measured measureWrappedLines(std::span<const int32_t> runes, const Style& s, float, bool,
                               bool) override {
    // One line per ten runes, rounded down and whatever the width: 22 runes give 2 lines. The last
    // value is false for empty text.
    return {static_cast<int64_t>(runes.size() / 10), stubEngine::font(s), !runes.empty()};
  }
  void setUIFamily(const std::string& name) override { log_->families.push_back(name); }
  void setFontRendering(const std::string& a, const std::string& b,
                        const std::string& c) override {
    // Joins the three settings so a test can compare one string, such as "a|b|c".
    log_->renderings.push_back(a + "|" + b + "|" + c);
  }

 private:
  std::shared_ptr<engineLog> log_;
  nativeFonts native_;
};

// With capable false the engine is the bare stub, which has none of the optional interfaces that
// testEngine adds.
struct fixture {
  std::shared_ptr<engineLog> log = std::make_shared<engineLog>();
  std::unique_ptr<System> sys;
  explicit fixture(bool capable = true) {
    // A local copy is captured, so the factory and the engine hold the log by themselves and do
    // not reach through the fixture.
    auto l = log;
    if (capable) {
      sys = std::make_unique<System>([l] { return std::make_unique<testEngine>(l); });
    } else {
      sys = std::make_unique<System>([] { return std::make_unique<stubEngine>(); });
    }
  }
};

// A width of 0 asks for no wrapping. With 10 for each glyph, "hello" is 50 wide, the figure that
// the expected positions below are worked out from.
Params text(std::string s, float width = 0) {
  Params p;
  p.Text = std::move(s);
  p.Style.Size = 20;  // Stub glyphs are 10 wide.
  p.Width = width;
  return p;
}

TEST(LayoutCache, RepeatIsOneObject) {
  fixture f;
  auto a = f.sys->Layout(text("hello"));
  const uint64_t made = f.sys->LayoutsMade();
  auto b = f.sys->Layout(text("hello"));
  EXPECT_EQ(a.get(), b.get());
  // Together with the equal pointers this shows a hit: nothing was laid out the second time.
  EXPECT_EQ(f.sys->LayoutsMade(), made);
  // Outlives the System's cache.
  f.sys.reset();
  EXPECT_EQ(b->Runes.size(), 5u);
}

// The free space is 500 - 50 = 450: the end edge puts the line at 450 and the centre at 225. An
// indent of 20 comes off first, so the centre is 20 + (500 - 20 - 50) / 2 = 235, and a
// right-to-left line that starts at the right edge lies at 500 - 20 - 50 = 430.
TEST(LayoutCache, RealignsWithoutShaping) {
  struct Case {
    const char* name;
    Align align;
    bool rtl_text;
    float indent;
    float want_x;
  };
  // "hello" is 50 wide; at width 500.
  const Case cases[] = {
      {"centre", kAlignCenter, false, 0, 225},
      {"end", kAlignEnd, false, 0, 450},
      {"right", kAlignRight, false, 0, 450},
      {"start in rtl", kAlignStart, true, 0, 450},
      {"left in rtl", kAlignLeft, true, 0, 0},
      {"centre with indent", kAlignCenter, false, 20, 235},
      {"end in rtl with indent", kAlignStart, true, 20, 430},
  };
  for (const auto& c : cases) {
    fixture f;
    // Five Hebrew letters, as wide as "hello" in the stub. Params gets no direction here, so the
    // text itself has to supply it.
    Params p = text(c.rtl_text ? "\u05d0\u05d1\u05d2\u05d3\u05d4" : "hello");
    p.Align = c.align;
    p.Indent = c.indent;
    auto first = f.sys->Layout(p);
    const uint64_t made = f.sys->LayoutsMade();
    // The first layout was made at width 0; only the width differs in the second request, which
    // leaves the shaping valid.
    p.Width = 500;
    auto wide = f.sys->LayoutFrom(first.get(), p);
    EXPECT_EQ(f.sys->LayoutsMade(), made) << c.name;
    EXPECT_TRUE(wide->Runes.SharesWith(first->Runes)) << c.name;
    ASSERT_EQ(wide->Lines.size(), 1u);
    EXPECT_FLOAT_EQ(wide->Lines[0].X, c.want_x) << c.name;
    ASSERT_EQ(wide->Lines[0].Glyphs.size(), 5u);
    // Glyphs move with the line; the source keeps its own.
    EXPECT_FLOAT_EQ(wide->Lines[0].Glyphs[0].X - first->Lines[0].Glyphs[0].X,
                    wide->Lines[0].X - first->Lines[0].X)
        << c.name;
    // The result carries the requested width, not the one of the layout it came from.
    EXPECT_EQ(wide->Params.Width, 500);
  }
}

TEST(LayoutCache, RealignSharesUnmovedLines) {
  fixture f;
  Params p = text("ab");
  auto first = f.sys->Layout(p);
  p.Width = 500;  // Start alignment: nothing moves.
  auto wide = f.sys->LayoutFrom(first.get(), p);
  EXPECT_TRUE(wide->Lines.SharesWith(first->Lines));
  // Still a separate object, since its Params hold another width; just the line storage is shared.
  EXPECT_NE(wide.get(), first.get());
}

TEST(LayoutCache, UnwrappedLayoutServesWiderRequests) {
  fixture f;
  Params p = text("hello");
  p.Align = kAlignEnd;
  auto unwrapped = f.sys->Layout(p);
  const uint64_t made = f.sys->LayoutsMade();
  p.Width = 300;
  // No previous layout is passed, so System has to find the cached unwrapped one by itself. The
  // line then ends at the new edge: 300 - 50 = 250.
  auto wide = f.sys->LayoutFrom(nullptr, p);
  EXPECT_EQ(f.sys->LayoutsMade(), made);
  EXPECT_FLOAT_EQ(wide->Lines[0].X, 250);
}

TEST(LayoutCache, WhenRealignmentDoesNotApply) {
  struct Case {
    const char* name;
    Params first;
    Params second;
  };
  Params narrow_first = text("hello", 500);
  // The text needs 50, so a width of 30 cannot be met by moving the line.
  Params narrow = text("hello", 30);
  Params limited = text("hello");
  // The limit alone rules out realignment, although the single line of "hello" stays well within
  // it.
  limited.MaxLines = 2;
  Params limited_wide = limited;
  limited_wide.Width = 500;
  Params two_para = text("ab\ncd");
  Params two_para_wide = text("ab\ncd", 500);
  Params other_size = text("hello", 500);
  // Half the size means other glyph advances, so the old shaping is of no use.
  other_size.Style.Size = 10;
  const Case cases[] = {
      {"narrower than the layout", narrow_first, narrow},
      {"a line limit", limited, limited_wide},
      {"another size", text("hello"), other_size},
  };
  for (const auto& c : cases) {
    fixture f;
    auto a = f.sys->Layout(c.first);
    const uint64_t made = f.sys->LayoutsMade();
    auto b = f.sys->LayoutFrom(a.get(), c.second);
    // Exactly one more: the request was laid out afresh, and only once.
    EXPECT_EQ(f.sys->LayoutsMade(), made + 1) << c.name;
  }
  // Lines that end at a line feed still realign.
  fixture f;
  auto a = f.sys->Layout(two_para);
  const uint64_t made = f.sys->LayoutsMade();
  f.sys->LayoutFrom(a.get(), two_para_wide);
  EXPECT_EQ(f.sys->LayoutsMade(), made);
}

// Two requests that differ in one flag must stay apart even when their hashes collide.
TEST(LayoutCache, ExactLineHeightIsItsOwnEntry) {
  fixture f;
  Params p = text("x");
  p.Style.LineHeight = 0.5;
  Params q = p;
  q.Style.ExactLineHeight = true;
  // The collision is what the test rests on. If hashParams came to include the flag, the checks
  // below would no longer exercise the comparison of full keys, hence ASSERT.
  ASSERT_EQ(hashParams(p), hashParams(q));
  auto a = f.sys->Layout(p);
  auto b = f.sys->Layout(q);
  EXPECT_NE(a.get(), b.get());
  // Both entries live side by side: the second did not push out the first with the same hash.
  EXPECT_EQ(f.sys->Layout(p).get(), a.get());
  EXPECT_EQ(f.sys->Layout(q).get(), b.get());
  // A NaN field never hits.
  Params nan = text("x");
  // NaN is unequal to itself, so the stored key does not match even an identical request.
  nan.Indent = std::nanf("");
  auto n1 = f.sys->Layout(nan);
  EXPECT_NE(f.sys->Layout(nan).get(), n1.get());
}

TEST(LayoutCache, SetLanguageStartsANewGeneration) {
  fixture f;
  auto a = f.sys->Layout(text("hello"));
  f.sys->SetLanguage("de");
  // The old layout is offered as the source, yet it belongs to the former generation, so neither
  // it nor its runes may be used.
  auto b = f.sys->LayoutFrom(a.get(), text("hello"));
  EXPECT_NE(a.get(), b.get());
  EXPECT_FALSE(b->Runes.SharesWith(a->Runes));
  EXPECT_NE(a->gen, b->gen);
  // The same tag again changes nothing.
  f.sys->SetLanguage("de");
  EXPECT_EQ(f.sys->Layout(text("hello")).get(), b.get());
  // A current previous layout of the same text lends its runes.
  auto c = f.sys->LayoutFrom(b.get(), text("hello", 3));
  EXPECT_TRUE(c->Runes.SharesWith(b->Runes));
}

// Setters called before the first layout are kept by System and handed over once the engine is
// made; calls after that go through at once.
TEST(Settings, ReachTheEngineWhenItStarts) {
  fixture f;
  f.sys->SetUIFamily("Inter");
  f.sys->SetFontRendering("a", "b", "c");
  // The setters by themselves must not make the engine ask for a font.
  EXPECT_EQ(f.log->fontCalls, 0);
  auto a = f.sys->Layout(text("x"));
  EXPECT_EQ(f.log->families, (std::vector<std::string>{"Inter"}));
  EXPECT_EQ(f.log->renderings, (std::vector<std::string>{"a|b|c"}));
  // Running, the setters invalidate.
  f.sys->SetUIFamily("Inter");
  // Setting the value already in force keeps the cache.
  EXPECT_EQ(f.sys->Layout(text("x")).get(), a.get());
  f.sys->SetUIFamily("Roboto");
  EXPECT_NE(f.sys->Layout(text("x")).get(), a.get());
  auto b = f.sys->Layout(text("x"));
  f.sys->SetFontRendering("a", "b", "d");
  EXPECT_NE(f.sys->Layout(text("x")).get(), b.get());
  EXPECT_EQ(f.log->renderings.back(), "a|b|d");
}

// An engine without the setters only has the values recorded.
TEST(Settings, WithoutSettersNothingIsInvalidated) {
  fixture f(/*capable=*/false);
  auto a = f.sys->Layout(text("x"));
  // The bare stub cannot act on a new family, so the cached layout is still right and stays.
  f.sys->SetUIFamily("Roboto");
  f.sys->SetFontRendering("", "", "");
  EXPECT_EQ(f.sys->Layout(text("x")).get(), a.get());
  // Text and width would do for a measurement; it is declined because the engine has no height
  // measurer.
  EXPECT_FALSE(f.sys->MeasureHeight(a.get(), text("x", 100)).has_value());
}

TEST(LayoutCache, IdleEntriesLeaveAfter240Frames) {
  fixture f;
  auto keep = f.sys->Layout(text("kept"));
  auto idle = f.sys->Layout(text("idle"));
  // From here on the cache alone holds the two layouts.
  keep.reset();
  idle.reset();
  for (int i = 0; i < 240; ++i) f.sys->EndFrame();
  uint64_t made = f.sys->LayoutsMade();
  f.sys->Layout(text("kept"));  // Age 240: still there, and used again now.
  EXPECT_EQ(f.sys->LayoutsMade(), made);
  // "kept" was used after the 240th frame and is now of age 1, while "idle" has not been touched
  // since the start.
  f.sys->EndFrame();  // "idle" reaches age 241.
  f.sys->Layout(text("idle"));
  EXPECT_EQ(f.sys->LayoutsMade(), made + 1);
  for (int i = 0; i < 239; ++i) f.sys->EndFrame();  // "kept" is 240 frames old again.
  made = f.sys->LayoutsMade();
  f.sys->Layout(text("kept"));
  EXPECT_EQ(f.sys->LayoutsMade(), made);
  // 240 + 1 + 239 frames, each passed on to the engine.
  EXPECT_EQ(f.log->endFrames, 480);
}

// A text's estimate grows by about 130 bytes per rune with the stub engine.
std::string runesOf(size_t n) { return std::string(n, 'x'); }

// At about 130 bytes a rune, 320,000 runes come to some 41.6 million bytes. Such a layout is
// refused even though the cache is empty, so the second request is laid out again.
TEST(LayoutCache, HugeLayoutsAreNeverCached) {
  fixture f;
  const Params huge = text(runesOf(320'000));  // About 40 MiB.
  auto a = f.sys->Layout(huge);
  EXPECT_EQ(a->Lines.size(), 1u);
  auto b = f.sys->Layout(huge);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(f.sys->LayoutsMade(), 2u);
}

TEST(LayoutCache, LargeLayoutWaitsForOldEntries) {
  fixture f;
  // Fills the cache to its entry limit, with entries that are all of the current frame.
  for (int i = 0; i < 2048; ++i) f.sys->Layout(text(std::to_string(i)));
  const Params large = text(runesOf(80'000));  // About 10 MiB.
  f.sys->Layout(large);
  f.sys->Layout(large);
  // Both requests for the large text were laid out: it is not kept while room could be made only
  // by dropping entries in current use.
  EXPECT_EQ(f.sys->LayoutsMade(), 2048u + 2);  // Every entry is from this frame.
  f.sys->EndFrame();
  // A second frame is needed, as entries one frame old are still spared.
  f.sys->EndFrame();
  f.sys->Layout(text("2047"));  // Used in this frame: it stays.
  auto big = f.sys->Layout(large);
  EXPECT_EQ(f.sys->Layout(large).get(), big.get());
  // The third making of the large text was stored, so the lookup after it added nothing.
  EXPECT_EQ(f.sys->LayoutsMade(), 2048u + 3);
  // Past the soft budget every entry two frames old went to make room.
  const uint64_t made = f.sys->LayoutsMade();
  f.sys->Layout(text("2047"));
  EXPECT_EQ(f.sys->LayoutsMade(), made);
  // Last used two frames back, unlike "2047", so it was dropped to make room.
  f.sys->Layout(text("2046"));
  EXPECT_EQ(f.sys->LayoutsMade(), made + 1);
}

// One entry over the limit of 2048 drops the oldest, "0", even though it is from the current
// frame.
TEST(LayoutCache, EntryLimitEvictsOldest) {
  fixture f;
  for (int i = 0; i < 2049; ++i) f.sys->Layout(text(std::to_string(i)));
  const uint64_t made = f.sys->LayoutsMade();
  f.sys->Layout(text("2048"));
  f.sys->Layout(text("1"));
  EXPECT_EQ(f.sys->LayoutsMade(), made);
  // Asked for last, because laying it out again puts the full cache over its limit once more.
  f.sys->Layout(text("0"));
  EXPECT_EQ(f.sys->LayoutsMade(), made + 1);
}

TEST(LayoutCache, SoftBudgetGivesOneFrameOfGrace) {
  fixture f;
  const Params a = text(runesOf(40'000));  // About 5 MiB each.
  // One rune more gives a different key at practically the same size. Together the two take about
  // 10 MiB.
  const Params b = text(runesOf(40'001));
  f.sys->Layout(a);
  f.sys->Layout(b);
  f.sys->EndFrame();  // Over 8 MiB, but a is one frame old.
  uint64_t made = f.sys->LayoutsMade();
  // Refreshes b alone. Asking for a here as well would make it young again and spoil the next
  // step.
  f.sys->Layout(b);
  f.sys->EndFrame();  // a is now two frames old.
  f.sys->Layout(b);
  EXPECT_EQ(f.sys->LayoutsMade(), made);
  f.sys->Layout(a);
  EXPECT_EQ(f.sys->LayoutsMade(), made + 1);
}

// Each declined request differs in one point from the accepted one after the loop, so that point
// alone is the reason. When adding a case, change just one thing.
TEST(MeasureHeight, Declines) {
  fixture f;
  auto prev = f.sys->Layout(text("0123456789012345678901"));
  struct Case {
    const char* name;
    // Not owned; the layout held by the local prev outlives the cases.
    const Layout* prev;
    Params p;
  };
  Params spans = text("0123456789012345678901", 100);
  // Not a valid encoding; for this check it is enough that spans are present.
  spans.Spans = "x";
  Params lines = text("0123456789012345678901", 100);
  lines.MaxLines = 3;
  Params indent = text("0123456789012345678901", 100);
  indent.Indent = 1;
  const Case cases[] = {
      {"no previous layout", nullptr, text("0123456789012345678901", 100)},
      {"another text", prev.get(), text("other", 100)},
      {"spans", prev.get(), spans},
      {"no width", prev.get(), text("0123456789012345678901")},
      {"NaN width", prev.get(), text("0123456789012345678901", std::nanf(""))},
      {"line limit", prev.get(), lines},
      {"indent", prev.get(), indent},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(f.sys->MeasureHeight(c.prev, c.p).has_value()) << c.name;
  // 22 runes make 2 lines of 20 (ascent 16 + descent 4).
  EXPECT_EQ(f.sys->MeasureHeight(prev.get(), text("0123456789012345678901", 100)), 40.0f);
  Params exact = text("0123456789012345678901", 100);
  exact.Style.LineHeight = 0.5;
  exact.Style.ExactLineHeight = true;
  // The exact line height is 0.5 × 20 = 10, and two such lines make 20.
  EXPECT_EQ(f.sys->MeasureHeight(prev.get(), exact), 20.0f);
  // A cached layout answers with its own height.
  auto cached = f.sys->Layout(text("x", 100));
  // The text differs from that of prev, which is declined above; here the cache has this very
  // request, so the answer comes from there.
  EXPECT_EQ(f.sys->MeasureHeight(prev.get(), text("x", 100)), cached->Height);
}

TEST(EndFrame, TooManyFontsForgetsEverything) {
  fixture f;
  auto a = f.sys->Layout(text("x"));
  // One above the limit. EndFrame then has the engine forget its fonts and starts a new
  // generation, so the layout made before is not reused even when passed in.
  f.log->fontCount = 513;
  f.sys->EndFrame();
  EXPECT_EQ(f.log->forgets, 1);
  auto b = f.sys->LayoutFrom(a.get(), text("x"));
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a->gen, b->gen);
  // Exactly at the limit nothing is forgotten, so the count stays at 1.
  f.log->fontCount = 512;
  f.sys->EndFrame();
  EXPECT_EQ(f.log->forgets, 1);
}

// A font has several holders: the layout, the cache, and the engine's shaping scratch. The test
// lets go of them one by one and checks that the handle is released only in the first EndFrame
// after the last is gone.
TEST(EndFrame, DeadFontsReleasedThere) {
  fixture f;
  f.log->nativeFonts = true;
  auto a = f.sys->Layout(text("x"));
  ASSERT_EQ(a->fonts.size(), 1u);
  // Kept as a plain number, so comparing it later does not keep the font alive.
  const uintptr_t handle = a->fonts[0]->native;
  auto released = [&] {
    // Exactly one entry: a handle released twice would fail as well.
    return std::count(f.log->released.begin(), f.log->released.end(), handle) == 1;
  };
  f.sys->SetUIFamily("Other");  // Drops the cache's hold on the layout.
  f.sys->Layout(text("y"));     // Clears the engine's shaping scratch.
  f.sys->EndFrame();
  EXPECT_FALSE(released());  // The layout still holds its font.
  // Dropping the last holder releases nothing by itself; the engine sweeps its dead fonts at the
  // end of a frame.
  a.reset();
  EXPECT_FALSE(released());
  f.sys->EndFrame();
  EXPECT_TRUE(released());
}

TEST(System, ReleaseShapingAndPreload) {
  fixture f;
  f.sys->ReleaseShaping();  // Not started yet: nothing to release.
  EXPECT_EQ(f.log->releaseShaping, 0);
  f.sys->Preload();
  // Preload starts the engine and asks it for one font, that of the default Style.
  EXPECT_EQ(f.log->fontCalls, 1);
  f.sys->ReleaseShaping();
  EXPECT_EQ(f.log->releaseShaping, 1);
  // The default font is cached: the same style asks the engine no more.
  Style s;
  f.sys->Metrics(s);
  EXPECT_EQ(f.log->fontCalls, 1);
}

TEST(System, MetricsFallBackWithoutFontMetrics) {
  fixture f;
  Style s;
  s.Size = 10;
  metrics m = f.sys->Metrics(s);
  // Without figures from the font, the ascent is 0.8 and the descent 0.2 of the size: 8 and 2 at
  // size 10. A LineHeight of 1.5 then gives 15.
  EXPECT_FLOAT_EQ(m.ascent, 8);
  EXPECT_FLOAT_EQ(m.descent, 2);
  EXPECT_FLOAT_EQ(m.lineHeight, 10);
  s.LineHeight = 1.5;
  EXPECT_FLOAT_EQ(f.sys->Metrics(s).lineHeight, 15);
  Font none;
  Font gap;
  gap.Ascent = 9;
  gap.Descent = 3;
  // A negative gap must not pull lines together: the height stays 9 + 3 = 12 and does not become
  // 8.
  gap.LineGap = -4;
  // Back to 0, so the line height comes from the font figures again.
  s.LineHeight = 0;
  EXPECT_FLOAT_EQ(metricsOf(&none, s).ascent, 8);
  EXPECT_FLOAT_EQ(metricsOf(&gap, s).lineHeight, 12);
}

TEST(System, FontMapIsBounded) {
  fixture f;
  // Each size is a key of its own, so 1025 styles put one more into the map than the 1024 it
  // holds.
  for (int i = 1; i <= 1025; ++i) {
    Style s;
    s.Size = static_cast<float>(i);
    f.sys->Metrics(s);
  }
  EXPECT_EQ(f.log->fontCalls, 1025);
  Style first;
  first.Size = 1;
  f.sys->Metrics(first);  // Emptied before the 1025th went in.
  EXPECT_EQ(f.log->fontCalls, 1026);
}

// LayoutInto fills a Layout that the caller keeps. The saved addresses show that later calls write
// into the same storage.
TEST(LayoutInto, ReusesStorageOutsideTheCache) {
  fixture f;
  Layout l;
  f.sys->LayoutInto(l, text("hello\nworld"));
  EXPECT_TRUE(l.owned);
  ASSERT_EQ(l.Lines.size(), 2u);
  const int32_t* runes = l.Runes.data();
  // Laid out again, the glyphs land in one buffer that then stays.
  f.sys->LayoutInto(l, text("hello\nworld", 3));
  const Glyph* glyphs = l.Lines[0].Glyphs.data();
  const Line* lines = l.Lines.data();
  f.sys->LayoutInto(l, text("hello\nworld", 2));
  EXPECT_EQ(l.Runes.data(), runes);
  EXPECT_EQ(l.Lines[0].Glyphs.data(), glyphs);
  // The five glyphs of "world" come right after the five of "hello" in the one buffer.
  EXPECT_EQ(l.Lines[1].Glyphs.data(), glyphs + 5);
  EXPECT_EQ(l.Lines.data(), lines);
  EXPECT_EQ(l.Params.Width, 2);
  // An owned layout is never a source of the cache.
  const uint64_t made = f.sys->LayoutsMade();
  // The next LayoutInto would overwrite the storage of l, so a cached layout must not share it.
  // The same request is made anew, with runes of its own.
  auto c = f.sys->LayoutFrom(&l, text("hello\nworld", 2));
  EXPECT_EQ(f.sys->LayoutsMade(), made + 1);
  EXPECT_FALSE(c->Runes.SharesWith(l.Runes));
}

TEST(Shape, IsNeverCached) {
  fixture f;
  auto a = f.sys->Shape(text("x"));
  auto b = f.sys->Shape(text("x"));
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(f.sys->LayoutsMade(), 2u);
  auto c = f.sys->Layout(text("x"));
  // The third making shows that Shape did not leave its result in the cache for Layout to find.
  EXPECT_EQ(f.sys->LayoutsMade(), 3u);
}

TEST(System, LinearSRGB) {
  EXPECT_EQ(LinearSRGB[0], 0);
  EXPECT_FLOAT_EQ(LinearSRGB[255], 1);
  // 10 / 255 is about 0.0392, just under the 0.04045 where sRGB changes to its power curve, so
  // dividing by 12.92 is enough. Entry 128 lies on the curve.
  EXPECT_FLOAT_EQ(LinearSRGB[10], 10.0f / 255 / 12.92f);  // The linear toe.
  EXPECT_NEAR(LinearSRGB[128], 0.2158605f, 1e-6);
}

TEST(System, SharedIsMadeOnce) {
  // Sized beforehand, so each thread writes to its own element and no lock is needed; the elements
  // are read after the joins.
  std::vector<System*> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { got[i] = &System::Shared(); });
  for (auto& t : threads) t.join();
  for (System* s : got) EXPECT_EQ(s, got[0]);
  EXPECT_EQ(System::Shared().Layout(text("ab"))->Lines[0].Glyphs.size(), 2u);
}

// Layouts handed out are read on other threads while the System keeps working.
TEST(System, ConcurrentRequests) {
  // Four threads request the same 37 texts, each at its own width of 0, 7, 14 or 21, so hits and
  // new layouts mix. Thread 0 also ends 20 frames in between.
  fixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&f, t] {
      for (int i = 0; i < 200; ++i) {
        auto l = f.sys->Layout(text(std::to_string(i % 37), static_cast<float>(t * 7)));
        EXPECT_FALSE(l->Lines.empty());
        if (t == 0 && i % 10 == 0) f.sys->EndFrame();
      }
    });
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace vesk::text
