// The rich-text state on a real engine with the headless host: span lookup and
// the effective span style, the cursor, the node's own selection gestures and
// commands, paint order, per-span colours, links, focus rings, tooltips and
// posed runs. Text is the fixture's "Vesk Mono": letters 0.5 em, the space
// 0.25 em, so offsets map to exact positions.
#include "framework/ui/richtext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/internal/text/text_testing.h"
#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/textselect.h"
#include "framework/ui/tooltip.h"

namespace vesk::ui {
namespace {

// Drives the text node's state through a window with a headless host and checks what comes out:
// selection offsets, cursors, clipboard, recorded scene operations and tooltip state. RichWin
// holds one text node; Spans and Run give it spans and inline nodes, and the test then sets runs
// itself, parallel to the ends. Changed spans reach the layout with the next frame, while hover,
// flags and ranges are often written straight into the node. Expected pixels follow from 5 per
// letter and 2.5 per space.
const std::string kNothing = "-";

using testing::MonoText;
using testing::Rgb;
namespace ek = platform::event_kind;

cstyle Look(std::initializer_list<styleattr::Attr> attrs, styleTable& t) {
  std::vector<styleattr::Attr> v(attrs);
  cstyle r = resolveAttrs(t, v);
  return t.get(t.internp(r));
}

// A window with one text node at the origin, 10 px Mono (letters 5 px wide).
struct RichWin : testing::PaintWin {
  nodeID t = 0;
  explicit RichWin(const std::string& s, float width = 300) : PaintWin(320, 200) {
    cstyle st = MonoText(10);
    st.Width = testing::Px(width);
    t = Text(e.root, s, st);
    Frame();
  }
  textNode& R() { return textNodeOf(e, t); }
  // Spans ending at |ends| with the given looks; runs are inline nodes made
  // under the text node when |withRuns|.
  void Spans(std::vector<int64_t> ends, std::vector<cstyle> looks) {
    textNode& r = R();
    r.ends = std::move(ends);
    r.looks = std::move(looks);
    r.spans.assign(r.ends.size(), Span{});
    text::spanWriter w;
    for (int64_t end : r.ends) {
      text::Span s;
      s.End = end;
      w.span(s);
    }
    r.enc = w.bytes();
    // New span bytes make the node's current text layout stale, so it is dropped and layout, text
    // and paint are marked for the next frame.
    e.dropText(t);
    e.mark(t, kDirtyLayout | kDirtyText | kDirtyPaint);
  }
  // The node is made under the text, but no span refers to it until the test puts its id into
  // runs.
  nodeID Run() {
    nodeID id = e.alloc(kInline);
    e.insert(t, id, 0);
    return id;
  }
  void Event(const platform::SurfaceEvent& ev) { e.event(ev); }
  // The click count travels with the press, so a double click is sent as a call with 1 and then
  // one with 2.
  void Click(float x, float y, int clicks = 1, platform::Modifiers m = 0) {
    auto d = testing::Down(x, y, 0, clicks);
    d.Mods = m;
    auto u = testing::Up(x, y);
    u.Mods = m;
    e.event(d);
    e.event(u);
  }
};

TEST(RichText, SpanLookup) {
  RichWin w("abcdefghij");
  w.Spans({3, 7, 10}, {cstyle{}, cstyle{}, cstyle{}});
  // Ends are exclusive: offset 3 equals the first end and so falls into span 1, and offset 10
  // equals the last end and falls into none.
  const std::pair<int64_t, int64_t> kCases[] = {{0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {9, 2}, {10, -1}, {1000, -1}};
  for (auto [offset, want] : kCases) EXPECT_EQ(w.R().spanAt(offset), want) << "offset " << offset;
  textNode& none = textNodeOf(w.e, w.Text(w.e.root, "x"));
  EXPECT_EQ(none.spanAt(0), -1) << "no spans";
}

TEST(RichText, EffectiveSpanStyle) {
  RichWin w("link plain more");
  styleTable& st = w.e.styles;
  const style::Color red = Rgb(200, 0, 0, 200), green = Rgb(0, 200, 0);
  const nodeID link = w.Run(), linkOwn = w.Run(), tipOnly = w.Run();
  w.e.x(link).onClick = [] {};
  w.e.x(linkOwn).onClick = [] {};
  w.e.x(tipOnly).desc = "only a description";
  // One character per span. The runs set below tie spans 0, 1 and 6 to nodes; the other spans have
  // looks or nothing, but no run.
  w.Spans({1, 2, 3, 4, 5, 6, 7},
          {cstyle{}, Look({style::TextColor(red)}, st), Look({style::Hover(style::TextColor(green))}, st),
           Look({style::TextColor(red), style::Opacity(0.5f)}, st), Look({style::TextColor(red), style::Invisible(true)}, st),
           Look({style::Opacity(0.5f)}, st), cstyle{}});
  textNode& r = w.R();
  r.runs = {link, linkOwn, 0, 0, 0, 0, tipOnly};
  struct Case {
    const char* name;
    int64_t span, hover;
    bool colorSet;
    style::Color want;
    bool underline;
  };
  const Case kCases[] = {
      {"a link takes the accent", 0, -1, true, roleColor(8), false},
      {"a hovered link is underlined", 0, 0, true, roleColor(8), true},
      {"the span's own colour wins over the link look", 1, -1, true, red, false},
      {"a hovered span merges its own hover look", 2, 2, true, green, false},
      {"not hovered, no hover look", 2, -1, false, {}, false},
      {"opacity scales the alpha", 3, -1, true, Rgb(200, 0, 0, 100), false},
      {"invisible makes it transparent", 4, -1, true, Rgb(200, 0, 0, 0), false},
      {"opacity leaves an unset colour unset", 5, -1, false, {}, false},
      {"a description alone is no link", 6, -1, false, {}, false},
  };
  for (const auto& c : kCases) {
    // Hover is written directly, so the style is tested without a pointer or a hit test.
    r.hover = c.hover;
    const cstyle s = r.spanStyle(c.span);
    EXPECT_EQ(s.TextColor.IsSet(), c.colorSet) << c.name;
    if (c.colorSet) {
      EXPECT_EQ(s.TextColor.Token(), c.want.Token()) << c.name;
      // Alpha carries the opacity: 200 at 0.5 gives 100, and invisible gives 0.
      EXPECT_EQ(s.TextColor.A, c.want.A) << c.name;
      EXPECT_EQ(s.TextColor.R, c.want.R) << c.name;
    }
    EXPECT_EQ(s.Underline, c.underline) << c.name;
  }
  EXPECT_TRUE(r.interactive(6)) << "a description makes a run interactive";
  EXPECT_FALSE(r.isLink(6));
}

TEST(RichText, CursorOverTextAndLinks) {
  struct Case {
    const char* name;
    bool selectable, unselectable, scoped, overLink;
    int want;
  };
  const Case kCases[] = {
      {"plain text outside a scope has no preference", false, false, false, false, 0},
      {"selectable text shows the I-beam", true, false, false, false, 3},
      {"text inside a scope shows the I-beam", false, false, true, false, 3},
      {"opted out of the scope", false, true, true, false, 0},
      {"a link shows the hand", false, false, false, true, 2},
  };
  for (const auto& c : kCases) {
    RichWin w("go there");
    nodeID box = w.e.n(w.t).parent;
    // The scope is built by hand and hung on the text node's parent, so the text lies inside it
    // without a selection area being set up.
    auto sc = std::make_shared<selScope>();
    if (c.scoped) {
      sc->e = &w.e, sc->id = box, sc->el = Element(&w.e, box), sc->made = true;
      w.e.x(box).scope = sc;
    }
    textNode& r = w.R();
    r.selectable = c.selectable;
    r.unselectable = c.unselectable;
    if (c.overLink) {
      const nodeID run = w.Run();
      w.e.x(run).onClick = [] {};
      // The link covers "go", 0 to 10 px, so the pointer at 3 lies on it.
      w.Spans({2, 8}, {cstyle{}, cstyle{}});
      w.R().runs = {run, 0};
      w.Frame();
    }
    w.Event(testing::Ev(ek::kPointerMove, 3, 5));
    // No cursor may have been sent at all when the text has no preference, so an empty list fails
    // only if one is expected.
    ASSERT_FALSE(w.host.cursors.empty() && c.want != 0) << c.name;
    if (c.want) {
      // The node's answer is one above the host's cursor number, which leaves 0 for no preference:
      // the I-beam is 3 here and 2 at the host.
      EXPECT_EQ(w.host.cursors.back(), c.want - 1) << c.name;
    }
    EXPECT_EQ(w.R().pointerOver(3, 5), c.want) << c.name;
  }
}

// "one two three\nfour five": o n e at 0-15, "two" at 17.5-32.5, "three" at
// 35-60; the second line holds "four five".
TEST(RichText, OwnSelectionGestures) {
  // In characters, "two" is [4, 7), "three" is [8, 13), and the line feed at 13 makes the first
  // line [0, 14). At 46 px the pointer is in the left half of the "r" at 45 to 50, which is offset
  // 10.
  struct Case {
    const char* name;
    std::function<void(RichWin&)> act;
    int64_t anchor, caret;
  };
  const Case kCases[] = {
      {"a click puts an empty selection", [](RichWin& w) { w.Click(18, 5); }, 4, 4},
      {"a double click selects the word", [](RichWin& w) { w.Click(25, 5, 1), w.Click(25, 5, 2); }, 4, 7},
      {"a triple click selects the line with its line feed",
       [](RichWin& w) { w.Click(25, 5, 1), w.Click(25, 5, 2), w.Click(25, 5, 3); }, 0, 14},
      {"a fourth click acts like the third",
       [](RichWin& w) { w.Click(25, 5, 1), w.Click(25, 5, 2), w.Click(25, 5, 3), w.Click(25, 5, 4); }, 0, 14},
      {"shift extends from the fixed end",
       [](RichWin& w) { w.Click(25, 5, 1), w.Click(25, 5, 2), w.Click(46, 5, 1, platform::modifier::kShift); }, 4, 10},
      {"dragging backwards keeps the first word",
       [](RichWin& w) {
         // The press with count 2 is held while the pointer moves from "three" to "one". The
         // anchor jumps to 13, the far end of the first word, so that word stays selected, and the
         // caret goes to 0.
         w.Click(47, 5, 1);
         w.Event(testing::Down(47, 5, 0, 2));
         w.Event(testing::Ev(ek::kPointerMove, 7, 5));
         w.Event(testing::Up(7, 5));
       },
       13, 0},
      {"dragging forwards from a word extends to word ends",
       [](RichWin& w) {
         // From "two" into "three": the anchor stays at 4 and the caret takes the end of the word
         // under the pointer, 13, not the letter at 47 px.
         w.Click(25, 5, 1);
         w.Event(testing::Down(25, 5, 0, 2));
         w.Event(testing::Ev(ek::kPointerMove, 47, 5));
         w.Event(testing::Up(47, 5));
       },
       4, 13},
  };
  for (const auto& c : kCases) {
    RichWin w("one two three\nfour five");
    w.R().selectable = true;
    c.act(w);
    EXPECT_EQ(w.R().anchor, c.anchor) << c.name;
    EXPECT_EQ(w.R().caret, c.caret) << c.name;
    EXPECT_EQ(w.e.focused, w.t) << c.name;
  }
}

TEST(RichText, WordSelectionFollowsAChangedText) {
  RichWin w("alpha beta gamma");
  w.R().selectable = true;
  // "gamma" covers 50 to 75 px and characters [11, 16).
  w.Click(70, 5, 1), w.Click(70, 5, 2);
  EXPECT_EQ(w.R().anchor, 11);
  EXPECT_EQ(w.R().caret, 16);
  // The new text is shorter than the old first word. Boundaries kept from before would still give
  // "alpha", [0, 5), which reaches past the end of "ab".
  w.e.setText(w.t, "ab");
  w.Frame();
  w.Click(3, 5, 1), w.Click(3, 5, 2);
  EXPECT_EQ(w.R().anchor, 0);
  EXPECT_EQ(w.R().caret, 2) << "the word is looked up in the text as it is now";
}

TEST(RichText, Commands) {
  struct Case {
    const char* name;
    std::string text;
    bool selectable;
    int64_t anchor, caret;
    const char* command;
    bool applies;
    std::string clip;
  };
  const Case kCases[] = {
      {"select all on an empty text", "", true, 0, 0, "selectAll", false, "-"},
      {"copy with nothing selected", "abc", true, 1, 1, "copy", false, "-"},
      {"copy the selected characters", "h\xc3\xa9llo w", true, 5, 1, "copy", true, "\xc3\xa9llo"},
      {"a selection past the end is clamped", "abc", true, 1, 99, "copy", true, "bc"},
      {"text that is not selectable takes no commands", "abc", false, 0, 3, "copy", false, "-"},
      {"unknown command", "abc", true, 0, 3, "paste", false, "-"},
  };
  for (const auto& c : kCases) {
    RichWin w(c.text);
    textNode& r = w.R();
    r.selectable = c.selectable;
    // Ranges are written as they are, also backwards or out of bounds: 5 and 1 copy characters 1
    // to 4, and 99 is cut to the length 3.
    r.anchor = c.anchor, r.caret = c.caret;
    // The marker shows whether copy wrote to the clipboard; an empty string could be mistaken for
    // a copied empty selection.
    w.host.clipText = kNothing;
    // With run false the command is only asked whether it applies; both calls have to agree.
    EXPECT_EQ(r.Command(c.command, false), c.applies) << c.name;
    EXPECT_EQ(r.Command(c.command, true), c.applies) << c.name;
    EXPECT_EQ(w.host.clipText, c.clip) << c.name;
  }
  // The accented letter takes two bytes, so the text has 6 bytes but 5 characters.
  RichWin w("h\xc3\xa9llo");
  w.R().selectable = true;
  ASSERT_TRUE(w.R().Command("selectAll", true));
  EXPECT_EQ(w.R().anchor, 0);
  EXPECT_EQ(w.R().caret, 5) << "in characters, not bytes";
}

TEST(RichText, ShownSelection) {
  RichWin w("abcdef");
  textNode& r = w.R();
  // No scope has the number 77 in this window, so the range comes back, cut from 100 to 6, but is
  // not shown.
  r.scope = 77, r.sa = 2, r.sb = 100;
  auto [s, e, shown] = r.selShown();
  EXPECT_EQ(s, 2);
  EXPECT_EQ(e, 6) << "a scope range past the text is clamped";
  EXPECT_FALSE(shown) << "no such scope shows anything";
  // Once the text is selectable and has the focus, its own selection replaces the scope's range; 4
  // and 1 come back in ascending order.
  r.selectable = true, r.anchor = 4, r.caret = 1;
  w.e.setFocus(w.t);
  std::tie(s, e, shown) = r.selShown();
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, 4);
  EXPECT_TRUE(shown);
  // The node keeps its focus; the window losing the keyboard is enough to hide the selection.
  w.e.unfocused = true;
  EXPECT_FALSE(std::get<2>(r.selShown())) << "a window without keyboard focus";
}

// Background, then the selection, then the glyphs: with and without spans.
TEST(RichText, PaintOrder) {
  for (bool spans : {false, true}) {
    RichWin w("abcdef");
    cstyle st = MonoText(10);
    st.Width = testing::Px(300);
    st.TextBackground = Rgb(0, 0, 255);
    st.MarkSet(115);
    st.SelectionColor = Rgb(0, 255, 0);
    st.MarkSet(124);
    w.Restyle(w.t, st);
    textNode& r = w.R();
    r.selectable = true, r.anchor = 1, r.caret = 3;
    // The second span's colour is pure red, so neither the blue nor the green test below can take
    // it for a background or a selection.
    if (spans) w.Spans({3, 6}, {cstyle{}, Look({style::TextColor(Rgb(255, 0, 0))}, w.e.styles)});
    w.e.setFocus(w.t);
    w.FrameFresh();
    const scene::Scene& sc = w.Painted();
    std::vector<std::string> order;
    for (const scene::Op& op : sc.Ops) {
      if (op.Kind == scene::kOpGlyphs) order.push_back("glyphs");
      if (op.Rect.W >= 300) continue;  // the window's own background
      if (op.Kind == scene::kOpFill && op.Color.B == 255) order.push_back("background");
      if (op.Kind == scene::kOpFill && op.Color.G == 255) {
        order.push_back("selection");
        EXPECT_FLOAT_EQ(op.Rect.W, 10) << "two letters";
      }
    }
    // One entry of each kind is expected, so a background cut up at the span border would fail
    // too.
    EXPECT_EQ(order, (std::vector<std::string>{"background", "selection", "glyphs"})) << "spans " << spans;
  }
}

TEST(RichText, GlyphsTakeTheirSpansColour) {
  RichWin w("redblue!");
  w.Spans({3, 7}, {Look({style::TextColor(Rgb(255, 0, 0))}, w.e.styles),
                   Look({style::TextColor(Rgb(0, 0, 255)), style::Opacity(0.5f)}, w.e.styles)});
  w.FrameFresh();
  const scene::Scene& sc = w.Painted();
  std::vector<std::string> got;
  for (const scene::Glyph& g : sc.Glyphs) {
    // Half of alpha 255 is 127.5, which is stored as 128.
    got.push_back(g.Color.R == 255 ? "red" : g.Color.B == 255 && g.Color.A == 128 ? "faint blue" : "other");
  }
  const std::vector<std::string> want = {"red", "red", "red", "faint blue", "faint blue", "faint blue", "faint blue",
                                         "other"};
  EXPECT_EQ(got, want) << "the last character lies past the spans: the node's colour";
}


// Once a wavy span has started the recorded lines, a plainly underlined span
// after it is still underlined over its own characters only: not on into the
// text past the spans, and not dropped when the span after it is painted with
// a posed run of its own.
TEST(RichText, PlainLinesAfterAFancySpanKeepTheirRange) {
  struct Case {
    const char* name;
    std::vector<int64_t> ends;
    bool posedAfter;
  };
  const Case kCases[] = {
      {"the text goes on past the spans", {4, 9}, false},
      {"the next span is a posed run", {4, 9, 14}, true},
  };
  const style::Color blue = Rgb(0, 0, 255);
  for (const auto& c : kCases) {
    RichWin w("aaaa bbbb cccc");
    cstyle wavy{};
    wavy.WavyUnderline = true;
    wavy.MarkSet(109);
    std::vector<cstyle> looks = {wavy, Look({style::Underline(true), style::TextColor(blue)}, w.e.styles)};
    if (c.posedAfter) {
      const nodeID run = w.Run();
      cstyle moved{};
      // A shift of 1 px is enough to make the run posed, so it is painted in a pass of its own.
      moved.Pose.X = 1;
      moved.MarkSet(74);
      w.Restyle(run, moved);
      looks.push_back(cstyle{});
      w.Spans(c.ends, looks);
      w.R().runs = {0, 0, run};
      w.R().composed = true;
      w.Frame();
      // posedRuns looks at poses only on a node with kOverflows, so the flag is set by hand.
      w.e.n(w.t).flags |= kOverflows;
    } else {
      w.Spans(c.ends, looks);
    }
    w.FrameFresh();
    float x0 = 1e9f, x1 = -1e9f;
    for (const scene::Op& op : w.Painted().Ops) {
      // Blue fills up to 2 px high are taken to be the underline. The loop keeps their outermost
      // edges, so a line that runs on too far shows in x1 and a missing one leaves x0 at 1e9.
      if (op.Kind != scene::kOpFill || op.Color.B != 255 || op.Color.R != 0 || op.Rect.H > 2) continue;
      x0 = std::min(x0, op.Rect.X), x1 = std::max(x1, op.Rect.X + op.Rect.W);
    }
    // " bbbb" runs from 20 to 42.5.
    EXPECT_NEAR(x0, 20, 0.5f) << c.name;
    EXPECT_NEAR(x1, 42.5f, 0.5f) << c.name;
  }
}


// "aaaa bbbb cccc": A over [0, 5), B over [5, 10), C over [10, 14); A and B
// are links, C has only a description.
struct LinkWin : RichWin {
  nodeID a = 0, b = 0, c = 0;
  std::string opened;
  LinkWin() : RichWin("aaaa bbbb cccc") {
    a = Run(), b = Run(), c = Run();
    // The handlers hold this, so the window must not be copied or moved.
    e.x(a).onClick = [this] { opened += "A"; };
    e.x(b).onClick = [this] { opened += "B"; };
    e.x(c).desc = "see also";
    // With their trailing spaces, A covers 0 to 22.5 px and B 22.5 to 45; C covers 45 to 65.
    Spans({5, 10, 14}, {cstyle{}, cstyle{}, cstyle{}});
    R().runs = {a, b, c};
    R().links = true;
    Frame();
  }
};

TEST(RichTextLinks, OpenOnReleaseOverTheSameLink) {
  struct Case {
    const char* name;
    float press, release;
    bool disableA;
    std::string opened;
  };
  const Case kCases[] = {
      {"press and release on a link", 10, 12, false, "A"},
      {"released over another link", 10, 32, false, ""},
      {"released past the text", 10, 200, false, ""},
      {"a run with only a description opens nothing", 55, 55, false, ""},
      {"a disabled run is no link", 10, 10, true, ""},
      {"the second link", 32, 30, false, "B"},
  };
  for (const auto& c : kCases) {
    LinkWin w;
    if (c.disableA) w.e.n(w.a).flags |= kSelfDisabled;
    w.Event(testing::Down(c.press, 5));
    w.Event(testing::Up(c.release, 5));
    EXPECT_EQ(w.opened, c.opened) << c.name;
    EXPECT_EQ(w.R().press, -1) << c.name;
  }
  LinkWin w;
  // Disabling takes the link role away but leaves the run interactive, so linkAt still finds it.
  w.e.n(w.a).flags |= kSelfDisabled;
  EXPECT_TRUE(w.R().interactive(0)) << "a disabled link still hovers";
  EXPECT_EQ(w.R().linkAt(10, 5), 0);
  EXPECT_EQ(w.R().pointerOver(10, 5), 0) << "but shows no hand";
}

TEST(RichTextLinks, APressOnTheFocusedNodeFocusesTheLink) {
  LinkWin w;
  w.e.n(w.t).flags |= kFocusable;
  // The focus is set first, so the press itself causes no focus change and has to move the focused
  // link on its own.
  w.e.setFocus(w.t);
  w.Event(testing::Down(32, 5));
  EXPECT_EQ(w.R().fl, 1);
  w.Event(testing::Up(32, 5));
  EXPECT_EQ(w.opened, "B");
}

// A link wrapped over two lines: a ring per line, the tooltip at the first.
TEST(RichTextLinks, RingsPerLineAndTheTipOnTheFirstLine) {
  // At a width of 50 px "bbbb" ends at 32.5 but "cccc" would end at 55, so it wraps and the link
  // [3, 12) lies on two lines.
  RichWin w("aa bbbb cccc dd", 50);
  const nodeID run = w.Run();
  w.e.x(run).onClick = [] {};
  w.e.x(run).desc = "where it goes";
  w.Spans({3, 12, 15}, {cstyle{}, cstyle{}, cstyle{}});
  textNode& r = w.R();
  r.runs = {0, run, 0};
  r.links = true;
  w.Frame();
  const textNode::laid L = r.layout();
  ASSERT_EQ(L.l->Lines.size(), 2u);
  const std::vector<text::Rect> rects = L.l->AppendSelection({}, 3, 12, false);
  ASSERT_EQ(rects.size(), 2u);

  w.e.setFocus(w.t, true);
  r.fl = 1;
  scene::Scene sc;
  Painter& p = w.e.painter;
  // The ring is painted straight into a scene of its own at scale 1, so the scene holds nothing
  // but ring operations.
  p.s = &sc, p.scale = 1, p.opacity = 1, p.clip = everywhere, p.xf = {};
  r.paintRing(p, *L.l, 0, 0);
  ASSERT_EQ(sc.Ops.size(), 2u) << "one ring per line";
  for (size_t i = 0; i < 2; i++) {
    EXPECT_NEAR(sc.Ops[i].Rect.X, rects[i].X - 3, 0.5f) << "snapped to pixels";
    EXPECT_NEAR(sc.Ops[i].Rect.Y, rects[i].Y - 3, 0.5f) << "snapped to pixels";
    EXPECT_NEAR(sc.Ops[i].Rect.W, rects[i].W + 6, 1.0f);
    EXPECT_NEAR(sc.Ops[i].Rect.H, rects[i].H + 6, 1.0f);
  }
  w.e.focusVisible = false;
  sc.Ops.clear();
  r.paintRing(p, *L.l, 0, 0);
  EXPECT_TRUE(sc.Ops.empty()) << "no ring without visible focus";

  r.hover = 1;
  EXPECT_EQ(r.tipLink(false), 1);
  EXPECT_EQ(r.tipLink(true), 1);
  r.hover = 0;
  EXPECT_EQ(r.tipLink(false), -1) << "a span without a run has no tip";
  const textNode::tip t = r.linkTip(1);
  EXPECT_EQ(t.text, "where it goes");
  const scene::Rect at = w.e.absRect(w.t);
  EXPECT_FLOAT_EQ(t.box.X, at.X + rects[0].X);
  EXPECT_FLOAT_EQ(t.box.Y, at.Y + rects[0].Y);
  EXPECT_FLOAT_EQ(t.box.W, rects[0].W) << "anchored to the first line only";
}

// A link whose run node was removed offers no tooltip, whether it was hovered
// or focused, and its tip has no text.
TEST(RichTextLinks, ARemovedRunHasNoTip) {
  for (bool focus : {false, true}) {
    RichWin w("aa bbbb cccc dd");
    const nodeID run = w.Run();
    w.e.x(run).onClick = [] {};
    w.e.x(run).desc = "where it went";
    w.Spans({3, 7, 15}, {cstyle{}, cstyle{}, cstyle{}});
    textNode& r = w.R();
    r.runs = {0, run, 0};
    r.links = true;
    r.tips = true;
    w.Frame();
    // Both are set, so the loop tests the two ways to a tooltip with the same span.
    r.hover = r.fl = 1;
    ASSERT_EQ(r.tipLink(focus), 1) << "focus " << focus;
    // The span's entry in runs still holds the id after the removal; tipLink and linkTip have to
    // notice it by the node's flag.
    w.e.remove(run);
    EXPECT_EQ(r.tipLink(focus), -1) << "focus " << focus;
    EXPECT_EQ(r.linkTip(1).text, "") << "focus " << focus;
  }
}

// "aa bbbb cccc dd" (5 px a letter, 2.5 a space): "bbbb" (12.5-32.5) is a link with a
// tooltip of its own, the element has one too. The tooltip state follows the
// link under the pointer or in focus, and a link's bubble stands against the
// link, not against the element.
TEST(RichTextLinks, LinkTooltipsFollowThePointerAndFocus) {
  using namespace std::chrono_literals;
  // Steps share one window and run in order, so a step starts from what the one before it left. A
  // link of -1 stands for the element's own tooltip.
  struct Step {
    const char* what;
    std::function<void(RichWin&)> act;
    std::string shown;
    int link;
    bool waiting;
  };
  const std::vector<Step> kSteps = {
      {"plain text waits for the element's own tooltip",
       [](RichWin& w) { w.Event(testing::Ev(ek::kPointerMove, 50, 5)); }, "", -1, true},
      {"shown after the delay",
       [](RichWin& w) {
         // The tooltip waits on a timer: the clock is moved past the delay and the due timers are
         // run.
         w.host.advance(600ms);
         w.host.fireDue();
       },
       "the whole text", -1, false},
      {"onto the link: its tooltip at once", [](RichWin& w) { w.Event(testing::Ev(ek::kPointerMove, 25, 5)); },
       "where it goes", 1, false},
      {"along the same link nothing changes", [](RichWin& w) { w.Event(testing::Ev(ek::kPointerMove, 30, 5)); },
       "where it goes", 1, false},
      {"back off the link: the element's again", [](RichWin& w) { w.Event(testing::Ev(ek::kPointerMove, 50, 5)); },
       "the whole text", -1, false},
      {"the link focused from the keyboard wins as the newer",
       [](RichWin& w) {
         // The clock moves on so that the focus is later than the last hover.
         w.host.advance(10ms);
         w.e.setFocus(w.t, true);
         w.R().focusLink(1);
       },
       "where it goes", 1, false},
      {"leaving the element keeps the focused link's tooltip",
       [](RichWin& w) { w.Event(testing::Ev(ek::kPointerMove, 300, 150)); }, "where it goes", 1, false},
  };
  RichWin w("aa bbbb cccc dd");
  const nodeID run = w.Run();
  w.e.x(run).onClick = [] {};
  w.e.x(run).desc = "where it goes";
  w.Spans({3, 7, 15}, {cstyle{}, cstyle{}, cstyle{}});
  w.R().runs = {0, run, 0};
  w.R().links = true;
  w.R().tips = true;
  w.e.n(w.t).flags |= kFocusable;
  Tooltip(Element(&w.e, w.t), "the whole text");
  w.Frame();
  tipState& T = tipsOf(w.e);
  const scene::Rect at = w.e.absRect(w.t);
  for (const Step& s : kSteps) {
    s.act(w);
    EXPECT_EQ(T.shown ? T.text.Peek() : "", s.shown) << s.what;
    EXPECT_EQ(T.link, s.link) << s.what;
    EXPECT_EQ(T.waiting != 0, s.waiting) << s.what;
    if (!T.shown) continue;
    if (s.link >= 0) {
      // A link's bubble is placed by a rectangle, with 0 in place of an anchor node: "bbbb" starts
      // at 12.5 px and is 20 wide.
      EXPECT_EQ(T.l.anchor, 0u) << s.what;
      EXPECT_FLOAT_EQ(T.l.at.X, at.X + 12.5f) << s.what;
      EXPECT_FLOAT_EQ(T.l.at.W, 20) << s.what;
    } else {
      EXPECT_EQ(T.l.anchor, w.t) << s.what;
    }
  }
}

// Runs of "aaaa bbbb" moved by their own poses: A onto B's place, B a little
// further. Over the overlap the run later in the text wins; a run whose pose
// cannot be inverted is never hit.
TEST(RichTextLinks, PosedRunsHitInPaintOrder) {
  // A's 0 to 22.5 px move to 22.5 to 45, and B's 22.5 to 42.5 move to 23.5 to 43.5. At 30 px both
  // lie under the pointer and B wins; at 44 only A is left; at 10 there is nothing.
  struct Case {
    const char* name;
    float ax, bScaleX;
    float x;
    int64_t want;
  };
  const Case kCases[] = {
      {"the later run wins the overlap", 22.5f, 0, 30, 1},
      {"a moved run is hit where it shows", 22.5f, 0, 44, 0},
      {"nothing where a moved run was", 22.5f, 0, 10, -1},
      {"a run that cannot be inverted is not hit", 22.5f, 1e-40f, 30, 0},
  };
  for (const auto& c : kCases) {
    RichWin w("aaaa bbbb");
    const nodeID a = w.Run(), b = w.Run();
    w.e.x(a).onClick = [] {};
    w.e.x(b).onClick = [] {};
    cstyle sa{};
    sa.Pose.X = c.ax;
    sa.MarkSet(74);
    w.Restyle(a, sa);
    cstyle sb{};
    sb.Pose.X = 1;
    sb.MarkSet(74);
    // 0 leaves the scale unset. The tiny scale gives B a matrix without an inverse, so posedLinkAt
    // skips it and goes on to A.
    if (c.bScaleX != 0) {
      sb.Pose.ScaleX = c.bScaleX;
      sb.MarkSet(82);
    }
    w.Restyle(b, sb);
    w.Spans({5, 9}, {cstyle{}, cstyle{}});
    textNode& r = w.R();
    r.runs = {a, b};
    r.composed = true;
    w.Frame();
    w.e.n(w.t).flags |= kOverflows;
    // Restyle has to have set the pose flag, else linkAt would test the run at its layout place.
    ASSERT_TRUE(w.e.n(a).flags & kPosed) << c.name;
    EXPECT_EQ(r.linkAt(c.x, 5), c.want) << c.name;
  }
}
}  // namespace
}  // namespace vesk::ui
