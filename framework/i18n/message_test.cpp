/*
 * Tests the message parser alone, without formatting anything. One table pins the reason and byte
 * offset of each syntax error, and the others inspect the tree of accepted messages: merged
 * literals, case order, offsets and trimmed styles. A generated nested message checks the depth
 * limit from both sides, and a generated list of cases checks repeated keys at size.
 */
#include "framework/i18n/message.h"

#include <gtest/gtest.h>

namespace vesk::i18n {
namespace {

// Each level opens with 19 bytes and closes with two braces, one for the case and one for the
// argument. The depth test relies on that 19.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{n, plural, other {";
  s += "x";
  for (int i = 0; i < depth; ++i) s += "}}";
  return s;
}

// Offsets are where the parser stood when it gave up, often after the offending word: in {01} the
// name is read first, so the error is at 3, not 1.
TEST(ParseMessage, SyntaxErrors) {
  struct Case { std::string in; const char* err; int64_t offset; };
  const Case kCases[] = {
      {"a}", "unmatched }", 1},
      {"{ }", "an argument has no name", 2},
      {"{01}", "\"01\" is not an argument name", 3},
      {"{1a}", "\"1a\" is not an argument name", 3},
      {"{-x}", "an argument has no name", 1},
      {"{n", "unclosed argument {n", 2},
      {"{n x}", "expected , or } after the argument name \"n\"", 3},
      {"{n, }", "the argument \"n\" has no type", 4},
      {"{n, money}", "unknown argument type \"money\" (want number, date, time, plural, selectordinal or select)", 9},
      {"{n, number, }", "the number argument \"n\" has an empty style", 12},
      {"{n, number, ::x", "unclosed style", 15},
      {"{n, number, 'x}", "unclosed quote in a style", 12},
      {"{n, date x}", "unclosed argument {n, date", 9},
      {"{n, plural one {x}}", "expected , after plural", 11},
      {"{n, plural, offset: {x}}", "offset: needs a number", 20},
      {"{n, plural, offset:1234567890123456 other {x}}", "offset: needs a number", 35},
      {"{n, plural, other {x}", "unclosed plural argument \"n\"", 21},
      // Just after the argument's closing brace.
      {"{n, plural, one {x}}", "the plural argument \"n\" has no other case", 20},
      {"a {n, select, b {x}} c", "the select argument \"n\" has no other case", 20},
      {"{n, select, {x} other {y}}", "expected a case of the select argument \"n\"", 12},
      {"{n, plural, lots {x} other {y}}", "\"lots\" is not a plural category (zero, one, two, few, many, other)", 16},
      {"{n, plural, =.5 {x} other {y}}", "=.5 is not a number", 15},
      {"{n, plural, =1. {x} other {y}}", "=1. is not a number", 15},
      {"{n, plural, = {x} other {y}}", "= is not a number", 13},
      {"{n, select, a {x} a {y} other {z}}", "the select argument \"n\" has the case a twice", 19},
      {"{n, plural, =1 {x} =1 {y} other {z}}", "the plural argument \"n\" has the case =1 twice", 21},
      {"{n, plural, other x}", "expected { after the case other", 18},
      {"{n, plural, other {x", "unclosed case other", 20},
      {Nested(33), "arguments nest too deep", 0},
  };
  for (const auto& c : kCases) {
    auto m = parseMessage(c.in);
    ASSERT_FALSE(m.has_value()) << c.in;
    EXPECT_EQ(m.error().Err, c.err) << c.in;
    // An offset of 0 means not compared in this loop; the nested message that uses it has its
    // offset checked below.
    if (c.offset) {
      EXPECT_EQ(m.error().Offset, c.offset) << c.in;
    }
    EXPECT_EQ(m.error().Message, c.in);
  }
  auto deep = parseMessage(Nested(33));
  ASSERT_FALSE(deep.has_value());
  // The limit is tested on entry to the 33rd case's text, just after its opening brace, so 33
  // prefixes of 19 bytes have been read: 627.
  EXPECT_EQ(deep.error().Offset, 33 * 19);
  // The deepest nesting still accepted, which fixes the limit from the other side.
  EXPECT_TRUE(parseMessage(Nested(32)).has_value());
}

// A repeated key is found however long the list of cases before it, and a long list
// without one keeps every case in order.
TEST(ParseMessage, ManyCases) {
  std::string cases;
  for (int i = 0; i < 20000; ++i) cases += " c" + std::to_string(i) + " {x}";
  const std::string head = "{k, select," + cases;
  auto twice = parseMessage(head + " c7 {y} other {z}}");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().Err, "the select argument \"k\" has the case c7 twice");
  // The repeat is noticed once the key is read and before its text, so the offset covers the space
  // and the two characters of c7.
  EXPECT_EQ(twice.error().Offset, static_cast<int64_t>(head.size() + 3));
  // The repeated key is =1, not =1.0: the two are equal as numbers but differ as keys, so =1.0
  // passes and the later =1 fails.
  auto plural = parseMessage("{n, plural, =1 {a} one {b} =2 {c} =1.0 {d} =1 {e} other {f}}");
  ASSERT_FALSE(plural.has_value());
  EXPECT_EQ(plural.error().Err, "the plural argument \"n\" has the case =1 twice");
  auto all = parseMessage(head + " other {z}}");
  ASSERT_TRUE(all.has_value());
  const auto& got = all->nodes()[0].cases;
  // The 20000 generated cases plus the final other.
  ASSERT_EQ(got.size(), 20001u);
  EXPECT_EQ(got[0].key, "c0");
  EXPECT_EQ(got[19999].key, "c19999");
  EXPECT_EQ(got[20000].key, "other");
}

