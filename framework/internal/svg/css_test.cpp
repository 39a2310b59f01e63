#include "framework/internal/svg/css.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/internal/svg/draw_testutil.h"

namespace vesk::svg {
namespace {

using testing::repeat;

// A parsed, cascaded document; find() looks an element up by id.
struct styled {
  std::unique_ptr<elem> root;
  sheet sh;
  report rep;

  explicit styled(std::string_view doc, bool dark = false) {
    auto r = parseXML(doc);
    EXPECT_TRUE(r) << r.error().Message();
    root = std::move(*r);
    sh = parseSheets(*root, &rep);
    cascade(*root, sh, dark, &rep);
  }
  elem* find(std::string_view id) {
    elem* hit = nullptr;
    walk(*root, [&](elem& e) {
      if (const std::string* v = e.attr("id"); v && *v == id) hit = &e;
    });
    return hit;
  }
  // The winning (last) value of a property on the element with the id.
  std::string value(std::string_view id, std::string_view prop) {
    elem* e = find(id);
    if (!e) return "<no element>";
    std::string v = "<none>";
    for (const auto& d : e->props) {
      if (d.name == prop) v = d.value;
    }
    return v;
  }
};

TEST(Cascade, Order) {
  styled s(
      "<svg><style>rect{fill:red} #a{fill:blue} rect{fill:green} .k{stroke:red!important}</style>"
      "<rect id='a' fill='black'/><rect id='b' fill='black'/><rect id='c' class='k' style='stroke:blue'/>"
      "<circle id='d' fill='black'/></svg>");
  EXPECT_EQ(s.value("a", "fill"), "blue");   // id beats type in either order
  EXPECT_EQ(s.value("b", "fill"), "green");  // the later of equal specificity
  EXPECT_EQ(s.value("c", "stroke"), "blue"); // !important changes nothing
  EXPECT_EQ(s.value("d", "fill"), "black");
  elem* a = s.find("a");
  ASSERT_EQ(a->props.size(), 4u);
  EXPECT_EQ(a->props[0], (decl{"fill", "black"}));  // presentation attribute first
}

// Ids weigh 10,000 each: a compound naming the id 214,749 times, some 430 KB
// of selector, weighs more than 32 bits hold and must still beat a type.
TEST(Cascade, SpecificityBeyond32Bits) {
  const std::string ids = repeat(214'749, "#a");
  auto sel = parseSelector(ids);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->specificity, int64_t{2'147'490'000});
  styled s("<svg><style>" + ids + "{fill:blue} rect{fill:red}</style><rect id='a'/></svg>");
  EXPECT_EQ(s.value("a", "fill"), "blue");
}

TEST(Cascade, PresentationAttributes) {
  styled s("<svg><g id='g' marker=' url(#m) ' fill=' red ' Fill='x' filter='url(#f)' mask-type=''/></svg>");
  elem* g = s.find("g");
  ASSERT_GE(g->props.size(), 3u);
  EXPECT_EQ(g->props[0], (decl{"marker", "url(#m)"}));
  EXPECT_EQ(s.value("g", "fill"), "red");
  EXPECT_EQ(s.value("g", "mask-type"), "");
  EXPECT_EQ(s.value("g", "Fill"), "<none>");
  EXPECT_EQ(s.rep.items, (std::vector<std::string>{"filter"}));
}

TEST(Selectors, Combinators) {
  struct Case {
    const char* sel;
    const char* doc;
    bool want;
  };
  const Case kCases[] = {
      {"g>rect", "<g><rect id='t'/></g>", true},
      {"g>rect", "<g><a><rect id='t'/></a></g>", false},
      {"g rect", "<g><a><b><rect id='t'/></b></a></g>", true},
      {"svg>g rect", "<g><g><rect id='t'/></g></g>", true},
      {"svg>g rect", "<a><g><rect id='t'/></g></a>", false},
      {"svg > g > g rect", "<g><a><g><rect id='t'/></g></a></g>", false},
      {"g g rect", "<g><rect id='t'/></g>", false},
      {":root rect", "<rect id='t'/>", true},
      {":ROOT>rect", "<g><rect id='t'/></g>", false},
      {"rect.a.b", "<rect id='t' class=' b  a '/>", true},
      {"rect.a.c", "<rect id='t' class='a b'/>", false},
      {"*#t", "<rect id='t'/>", true},
      {"Rect", "<rect id='t'/>", false},
  };
  for (const auto& c : kCases) {
    std::string doc = std::string("<svg><style>") + c.sel + "{fill:red}</style>" + c.doc + "</svg>";
    styled s(doc);
    EXPECT_EQ(s.value("t", "fill") == "red", c.want) << c.sel << " on " << c.doc;
  }
}

TEST(Selectors, DeepChainsBeyondTheInlineBuffer) {
  std::string doc = "<svg><style>svg>g g>g rect{fill:red}</style>";
  for (int i = 0; i < 60; i++) doc += "<g>";
  doc += "<rect id='t'/>";
  for (int i = 0; i < 60; i++) doc += "</g>";
  styled s(doc + "</svg>");
  EXPECT_EQ(s.value("t", "fill"), "red");
}

TEST(Selectors, ParseAndSpecificity) {
  struct Case {
    const char* in;
    int specificity;  // -1: does not parse
  };
  const Case kCases[] = {
      {"rect", 1},        {"rect:root", 101}, {"#a.b.c", 10200}, {"g > rect#x", 10002},
      {"*", 0},           {"g rect.a", 102},  {"", -1},          {"> rect", -1},
      {"g >", -1},        {"g > > rect", -1}, {"a + b", -1},     {"a ~ b", -1},
      {"rect[x]", -1},    {"a:hover", -1},    {"a::before", -1}, {"svg|rect", -1},
      {"a.", -1},         {"#", -1},
  };
  for (const auto& c : kCases) {
    auto s = parseSelector(c.in);
    ASSERT_EQ(s.has_value(), c.specificity >= 0) << c.in;
    if (s) {
      EXPECT_EQ(s->specificity, c.specificity) << c.in;
    }
  }
  auto s = parseSelector("svg>g rect");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->child, (std::vector<bool>{true, false}));
}

TEST(Sheet, ReportsAndStops) {
  styled s(
      "<svg><style>@import url(x.css); @charset 'utf-8'; @font-face{src:x} @keyframes k{from{x:y}}"
      "a:hover, b + c, [x], , rect{fill:red; filter: blur(1); transform: none; mix-blend-mode: normal}"
      "@page{margin:0} @MEDIA (min-width: 600PX){rect{word-spacing:2px}} @media print{rect{filter:x}}"
      "@media (orientation{rect{}}</style></svg>");
  EXPECT_EQ(s.rep.items, (std::vector<std::string>{"@import", "@font-face", "@keyframes", "filter",
                                                   "selector b + c", "selector [x]", "@media (min-width: 600px)"}));
  EXPECT_EQ(s.sh.rules.size(), 1u);
}

TEST(Sheet, CommentsAndUnterminatedBlocks) {
  struct Case {
    const char* css;
    size_t rules;
    const char* fill;  // of the first rule, "" for no declarations
  };
  const Case kCases[] = {
      {"/* a{fill:red}", 0, ""},
      // Braces inside comments count when finding the block's end.
      {"a{fill:/* } */red}", 1, ""},
      {"a{fill:red /* ; stroke:x", 1, "red"},
      {"<!-- a{fill:red} -->", 1, "red"},
      {"a{fill:red", 1, "red"},
      {"a{fill:red} b", 1, "red"},
      {"@media all{a{fill:red}", 1, "red"},
      {"a,b{fill:url(#x;y)}", 2, "url(#x;y)"},
  };
  for (const auto& c : kCases) {
    sheet sh;
    sh.parse(c.css, kLight | kDark, nullptr);
    ASSERT_EQ(sh.rules.size(), c.rules) << c.css;
    if (c.rules) {
      std::string fill = sh.rules[0].decls->empty() ? "" : sh.rules[0].decls->back().value;
      EXPECT_EQ(fill, c.fill) << c.css;
    }
  }
}

TEST(Sheet, MediaMasks) {
  struct Case {
    const char* prelude;
    uint8_t mask;
    bool scheme;
  };
  const Case kCases[] = {
      {"(prefers-color-scheme: dark)", kDark, true},
      {"not all and (prefers-color-scheme: dark)", kLight, true},
      {"screen and (prefers-color-scheme:light)", kLight, true},
      {"only screen", 3, false},
      {"print", 0, false},
      {"not print", 3, false},
      {"print, (prefers-color-scheme: dark)", kDark, true},
      {"(min-width: 600px)", 0, false},
      {"(orientation", 0, false},
      {"", 3, false},
  };
  for (const auto& c : kCases) {
    sheet sh;
    EXPECT_EQ(sh.media(c.prelude, nullptr), c.mask) << c.prelude;
    EXPECT_EQ(sh.scheme, c.scheme) << c.prelude;
  }
}

TEST(Sheet, DarkPass) {
  const char* doc =
      "<svg><style>rect{fill:red} @media (prefers-color-scheme: dark){rect{fill:white}}"
      "@media print{rect{filter:blur(2)}}</style><rect id='r'/></svg>";
  styled light(doc), dark(doc, true);
  EXPECT_TRUE(light.sh.scheme);
  EXPECT_EQ(light.value("r", "fill"), "red");
  EXPECT_EQ(dark.value("r", "fill"), "white");
  EXPECT_TRUE(light.rep.items.empty());  // print blocks are not even parsed
}

TEST(Sheet, StyleTypesAndRuleLimit) {
  styled s("<svg><style type='text/less'>rect{fill:red}</style><style type=''>a{}</style><rect id='r'/></svg>");
  EXPECT_EQ(s.value("r", "fill"), "<none>");
  EXPECT_EQ(s.sh.rules.size(), 1u);
  std::string css;
  for (size_t i = 0; i < kMaxRules; i++) css += "a{}";
  styled many("<svg><style>" + css + "</style><style>rect{fill:red}</style><rect id='r'/></svg>");
  EXPECT_EQ(many.sh.rules.size(), kMaxRules);
  EXPECT_EQ(many.value("r", "fill"), "<none>");  // the 4,097th rule is dropped
}

// A selector list of a million entries made a million rules before they were
// cut to the limit.
TEST(Sheet, RulesPastTheLimitAreNeverKept) {
  std::string css = "b{}";
  for (size_t i = 0; i < 4 * kMaxRules; i++) css += "a,";
  css += "a{fill:red}";
  sheet sh;
  sh.parse(css, kLight | kDark, nullptr);
  ASSERT_EQ(sh.rules.size(), kMaxRules);
  EXPECT_EQ(sh.rules.front().sel.parts.front().tag, "b");
  EXPECT_EQ(sh.rules.back().sel.parts.front().tag, "a");
  EXPECT_EQ(sh.rules.back().decls->size(), 1u);
}

TEST(Sheet, NestedMediaIsBounded) {
  auto nested = [](int levels) {
    std::string css;
    for (int i = 0; i < levels; i++) css += "@media all{";
    return css + "a{fill:red}";
  };
  for (int levels : {kMaxMediaNesting, kMaxMediaNesting + 1, 200000}) {
    sheet sh;
    sh.parse(nested(levels), kLight | kDark, nullptr);
    EXPECT_EQ(sh.rules.size(), levels <= kMaxMediaNesting ? 1u : 0u) << levels;
  }
}

TEST(ParseDecls, Rules) {
  report rep;
  auto d = parseDecls(
      " FILL : Red ; --Main-Color:  ; stroke:; nonsense ; --:x; -x:y; opacity:0.5 !IMPORTANT ;"
      "font-variant:small-caps; writing-mode: lr-tb; color:rgb(1;2)",
      &rep);
  EXPECT_EQ(d, (std::vector<decl>{{"fill", "Red"}, {"--Main-Color", ""}, {"--", "x"}, {"opacity", "0.5"},
                                  {"color", "rgb(1;2)"}}));
  EXPECT_EQ(rep.items, (std::vector<std::string>{"font-variant"}));
}

TEST(StripComments, Forms) {
  EXPECT_EQ(stripComments("a/*x*/b"), "a b");
  EXPECT_EQ(stripComments("a/*x*/b/*y"), "a b");
  EXPECT_EQ(stripComments("/**/"), " ");
}

TEST(CustomProperties, Substitution) {
  styled s(
      "<svg style='--c:red;--chain:var(--c)'><g id='g' style='--own:blue' fill='var(--c)'>"
      "<rect id='a' fill='var(--missing)'/><rect id='b' fill='var(--missing, var(--own))'/>"
      "<rect id='self' style='--s:var(--s);fill:var(--s, green)'/><rect id='e' fill='var(--c'/>"
      "<rect id='chain' fill=' var(--chain) '/></g><rect id='sib' fill='var(--own)'/></svg>");
  EXPECT_EQ(s.value("g", "fill"), "red");
  EXPECT_EQ(s.value("a", "fill"), "unset");
  EXPECT_EQ(s.value("b", "fill"), "blue");
  EXPECT_EQ(s.value("self", "fill"), "green");
  EXPECT_FALSE(s.find("self")->vars->contains("--s"));
  EXPECT_EQ(s.value("e", "fill"), "unset");
  EXPECT_EQ(s.value("chain", "fill"), "red");
  EXPECT_EQ(s.value("sib", "fill"), "unset");  // a sibling's property is not in scope
  // Elements without their own custom properties share the parent's map.
  EXPECT_EQ(s.find("a")->vars, s.find("g")->vars);
  EXPECT_NE(s.find("g")->vars, s.root->vars);
}

TEST(CustomProperties, ChainDepth) {
  auto chain = [](int refs) {
    std::string style;
    for (int i = 1; i <= refs; i++) style += "--p" + std::to_string(i) + ":var(--p" + std::to_string(i + 1) + ");";
    style += "--p" + std::to_string(refs + 1) + ":7;fill:var(--p1)";
    return "<svg><rect id='r' style='" + style + "'/></svg>";
  };
  EXPECT_EQ(styled(chain(32)).value("r", "fill"), "7");
  styled deep(chain(33));
  EXPECT_FALSE(deep.find("r")->vars->contains("--p1"));
  EXPECT_EQ(deep.value("r", "fill"), "unset");
}

// Each property names the next twice: without a bound on the number of
// replacements this is about 2^32 substitutions with an empty result.
TEST(CustomProperties, FanOutIsBounded) {
  std::string style;
  for (int i = 0; i < 32; i++) {
    std::string next = "var(--v" + std::to_string(i + 1) + ")";
    style += "--v" + std::to_string(i) + ":" + next + next + ";";
  }
  styled s("<svg><rect id='r' style='" + style + "--v32:;fill:var(--v0)'/></svg>");
  EXPECT_EQ(s.value("r", "fill"), "unset");
  int budget = kVarBudget;
  varMap vars{{"--a", "x"}};
  EXPECT_EQ(substitute("var(--a)var(--a)", vars, 0, &budget), "xx");
  EXPECT_EQ(budget, kVarBudget - 2);
}

TEST(CustomProperties, OutputLimit) {
  std::string big(10000, 'x');
  varMap vars{{"--a", big}};
  int budget = kVarBudget;
  EXPECT_TRUE(substitute("var(--a)", vars, 0, &budget));
  EXPECT_FALSE(substitute("var(--a) var(--a)", vars, 0, &budget));
}

// Every element copies the declarations of every rule it matches: a few
// thousand rules matching everything over a few hundred elements took
// gigabytes, and selectors of many descendant compounds over deep trees took
// hours. Within the limits every element gets its rules; past them the
// elements that follow get none.
TEST(Cascade, RuleWorkIsBounded) {
  struct Case {
    const char* name;
    std::string doc;
    bool lastStyled;
  };
  const Case kCases[] = {
      {"a rule of a megabyte on seventy elements",
       "<svg><style>*{fill:" + std::string(1 << 20, 'x') + "}</style>" + repeat(70, "<g/>") + "<g id='last'/></svg>",
       false},
      {"a hundred rules on a thousand elements",
       "<svg><style>" + repeat(100, "*{fill:red;stroke:blue}") + "</style>" + repeat(1000, "<g/>") +
           "<g id='last'/></svg>",
       true},
      {"four thousand rules on five hundred elements",
       "<svg><style>" + repeat(4096, "*{fill:red;stroke:blue;opacity:1;stroke-width:2}") + "</style>" +
           repeat(500, "<g/>") + "<g id='last'/></svg>",
       false},
      {"long selectors over deep groups",
       "<svg><style>" + repeat(4096, repeat(200, "g ") + "*{fill:red}") + "</style>" + repeat(250, "<g>") +
           repeat(100, "<rect/>") + "<rect id='last'/>" + repeat(250, "</g>") + "</svg>",
       false},
  };
  for (const auto& c : kCases) {
    styled s(c.doc);
    size_t copies = 0, bytes = 0;
    walk(*s.root, [&](elem& e) {
      copies += e.props.size();
      for (const decl& d : e.props) bytes += d.name.size() + d.value.size();
    });
    EXPECT_LE(copies, static_cast<size_t>(kMaxCascadeDecls)) << c.name;
    EXPECT_LE(bytes, static_cast<size_t>(kMaxCascadeDeclBytes)) << c.name;
    elem* last = s.find("last");
    ASSERT_NE(last, nullptr) << c.name;
    EXPECT_EQ(!last->props.empty(), c.lastStyled) << c.name;
  }
}

// A class written many times over in one class attribute is one class: its
// rules were tested once per repetition, so a long selector on a deep element
// with its class written 6,000 times spent the whole cascade's matching
// allowance, and neither it nor any element after it got a rule.
TEST(Cascade, RepeatedClassNamesMatchOnce) {
  std::string doc = "<svg><style>" + repeat(199, "g ") + ".a{fill:red}</style>" + repeat(248, "<g>") +
                    "<rect id='rep' class='" + repeat(6000, "a ") + "'/><rect id='last' class='a'/>" +
                    repeat(248, "</g>") + "</svg>";
  styled s(doc);
  EXPECT_EQ(s.value("rep", "fill"), "red");
  EXPECT_EQ(s.value("last", "fill"), "red");
  EXPECT_EQ(s.find("rep")->props.size(), 1u);
}

// The var() allowance was per element only, so a rule whose custom properties
// fan out, matching every element, cost seconds per thousand elements. Past
// the whole cascade's allowance a reference no longer resolves.
TEST(Cascade, VarWorkIsBounded) {
  std::string fan = "--v30:;";
  for (int i = 0; i < 30; i++) {
    fan += "--v" + std::to_string(i) + ":var(--v" + std::to_string(i + 1) + ")var(--v" + std::to_string(i + 1) + ");";
  }
  struct Case {
    const char* name;
    std::string doc;
    const char* want;
  };
  const Case kCases[] = {
      {"a thousand plain references", "<svg style='--ok:red'>" + repeat(1000, "<g style='fill:var(--ok)'/>") +
                                          "<g id='last' style='fill:var(--ok)'/></svg>",
       "red"},
      {"after a thousand fan-outs", "<svg style='--ok:red'><style>.x{" + fan + "}</style>" +
                                        repeat(1000, "<g class='x'/>") + "<g id='last' style='fill:var(--ok)'/></svg>",
       "unset"},
  };
  for (const auto& c : kCases) {
    styled s(c.doc);
    EXPECT_EQ(s.value("last", "fill"), c.want) << c.name;
  }
}

// Every element that declares custom properties keeps a copy of all it
// inherits, and every var() value its replacement: a thousand inherited
// properties over a hundred thousand elements that each declare one took ten
// gigabytes, and a 16 KB property referenced by every element over a gigabyte.
// Past the cascade's allowance for that text an element keeps what it
// inherits and a reference that would add more is unset.
TEST(Cascade, CustomPropertyTextIsBounded) {
  std::string many;
  for (int i = 0; i < 300; i++) many += "--v" + std::to_string(i) + ":1;";
  const std::string big = "--big:" + std::string(16000, 'x');
  struct Case {
    const char* name;
    std::string doc;
    const char* want;  // the fill of the element "last"; nullptr: the big value
  };
  const Case kCases[] = {
      {"a thousand elements declaring their own",
       "<svg style='--c:red'>" + repeat(1000, "<g style='--own:1'/>") +
           "<g id='last' style='--own:blue;fill:var(--own)'/></svg>",
       "blue"},
      {"three hundred inherited under four thousand that declare one",
       "<svg style='" + many + "'>" + repeat(4000, "<g style='--z:1'/>") +
           "<g id='last' style='--z:blue;fill:var(--z)'/></svg>",
       "unset"},
      {"a big value in a few references", "<svg style='" + big + "'>" + repeat(10, "<g fill='var(--big)'/>") +
                                               "<g id='last' fill='var(--big)'/></svg>",
       nullptr},
      {"a big value in five thousand references", "<svg style='" + big + "'>" +
                                                      repeat(5000, "<g fill='var(--big)'/>") +
                                                      "<g id='last' fill='var(--big)'/></svg>",
       "unset"},
  };
  for (const auto& c : kCases) {
    styled s(c.doc);
    EXPECT_EQ(s.value("last", "fill"), c.want ? std::string(c.want) : std::string(16000, 'x')) << c.name;
    std::set<const varMap*> maps;
    size_t bytes = 0;
    walk(*s.root, [&](elem& e) {
      if (e.vars && maps.insert(e.vars.get()).second) {
        for (const auto& [k, v] : *e.vars) bytes += k.size() + v.size() + kVarEntryBytes;
      }
      for (const decl& d : e.props) bytes += d.value.size();
    });
    // The document's own attribute text comes on top of the allowance.
    EXPECT_LE(bytes, static_cast<size_t>(kMaxCascadeVarBytes) + c.doc.size()) << c.name;
  }
}

}  // namespace
}  // namespace vesk::svg
