/*
 * Feeds small documents through parseXML and checks the error text, the shape of the tree, the
 * attributes that survive and the text nodes. The size cases build documents around the depth and
 * node limits. The last tests run walk and reportElems over trees from the same parser, while
 * report is also filled by hand to reach its cap. Each test builds its own input and shares no
 * state with the others.
 */
#include "framework/internal/svg/dom.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vesk::svg {
namespace {

// Success becomes "ok", so one table can hold both rejected and accepted documents.
std::string errorOf(std::string_view doc) {
  auto r = parseXML(doc);
  return r ? std::string("ok") : r.error().Message();
}

TEST(ParseXML, Errors) {
  struct Case {
    // A std::string because one row holds a NUL byte: its explicit length of 27 covers the whole
    // document, where a plain C string would end after 12 characters.
    std::string doc;
    const char* want;
  };
  const Case kCases[] = {
      {"", "svg: no svg element"},
      {"<!-- only a comment -->", "svg: no svg element"},
      {"<html><svg/></html>", "svg: no svg element"},
      {"<svg>", "svg: line 1: unexpected end of input"},
      {"<svg>\n<g>\n", "svg: line 3: unexpected end of input"},
      {"<svg><g", "svg: line 1: unexpected end of input"},
      {"<svg><!-- x", "svg: line 1: unexpected end of input"},
      {"<svg><![CDATA[x", "svg: line 1: unexpected end of input"},
      {"<svg a='1", "svg: line 1: unexpected end of input"},
      {"<svg><text>a < b</text></svg>", "svg: line 1: expected element name after <"},
      {std::string("<svg><text>a\0b</text></svg>", 27), "svg: line 1: illegal character code U+0000"},
      {"<svg><text>\xff</text></svg>", "svg: line 1: invalid UTF-8"},
      {"<svg><text>\xed\xa0\x80</text></svg>", "svg: line 1: invalid UTF-8"},
      {"<svg id=\"\xc0\xaf\"/>", "svg: line 1: invalid UTF-8"},
      {"<svg><g =1/></svg>", "svg: line 1: expected attribute name in element"},
      {"<svg></g x></svg>", "svg: line 1: invalid characters between </g and >"},
      {"<svg/> <<<garbage", "ok"},
      {"<?xml version='1.0'?><!DOCTYPE svg><svg/>", "ok"},
  };
  for (const auto& c : kCases) EXPECT_EQ(errorOf(c.doc), c.want) << c.doc;
}

TEST(ParseXML, DecoderErrorStaysTheCause) {
  auto r = parseXML("<svg>");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_EQ(r.error().Cause()->Message(), "line 1: unexpected end of input");
}

TEST(ParseXML, PrefixedRootAndMismatchedEndTags) {
  auto r = parseXML("<s:svg xmlns:s='http://www.w3.org/2000/svg'><g><rect></g><circle/></s:svg>");
  ASSERT_TRUE(r) << r.error().Message();
  elem& root = **r;
  EXPECT_EQ(root.name, "svg");
  ASSERT_EQ(root.kids.size(), 2u);
  // </g> closes the open rect and then the g.
  EXPECT_EQ(root.kids[0]->name, "g");
  EXPECT_EQ(root.kids[0]->kids.at(0)->name, "rect");
  EXPECT_EQ(root.kids[1]->name, "circle");
  EXPECT_EQ(root.kids[1]->parent, &root);
  // An end tag that matches no open element closes every open one, the root
  // included, and what follows is never read; with nothing open it is
  // passed over.
  struct Case {
    const char* doc;
    const char* tree;
  };
  // Third row, traced: </g> closes text and g, so "t" falls directly in the svg and is dropped;
  // </text> then matches nothing open and closes the svg too, so circle is not read.
  const Case kCases[] = {
      {"<svg></nothing><g/></svg>", "svg"},
      {"<svg><g><rect/></x><circle/></g></svg>", "svg(g(rect))"},
      {"<svg><g><text></g>t</text><circle/></svg>", "svg(g(text))"},
      {"</x><svg><g/></svg>", "svg(g)"},
  };
  for (const auto& c : kCases) {
    auto t = parseXML(c.doc);
    ASSERT_TRUE(t) << c.doc << ": " << t.error().Message();
    // Takes itself as self, since a lambda held in an auto variable cannot name that variable in
    // its own body. Children go in brackets after the name.
    auto shape = [](auto& self, const elem& e) -> std::string {
      std::string s = e.name;
      if (e.kids.empty()) return s;
      s += '(';
      for (size_t i = 0; i < e.kids.size(); i++) {
        if (i) s += ' ';
        s.append(self(self, *e.kids[i]));
      }
      s += ')';
      return s;
    };
    EXPECT_EQ(shape(shape, **t), c.tree) << c.doc;
  }
}

TEST(ParseXML, Attributes) {
  auto r = parseXML(
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "xml:space='preserve' xml:lang='en' foo:bar='1' width=10 hidden>"
      "<use xlink:href='#a' href='#b'/><use href='#b' xlink:href='#a'/><use u:href='#c'/>"
      "<use fill='red' fill='blue' xmlns:k='x' k:fill='green'/></svg>");
  ASSERT_TRUE(r) << r.error().Message();
  elem& root = **r;
  using M = std::map<std::string, std::string, std::less<>>;
  // Of the prefixed names xml:space survives, while xmlns:xlink, xml:lang and foo:bar are gone. An
  // unquoted value is accepted, and an attribute without a value gets its own name.
  EXPECT_EQ(root.attrs, (M{{"xmlns", "http://www.w3.org/2000/svg"},
                           {"xml:space", "preserve"},
                           {"width", "10"},
                           {"hidden", "hidden"}}));
  // Plain href beats xlink:href in either order, and the undeclared prefix u still yields href
  // when there is no plain one.
  EXPECT_EQ(root.kids[0]->attrs, (M{{"href", "#b"}}));
  EXPECT_EQ(root.kids[1]->attrs, (M{{"href", "#b"}}));
  EXPECT_EQ(root.kids[2]->attrs, (M{{"href", "#c"}}));
  EXPECT_EQ(root.kids[3]->attrs, (M{{"fill", "blue"}}));
}

TEST(ParseXML, CharacterData) {
  auto r = parseXML(
      "<svg>loose<g>dropped</g><style>a{fill:red}<![CDATA[b>c{}]]> d{}</style>"
      "<text>A &amp; &#x42;&#67; &foo; &#0; & x<tspan> </tspan></text></svg>");
  ASSERT_TRUE(r) << r.error().Message();
  elem& root = **r;
  ASSERT_EQ(root.kids.size(), 3u);
  EXPECT_TRUE(root.kids[0]->kids.empty());
  // Character data and CDATA run together in the style element's own text, in document order,
  // without child nodes.
  EXPECT_EQ(root.kids[1]->text, "a{fill:red}b>c{} d{}");
  EXPECT_TRUE(root.kids[1]->kids.empty());
  elem& text = *root.kids[2];
  ASSERT_EQ(text.kids.size(), 2u);
  EXPECT_EQ(text.kids[0]->name, "#text");
  // &#x42; and &#67; decode to B and C, while the unknown &foo;, the reference to character zero
  // and the bare & stay as written.
  EXPECT_EQ(text.kids[0]->text, "A & BC &foo; &#0; & x");
  ASSERT_EQ(text.kids[1]->kids.size(), 1u);
  EXPECT_EQ(text.kids[1]->kids[0]->text, " ");
}

TEST(ParseXML, DoctypeEntitiesAreNeverExpanded) {
  std::string doc =
      "<!DOCTYPE svg [ <!ENTITY a \"aaaaaaaaaa\"> <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"> "
      "<!-- ] > --> <!ENTITY c '>'> ]><svg><text>&b;</text></svg>";
  auto r = parseXML(doc);
  ASSERT_TRUE(r) << r.error().Message();
  // Full expansion would give 100 letters. The declarations also carry "]" and ">" inside a
  // comment and ">" inside quotes, none of which may end the DOCTYPE early.
  EXPECT_EQ((*r)->kids[0]->kids[0]->text, "&b;");
}

TEST(ParseXML, DepthLimit) {
  // The root is at depth 1, so the innermost g is at 256.
  std::string doc = "<svg>";
  for (int i = 0; i < 255; i++) doc += "<g>";
  doc += "<deep><g/></deep></g><kept/>";
  for (int i = 0; i < 254; i++) doc += "</g>";
  doc += "</svg>";
  auto r = parseXML(doc);
  ASSERT_TRUE(r) << r.error().Message();
  elem* e = r->get();
  // The </g> before kept closes the g at depth 256, so kept is its sibling. 254 steps down from
  // the root reach their parent at depth 255.
  for (int i = 0; i < 254; i++) e = e->kids.at(0).get();
  ASSERT_EQ(e->kids.size(), 2u);
  EXPECT_EQ(e->kids[0]->name, "g");
  EXPECT_TRUE(e->kids[0]->kids.empty());  // the element at depth 257 is left out
  EXPECT_EQ(e->kids[1]->name, "kept");
}

TEST(ParseXML, NodeLimit) {
  auto doc = [](size_t n) {
    std::string d = "<svg>";
    // i starts at 1 because the root is a node too: doc(n) has n nodes.
    for (size_t i = 1; i < n; i++) d += "<g/>";
    return d + "</svg>";
  };
  EXPECT_TRUE(parseXML(doc(kMaxNodes)));
  EXPECT_EQ(errorOf(doc(kMaxNodes + 1)), "svg: too many elements");
  std::string texts = "<svg><text>";
  // Elements alternate with text so that each x stays a separate node. The elements alone come to
  // 131,075, about half the limit, so the error shows that text nodes count too.
  for (size_t i = 2; i <= kMaxNodes; i++) texts += (i % 2) ? "x" : "<a/>";
  EXPECT_EQ(errorOf(texts + "<a/>x</text></svg>"), "svg: too many elements");
}

TEST(ParseXML, DeclaredCharsets) {
  struct Case {
    const char* enc;
    const char* want;
  };
  const Case kCases[] = {
      {"ISO-8859-1", "\xc3\xa9"},
      {"Latin1", "\xc3\xa9"},
      {"windows-1252", "\xc3\xa9"},
      {"US-ASCII", nullptr},  // read as UTF-8, where a lone 0xE9 is invalid
      {"UTF-16", nullptr},
  };
  for (const auto& c : kCases) {
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + c.enc + "\"?>\n<svg><text>\xe9</text></svg>";
    auto r = parseXML(doc);
    if (!c.want) {
      EXPECT_FALSE(r) << c.enc;
      continue;
    }
    ASSERT_TRUE(r) << c.enc << r.error().Message();
    EXPECT_EQ((*r)->kids[0]->kids[0]->text, c.want) << c.enc;
  }
  // The label is treated as Latin-1: byte 0x80 becomes U+0080, not the euro sign that Windows-1252
  // has there.
  EXPECT_EQ(charsetReader("CP1252", "\x80\x9f").value(), "\xc2\x80\xc2\x9f");
  EXPECT_FALSE(charsetReader("koi8-r", "x"));
}

TEST(Report, DistinctAndBounded) {
  report r;
  r.add("filter");
  r.add("filter");
  for (int i = 0; i < 300; i++) r.add(fmt::format("x{}", i));
  // One "filter" plus x0 to x254 fill the 256 places; x255 to x299 are dropped.
  ASSERT_EQ(r.items.size(), report::kMaxReport);
  EXPECT_EQ(r.items[0], "filter");
  EXPECT_EQ(r.items.back(), "x254");
}

TEST(ReportElems, UnsupportedNames) {
  auto r = parseXML("<svg><image/><g><animate/><Image/><set/></g><image/></svg>");
  ASSERT_TRUE(r);
  report rep;
  reportElems(**r, &rep);
  // Names match by case, so Image is left out, and the second image adds nothing new.
  EXPECT_EQ(rep.items, (std::vector<std::string>{"<image>", "<animate>", "<set>"}));
  reportElems(**r, nullptr);
}

TEST(Walk, PreOrderIncludingText) {
  auto r = parseXML("<svg><g><text>t</text></g><rect/></svg>");
  ASSERT_TRUE(r);
  std::string names;
  walk(**r, [&](elem& e) { names += e.name + " "; });
  EXPECT_EQ(names, "svg g text #text rect ");
}

}  // namespace
}  // namespace vesk::svg
