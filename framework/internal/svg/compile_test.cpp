/*
 * Compiles small SVG documents and checks the render tree that comes out, down to exact geometry,
 * paints, flags and shared pointers. Most tests wrap a fragment in a root element, parse it into a
 * Doc and read the nodes under Root() through the tree helpers, while the Doc is still alive. The
 * first tests cover shapes, use, symbol, switch, paint and inheritance. A middle group builds
 * documents whose expansion is far larger than their source and checks that the tree stays under
 * the element, bulk, read and nesting limits. The last tests cover how gradients, clip paths and
 * masks resolve their attributes and references.
 */
#include "framework/internal/svg/compile.h"

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/internal/svg/draw_testutil.h"
#include "framework/internal/svg/svg.h"
#include "framework/internal/svg/text.h"

namespace vesk::svg {
namespace {

using testing::mustParse;
using testing::repeat;

// The default 300 by 150 size is what the percentage expectations rest on: 50% of the width is 150
// and 10% of the height is 15. Passing attrs replaces the size altogether, so a test with a
// viewBox has to repeat width and height if it wants them.
std::string wrap(std::string_view body, std::string_view attrs = "width=\"300\" height=\"150\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + std::string(attrs) + ">" + std::string(body) + "</svg>";
}

// The first shape in the tree, depth first.
const shape* firstShape(const node* n) {
  if (!n) return nullptr;
  // A node's own shape wins over those of its kids, so a document with several shapes yields the
  // one met first in document order.
  if (n->shape) return n->shape;
  for (const node* k : n->kids) {
    if (const shape* s = firstShape(k)) return s;
  }
  return nullptr;
}

// Counts by walking from parent to kid without remembering visited nodes, so a node reachable
// through two parents counts twice. A null node counts as zero.
int countShapes(const node* n) {
  if (!n) return 0;
  int c = n->shape ? 1 : 0;
  for (const node* k : n->kids) c += countShapes(k);
  return c;
}

TEST(Compiler, DroppedElementsYieldNoNode) {
  // Each entry produces nothing to draw for its own reason: empty groups, a zero or negative size,
  // hidden or undisplayed content, no complete point, no path data, no image source, or a symbol
  // that no use refers to.
  const char* kCases[] = {
      "<g/>",
      "<g><g/><defs><rect width='5' height='5'/></defs></g>",
      "<rect width='0' height='5'/>",
      "<rect width='5' height='5' visibility='hidden'/>",
      "<rect width='5' height='5' display='none'/>",
      "<circle r='-1'/>",
      "<ellipse rx='0' ry='3'/>",
      "<polyline points='5'/>",
      "<path/>",
      "<image width='5' height='5'/>",
      "<symbol><rect width='5' height='5'/></symbol>",
  };
  for (const char* c : kCases) {
    Doc d = mustParse(wrap(c));
    // The root node has to exist even when everything inside it was dropped; what is expected to
    // be empty is its list of kids.
    ASSERT_NE(d.Root(), nullptr) << c;
    EXPECT_TRUE(d.Root()->kids.empty()) << c;
  }
}

TEST(Compiler, ShapeGeometry) {
  struct Case {
    const char* el;
    box want;
  };
  // Boxes are x, y, width, height. The ellipse without ry borrows rx, giving 10 by 10. The
  // polyline's fifth number has no partner and is ignored, leaving (0,0) and (10,0). The broken
  // path keeps what came before the error, so its box is still 10 by 10.
  const Case kCases[] = {
      {"<line/>", {0, 0, 0, 0}},
      {"<line x1='1' y1='2' x2='11' y2='7'/>", {1, 2, 10, 5}},
      {"<rect x='1' y='2' width='10' height='20'/>", {1, 2, 10, 20}},
      {"<rect width='50%' height='10%'/>", {0, 0, 150, 15}},
      {"<circle cx='10' cy='10' r='5'/>", {5, 5, 10, 10}},
      {"<ellipse cx='10' cy='10' rx='5'/>", {5, 5, 10, 10}},
      {"<polyline points='0,0 10,0 10'/>", {0, 0, 10, 0}},
      {"<path d='M0 0 L10 0 L10 10 Z L oops'/>", {0, 0, 10, 10}},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(wrap(c.el));
    ASSERT_EQ(d.Root()->kids.size(), 1u) << c.el;
    const node* n = d.Root()->kids[0];
    // A box of zero size still counts as a box: the line without coordinates has to set hasBox
    // although its width and height are 0.
    ASSERT_TRUE(n->hasBox) << c.el;
    EXPECT_NEAR(n->bbox.x, c.want.x, 1e-9) << c.el;
    EXPECT_NEAR(n->bbox.y, c.want.y, 1e-9) << c.el;
    EXPECT_NEAR(n->bbox.w, c.want.w, 1e-9) << c.el;
    EXPECT_NEAR(n->bbox.h, c.want.h, 1e-9) << c.el;
  }
  // A circle's percentage radius refers to the normalised diagonal, which a
  // viewport too wide to square within a double has too.
  struct Diagonal {
    const char* attrs;
    double r;
  };
  // The reference length is sqrt((w² + h²) / 2), which for 300 by 150 is about 237.17, so r is
  // about 118.59. In the other rows w² would overflow a double, so the expected value squares only
  // the small factors and multiplies by the power of ten afterwards.
  const Diagonal kDiagonals[] = {
      {"width='300' height='150'", std::sqrt((300.0 * 300 + 150 * 150) / 2) * 0.5},
      {"viewBox='0 0 1e200 1e200'", 0.5e200},
      {"viewBox='0 0 3e300 4e300'", std::sqrt((3.0 * 3 + 4 * 4) / 2) * 0.5e300},
  };
  for (const auto& c : kDiagonals) {
    Doc circle = mustParse(wrap("<circle r='50%'/>", c.attrs));
    ASSERT_EQ(circle.Root()->kids.size(), 1u) << c.attrs;
    // The radius is compared as a ratio to the expected one, because an absolute tolerance of
    // 1e-12 means nothing for values near 1e200.
    EXPECT_NEAR(circle.Root()->kids[0]->bbox.w / 2 / c.r, 1, 1e-12) << c.attrs;
  }
  // A polygon closes its path; a polyline does not.
  Doc poly = mustParse(wrap("<polygon points='0 0 10 0 10'/>"));
  EXPECT_EQ(poly.Root()->kids[0]->shape->path.ops.back(), path::kClose);
}

TEST(Compiler, RectRadii) {
  struct Case {
    const char* attrs;
    double rx, ry;
  };
  // A missing or negative radius takes the other one's value, so ry='3' rx='-1' gives 3 and 3.
  // Clamping to half the side comes after that copy: rx='20' first makes ry 20, then rx drops to 5
  // on the 10 wide side while ry stays at 20. Clamping first would give 5 and 5.
  const Case kCases[] = {
      {"rx='5'", 5, 5},  {"ry='3' rx='-1'", 3, 3}, {"rx='20'", 5, 20},
      {"rx='2' ry='4'", 2, 4}, {"", 0, 0},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(wrap(std::string("<rect width='10' height='40' ") + c.attrs + "/>"));
    const shape* s = firstShape(d.Root());
    ASSERT_NE(s, nullptr) << c.attrs;
    path want;
    // The expected outline comes from the same path builder with the resolved radii, so the points
    // can be compared exactly and the test checks just the choice of radii.
    want.rect(0, 0, 10, 40, c.rx, c.ry);
    EXPECT_EQ(s->path.pts, want.pts) << c.attrs;
  }
}

TEST(Compiler, UseExpansion) {
  // A use of a use of a rect carries both translations.
  Doc d = mustParse(wrap("<defs><rect id='r' width='5' height='5'/><use id='u' href='#r' x='1' y='2'/></defs>"
                         "<use href='#u' x='10' y='20' transform='scale(2)'/>"));
  ASSERT_EQ(d.Root()->kids.size(), 1u);
  const node* n = d.Root()->kids[0];
  // The use's x and y are applied inside its own transform: scale(2) followed by a translation of
  // (10, 20) gives offsets 20 and 40. The other order would leave them at 10 and 20.
  EXPECT_EQ(n->m, (matrix{2, 0, 0, 2, 20, 40}));
  ASSERT_EQ(n->kids.size(), 1u);
  // The inner use keeps a node of its own with its translation of (1, 2), rather than being folded
  // into the outer matrix.
  EXPECT_EQ(n->kids[0]->m, (matrix{1, 0, 0, 1, 1, 2}));

  // The last entry has no '#', so it does not refer to an element of this document even though it
  // resembles an id.
  const char* kDropped[] = {
      "<g id='g'><use href='#g'/></g>",         // its own ancestor
      "<use id='a' href='#b'/><use id='b' href='#a'/>",  // a cycle
      "<use href='#missing'/>",
      "<use href='r'/>",
  };
  for (const char* c : kDropped) {
    Doc x = mustParse(wrap(c));
    EXPECT_EQ(countShapes(x.Root()), 0) << c;
  }
}

TEST(Compiler, SymbolViewportClipsToItsRectangle) {
  Doc d = mustParse(wrap("<defs><symbol id='s'><rect width='100' height='100'/></symbol></defs>"
                         "<use href='#s' x='10' y='10' width='20' height='30'/>"));
  const node* use = d.Root()->kids[0];
  ASSERT_EQ(use->kids.size(), 1u);
  const node* outer = use->kids[0];
  // A used symbol adds a viewport node below the use's node. The position lands in that node's
  // matrix, and the 20 by 30 size becomes a clip, which cuts the symbol's 100 by 100 content.
  EXPECT_EQ(outer->m, (matrix{1, 0, 0, 1, 10, 10}));
  ASSERT_NE(outer->clip, nullptr);
  EXPECT_TRUE(outer->flat);
  ASSERT_EQ(outer->clip->kids.size(), 1u);
  auto b = outer->clip->kids[0]->shape->path.bounds();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->w, 20);
  EXPECT_EQ(b->h, 30);
}

TEST(Compiler, SwitchTakesTheFirstCandidateOnly) {
  // The first rect fails its requiredExtensions condition and the title is no candidate, so the
  // search settles on the rect of width 3 and the one of width 4 is left out.
  Doc d = mustParse(wrap("<switch><rect requiredExtensions='x' width='1' height='1'/><title>t</title>"
                         "<rect width='3' height='3'/><rect width='4' height='4'/></switch>"));
  ASSERT_EQ(countShapes(d.Root()), 1);
  EXPECT_EQ(firstShape(d.Root())->path.bounds()->w, 3);
  // A first candidate that yields nothing still ends the search.
  Doc e = mustParse(wrap("<switch><rect width='0' height='3'/><rect width='4' height='4'/></switch>"));
  EXPECT_EQ(countShapes(e.Root()), 0);
}

TEST(Compiler, PaintResolution) {
  struct Case {
    const char* fill;
    uint8_t kind;
    const char* reported;  // an unsupported entry, or ""
  };
  // The fallback colour after url() is used when the reference is missing or names an unsupported
  // element, and only the unsupported element is reported. A gradient that exists but has no stops
  // paints nothing, even with a fallback present. currentColor stays a kind of its own instead of
  // being turned into a colour here.
  const Case kCases[] = {
      {"red", paint::kColor, ""},
      {"none", paint::kNone, ""},
      {"currentColor", paint::kCurrent, ""},
      {"url(#p)", paint::kNone, "<pattern>"},
      {"url(#p) blue", paint::kColor, "<pattern>"},
      {"url(#missing) blue", paint::kColor, ""},
      {"url(#empty) blue", paint::kNone, ""},
      {"url(#lg)", paint::kGradient, ""},
  };
  for (const auto& c : kCases) {
    // The red stroke gives the rect something to paint in the rows whose fill resolves to none,
    // where the test still needs a shape to inspect.
    Doc d = mustParse(wrap(std::string("<defs><pattern id='p'/><linearGradient id='empty'/>"
                                       "<linearGradient id='lg'><stop/></linearGradient></defs>"
                                       "<rect width='5' height='5' stroke='red' fill='") +
                           c.fill + "'/>"));
    const shape* s = firstShape(d.Root());
    ASSERT_NE(s, nullptr) << c.fill;
    EXPECT_EQ(s->fill.kind, c.kind) << c.fill;
    std::vector<std::string> want;
    if (*c.reported) want.push_back(c.reported);
    EXPECT_EQ(d.Unsupported(), want) << c.fill;
  }
}

// A dash list inherited from the root is held once by all the shapes below it:
// a copy per shape let a dash list of a few hundred kilobytes over a few
// thousand shapes compile into gigabytes.
TEST(Compiler, InheritedDashesAreHeldOnce) {
  Doc d = mustParse(wrap("<g stroke='red' stroke-dasharray='1 2'><path d='M0 0h5'/><line x2='5'/>"
                         "<rect width='5' height='5' stroke-dasharray='3'/><rect width='5' height='5' "
                         "stroke-dasharray='none'/></g>"));
  ASSERT_EQ(d.Root()->kids.size(), 1u);
  const auto& kids = d.Root()->kids[0]->kids;
  ASSERT_EQ(kids.size(), 4u);
  ASSERT_NE(kids[0]->shape->dashes, nullptr);
  EXPECT_EQ(*kids[0]->shape->dashes, (std::vector<double>{1, 2}));
  // This compares the pointers, not the numbers: two equal but separate lists would fail.
  EXPECT_EQ(kids[1]->shape->dashes, kids[0]->shape->dashes);
  ASSERT_NE(kids[2]->shape->dashes, nullptr);
  // A dash list with an odd number of entries is repeated once to make it even, so '3' is stored
  // as 3, 3.
  EXPECT_EQ(*kids[2]->shape->dashes, (std::vector<double>{3, 3}));
  // The value none overrides the inherited list and is stored as a null pointer, not as an empty
  // list.
  EXPECT_EQ(kids[3]->shape->dashes, nullptr);
}

TEST(Compiler, FinishFlags) {
  struct Case {
    const char* body;
    bool single, flat;
  };
  // A fill plus a stroke on one shape already clears both flags, as two sibling shapes do. A group
  // around one plain shape keeps both. A clip on a group of two sets flat but not single, so the
  // two flags have to be checked separately.
  const Case kCases[] = {
      {"<rect width='5' height='5'/>", true, true},
      {"<rect width='5' height='5' stroke='red'/>", false, false},
      {"<g><rect width='5' height='5'/></g>", true, true},
      {"<g><rect width='5' height='5'/><rect width='5' height='5'/></g>", false, false},
      {"<g clip-path='url(#c)'><rect width='5' height='5'/><rect width='5' height='5'/></g>", false, true},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(wrap(std::string("<clipPath id='c'><rect width='2' height='2'/></clipPath>") + c.body));
    // The clip path in front of the body leaves no node in the tree, so the last kid is the body
    // under test.
    const node* n = d.Root()->kids.back();
    EXPECT_EQ(n->single, c.single) << c.body;
    EXPECT_EQ(n->flat, c.flat) << c.body;
  }
}

// The first shape with a stroke, mask contents included, depth first.
const shape* firstStroked(const node* n) {
  if (!n) return nullptr;
  if (n->shape && n->shape->stroke.kind != paint::kNone) return n->shape;
  for (const node* k : n->kids) {
    if (const shape* s = firstStroked(k)) return s;
  }
  // A mask hangs off its node instead of being among the kids, so its contents need a separate
  // walk. Marker contents are found through the kids.
  if (n->mask) {
    for (const node* k : n->mask->kids) {
      if (const shape* s = firstStroked(k)) return s;
    }
  }
  return nullptr;
}

// Definitions inherit what the root declares as the root is drawn, whichever
// definition was compiled before them: a percentage stroke width on the root is
// 10 % of the document's diagonal, 4 in a 40 x 40 view.
TEST(Compiler, DefinitionsInheritTheRootInItsOwnViewport) {
  // The bodies vary what gets compiled first. The tiny marker has a 1 by 1 view box, so a stroke
  // width resolved in that viewport would come out as 0.1 instead of 4. Its own shapes have no
  // stroke, which makes the search pass over them.
  const std::string mask = "<mask id='k'><path d='M0 20 H40' stroke='white'/></mask>"
                           "<rect width='40' height='40' fill='red' mask='url(#k)'/>";
  const std::string wide = "<marker id='w' markerUnits='userSpaceOnUse'><path d='M0 1 H3' stroke='red'/></marker>"
                           "<path d='M5 5 H9' marker-start='url(#w)'/>";
  const std::string tiny = "<marker id='t' viewBox='0 0 1 1'><rect width='1' height='1'/></marker>"
                           "<path d='M0 0 H1' marker-start='url(#t)'/>";
  const std::string stop = "<linearGradient id='g'><stop/></linearGradient><rect width='1' height='1' fill='url(#g)'/>";
  const std::string kBodies[] = {mask, tiny + mask, wide, stop + wide, tiny + wide};
  for (const std::string& body : kBodies) {
    Doc d = mustParse(wrap(body, "viewBox='0 0 40 40' stroke-width='10%'"));
    // The bodies have their stroke inside a mask or a marker, so the shape found here is always
    // one from a definition and not one drawn directly under the root.
    const shape* s = firstStroked(d.Root());
    ASSERT_NE(s, nullptr) << body;
    EXPECT_NEAR(s->width, 4, 1e-12) << body;
  }
}

TEST(Compiler, DefinitionsAreCompiledOncePerPass) {
  Doc d = mustParse(wrap("<linearGradient id='g'><stop/></linearGradient><clipPath id='c'><rect width='1' "
                         "height='1'/></clipPath><mask id='m'><rect width='1' height='1' fill='white'/></mask>"
                         "<rect width='5' height='5' fill='url(#g)' clip-path='url(#c)' mask='url(#m)'/>"
                         "<rect width='6' height='6' fill='url(#g)' clip-path='url(#c)' mask='url(#m)'/>"));
  ASSERT_EQ(d.Root()->kids.size(), 2u);
  const node* a = d.Root()->kids[0];
  const node* b = d.Root()->kids[1];
  // Equal pointers show that the second rect reuses the compiled definition. The null check on the
  // mask at the end keeps two missing masks from passing as shared.
  EXPECT_EQ(a->shape->fill.grad, b->shape->fill.grad);
  EXPECT_EQ(a->clip, b->clip);
  EXPECT_EQ(a->mask, b->mask);
  EXPECT_NE(a->mask, nullptr);
}

// Budget: every use expansion costs again, so an exponential use tree stops.
TEST(Compiler, UseBombStopsAtTheBudget) {
  std::string body = "<defs><rect id='l0' width='1' height='1'/>";
  // Each level uses the one below it twice, so l20 stands for 2 to the power of 20, or 1,048,576
  // rects, from about twenty short groups.
  for (int i = 1; i <= 20; i++) {
    body += "<g id='l" + std::to_string(i) + "'><use href='#l" + std::to_string(i - 1) + "'/><use href='#l" +
            std::to_string(i - 1) + "'/></g>";
  }
  body += "</defs><use href='#l20'/>";
  Doc d = mustParse(wrap(body));
  int shapes = countShapes(d.Root());
  // The lower bound makes sure the compiler keeps what it had expanded before the budget ran out,
  // instead of dropping the whole tree.
  EXPECT_GT(shapes, 1000);
  EXPECT_LT(shapes, kBudget);
}

// The element budget counted a path of any length, a text of any length and
// the markers of a shape as one element each, while uses and markers compile
// their content again at every expansion: a few hundred kilobytes compiled
// into gigabytes. The tree holds at most kBulkBudget of points and text, and
// every marker instance costs budget.
TEST(Compiler, ExpandedContentIsBounded) {
  // Builds a path of n + 1 points: the starting point and one for each step. At 30,000 steps, 200
  // uses would add up to 6,000,200 points if nothing stopped them.
  auto steps = [](int n) {
    std::string d = "M0 0";
    for (int i = 0; i < n; i++) d += " h1";
    return d;
  };
  std::string xs;
  // One x position per character puts each of the 20,000 letters in a run of its own, so the text
  // is costly through its number of runs and not its length.
  for (int i = 0; i < 20000; i++) xs += std::to_string(i) + " ";
  struct Case {
    const char* name;
    std::string body;
  };
  const Case kCases[] = {
      {"a long path used often",
       "<defs><path id='p' d='" + steps(30000) + "'/></defs>" + repeat(200, "<use href='#p'/>")},
      {"a long clip path used often",
       "<defs><path id='p' d='" + steps(30000) + "'/><clipPath id='c'>" + repeat(200, "<use href='#p'/>") +
           "</clipPath></defs><rect width='5' height='5' clip-path='url(#c)'/>"},
      {"a text of many runs used often",
       "<defs><text id='t' x='" + xs + "'>" + repeat(20000, "a") + "</text></defs>" +
           repeat(200, "<use href='#t'/>")},
      {"a marker of many markers on many shapes",
       "<defs><marker id='b'><rect width='1' height='1'/></marker><marker id='a'><path d='" + steps(1500) +
           "' marker-mid='url(#b)'/></marker></defs><g marker-end='url(#a)'>" +
           repeat(1500, "<path d='M0 0h1'/>") + "</g>"},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(wrap(c.body));
    // Nodes and clip paths can be shared, so each is counted once, by address. That makes the
    // total a measure of what the tree holds and not of what a renderer would visit.
    std::set<const node*> seen;
    std::set<const clipDef*> clips;
    int64_t bulk = 0;
    std::vector<const node*> todo{d.Root()};
    while (!todo.empty()) {
      const node* n = todo.back();
      todo.pop_back();
      if (!n || !seen.insert(n).second) continue;
      if (n->shape) bulk += static_cast<int64_t>(n->shape->path.pts.size());
      if (n->text) {
        // A run carries a fixed cost besides its characters; without it, thousands of runs of one
        // letter would count for almost nothing.
        for (const textRun& r : n->text->runs) bulk += kRunBulk + r.chars;
      }
      // Clip path contents are not among the kids, so they are queued here, once per definition.
      // Without this step the long clip path case would leave its points uncounted.
      if (n->clip && clips.insert(n->clip).second) todo.insert(todo.end(), n->clip->kids.begin(), n->clip->kids.end());
      todo.insert(todo.end(), n->kids.begin(), n->kids.end());
    }
    // A tree emptied by the limits would meet the upper bounds trivially, so some content has to
    // remain.
    EXPECT_GT(bulk, 0) << c.name;
    EXPECT_LE(bulk, kBulkBudget) << c.name;
    // One element can become several nodes, as a used symbol does with its viewport node, so the
    // node count is allowed a multiple of the element budget.
    EXPECT_LE(seen.size(), size_t{4} * kBudget) << c.name;
  }
}

// Each expansion reads the element's declarations, attribute values and
// character data again, though they may compile to next to nothing: blank path
// data, collapsed white space, a long run of repeated declarations, children
// that compile to nothing or empty attributes cost time at every one of the
// budget's expansions. The expansions stop once they have read kReadBudget
// bytes.
TEST(Compiler, ExpansionsStopAtTheReadAllowance) {
  // At 100,000 blanks per expansion, the 1500 uses below would read 150,000,000 bytes of them,
  // although the blanks add nothing to the result.
  const std::string blanks(100'000, ' ');
  const std::string decls = repeat(11'000, "fill:red;");
  const std::string uses = repeat(1500, "<use href='#p'/>");
  std::string emptyAttrs;
  // Numbering the names keeps them distinct, since XML does not allow an attribute to appear twice
  // on one element. Each name is at least one byte long, which is where the 50,000 bytes claimed
  // for this case come from.
  for (int i = 0; i < 50'000; i++) {
    emptyAttrs += 'a';
    emptyAttrs += std::to_string(i);
    emptyAttrs += "='' ";
  }
  struct Case {
    const char* name;
    std::string body;  // defines p and expands it many times
    size_t bytes;      // what one expansion of p reads at least
    bool clipped;      // the expansions are the kids of clip paths, not shapes and texts
  };
  // The byte figures are lower bounds on one expansion. For the style, just the name and value of
  // each declaration count, 7 bytes times 11,000 or 77,000, leaving out the colon and semicolon.
  // For the group, each of the 50,000 children counts for its one letter name.
  const Case kCases[] = {
      {"path data of blanks", "<defs><path id='p' d='M0 0h1" + blanks + "'/></defs>" + uses, blanks.size(), false},
      {"text of blanks", "<defs><text id='p'>a" + blanks + "</text></defs>" + uses, blanks.size(), false},
      {"a long style", "<defs><rect id='p' width='1' height='1' style='" + decls + "'/></defs>" + uses,
       11'000 * std::string_view("fillred").size(), false},
      {"a clip path of long paths",
       "<defs><path id='p' d='M0 0h1v1" + blanks + "'/><clipPath id='c'>" + uses +
           "</clipPath></defs><rect width='5' height='5' clip-path='url(#c)'/>",
       blanks.size(), true},
      {"a group of children that draw nothing",
       "<defs><g id='p'>" + repeat(50'000, "<x/>") + "<rect width='1' height='1'/></g></defs>" + uses, 50'000,
       false},
      {"a shape of empty attributes", "<defs><rect id='p' width='1' height='1' " + emptyAttrs + "/></defs>" + uses,
       50'000, false},
      // Every marker instance clips to the marker's viewport.
      {"a marker with a long view box",
       "<defs><marker id='m' viewBox='0 0 1 1" + blanks +
           "'><rect width='1' height='1'/></marker><path id='p' d='M0 0h1' marker-end='url(#m)'/></defs>" + uses,
       blanks.size(), true},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(wrap(c.body));
    ASSERT_NE(d.Root(), nullptr) << c.name;
    std::set<const node*> seen;
    size_t instances = 0;
    std::vector<const node*> todo{d.Root()};
    while (!todo.empty()) {
      const node* n = todo.back();
      todo.pop_back();
      if (!n || !seen.insert(n).second) continue;
      // In the clipped cases the repeated content sits in clip paths, so their kids are what is
      // counted. For the marker case each instance brings its own viewport clip, so the sum
      // follows the number of instances.
      if (c.clipped && n->clip) instances += n->clip->kids.size();
      if (!c.clipped && (n->shape || n->text)) instances++;
      todo.insert(todo.end(), n->kids.begin(), n->kids.end());
    }
    EXPECT_GT(instances, 0u) << c.name;
    // Completed expansions times the least each one reads must fit the allowance. As the byte
    // figure is a lower bound, the check cannot fail merely because an expansion read more than
    // that.
    EXPECT_LE(static_cast<int64_t>(instances * c.bytes), kReadBudget) << c.name;
  }
}

// A reference set once on the root is inherited, and looked up again, by every
// shape below it; finding an id reads all of it, and so does reporting the
// name of an unsupported element it names. The shapes stop at the read
// allowance.
TEST(Compiler, InheritedReferencesStopAtTheReadAllowance) {
  const std::string id(100'000, 'i');
  const std::string shapes = repeat(1500, "<path d='M0 0h1'/>");
  struct Case {
    const char* name;
    std::string root;  // the root's attributes
    std::string defs;  // what the id names
  };
  // In the last case the id is short and the element name is the long part, so the cost comes from
  // reporting the name. The red fallbacks let shapes go on painting when the reference itself
  // gives no paint.
  const Case kCases[] = {
      {"a gradient fill", "fill='url(#" + id + ")'", "<linearGradient id='" + id + "'><stop/></linearGradient>"},
      {"a stroke of an unsupported paint", "stroke='url(#" + id + ") red'", "<pattern id='" + id + "'/>"},
      {"a marker", "marker-end='url(#" + id + ")'",
       "<marker id='" + id + "'><rect width='1' height='1'/></marker>"},
      {"a marker that is no marker", "marker-start='url(#" + id + ")'", "<g id='" + id + "'/>"},
      {"a paint of an unsupported element with a long name", "fill='url(#p) red'", "<" + id + " id='p'/>"},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse("<svg xmlns='http://www.w3.org/2000/svg' width='300' height='150' " + c.root + ">" + c.defs +
                      shapes + "</svg>");
    ASSERT_NE(d.Root(), nullptr) << c.name;
    // Definitions leave no node and each path gives at most one direct kid of the root, markers
    // included, so this is the number of shapes that made it into the tree.
    const size_t drawn = d.Root()->kids.size();
    ASSERT_GT(drawn, 0u) << c.name;
    // The shape whose look-up finds the allowance spent may still draw its fallback.
    EXPECT_LE(static_cast<int64_t>((drawn - 1) * id.size()), kReadBudget) << c.name;
  }
}

// Without a nesting bound a long chain of distinct uses, masks or clip paths
// recursed once per link in the compiler and again in the renderer.
TEST(Compiler, LongReferenceChainsAreCut) {
  // Each link names the one before it and the drawn element names the last, so following the
  // references from there runs through 20,000 distinct elements. No cycle check can end that; it
  // takes a limit on depth.
  const int kLinks = 20000;
  std::string uses = "<defs><rect id='u0' width='10' height='10'/>";
  std::string clips = "<defs><clipPath id='c0'><rect width='10' height='10'/></clipPath>";
  std::string masks = "<defs><mask id='m0'><rect width='10' height='10' fill='white'/></mask>";
  for (int i = 1; i < kLinks; i++) {
    std::string n = std::to_string(i), p = std::to_string(i - 1);
    uses += "<use id='u" + n + "' href='#u" + p + "'/>";
    clips += "<clipPath id='c" + n + "' clip-path='url(#c" + p + ")'><rect width='10' height='10'/></clipPath>";
    masks += "<mask id='m" + n + "'><rect width='10' height='10' fill='white' mask='url(#m" + p + ")'/></mask>";
  }
  std::string last = std::to_string(kLinks - 1);
  const std::string kDocs[] = {
      wrap(uses + "</defs><use href='#u" + last + "'/>", "viewBox='0 0 10 10'"),
      wrap(clips + "</defs><rect width='10' height='10' clip-path='url(#c" + last + ")'/>", "viewBox='0 0 10 10'"),
      wrap(masks + "</defs><rect width='10' height='10' mask='url(#m" + last + ")'/>", "viewBox='0 0 10 10'"),
  };
  for (const auto& doc : kDocs) {
    Doc d = mustParse(doc);
    // No pixel is checked. The test passes by compiling and drawing each document to the end
    // without exhausting the stack, and drawing matters because the renderer recurses over the
    // same structure.
    auto px = testing::draw(d, 4, 4);
    (void)px;
  }
}

// A clip path or mask first reached from use expansions too deep to compile it
// still applies to an element drawn after them.
TEST(Compiler, DefinitionsReachedTooDeepStayUsable) {
  struct Case {
    const char* prop;
    const char* def;
    bool mask;
  };
  const Case kCases[] = {
      {"clip-path", "<clipPath id='d'><rect width='5' height='5'/></clipPath>", false},
      {"mask", "<mask id='d'><rect width='5' height='5' fill='white'/></mask>", true},
  };
  for (const Case& c : kCases) {
    const std::string ref = std::string(" ") + c.prop + "='url(#d)'";
    // The sweep covers each depth from shallow to just past the nesting limit, so the definition
    // is also met right at the edge, where the uses still expand but its own contents may not.
    // With n = 2 the first rect lies behind three uses: l2, l1 and l0.
    for (int n = 0; n <= kMaxNesting + 1; n++) {
      std::string chain = "<g id='l0'><rect width='5' height='5'" + ref + "/></g>";
      for (int i = 1; i <= n; i++) {
        chain += "<g id='l" + std::to_string(i) + "'><use href='#l" + std::to_string(i - 1) + "'/></g>";
      }
      // The order matters: the deep use comes first, so the definition is reached through it
      // before the plain rect at the end asks for the same one.
      Doc d = mustParse(wrap("<defs>" + std::string(c.def) + chain + "</defs><use href='#l" + std::to_string(n) +
                             "'/><rect width='5' height='5'" + ref + "/>"));
      ASSERT_FALSE(d.Root()->kids.empty()) << c.prop << " " << n;
      // The rect comes last in the document, so it is the last kid whether or not the deep use
      // left a node.
      const node* last = d.Root()->kids.back();
      EXPECT_TRUE(c.mask ? last->mask != nullptr : last->clip != nullptr) << c.prop << " after " << n << " nested uses";
    }
  }
}

TEST(Compiler, DeepGroupsAreCut) {
  // Nested svg viewports add render-tree levels beyond the element depth.
  std::string body;
  for (int i = 0; i < 250; i++) body += "<svg>";
  body += "<rect width='1' height='1'/>";
  for (int i = 0; i < 250; i++) body += "</svg>";
  Doc d = mustParse(wrap(body));
  // The lambda receives itself as an argument because it has no name to call within its own body.
  // A leaf has depth 1, so the root counts as one level, which is the extra 1 in the bound below.
  auto depth = [](auto& self, const node* n) -> int {
    int best = 0;
    for (const node* k : n->kids) best = std::max(best, self(self, k));
    return best + 1;
  };
  EXPECT_LE(depth(depth, d.Root()), kMaxTreeDepth + 1);
}

TEST(Gradient, Compile) {
  // The gradient is returned by value, since the document it was compiled from is destroyed when
  // the lambda returns.
  auto grad = [](const std::string& defs, const char* id = "g") -> gradient {
    Doc d = mustParse(wrap("<defs>" + defs + "</defs><rect width='5' height='5' fill='url(#" + id + ")'/>"));
    const shape* s = firstShape(d.Root());
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(s->fill.kind, paint::kGradient) << defs;
    return s && s->fill.grad ? *s->fill.grad : gradient{};
  };
  gradient plain = grad("<linearGradient id='g'><stop/></linearGradient>");
  // Without attributes a linear gradient runs from x 0 to 1 at y 0, in fractions of the shape's
  // box.
  EXPECT_TRUE(plain.bbox);
  EXPECT_EQ(plain.x1, 0);
  EXPECT_EQ(plain.x2, 1);
  EXPECT_EQ(plain.y2, 0);

  gradient inherit = grad("<linearGradient id='b' x1='0.3' spreadMethod='reflect'><stop offset='0.2'/></linearGradient>"
                          "<linearGradient id='g' href='#b'/>");
  EXPECT_EQ(inherit.x1, 0.3);
  // The spread method is stored as a number: 1 for reflect here, and 2 for repeat further down.
  EXPECT_EQ(inherit.spread, 1);
  ASSERT_EQ(inherit.stops.size(), 1u);
  EXPECT_EQ(inherit.stops[0].offset, 0.2);

  gradient own = grad("<linearGradient id='b'><stop/><stop/></linearGradient>"
                      "<linearGradient id='g' href='#b'><stop/></linearGradient>");
  // Stops are not merged: one stop of its own is enough to shut out both stops of the gradient it
  // names.
  EXPECT_EQ(own.stops.size(), 1u);

  // Geometry only from the same kind; the rest from either.
  gradient radial = grad("<linearGradient id='b' x1='0.3' gradientUnits='userSpaceOnUse' "
                         "gradientTransform='scale(2)' spreadMethod='repeat'><stop/></linearGradient>"
                         "<radialGradient id='g' href='#b'/>");
  EXPECT_TRUE(radial.radial);
  EXPECT_FALSE(radial.bbox);
  EXPECT_EQ(radial.m, (matrix{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(radial.spread, 2);
  // The centre falls back to 50%, and the inherited userSpaceOnUse makes that a share of the 300
  // by 150 viewport, hence 150 and 75. The linear gradient's x1 has no part in it.
  EXPECT_EQ(radial.cx, 150);
  EXPECT_EQ(radial.cy, 75);
  EXPECT_EQ(radial.stops.size(), 1u);

  gradient user = grad("<linearGradient id='g' gradientUnits=' userSpaceOnUse '><stop/></linearGradient>");
  // The units are recognised despite the blanks around them. If they were not, x2 would be 1, the
  // default in box fractions, instead of 100% of 300.
  EXPECT_EQ(user.x2, 300);
  for (const char* x2 : {"0.5", "50%"}) {
    EXPECT_EQ(grad(std::string("<linearGradient id='g' x2='") + x2 + "'><stop/></linearGradient>").x2, 0.5);
  }

  gradient stops = grad("<linearGradient id='g'><stop offset='0.6'/><stop offset='0.3'/><stop offset='150%'/>"
                        "<stop/></linearGradient>");
  ASSERT_EQ(stops.stops.size(), 4u);
  // Offsets are limited to the range 0 to 1 and never fall below the one before. So 0.6, 0.3, 150%
  // and a missing offset, which counts as 0, become 0.6, 0.6, 1 and 1.
  EXPECT_EQ(stops.stops[0].offset, 0.6);
  EXPECT_EQ(stops.stops[1].offset, 0.6);
  EXPECT_EQ(stops.stops[2].offset, 1);
  EXPECT_EQ(stops.stops[3].offset, 1);

  gradient focal = grad("<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='0' cy='0' r='10' fx='20' fy='0'>"
                        "<stop/></radialGradient>");
  // A focal point outside the circle is pulled in along its line to the centre, to 0.999 of the
  // radius: 20 becomes 9.99 for a radius of 10.
  EXPECT_NEAR(focal.fx, 9.99, 1e-12);
  EXPECT_EQ(focal.fy, 0);

  // Two gradients naming each other, and a chain of 40 of which 32 count.
  gradient pair = grad("<linearGradient id='g' href='#h'/><linearGradient id='h' href='#g'><stop/>"
                       "</linearGradient>");
  // The search from g reaches h, finds its stop and ends there, so the link back to g does no
  // harm.
  EXPECT_EQ(pair.stops.size(), 1u);
  std::string chain = "<linearGradient id='c40'><stop/></linearGradient>";
  for (int i = 39; i >= 0; i--) {
    chain += "<linearGradient id='c" + std::to_string(i) + "' href='#c" + std::to_string(i + 1) + "'/>";
  }
  Doc d = mustParse(wrap("<defs>" + chain + "</defs><rect width='5' height='5' fill='url(#c0) red'/>"));
  EXPECT_EQ(firstShape(d.Root())->fill.kind, paint::kNone);  // the stops lie past the 32nd link
}

// Gradients that take their stops from one element through href hold them
// once: a copy per gradient let a few hundred kilobytes of gradients naming one
// element of many stops compile into gigabytes.
TEST(Gradient, InheritedStopsAreHeldOnce) {
  Doc d = mustParse(wrap("<linearGradient id='s'><stop/><stop offset='1'/></linearGradient>"
                         "<linearGradient id='a' href='#s'/><radialGradient id='b' href='#s' r='0.3'/>"
                         "<rect width='5' height='5' fill='url(#s)'/><rect width='5' height='5' fill='url(#a)'/>"
                         "<rect width='5' height='5' stroke='url(#b)'/>"));
  ASSERT_EQ(d.Root()->kids.size(), 3u);
  const shape* s = d.Root()->kids[0]->shape;
  ASSERT_EQ(s->fill.kind, paint::kGradient);
  // The address of the first stop is what identifies the shared list; comparing the stop values
  // would not tell a copy from the original.
  const stop* held = &s->fill.grad->stops[0];
  for (const node* k : d.Root()->kids) {
    // The third rect has its gradient on the stroke and keeps the default solid fill, so the
    // fill's kind tells which of the two paints to look at.
    const paint& p = k->shape->fill.kind == paint::kGradient ? k->shape->fill : k->shape->stroke;
    ASSERT_EQ(p.kind, paint::kGradient);
    ASSERT_EQ(p.grad->stops.size(), 2u);
    EXPECT_EQ(&p.grad->stops[0], held);
  }
}

// Every gradient reads the attributes of the gradients it names again: a long
// attribute on one gradient that many others name cost its whole length for
// each of them. The gradients stop at the read allowance.
TEST(Gradient, NamedAttributesStopAtTheReadAllowance) {
  const std::string blanks(100'000, ' ');
  const int kNamers = 1500;
  std::string namers;
  // The namers have no attributes of their own besides id and href, so each has to read x, with
  // its 100,000 blanks, to find its units, transform and coordinates.
  for (int i = 0; i < kNamers; i++) namers += "<linearGradient id='n" + std::to_string(i) + "' href='#x'/>";
  for (int i = 0; i < kNamers; i++) namers += "<rect width='1' height='1' fill='url(#n" + std::to_string(i) + ")'/>";
  struct Case {
    const char* name;
    std::string attr;
  };
  const Case kCases[] = {
      {"a long transform", "gradientTransform='scale(2)" + blanks + "'"},
      {"long units", "gradientUnits='" + blanks + "userSpaceOnUse'"},
      {"a long coordinate", "x2='0.5" + blanks + "'"},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(wrap("<linearGradient id='x' " + c.attr + "><stop/></linearGradient>" + namers));
    ASSERT_NE(d.Root(), nullptr) << c.name;
    // Each rect names a gradient of its own, so the number of distinct gradients painted equals
    // the number that were compiled before the allowance ran out.
    std::set<const gradient*> painted;
    for (const node* k : d.Root()->kids) {
      if (k->shape && k->shape->fill.kind == paint::kGradient) painted.insert(k->shape->fill.grad);
    }
    EXPECT_GT(painted.size(), 0u) << c.name;
    EXPECT_LE(static_cast<int64_t>(painted.size() * blanks.size()), kReadBudget) << c.name;
  }
}

TEST(Gradient, CurrentColorStops) {
  Doc d = mustParse(wrap("<linearGradient id='g'><stop stop-color='currentColor'/></linearGradient>"
                         "<rect width='5' height='5' fill='url(#g)'/>"));
  EXPECT_TRUE(d.UsesCurrentColor());
  // With no color declared anywhere, the stop cannot be settled at compile time. It stays marked
  // as current and the document reports that it depends on the colour supplied from outside.
  EXPECT_TRUE(firstShape(d.Root())->fill.grad->stops[0].current);
  Doc e = mustParse(wrap("<linearGradient id='g' color='red'><stop stop-color='currentColor'/></linearGradient>"
                         "<rect width='5' height='5' fill='url(#g)'/>"));
  EXPECT_FALSE(e.UsesCurrentColor());
  // A color declared on the gradient element settles the stop while compiling, so the document no
  // longer depends on an outside colour.
  EXPECT_EQ(firstShape(e.Root())->fill.grad->stops[0].color, (rgba{1, 0, 0, 1}));
}

TEST(ClipDefs, Compile) {
  auto clipOf = [](const std::string& defs) -> const clipDef* {
    // The lambda hands out a pointer into a compiled document, so the documents are kept in a
    // static list; otherwise the clip would be gone before the checks read it.
    static std::vector<Doc> keep;
    keep.push_back(mustParse(wrap("<defs>" + defs + "</defs><rect width='5' height='5' clip-path='url(#c)'/>")));
    return keep.back().Root()->kids.empty() ? nullptr : keep.back().Root()->kids[0]->clip;
  };
  // A reference that names nothing, or names an element of another kind such as a mask, leaves the
  // rect without a clip.
  EXPECT_EQ(clipOf("<clipPath id='x'/>"), nullptr);
  EXPECT_EQ(clipOf("<mask id='c'/>"), nullptr);
  const clipDef* c = clipOf("<clipPath id='c' transform='scale(2)' clipPathUnits='objectBoundingBox'>"
                            "<rect width='1' height='1' clip-rule='evenodd'/><g><rect width='1' height='1'/></g>"
                            "<rect width='1' height='1' visibility='hidden'/><text>t</text></clipPath>");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->bbox);
  EXPECT_EQ(c->m, (matrix{2, 0, 0, 2, 0, 0}));
  // One of the four children survives: a group is not accepted inside a clip path, the hidden rect
  // is dropped and the text is unsupported. The survivor's clip-rule ends up in the shape's
  // evenOdd flag.
  ASSERT_EQ(c->kids.size(), 1u);
  EXPECT_TRUE(c->kids[0]->shape->evenOdd);

  const clipDef* u = clipOf("<rect id='r' width='2' height='2'/><g id='g'/><use id='uu' href='#r'/>"
                            "<clipPath id='c'><use href='#r' x='3' y='4'/><use href='#g'/><use href='#uu'/>"
                            "</clipPath>");
  ASSERT_NE(u, nullptr);
  // Inside a clip path a use has to point straight at a shape. The use of a group and the use of
  // another use are both dropped, leaving the one translated by (3, 4).
  ASSERT_EQ(u->kids.size(), 1u);
  EXPECT_EQ(u->kids[0]->m, (matrix{1, 0, 0, 1, 3, 4}));

  const clipDef* self = clipOf("<clipPath id='c' clip-path='url(#c)'><rect width='1' height='1'/></clipPath>");
  ASSERT_NE(self, nullptr);
  // A clip path that names itself loses just that inner reference; the clip path still applies to
  // the rect.
  EXPECT_EQ(self->clip, nullptr);
  const clipDef* nested = clipOf("<clipPath id='d'><rect width='1' height='1'/></clipPath>"
                                 "<clipPath id='c' clip-path='url(#d)'><rect width='1' height='1'/></clipPath>");
  ASSERT_NE(nested, nullptr);
  EXPECT_NE(nested->clip, nullptr);

  Doc t = mustParse(wrap("<clipPath id='c'><text>t</text></clipPath><rect width='5' height='5' clip-path='url(#c)'/>"));
  EXPECT_EQ(t.Unsupported(), std::vector<std::string>{"<text> in <clipPath>"});
}

TEST(MaskDefs, Region) {
  struct Case {
    const char* attrs;
    box want;
  };
  // The default region reaches 10% beyond the box on each side, hence -0.1 and 1.2. In user space
  // the same percentages refer to the 300 by 150 viewport: -30, -15, 360 and 180. In box units a
  // plain number and a percentage mean the same, so 10% is 0.1.
  const Case kCases[] = {
      {"", {-0.1, -0.1, 1.2, 1.2}},
      {"maskUnits='userSpaceOnUse'", {-30, -15, 360, 180}},
      {"x='10%' y='0.2' width='1' height='50%'", {0.1, 0.2, 1, 0.5}},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(wrap(std::string("<mask id='m' ") + c.attrs +
                           "><rect width='1' height='1'/></mask><rect width='5' height='5' mask='url(#m)'/>"));
    const maskDef* m = d.Root()->kids[0]->mask;
    ASSERT_NE(m, nullptr) << c.attrs;
    EXPECT_NEAR(m->region.x, c.want.x, 1e-12) << c.attrs;
    EXPECT_NEAR(m->region.y, c.want.y, 1e-12) << c.attrs;
    EXPECT_NEAR(m->region.w, c.want.w, 1e-12) << c.attrs;
    EXPECT_NEAR(m->region.h, c.want.h, 1e-12) << c.attrs;
  }
}

}  // namespace
}  // namespace vesk::svg
