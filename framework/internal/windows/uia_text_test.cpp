/*
 * Checks text ranges over a single text box: expanding and moving by unit, endpoints, attributes,
 * search, text reading, and how a range outlives changes to its node. Box feeds one node to a test
 * Client and hands out ranges on the element found there; Span turns a range into "start-end" so
 * that the case tables can state results as strings. Offsets count code points, while the length
 * limit of getText counts UTF-16 units. The Client records what is sent to it, and Box empties
 * that record after setup, so later checks see just their own actions.
 */
#include "framework/internal/windows/uia_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "framework/internal/windows/uia_testing.h"

namespace vesk::windows {
namespace {

namespace p = platform;
namespace tu = text_unit;
using testing::Client;
using testing::Show;

// One text box of |value| (with |runs|) as the only node.
struct Box {
  explicit Box(std::string value, std::vector<p::AccessTextRun> runs = {}, p::AccessStates states = 0) {
    n.ID = 1;
    n.Role = p::RoleTextBox;
    n.Value = std::move(value);
    n.TextRuns = std::move(runs);
    n.States = states;
    n.Bounds = {1, 2, 30, 40};
    // Installed before Root() so that a tree requested from then on can be answered. The lambda
    // holds this and reads n at the time of the request, so a Box must stay where it was built,
    // and a later change to n needs an explicit Update to arrive.
    c.deliver = [this](const p::SurfaceEvent& e) {
      if (e.Kind == p::event_kind::kAccessibilityRequested) {
        p::AccessTree t;
        t.Nodes = {n};
        c.Update(t);
      }
      return true;
    };
    c.Root();
    c.sent.clear();
    e = c.Find(1);
  }
  uiaRef<uiaTextRange> R(int64_t a, int64_t b) { return uiaTextRange::make(e.get(), a, b); }
  p::AccessNode n;
  Client c;
  uiaRef<uiaElement> e;
};

// A null range gives "null", which keeps "nothing found" distinct from an empty range such as
// "3-3".
std::string Span(const uiaRef<uiaTextRange>& r) {
  return r ? std::to_string(r->start) + "-" + std::to_string(r->end) : "null";
}

TEST(UiaText, WordClasses) {
  struct Case {
    char32_t c;
    int want;
  };
  // 0 is white space, 1 a word character, 2 anything else. Decimal digits of other scripts
  // (U+0663) are class 1, but superscript two (U+00B2) is not a decimal digit and falls to 2; the
  // no-break space counts as white space.
  for (const Case& c : {Case{U'a', 1}, Case{U'Z', 1}, Case{U'7', 1}, Case{U'_', 1}, Case{U'\u00E9', 1},
                        Case{U'\u0663', 1}, Case{U'\u4E2D', 1}, Case{U' ', 0}, Case{U'\n', 0}, Case{U'\u00A0', 0},
                        Case{U'\u3000', 0}, Case{U'\u0085', 0}, Case{U'.', 2}, Case{U'\u00B2', 2},
                        Case{U'\U0001F600', 2}}) {
    EXPECT_EQ(wordClass(c.c), c.want) << static_cast<uint32_t>(c.c);
  }
  EXPECT_EQ(simpleLower(U'A'), U'a');
  EXPECT_EQ(simpleLower(U'\u0130'), U'i');  // one-to-one only: no combining dot
  // A pair outside the BMP, so an implementation working in UTF-16 has to handle surrogates both
  // ways.
  EXPECT_EQ(simpleLower(U'\U00010400'), U'\U00010428');
}

TEST(UiaText, ExpandToUnits) {
  struct Case {
    const char* text;
    int64_t a, b;
    int32_t unit;
    const char* want;
  };
  // A word takes its trailing blanks, so "foo bar" at 1 gives 0-4, but it stops after a newline:
  // in "a\n b" the newline ends 0-2 and the next space stands alone as 2-3. A position at the end
  // of the text takes the last unit. Pages and unknown units (99, -3) act as the whole document.
  const Case kCases[] = {
      {"foo bar", 1, 1, tu::kWord, "0-4"},      {"foo bar", 5, 5, tu::kWord, "4-7"},
      {"foo.bar", 3, 3, tu::kWord, "3-4"},      {"foo.bar", 4, 4, tu::kWord, "4-7"},
      {"a\n b", 1, 1, tu::kWord, "0-2"},        {"a\n b", 2, 2, tu::kWord, "2-3"},
      {"a\n b", 3, 3, tu::kWord, "3-4"},        {"abc\ndefg", 5, 5, tu::kLine, "4-8"},
      {"abc\ndefg", 1, 2, tu::kParagraph, "0-4"}, {"abc\ndefg", 2, 3, tu::kDocument, "0-8"},
      {"abc\ndefg", 2, 3, tu::kPage, "0-8"},    {"abc", 3, 3, tu::kCharacter, "2-3"},
      {"foo bar", 7, 7, tu::kWord, "4-7"},      {"", 0, 0, tu::kWord, "0-0"},
      {"abc", 1, 1, 99, "0-3"},                 {"abc", 1, 1, -3, "0-3"},
  };
  for (const Case& c : kCases) {
    Box b(c.text);
    auto r = b.R(c.a, c.b);
    EXPECT_EQ(r->expandToEnclosingUnit(c.unit), kS_OK);
    EXPECT_EQ(Span(r), c.want) << c.text << " " << c.a << " unit " << c.unit;
  }
}

TEST(UiaText, Moves) {
  struct Case {
    const char* text;
    int64_t a, b;
    int32_t unit, count;
    int32_t moved;
    const char* want;
  };
  // A non-empty range lands on a whole unit, an empty one stays empty and may reach the end of the
  // text (3-3 by document gives 7-7). Count 0 changes nothing, not even to align 2-4. Extreme
  // counts stop at the text's edges and report the steps really made: from 0-1 the last character
  // starts at 6, hence 6.
  const Case kCases[] = {
      {"foo bar", 0, 3, tu::kWord, 1, 1, "4-7"},
      {"foo bar", 4, 7, tu::kWord, 1, 0, "4-7"},
      {"foo bar", 4, 7, tu::kWord, -5, -1, "0-4"},
      {"foo bar", 1, 5, tu::kDocument, 1, 0, "0-7"},
      {"foo bar", 3, 3, tu::kDocument, 1, 1, "7-7"},
      {"foo bar", 2, 4, tu::kCharacter, 0, 0, "2-4"},
      {"foo bar", 0, 1, tu::kCharacter, INT32_MAX, 6, "6-7"},
      {"foo bar", 6, 7, tu::kCharacter, INT32_MIN, -6, "0-1"},
      {"foo bar", 3, 3, tu::kCharacter, INT32_MIN, -3, "0-0"},
      {"foo bar", 0, 1, 1000, 1, 0, "0-7"},
  };
  for (const Case& c : kCases) {
    Box b(c.text);
    auto r = b.R(c.a, c.b);
    // Starts at a value no case expects, so a call that fails to write it is noticed.
    int32_t moved = 99;
    EXPECT_EQ(r->move(c.unit, c.count, moved), kS_OK);
    EXPECT_EQ(moved, c.moved) << c.a << "-" << c.b << " by " << c.count;
    EXPECT_EQ(Span(r), c.want) << c.a << "-" << c.b << " by " << c.count;
  }
}

TEST(UiaText, EndpointMoves) {
  struct Case {
    const char* text;
    int64_t a, b;
    int32_t endpoint, unit, count;
    hresult h;
    int32_t moved;
    const char* want;
  };
  // Endpoint 0 is the start, 1 the end. An endpoint that passes the other drags it along: moving
  // the start of 0-1 by 2 gives 2-2. A bad endpoint leaves the range alone and sets moved to 0.
  const Case kCases[] = {
      {"ab", 0, 1, 0, tu::kCharacter, 2, kS_OK, 2, "2-2"},
      {"ab", 1, 2, 1, tu::kCharacter, -2, kS_OK, -2, "0-0"},
      {"foo bar", 0, 0, 1, tu::kWord, INT32_MAX, kS_OK, 2, "0-7"},
      {"foo bar", 0, 0, 1, 7, 1, kS_OK, 1, "0-7"},
      {"foo bar", 0, 0, 2, tu::kWord, 1, kE_INVALIDARG, 0, "0-0"},
      {"foo bar", 0, 0, -1, tu::kWord, 1, kE_INVALIDARG, 0, "0-0"},
  };
  for (const Case& c : kCases) {
    Box b(c.text);
    auto r = b.R(c.a, c.b);
    int32_t moved = 99;
    EXPECT_EQ(r->moveEndpointByUnit(c.endpoint, c.unit, c.count, moved), c.h);
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(Span(r), c.want) << c.a << "-" << c.b << " endpoint " << c.endpoint;
  }
  Box b("hello");
  auto r = b.R(1, 2), o = b.R(4, 5);
  EXPECT_EQ(r->moveEndpointByRange(1, o.get(), 1), kS_OK);
  EXPECT_EQ(Span(r), "1-5");
  EXPECT_EQ(r->moveEndpointByRange(0, o.get(), 1), kS_OK);
  EXPECT_EQ(Span(r), "5-5");
  EXPECT_EQ(r->moveEndpointByRange(0, o.get(), 3), kE_INVALIDARG);
  int32_t d = 0;
  EXPECT_EQ(o->compareEndpoints(0, r.get(), 1, d), kS_OK);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(o->compareEndpoints(0, nullptr, 1, d), kE_INVALIDARG);
  // Keeps the bare address of a range about to be released. other is created while o is still
  // alive, and same after the checks, so neither can occupy that address when it is tested.
  // Rejecting it must not involve reading through the pointer.
  uiaTextRange* gone = o.get();
  auto other = b.R(0, 1);
  o = {};
  EXPECT_EQ(other->compareEndpoints(0, gone, 0, d), kE_INVALIDARG);
  EXPECT_FALSE(other->compare(gone));
  auto same = b.R(0, 1);
  EXPECT_TRUE(other->compare(same.get()));
}

TEST(UiaText, Attributes) {
  auto run = [](int64_t a, int64_t b, float size) {
    p::AccessTextRun r;
    r.Start = a;
    r.End = b;
    r.Size = size;
    return r;
  };
  p::AccessTextRun red = run(0, 3, 0);
  red.Color = {255, 0, 0, 255};
  red.Heading = 2;
  p::AccessTextRun clear = run(3, 6, 0);
  clear.Color = {255, 0, 0, 0};
  clear.Heading = 12;
  struct Case {
    const char* name;
    std::vector<p::AccessTextRun> runs;
    int64_t a, b;
    int32_t attr;
    const char* want;
  };
  // Sizes come back multiplied by 3/4: 16 gives 12, and 0 falls back to 10.5. Red is in the low
  // byte of the colour, and alpha 0 counts as no colour. Heading levels above 9 are held at 70009.
  // An empty range reads the run at its position, or the last run when it sits at the end.
  const Case kCases[] = {
      {"same sizes", {run(0, 3, 16), run(3, 6, 16)}, 0, 6, 40006, "12"},
      {"mixed sizes", {run(0, 3, 16), run(3, 6, 20)}, 0, 6, 40006, "mixed"},
      {"size 0", {run(0, 6, 0)}, 0, 6, 40006, "10.5"},
      {"red", {red, clear}, 0, 2, 40008, "255"},
      {"clear colour", {red, clear}, 4, 5, 40008, "notsupported"},
      {"colour mixed with none", {red, clear}, 0, 6, 40008, "mixed"},
      {"heading 2", {red, clear}, 1, 1, 40034, "70002"},
      {"heading 12", {red, clear}, 4, 4, 40034, "70009"},
      {"empty range at the end", {red, clear}, 6, 6, 40034, "70009"},
      {"no run", {}, 0, 6, 40034, "70012"},
      {"font", {}, 0, 6, 40005, "\"Segoe UI\""},
      {"weight", {}, 0, 6, 40007, "400"},
      {"read-only", {}, 0, 6, 40015, "false"},
      {"unknown", {}, 0, 6, 49999, "notsupported"},
  };
  for (const Case& c : kCases) {
    Box b("abcdef", c.runs);
    uiaValue v;
    EXPECT_EQ(b.R(c.a, c.b)->attributeValue(c.attr, v), kS_OK);
    EXPECT_EQ(Show(v), c.want) << c.name;
  }
  // An empty text answers the defaults.
  Box e("");
  for (auto [attr, want] : std::vector<std::pair<int32_t, std::string>>{
           {40005, "\"Segoe UI\""}, {40006, "10.5"}, {40007, "400"}, {40034, "70012"},
           {40001, "notsupported"}, {40008, "notsupported"}}) {
    uiaValue v;
    e.R(0, 0)->attributeValue(attr, v);
    EXPECT_EQ(Show(v), want) << attr;
  }
  // Finding: the first segment with the value.
  Box f("abcdef", {run(0, 2, 16), run(2, 4, 20), run(4, 6, 20)});
  uiaRef<uiaTextRange> out;
  // 15 is the reported form of size 20. The two runs of that size are not merged, so forward
  // search gives 2-4 and backward 4-6.
  f.R(0, 6)->findAttribute(40006, uiaValue::ofDouble(15), false, out);
  EXPECT_EQ(Span(out), "2-4");
  f.R(0, 6)->findAttribute(40006, uiaValue::ofDouble(15), true, out);
  EXPECT_EQ(Span(out), "4-6");
  // out still holds 4-6 here; a miss has to reset it to null.
  f.R(0, 6)->findAttribute(40006, uiaValue::ofDouble(99), false, out);
  EXPECT_EQ(Span(out), "null");
}

TEST(UiaText, FindAndGetText) {
  Box b("foo bar");
  uiaRef<uiaTextRange> out;
  // The flags are backward, then ignore case.
  b.R(0, 7)->findText("BAR", false, true, out);
  EXPECT_EQ(Span(out), "4-7");
  b.R(0, 7)->findText("BAR", false, false, out);
  EXPECT_EQ(Span(out), "null");
  b.R(0, 7)->findText("", false, false, out);
  EXPECT_EQ(Span(out), "null");
  Box o("oXo_o");
  o.R(0, 5)->findText("o", true, false, out);
  EXPECT_EQ(Span(out), "4-5");
  o.R(1, 5)->findText("o", false, false, out);
  EXPECT_EQ(Span(out), "2-3");

  // The literal is split because "b" is a hex digit and would otherwise extend the \x80 escape.
  Box s("a\xF0\x9F\x98\x80" "b");
  std::u16string t;
  s.R(0, 3)->getText(-1, t);
  EXPECT_EQ(t, u"a\U0001F600b");
  // Two UTF-16 units cut the emoji's surrogate pair in half, and the lone half becomes U+FFFD.
  s.R(0, 3)->getText(2, t);
  EXPECT_EQ(t, u"a\uFFFD");
  s.R(0, 3)->getText(0, t);
  EXPECT_EQ(t, u"");
  // A value of megabytes: offsets, limits and search over the whole text.
  Box big(std::string(size_t{1} << 21, 'a') + "end");
  // An end beyond the text is clamped to its length.
  auto whole = big.R(0, INT64_MAX);
  EXPECT_EQ(whole->end, (int64_t{1} << 21) + 3);
  whole->getText(4, t);
  EXPECT_EQ(t, u"aaaa");
  whole->findText("END", true, true, out);
  EXPECT_EQ(out->start, int64_t{1} << 21);
  // Invalid UTF-8: one U+FFFD per bad byte, offsets count them.
  Box bad("a\xFF\xFE" "b");
  auto all = bad.R(0, 100);
  EXPECT_EQ(Span(all), "0-4");
  all->getText(-1, t);
  EXPECT_EQ(t, u"a\uFFFD\uFFFDb");
}

TEST(UiaText, ProviderAndLifetime) {
  Box b("hello");
  b.n.SelStart = 1;
  b.n.SelEnd = 3;
  p::AccessTree t;
  t.Nodes = {b.n};
  b.c.Update(t);
  std::vector<uiaRef<uiaTextRange>> sel;
  b.e->textSelection(sel);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(Span(sel[0]), "1-3");
  uiaRef<uiaTextRange> r;
  b.e->rangeFromPoint(r);
  // With 1-3 selected, the point query answers an empty range at SelEnd.
  EXPECT_EQ(Span(r), "3-3");
  std::vector<double> rects;
  r->boundingRectangles(rects);
  EXPECT_TRUE(rects.empty());
  b.e->documentRange(r);
  r->boundingRectangles(rects);
  EXPECT_EQ(rects, (std::vector<double>{1, 2, 30, 40}));
  EXPECT_EQ(r->select(), kS_OK);
  ASSERT_EQ(b.c.sent.size(), 1u);
  EXPECT_EQ(b.c.sent[0].Action, p::ActSelectText);
  EXPECT_EQ(b.c.sent[0].To, 5);
  // The text shrinks: the next guarded call clamps.
  t.Nodes[0].Value = "he";
  b.c.Update(t);
  std::u16string s;
  r->getText(-1, s);
  EXPECT_EQ(s, u"he");
  EXPECT_EQ(Span(r), "0-2");
  // The node leaves: guarded calls fail, unguarded ones answer, the element
  // object lives while the range does.
  uiaElement* raw = b.e.get();
  // From here r is what keeps the element alive, which makes the later reads through raw valid.
  b.e = {};
  b.c.Update(p::AccessTree{});
  EXPECT_TRUE(raw->dead);
  EXPECT_EQ(r->getText(-1, s), kUIA_E_ELEMENTNOTAVAILABLE);
  uiaRef<uiaTextRange> copy;
  EXPECT_EQ(r->clone(copy), kS_OK);
  EXPECT_TRUE(r->compare(copy.get()));
  // Fails with its own error rather than the "not available" one, so it answers without looking at
  // the departed node.
  EXPECT_EQ(r->addToSelection(), kUIA_E_INVALIDOPERATION);
  uiaRef<uiaElement> enc;
  r->enclosingElement(enc);
  EXPECT_EQ(enc.get(), raw);
  Box pw("secret", {}, p::StateProtected);
  EXPECT_FALSE(pw.e->supports(uia_slot::kText));
  Box dis("x", {}, p::StateDisabled);
  EXPECT_EQ(dis.R(0, 1)->select(), kUIA_E_ELEMENTNOTENABLED);
  EXPECT_EQ(dis.R(0, 1)->scrollIntoView(), kUIA_E_ELEMENTNOTENABLED);
}

}  // namespace
}  // namespace vesk::windows
