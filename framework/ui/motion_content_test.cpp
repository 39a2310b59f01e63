#include "framework/ui/motion_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/internal/reactive/signal.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/element.h"
#include "framework/ui/frame_loop.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/image_element.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_morph.h"
#include "framework/ui/motion_testing.h"
#include "framework/ui/richtext.h"
#include "framework/ui/text_node.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using testing::Window;
namespace s = style;

TEST(ContentRoll, CharactersAlignFromTheRight) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<bool> old, now;
  };
  const Case kCases[] = {
      {"99", "100", {true, true}, {true, true, true}},
      {"120", "121", {false, false, true}, {false, false, true}},
      {"1,250", "980", {true, true, true, true, false}, {true, true, false}},
      {"", "7", {}, {true}},
      {"5", "", {true}, {}},
      // Code points, not bytes: the euro sign is one character.
      {"€10", "€19", {false, false, true}, {false, false, true}},
  };
  for (const auto& c : kCases) {
    std::vector<bool> a, b;
    rollingDiff(c.from, c.to, a, b);
    EXPECT_EQ(a, c.old) << c.from << " -> " << c.to;
    EXPECT_EQ(b, c.now) << c.from << " -> " << c.to;
  }
}

TEST(ContentRoll, NumbersAndAlphas) {
  struct Number {
    const char* text;
    bool ok;
    double v;
  };
  const Number kNumbers[] = {
      {"1,250", true, 1250}, {"980", true, 980},   {"-3.5 °C", true, -3.5},
      {"Episode", false, 0}, {"1-2", false, 0},    {"", false, 0},
      {"v1.2.3", false, 0},  {"12 of 30", true, 1230},
  };
  for (const auto& c : kNumbers) {
    auto [ok, v] = readNumber(c.text);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << c.text;
    }
  }
  struct Alpha {
    uint8_t a;
    float factor;
    uint8_t want;
  };
  const Alpha kAlphas[] = {{255, 0.5f, 128}, {255, 0, 0},     {255, 1.2f, 255}, {128, 0.5f, 64},
                           {255, -1, 0},     {255, NAN, 0},   {1, 0.001f, 0},   {200, 1, 200}};
  for (const auto& c : kAlphas) EXPECT_EQ(fadedAlpha(c.a, c.factor), c.want) << int(c.a) << " " << c.factor;
}

struct Label {
  reactive::Signal<std::string> text;
  Element el;
  Window w;
  Label(std::string first, ContentTransition t)
      : text(reactive::NewSignal(std::move(first))),
        w([this, t] { el = Text(text).Style({s::FontSize(12)}).ContentTransition(t); }) {}
  void Set(const std::string& s) {
    w.Handle([&] { text.Set(s); });
  }
  const scene::Scene& Painted() { return w.e->prev; }
  contentMotion& Motion() { return *static_cast<contentMotion*>(w.e->ext[el.id]->content.get()); }
};

ContentTransition Tween(int ms, bool numeric = false) {
  ContentTransition t;
  t.Numeric = numeric;
  t.Animation = Animation{.Duration = milliseconds(ms), .Ease = Linear};
  return t;
}

TEST(ContentFade, TextCrossFadesAndRests) {
  Label l("Alpha", Tween(200));
  ASSERT_NE(l.w.e->motion, nullptr) << "the transition engine is installed with the first content transition";
  l.Set("Omega!");
  l.w.Frame();
  l.w.Step(100);
  ASSERT_TRUE(l.w.Moving(l.el));
  const scene::Scene& sc = l.Painted();
  // Five old letters and six new ones, each half seen.
  ASSERT_EQ(sc.Glyphs.size(), 11u);
  for (const auto& g : sc.Glyphs) EXPECT_NEAR(g.Color.A, 128, 1);
  l.w.Step(150);
  EXPECT_FALSE(l.w.Moving(l.el));
  EXPECT_EQ(l.Motion().old, nullptr) << "the old layout is let go once the fade ends";
  EXPECT_EQ(l.Painted().Glyphs.size(), 6u);
  EXPECT_EQ(l.Painted().Glyphs[0].Color.A, 255);
}