TEST(ParseMessage, ErrorText) {
  // The line break shows that the error text quotes the message with escapes, so it stays on one
  // line.
  auto m = parseMessage("a}\n");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Error(), "i18n: unmatched } at offset 1 of \"a}\\n\"");
}

TEST(ParseMessage, Quoting) {
  // Covers a doubled apostrophe, a lone one, quoted runs with and without an end, and # outside
  // any plural, where it is plain text.
  struct Case { const char* in; const char* literal; };
  constexpr Case kCases[] = {
      {"it''s", "it's"},
      {"don't", "don't"},
      {"'{name}' stays", "{name} stays"},
      {"a '{b'' c}' d", "a {b' c} d"},
      {"end'", "end'"},
      {"open '{never closed", "open {never closed"},
      {"#1", "#1"},
  };
  for (const auto& c : kCases) {
    auto m = parseMessage(c.in);
    ASSERT_TRUE(m.has_value()) << c.in;
    // Quoted and unquoted stretches must merge into a single literal rather than split at each
    // apostrophe.
    ASSERT_EQ(m->nodes().size(), 1u) << c.in;
    EXPECT_EQ(m->nodes()[0].kind, nodeKind::kLiteral);
    EXPECT_EQ(m->nodes()[0].text, c.literal) << c.in;
    // The source keeps its apostrophes even though the literal drops them.
    EXPECT_EQ(m->String(), c.in);
  }
}

TEST(ParseMessage, Structure) {
  // One message combines an offset, an exact case, # as a node and a select inside a plural, so
  // the checks below can walk a single tree.
  auto m = parseMessage("{n, plural, offset:1 =0 {none} one {# item} other {# {k, select, a {#} other {x}}}}");
  ASSERT_TRUE(m.has_value()) << m.error().Error();
  ASSERT_EQ(m->nodes().size(), 1u);
  const node& p = m->nodes()[0];
  EXPECT_EQ(p.kind, nodeKind::kPlural);
  EXPECT_EQ(p.offset, 1);
  ASSERT_EQ(p.cases.size(), 3u);
  EXPECT_EQ(p.cases[0].key, "=0");
  // Default operands stand for the number 0, so =0 must compare equal to them.
  EXPECT_EQ(p.cases[0].exact, Operands{});
  EXPECT_EQ(p.cases[1].nodes[0].kind, nodeKind::kHash);
  // '#' is a number inside a plural case, literal again inside a select nested in it.
  const node& sel = p.cases[2].nodes[2];
  // The select is node 2 of the other case, after the # node and the literal space.
  ASSERT_EQ(sel.kind, nodeKind::kSelect);
  EXPECT_EQ(sel.cases[0].nodes[0].kind, nodeKind::kLiteral);
  EXPECT_EQ(sel.cases[0].nodes[0].text, "#");

  auto style = parseMessage("Line {n, number, ::group-off}");
  ASSERT_TRUE(style.has_value());
  // The style is trimmed of the space after the comma, and the argument is node 1 because the text
  // before it is node 0.
  EXPECT_EQ(style->nodes()[1].style, "::group-off");
  // The quoted brace must not end the argument, and the space before the real end is trimmed.
  auto quoted = parseMessage("{n, number, 'a}b' }");
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ(quoted->nodes()[0].style, "'a}b'");
  // Here the inner braces are unquoted but balanced, so the style ends at the second closing
  // brace.
  auto braces = parseMessage("{n, number, {x} }");
  ASSERT_TRUE(braces.has_value());
  EXPECT_EQ(braces->nodes()[0].style, "{x}");

  // Accepted names include a leading underscore, a plain 0, non-ASCII letters and surrounding
  // space.
  for (const char* ok : {"{_x}", "{0}", "{名前}", "{ n }", "{n, selectordinal, one {#st} other {#th}}"})
    EXPECT_TRUE(parseMessage(ok).has_value()) << ok;
}

}  // namespace
}  // namespace vesk::i18n