// What lies under a rich text stays while its glyphs cross-fade: the span
// backgrounds of the new text are painted whole, not dropped for the fade.
// The old content of a change is the text shown before it, whatever came
// before that: a second change, laid out after the first or not, fades or
// rolls out what the first one brought in.
TEST(ContentFade, SecondChangeStartsFromTheTextShown) {
  struct Case {
    const char* name;
    bool numeric;
    bool laidBetween;  // a frame lays the first new text out before the second change
    const char* first;
    const char* second;
    const char* third;
    const char* oldShown;  // the text the second change starts from
  };
  const Case kCases[] = {
      {"fade, laid out between", false, true, "Alpha", "Beta", "Omega!", "Beta"},
      {"roll, laid out between", true, true, "98", "99", "101", "99"},
      {"roll, both before a frame", true, false, "99", "100", "101", "99"},
      {"roll back, both before a frame", true, false, "99", "100", "99", "99"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Label l(c.first, Tween(200, c.numeric));
    l.Set(c.second);
    if (c.laidBetween) {
      l.w.Frame();
      l.w.Step(250);
      ASSERT_FALSE(l.w.Moving(l.el));
    }
    l.Set(c.third);
    ASSERT_NE(l.Motion().old, nullptr);
    l.w.Frame();
    l.w.Step(100);
    ASSERT_TRUE(l.w.Moving(l.el));
    const text::Layout& old = *l.Motion().old;
    std::vector<int32_t> runes;
    text::DecodeRunes(c.oldShown, runes);
    EXPECT_EQ(std::vector<int32_t>(old.Runes.begin(), old.Runes.end()), runes) << "the old layout keeps its text";
    EXPECT_EQ(l.Motion().oldText, c.oldShown);
    std::vector<bool> old_changed, new_changed;
    rollingDiff(c.oldShown, c.third, old_changed, new_changed);
    if (c.numeric) {
      EXPECT_EQ(l.Motion().changedOld, old_changed);
    }
    // Half-way every old glyph that goes is half seen, and so is every new one
    // that comes; a kept one is seen whole.
    size_t going = 0, coming = 0, kept = 0;
    for (bool b : old_changed) going += c.numeric ? b : 1;
    for (bool b : new_changed) (c.numeric && !b ? kept : coming)++;
    size_t half = 0, whole = 0;
    for (const auto& g : l.Painted().Glyphs) {
      if (std::abs(g.Color.A - 128) <= 1) half++;
      if (g.Color.A == 255) whole++;
    }
    EXPECT_EQ(half, going + coming);
    EXPECT_EQ(whole, kept);
  }
}

TEST(ContentFade, RichTextKeepsItsSpanBackgrounds) {
  Label l("abcd", Tween(200));
  textNode& r = textNodeOf(*l.w.e, l.el.id);
  const style::Color red = style::RGBA(255, 0, 0, 1);
  const styleattr::Attr bg[] = {s::Background(red)};
  r.ends = {2};
  r.looks = {resolveAttrs(l.w.e->styles, bg)};
  r.spans.assign(1, Span{});
  auto redShown = [&] {
    for (const scene::Op& op : l.Painted().Ops)
      if (op.Kind == scene::kOpFill && op.Color.R == 255 && op.Color.G == 0 && op.Color.B == 0) return true;
    return false;
  };
  l.w.e->markAll(kDirtyPaint);
  l.w.Frame();
  ASSERT_TRUE(redShown());
  l.Set("abce");
  l.w.Frame();
  l.w.Step(100);
  ASSERT_TRUE(l.w.Moving(l.el));
  ASSERT_NE(l.Motion().old, nullptr) << "a cross-fade, not a morph";
  EXPECT_TRUE(redShown());
}

TEST(ContentFade, WhatStartsNothing) {
  struct Case {
    const char* name;
    std::function<void(Label&)> before;
    const char* next;
  };
  const Case kCases[] = {
      {"the same text again", nullptr, "Alpha"},
      {"an instant frame", [](Label& l) { l.w.e->instant = true; }, "Beta"},
  };
  for (const auto& c : kCases) {
    Label l("Alpha", Tween(200));
    if (c.before) c.before(l);
    l.Set(c.next);
    l.w.Frame();
    EXPECT_FALSE(l.w.Moving(l.el)) << c.name;
    EXPECT_EQ(l.Painted().Glyphs.size(), std::string(c.next).size()) << c.name;
  }
}

TEST(ContentFade, TextNeverLaidOutShowsTheNewTextAtOnce) {
  auto text = reactive::NewSignal(std::string("1"));
  auto shown = reactive::NewSignal(false);
  Element el;
  Window w([&] { Show(shown, [&] { el = Text(text).ContentTransition(Tween(200)); }); });
  w.Handle([&] {
    shown.Set(true);
    text.Set("2");
  });
  w.Frame();
  ASSERT_TRUE(el.node());
  EXPECT_FALSE(w.Moving(el));
}

// Digits roll up when the number grows and down when it shrinks; the kept ones
// stay in place in full colour.
TEST(ContentRoll, DigitsRollBothWays) {
  struct Case {
    const char* from;
    const char* to;
    bool down;
  };
  const Case kCases[] = {{"120", "121", false}, {"121", "120", true}, {"1,250", "980", true}};
  for (const auto& c : kCases) {
    Label l(c.from, Tween(200, true));
    const float rest_y = l.Painted().Glyphs.at(0).Y;
    l.Set(c.to);
    l.w.Frame();
    l.w.Step(100);
    ASSERT_TRUE(l.Motion().numeric) << c.from;
    EXPECT_EQ(l.Motion().down, c.down) << c.from;
    const scene::Scene& sc = l.Painted();
    std::vector<bool> old_changed, new_changed;
    rollingDiff(c.from, c.to, old_changed, new_changed);
    int kept = 0, rolling_old = 0, rolling_new = 0;
    for (bool b : new_changed) (b ? rolling_new : kept)++;
    for (bool b : old_changed) rolling_old += b;
    for (const auto& g : sc.Glyphs) {
      const float dy = g.Y - rest_y;
      if (std::fabs(dy) < 0.5f) {
        EXPECT_EQ(g.Color.A, 255) << c.from << ": a kept digit";
        kept--;
        continue;
      }
      EXPECT_NEAR(g.Color.A, 128, 1) << c.from;
      // Half-way the leaving digits are half a line on their way out, the
      // coming ones half a line from their place.
      const bool leaving = c.down ? dy > 0 : dy < 0;
      (leaving ? rolling_old : rolling_new)--;
    }
    EXPECT_EQ(kept, 0) << c.from;
    EXPECT_EQ(rolling_old, 0) << c.from;
    EXPECT_EQ(rolling_new, 0) << c.from;
    // The roll is clipped to the label.
    bool clipped = false;
    for (const auto& op : sc.Ops) clipped |= op.Kind == scene::kOpPushClip;
    EXPECT_TRUE(clipped) << c.from;
  }
}

TEST(ContentRoll, ReducedMotionCrossFadesInstead) {
  Label l("120", Tween(200, true));
  l.w.e->reduceMotion = true;
  l.Set("121");
  l.w.Frame();
  l.w.Step(100);
  EXPECT_FALSE(l.Motion().numeric);
  EXPECT_EQ(l.Painted().Glyphs.size(), 6u);
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

std::shared_ptr<Bitmap> BitmapOf(int64_t w, int64_t h, uint8_t v) {
  auto p = std::make_shared<scene::Picture>();
  p->max_x = w;
  p->max_y = h;
  p->stride = 4 * w;
  p->pix.assign(static_cast<size_t>(4 * w * h), v);
  return NewBitmap(std::move(p));
}

std::shared_ptr<const SVG> Square() {
  const std::string doc =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
  return MustParseSVG(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()));
}

// Ops that draw something, with the opacity they carry (0 stands for 1).
std::vector<const scene::Op*> Drawn(const scene::Scene& sc, uint8_t kind) {
  std::vector<const scene::Op*> out;
  for (const auto& op : sc.Ops)
    if (op.Kind == kind) out.push_back(&op);
  return out;
}
float OpacityOf(const scene::Op& op) { return op.Opacity == 0 ? 1 : op.Opacity; }

TEST(ContentFade, PicturesCrossFade) {
  struct Case {
    const char* name;
    bool before;
    size_t images;
  };
  const Case kCases[] = {{"the old picture fades out, the new one in", true, 2},
                         {"without a previous picture the new one fades in from nothing", false, 1}};
  for (const auto& c : kCases) {
    auto src = reactive::NewSignal(c.before ? ImageSource(BitmapOf(8, 8, 200)) : ImageSource());
    Element pic;
    Window w([&] {
      pic = Image(src).Style({s::Width(20), s::Height(20)}).ContentTransition(Tween(200));
    });
    w.Handle([&] { src.Set(ImageSource(BitmapOf(8, 8, 100))); });
    w.Frame();
    w.Step(100);
    ASSERT_TRUE(w.Moving(pic)) << c.name;
    const auto ops = Drawn(w.e->prev, scene::kOpImage);
    ASSERT_EQ(ops.size(), c.images) << c.name;
    for (const auto* op : ops) EXPECT_NEAR(OpacityOf(*op), 0.5f, 0.01) << c.name;
    w.Step(150);
    EXPECT_FALSE(w.Moving(pic)) << c.name;
    ASSERT_EQ(Drawn(w.e->prev, scene::kOpImage).size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(OpacityOf(*Drawn(w.e->prev, scene::kOpImage)[0]), 1) << c.name;
  }
}

// A picture changed again fades out what was on screen before: the picture
// of the running change once a frame has drawn it, the one before it while no
// frame has; changes made in frame callbacks, one per frame, each see the one
// before.
TEST(ContentFade, PictureChangedAgainFadesOutWhatWasShown) {
  enum Between { kNoFrame, kMidFade, kFrameCallbacks };
  struct Case {
    const char* name;
    Between between;
    int oldOne;  // index of the picture the second change fades out
  };
  const Case kCases[] = {{"both before a frame", kNoFrame, 0},
                         {"mid-fade", kMidFade, 1},
                         {"in the frame callbacks of two frames", kFrameCallbacks, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<Bitmap> pics[] = {BitmapOf(8, 8, 200), BitmapOf(8, 8, 100), BitmapOf(8, 8, 50)};
    auto src = reactive::NewSignal(ImageSource(pics[0]));
    Element pic;
    Window w([&] { pic = Image(src).Style({s::Width(20), s::Height(20)}).ContentTransition(Tween(200)); });
    int set = 0;
    FrameLoop loop(w.e.get(), [&](const Frame&) {
      src.Set(ImageSource(pics[++set]));
      return set < 2;
    });
    if (c.between == kFrameCallbacks) {
      w.Handle([&] { loop.Start(); });
      w.Step(16);
      w.Step(16);
      ASSERT_EQ(set, 2);
    } else {
      w.Handle([&] { src.Set(ImageSource(pics[1])); });
      if (c.between == kMidFade) {
        w.Frame();
        w.Step(100);
      }
      w.Handle([&] { src.Set(ImageSource(pics[2])); });
    }
    const auto& motion = *static_cast<contentMotion*>(w.e->ext[pic.id]->content.get());
    const auto* old = std::get_if<std::shared_ptr<Bitmap>>(&motion.oldSrc);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->get(), pics[c.oldOne].get());
  }
}

// Icons fade and scale about their centre: the old one shrinks to half, the
// new one grows from half. Reduced motion keeps the fade and drops the scale.
TEST(ContentFade, IconsFadeAndScale) {
  for (bool reduced : {false, true}) {
    auto icon = reactive::NewSignal(Square());
    Element el;
    Window w([&] { el = Icon(icon).Style({s::FontSize(20)}).ContentTransition(Tween(200)); });
    w.e->reduceMotion = reduced;
    w.Handle([&] { icon.Set(Square()); });
    w.Frame();
    w.Step(100);
    ASSERT_TRUE(w.Moving(el)) << reduced;
    // Icons are drawn as glyph runs whose colours carry the opacity.
    const auto drawn = Drawn(w.e->prev, scene::kOpGlyphs);
    ASSERT_EQ(drawn.size(), 2u) << reduced;
    for (const auto* op : drawn) {
      const scene::Affine& m = op->Transform;
      EXPECT_NEAR(m.Set ? m.A : 1, reduced ? 1 : 0.75f, 0.01) << reduced;
      ASSERT_LT(op->Start, op->End);
      EXPECT_NEAR(w.e->prev.Glyphs[op->Start].Color.A, 128, 1) << reduced;
    }
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

ContentTransition Morphs(int ms) {
  ContentTransition t;
  t.Morph = true;
  t.Animation = Animation{.Duration = milliseconds(ms), .Ease = Linear};
  return t;
}

struct MorphLabel {
  reactive::Signal<std::string> text;
  Element el;
  Window w;
  explicit MorphLabel(std::string first)
      : text(reactive::NewSignal(std::move(first))),
        w([this] { el = Text(text).Style({s::FontSize(12)}).ContentTransition(Morphs(200)); }) {}
  void Set(const std::string& v) {
    w.Handle([&] { text.Set(v); });
  }
  contentMotion& Motion() { return *static_cast<contentMotion*>(w.e->ext[el.id]->content.get()); }
  morphPairs& Pairs() { return **std::any_cast<std::shared_ptr<morphPairs>>(&Motion().morph); }
};

TEST(TextMorph, SharedLettersStayOthersFade) {
  MorphLabel l("abc");
  l.Set("abd");
  l.w.Frame();
  l.w.Step(100);
  ASSERT_TRUE(l.Motion().morphing);
  const scene::Scene& sc = l.w.e->prev;
  // c fading out and d fading in, a and b in full where they were.
  ASSERT_EQ(sc.Glyphs.size(), 4u);
  int full = 0, half = 0;
  for (const auto& g : sc.Glyphs) {
    if (g.Color.A == 255) full++;
    if (std::abs(g.Color.A - 128) <= 1) half++;
    EXPECT_FALSE(g.Transform.Set) << "nothing moves or scales here";
  }
  EXPECT_EQ(full, 2);
  EXPECT_EQ(half, 2);
  l.w.Step(150);
  EXPECT_FALSE(l.Motion().morphing) << "the end of the track ends the morph";
  EXPECT_EQ(l.w.e->prev.Glyphs.size(), 3u);
}

// A letter that moves is drawn at its target with a translation back to where
// it is shown.
TEST(TextMorph, PairedLettersSlide) {
  MorphLabel l("b");
  l.Set("aab");
  l.w.Frame();
  l.w.Step(100);
  const scene::Scene& sc = l.w.e->prev;
  int moved = 0;
  for (const auto& g : sc.Glyphs) {
    if (!g.Transform.Set) continue;
    moved++;
    EXPECT_LT(g.Transform.X, 0) << "half-way back towards its old place on the left";
    EXPECT_FLOAT_EQ(g.Transform.A, 1) << "no scale";
  }
  EXPECT_EQ(moved, 1);
}

// A morph whose text is laid out anew, as a narrower window wraps it, pairs
// the new lines afresh: its glyphs head for where they now stand.
TEST(TextMorph, TextLaidOutAgainMidMorphIsPairedAfresh) {
  MorphLabel l("abc def");
  l.Set("abc def ghi");
  l.w.Frame();
  l.w.Step(50);
  ASSERT_TRUE(l.Motion().morphing);
  const std::shared_ptr<const text::Layout> before = l.w.e->tcache[l.el.id].l;
  ASSERT_EQ(before->Lines.size(), 1u);
  l.w.e->width = 40;
  l.w.Step(16);
  ASSERT_TRUE(l.Motion().morphing);
  const text::Layout& now = *l.w.e->tcache[l.el.id].l;
  ASSERT_GT(now.Lines.size(), 1u) << "the narrower window wraps the text";
  EXPECT_EQ(l.Pairs().cur.get(), &now);
  const std::vector<morphCluster>& cs = l.Pairs().curC;
  size_t seen = 0;
  for (const text::Line& ln : now.Lines) {
    for (const text::Glyph& g : ln.Glyphs) {
      const int32_t j = l.Pairs().curAt.at(static_cast<size_t>(g.Cluster));
      ASSERT_GE(j, 0);
      EXPECT_FLOAT_EQ(cs[j].x, g.X) << "cluster " << g.Cluster;
      EXPECT_FLOAT_EQ(cs[j].y, g.Y) << "cluster " << g.Cluster;
      seen++;
    }
  }
  EXPECT_EQ(seen, cs.size());
}

// A third text during a morph starts from exactly the glyphs on screen; the
// old layout's layers are no longer painted.
TEST(TextMorph, InterruptedMorphStartsFromTheGlyphsOnScreen) {
  MorphLabel l("abc");
  l.Set("xbcd");
  l.w.Frame();
  l.w.Step(80);  // 0.4 of the way
  morphGlyphs on_screen;
  const float t = *contentProgress(*l.w.e, l.el.id);
  l.Pairs().shown([&](int64_t) { return l.w.e->textStyleOf(l.el.id).color; }, on_screen, 0, 0, t);
  l.Set("bd");
  EXPECT_TRUE(l.Pairs().snapped);
  EXPECT_EQ(l.Pairs().old, nullptr);
  ASSERT_EQ(l.Pairs().from.glyphs.size(), on_screen.glyphs.size());
  for (size_t i = 0; i < on_screen.glyphs.size(); i++) {
    EXPECT_FLOAT_EQ(l.Pairs().from.glyphs[i].x, on_screen.glyphs[i].x) << i;
    EXPECT_FLOAT_EQ(l.Pairs().from.glyphs[i].alpha, on_screen.glyphs[i].alpha) << i;
  }
  EXPECT_EQ(*contentProgress(*l.w.e, l.el.id), 0) << "the track starts again";
}

// Span looks colour the captured glyphs: an invisible span's glyphs start from
// transparent, a faded span's from its alpha, a coloured span's from its
// colour. Rich snapshots are taken afresh every time.
TEST(TextMorph, RichTextSpansColourTheCapture) {
  MorphLabel l("abcd");
  textNode& r = textNodeOf(*l.w.e, l.el.id);
  const style::Color green = style::RGBA(0, 255, 0, 1);
  auto look = [&](std::initializer_list<styleattr::Attr> a) {
    const std::vector<styleattr::Attr> v(a);
    return resolveAttrs(l.w.e->styles, v);
  };
  r.ends = {1, 2, 3};
  r.looks = {look({s::Invisible(true)}), look({s::Opacity(0.5f)}), look({s::TextColor(green)})};
  r.spans.assign(3, Span{});
  const style::Color base = l.w.e->themeOf(l.el.id)->resolve(l.w.e->textStyleOf(l.el.id).color);
  const std::shared_ptr<morphShot> shot = l.Motion().shot(*l.w.e, l.el.id, nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(shot->rich);
  ASSERT_EQ(shot->gs.glyphs.size(), 4u);
  style::Color clear = base, half = base;
  clear.A = 0;
  half.A = static_cast<uint8_t>(std::trunc(base.A / 255.0f * 0.5f * 255 + 0.5f));
  const style::Color want[] = {clear, half, green, base};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(shot->gs.glyphs[i].color, want[i]) << i;
  r.looks[0] = look({});
  EXPECT_EQ(l.Motion().shot(*l.w.e, l.el.id, shot), shot) << "the record is reused";
  EXPECT_EQ(shot->gs.glyphs[0].color, base) << "and captured again";
  r.spans.clear();
  r.ends.clear();
  r.looks.clear();
  EXPECT_FALSE(l.Motion().shot(*l.w.e, l.el.id, nullptr)->rich);
}

// The old text's span backgrounds come from the state it was shown with, not
// from the spans the new text brought; the two cross-fade as wholes.
TEST(TextMorph, RichBackgroundsCrossFadeFromTheFrozenSpans) {
  MorphLabel l("abcd");
  textNode& r = textNodeOf(*l.w.e, l.el.id);
  const style::Color red = style::RGBA(255, 0, 0, 1), blue = style::RGBA(0, 0, 255, 1);
  auto look = [&](style::Color c) {
    const styleattr::Attr v[] = {s::Background(c)};
    return resolveAttrs(l.w.e->styles, v);
  };
  r.ends = {2};
  r.looks = {look(red)};
  r.spans.assign(1, Span{});
  l.Set("abce");
  ASSERT_TRUE(l.Motion().morphing);
  r.looks = {look(blue)};
  l.w.Frame();
  l.w.Step(100);
  const float h = *contentProgress(*l.w.e, l.el.id);
  ASSERT_GT(h, 0.2f);
  ASSERT_LT(h, 0.8f);
  auto shown = [&](style::Color c) {
    float a = -1;
    for (const scene::Op& op : l.w.e->prev.Ops) {
      if (op.Kind == scene::kOpFill && op.Color.R == c.R && op.Color.B == c.B && op.Color.G == c.G)
        a = (op.Opacity == 0 ? 1 : op.Opacity) * op.Color.A / 255.0f;  // 0 is opaque
    }
    return a;
  };
  EXPECT_NEAR(shown(red), 1 - h, 0.02) << "the old span's background fades out";
  EXPECT_NEAR(shown(blue), h, 0.02) << "the new one's fades in";
  l.w.Step(150);
  EXPECT_FALSE(l.Motion().morphing);
  EXPECT_LT(shown(red), 0) << "gone with the morph";
}

TEST(TextMorph, RasterScalesAtQuarterOctaves) {
  struct Case {
    float s, q;
  };
  const Case kCases[] = {{1, 1}, {0.8f, 0.8409f}, {0.5f, 0.5f}, {1.19f, 1.1892f}, {2, 2}, {0, 1}, {NAN, 1}};
  for (const auto& c : kCases) EXPECT_NEAR(rasterStep(c.s), c.q, 1e-4) << c.s;
  EXPECT_NEAR(0.8f / rasterStep(0.8f), 0.9514f, 1e-4) << "the rest goes into the transform";
}

TEST(TextMorph, ReducedMotionCrossFades) {
  MorphLabel l("abc");
  l.w.e->reduceMotion = true;
  l.Set("xbcd");
  l.w.Frame();
  l.w.Step(100);
  EXPECT_FALSE(l.Motion().morphing);
  EXPECT_EQ(l.w.e->prev.Glyphs.size(), 7u) << "both texts whole, each half seen";
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// A change that comes while the view is rebuilt shows the new text alone, also
// when an earlier change is still fading or morphing out the text before it.
TEST(ContentFade, ChangeInAnInstantFrameEndsTheRunningChange) {
  struct Case {
    const char* name;
    ContentTransition t;
  };
  const Case kCases[] = {{"morph", Morphs(200)}, {"cross-fade", Tween(200)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Label l("Alpha", c.t);
    l.Set("Beta");
    l.w.Frame();
    l.w.Step(100);
    ASSERT_TRUE(l.w.Moving(l.el));
    l.w.e->instant = true;
    l.Set("Gamma");
    l.w.Frame();
    EXPECT_EQ(l.Motion().old, nullptr);
    EXPECT_FALSE(l.Motion().morphing);
    ASSERT_EQ(l.Painted().Glyphs.size(), 5u) << "Alpha does not come back";
    for (const auto& g : l.Painted().Glyphs) EXPECT_EQ(g.Color.A, 255);
  }
}

TEST(ContentFade, PictureChangedInAnInstantFrameShowsAlone) {
  auto src = reactive::NewSignal(ImageSource(BitmapOf(8, 8, 200)));
  Element pic;
  Window w([&] { pic = Image(src).Style({s::Width(20), s::Height(20)}).ContentTransition(Tween(200)); });
  w.Handle([&] { src.Set(ImageSource(BitmapOf(8, 8, 100))); });
  w.Frame();
  w.Step(100);
  ASSERT_EQ(Drawn(w.e->prev, scene::kOpImage).size(), 2u);
  w.e->instant = true;
  w.Handle([&] { src.Set(ImageSource(BitmapOf(8, 8, 50))); });
  w.Frame();
  const auto ops = Drawn(w.e->prev, scene::kOpImage);
  ASSERT_EQ(ops.size(), 1u) << "the picture from before the running change does not come back";
  EXPECT_FLOAT_EQ(OpacityOf(*ops[0]), 1);
}

}  // namespace
}  // namespace vesk::ui
