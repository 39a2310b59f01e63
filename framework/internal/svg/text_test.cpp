/*
 * Checks SVG text in three stages: the runs it compiles into, the positions layout gives them, and
 * the pixels drawn. The compile tests print runs as short strings, and the layout tests use a
 * fixed measure of ten units a character, so expected numbers can be worked out by hand. Drawing
 * goes through one of two providers: systemFonts shapes and rasterises through the text system for
 * checks of real ink, while boxFonts returns plain boxes and records the sizes, offsets and
 * strokes asked of it. The last tests use the records or a marker shape to show that costly text
 * is left out.
 */
#include "framework/internal/svg/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>

#include "framework/internal/svg/draw_testutil.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/testing/fonts.h"

namespace vesk::svg {
namespace {

using testing::draw;
using testing::mustParse;
using testing::Pixels;

// The Fonts contract over the text System, as the UI implements it: a run is
// shaped as one unwrapped line keeping its spaces, and each glyph's own
// bitmap is laid at its pen, overlapping coverage added up to 255.
class systemFonts : public Fonts {
 public:
  explicit systemFonts(text::System& s) : sys_(s) {}

  // Gives zero metrics when shaping yields no line, so layout puts the next run at the same pen.
  TextMetrics Measure(std::string_view s, const Font& f) override {
    auto l = shape(s, f);
    if (!l || l->Lines.empty()) return {};
    const text::Line& ln = l->Lines[0];
    return {ln.Width, ln.Ascent, ln.Descent};
  }

  // Takes two passes: the first gathers the glyph bitmaps and the bounds around them, the second
  // adds them into one bitmap of that size. Left and Top come out relative to the pen on the
  // baseline, which is where drawText places them.
  Bitmap Rasterize(std::string_view s, const Font& f, double x, double stroke) override {
    auto l = shape(s, f);
    if (!l || l->Lines.empty()) return {};
    const text::Line& ln = l->Lines[0];
    struct piece {
      text::bitmap b;
      int64_t x, y;
    };
    std::vector<piece> pieces;
    // Starts inside out, so that the first glyph sets all four edges.
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const text::Glyph& g : ln.Glyphs) {
      if (g.Object || !g.Font) continue;
      const double pen = g.X + x;
      // Splits the pen into a whole pixel and a fraction from 0 up to 1, also left of zero: -0.25
      // becomes pixel -1 and fraction 0.75.
      const double whole = std::floor(pen);
      text::bitmap b = sys_.GlyphBitmap(g.Font, g.ID, 1, static_cast<float>(pen - whole),
                                        static_cast<float>(stroke));
      // A glyph without ink must not widen the bounds.
      if (b.w <= 0 || b.h <= 0) continue;
      const int64_t px = static_cast<int64_t>(whole) + b.left;
      // Taken relative to the line's baseline, because the line's own coordinates do not start
      // there.
      const int64_t py = std::lround(g.Y - ln.Baseline) + b.top;
      x0 = std::min(x0, px);
      y0 = std::min(y0, py);
      x1 = std::max(x1, px + b.w);
      y1 = std::max(y1, py + b.h);
      pieces.push_back({std::move(b), px, py});
    }
    // Without this the bounds would still be inside out and their difference would overflow. The
    // empty bitmap returned makes drawText skip the run.
    if (pieces.empty()) return {};
    Bitmap out;
    out.Left = static_cast<int>(x0);
    out.Top = static_cast<int>(y0);
    out.W = static_cast<int>(x1 - x0);
    out.H = static_cast<int>(y1 - y0);
    // Must start at zero, since the glyphs are added to what is there.
    out.Pix.assign(static_cast<size_t>(out.W) * out.H, 0);
    for (const piece& p : pieces)
      for (int64_t y = 0; y < p.b.h; ++y)
        for (int64_t xx = 0; xx < p.b.w; ++xx) {
          // The bounds are the minimum over all pieces, so neither index can go negative.
          uint8_t& d = out.Pix[static_cast<size_t>((p.y - y0 + y) * out.W + (p.x - x0 + xx))];
          // Added as int and capped: 200 + 100 gives 255, where a byte would wrap round to 44.
          d = static_cast<uint8_t>(std::min(255, d + p.b.pix[static_cast<size_t>(y * p.b.w + xx)]));
        }
    return out;
  }

 private:
  // Keeping the spaces matters because the SVG side has already collapsed them; those left are
  // meant to take up width.
  std::shared_ptr<const text::Layout> shape(std::string_view s, const Font& f) {
    text::Params p;
    p.Text = std::string(s);
    p.KeepSpaces = true;
    p.Style.Family = f.Family;
    p.Style.Size = static_cast<float>(f.Size);
    p.Style.Weight = f.Weight;
    p.Style.Italic = f.Italic;
    p.Style.LetterSpacing = static_cast<float>(f.LetterSpacing);
    return sys_.Shape(p);
  }

  // Borrowed, so the System has to outlive this object.
  text::System& sys_;
};

// Shared by the tests and built on first use. The hermetic fonts are chosen before the System is
// constructed, and it is never deleted, so nothing can use it after its destruction at exit.
text::System& textSystem() {
  static text::System* s = [] {
    text::testing::UseHermeticFonts();
    return new text::System();  // The platform engine, on the hermetic fonts.
  }();
  return *s;
}

systemFonts& fonts() {
  static systemFonts f(textSystem());
  return f;
}

// Box text of known metrics that records what it was asked for.
class boxFonts : public Fonts {
 public:
  TextMetrics Measure(std::string_view s, const Font& f) override {
    // Guards the records below, which both methods append to.
    std::lock_guard lock(mu);
    measured.push_back(f);
    return {static_cast<double>(s.size()) * (0.6 * f.Size + f.LetterSpacing), 0.8 * f.Size, 0.2 * f.Size};
  }
  Bitmap Rasterize(std::string_view s, const Font& f, double x, double stroke) override {
    std::lock_guard lock(mu);
    rasterized.push_back(f);
    offsets.push_back(x);
    strokes.push_back(stroke);
    Bitmap b;
    // Capped before the cast, because converting a double too large for an int is undefined.
    b.W = static_cast<int>(std::min(1e6, static_cast<double>(s.size()) * 0.6 * f.Size));
    b.H = static_cast<int>(std::min(1e6, f.Size));
    b.Top = -static_cast<int>(0.8 * f.Size);
    // Full coverage, less the bytes that shortBy withholds. The comparison comes first, as the
    // unsigned subtraction would wrap if shortBy were larger than the bitmap.
    b.Pix.assign(shortBy > static_cast<size_t>(b.W) * b.H ? 0 : static_cast<size_t>(b.W) * b.H - shortBy, 255);
    return b;
  }
  std::mutex mu;
  std::vector<Font> measured, rasterized;
  std::vector<double> offsets, strokes;
  // Set above 0 to return fewer pixels than W × H promises.
  size_t shortBy = 0;
};

// Searches depth first in document order and gives null when no text was compiled. The result is
// owned by the document, so the Doc must stay alive while it is used.
const textNode* firstText(const node* n) {
  if (!n) return nullptr;
  if (n->text) return n->text;
  for (const node* k : n->kids)
    if (const textNode* t = firstText(k)) return t;
  return nullptr;
}

// Appends in place: GCC 12 warns falsely on chains of std::string operator+.
template <typename... A>
std::string cat(const A&... a) {
  std::string s;
  (s.append(a), ...);
  return s;
}

// The root has a width and height but no viewBox, so drawing at that same size makes one user unit
// one pixel.
std::string svgDoc(const std::string& body, int w = 100, int h = 40) {
  return cat("<svg xmlns='http://www.w3.org/2000/svg' width='", std::to_string(w), "' height='",
             std::to_string(h), "'>", body, "</svg>");
}

// The runs as "text@x,y" joined by "|", NaN positions as "-".
std::string runsOf(const std::string& body) {
  const Doc d = mustParse(svgDoc(body));
  const textNode* t = firstText(d.Root());
  if (!t) return "none";
  std::string out;
  auto num = [](double v) {
    if (std::isnan(v)) return std::string("-");
    std::string s = std::to_string(v);
    // to_string writes six decimals. Trimming stops at the point, so "10.000000" becomes "10." and
    // then "10", and zeros of the whole part are never lost.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  for (const textRun& r : t->runs) {
    if (!out.empty()) out += "|";
    out += cat(r.s, "@", num(r.x), ",", num(r.y));
    // Both offsets are printed as soon as one of them is set, as in "+0,3" for a dy alone.
    if (r.dx != 0 || r.dy != 0) out += cat("+", num(r.dx), ",", num(r.dy));
    if (r.hidden) out += "(hidden)";
  }
  return out;
}

TEST(SVGText, CollectsCharactersIntoRuns) {
  struct Case {
    const char* body;
    const char* want;
  };
  // A dash marks a position the run was not given. In x='1,2' dy='3' on abc, a takes x 1 and the
  // dy, b starts a run at x 2, and c has no value left and joins it. A lone y covers just the
  // first character, so the runs behind it show a dash.
  const Case kCases[] = {
      {"<text>  Hello   world  </text>", "Hello world@0,0"},
      {"<text xml:space='preserve'>  Hello   world  </text>", "  Hello   world  @0,0"},
      {"<text style='white-space:pre'> a  b </text>", " a  b @0,0"},
      {"<text>a\t\n\rb</text>", "a b@0,0"},
      {"<text>   </text>", "none"},
      {"<text>a <tspan> b</tspan></text>", "a @0,0|b@-,-"},
      {"<text>a<tspan display='none'>XYZ</tspan>b</text>", "ab@0,0"},
      {"<text>a<tspan visibility='hidden'>b</tspan></text>", "a@0,0|b@-,-(hidden)"},
      {"<text x='10 20 30' y='5'>abc</text>", "a@10,5|b@20,-|c@30,-"},
      {"<text x='10'>abc</text>", "abc@10,0"},
      {"<text x='1,2' dy='3'>abc</text>", "a@1,0+0,3|bc@2,-"},
      {"<text>ab<tspan fill='red'>cd</tspan>ef</text>", "ab@0,0|cd@-,-|ef@-,-"},
      // Values past an element's own characters run on into the next ones;
      // an inner element's own positions win.
      {"<text x='1 2 3 4'>a<tspan>b</tspan>cd</text>", "a@1,0|b@2,-|c@3,-|d@4,-"},
      {"<text x='1 2 3'>a<tspan x='9'>b</tspan>c</text>", "a@1,0|b@9,-|c@3,-"},
      {"<text x='5 oops 7'>abc</text>", "abc@5,0"},
      {"<text>x<textPath>gone</textPath>y</text>", "xy@0,0"},
      {"<text>x<title>gone</title><foo>gone</foo>y</text>", "xy@0,0"},
      {"<text>é中</text>", "é中@0,0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(runsOf(c.body), c.want) << c.body;
}

TEST(SVGText, ReportsWhatItCannotDraw) {
  const Doc d = mustParse(svgDoc("<text rotate='10 20'>ab<textPath>c</textPath></text>"));
  // textPath comes first although rotate stands on the outer element: the one is reported while
  // characters are collected, the other in a pass after that.
  EXPECT_EQ(d.Unsupported(), (std::vector<std::string>{"<textPath>", "rotate"}));
  // An empty list rotates nothing and is not reported.
  EXPECT_TRUE(mustParse(svgDoc("<text rotate=''>ab</text>")).Unsupported().empty());
}

// Follows each style property into the first run's record. The tspan is there to give a second run
// with its own alignment, and the second text shows the family used when none is given.
TEST(SVGText, RunRecordsTakeTheirStyle) {
  const Doc d = mustParse(svgDoc(
      "<text font-family='Vesk Box' font-size='20' font-weight='700' font-style='italic' "
      "letter-spacing='2' text-anchor='middle' dominant-baseline='central' fill='red' "
      "stroke='blue' stroke-width='3' fill-opacity='0.5'>a<tspan alignment-baseline='hanging'>b"
      "</tspan></text><text>c</text>"));
  const textNode* t = firstText(d.Root());
  ASSERT_TRUE(t);
  ASSERT_EQ(t->runs.size(), 2u);
  const textRun& a = t->runs[0];
  EXPECT_EQ(a.font.Family, "Vesk Box");
  EXPECT_EQ(a.font.Size, 20);
  EXPECT_EQ(a.font.Weight, 700);
  EXPECT_TRUE(a.font.Italic);
  EXPECT_EQ(a.font.LetterSpacing, 2);
  EXPECT_EQ(a.anchor, 1);
  EXPECT_EQ(a.baseline, 2);
  EXPECT_EQ(t->runs[1].baseline, 3) << "alignment-baseline overrides the dominant one";
  EXPECT_EQ(a.shape.fill.kind, paint::kColor);
  EXPECT_EQ(a.shape.stroke.kind, paint::kColor);
  EXPECT_EQ(a.shape.width, 3);
  EXPECT_EQ(a.shape.fillOpacity, 0.5);
  // The second text is the root's second child. The size is tested first so that a missing child
  // fails the assertion below instead of reading past the end.
  const textNode* c = firstText(d.Root()->kids.size() > 1 ? d.Root()->kids[1] : nullptr);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->runs[0].font.Family, "serif");
}

// Every run measures 10 units per character, ascent 8, depth 2 at size 10.
TextMetrics tenPer(const textRun& r) {
  // The advance depends on the character count alone, not on the size or spacing, which keeps the
  // expected positions in round numbers.
  return {10.0 * static_cast<double>(r.chars), 0.8 * r.font.Size, 0.2 * r.font.Size};
}

// Compiles the body and lays out its first text with tenPer, optionally handing back the union
// box.
std::vector<textBox> layoutOf(const std::string& body, box* out = nullptr) {
  const Doc d = mustParse(svgDoc(body));
  const textNode* t = firstText(d.Root());
  EXPECT_TRUE(t) << body;
  // gtest's ASSERT macros need a void function, so this one records the failure with EXPECT and
  // then returns an empty list.
  if (!t) return {};
  // layout writes one box per run and does not grow the vector.
  std::vector<textBox> boxes(t->runs.size());
  const box b = t->layout(tenPer, boxes);
  if (out) *out = b;
  return boxes;
}

// Each run keeps its own copy of its family list: two hundred texts under a
// family of 64 KB held 13 MB, and under one of a few megabytes gigabytes.
// The copies count against the compile's allowance of points and text.
TEST(SVGText, FamilyCopiesAreBounded) {
  std::string texts;
  for (int i = 0; i < 200; ++i) texts += "<text>a</text>";
  const Doc d = mustParse(svgDoc(cat("<g font-family='", std::string(65536, 'f'), "'>", texts, "</g>")));
  int64_t held = 0;
  size_t compiled = 0;
  // A lambda cannot name itself, so it takes itself as the first parameter in order to recurse.
  auto visit = [&](auto& self, const node* n) -> void {
    if (!n) return;
    if (n->text) {
      compiled++;
      for (const textRun& r : n->text->runs) held += static_cast<int64_t>(r.font.Family.size());
    }
    for (const node* k : n->kids) self(self, k);
  };
  visit(visit, d.Root());
  // Without this, dropping every text would also satisfy the bound.
  EXPECT_GT(compiled, 0u);
  // All 200 copies of 65,536 bytes would come to 13,107,200.
  EXPECT_LE(held, kBulkBudget);
}

// Each two-letter run is 20 wide. In the middle case the chunk is 40 wide and moves back 20, which
// puts its runs at 30 and 50. With x='50 80', a is centred alone at 45, while bc, 20 wide, starts
// at 70. In the dx case 50 + 5 = 55, the run ends at 75, and the tspan's 3 more give 78.
TEST(SVGText, LayoutAnchorsEachChunk) {
  struct Case {
    const char* body;
    std::vector<double> xs;
  };
  const Case kCases[] = {
      {"<text x='50' font-size='10'>ab<tspan fill='red'>cd</tspan></text>", {50, 70}},
      {"<text x='50' font-size='10' text-anchor='middle'>ab<tspan fill='red'>cd</tspan></text>",
       {30, 50}},
      {"<text x='50' font-size='10' text-anchor='end'>ab<tspan fill='red'>cd</tspan></text>",
       {10, 30}},
      // A run with its own x starts a chunk of its own.
      {"<text x='50 80' font-size='10' text-anchor='middle'>abc</text>", {45, 70}},
      {"<text x='50' dx='5' font-size='10'>ab<tspan dx='3'>c</tspan></text>", {55, 78}},
      // The anchor of a chunk's first run decides.
      {"<text x='50' font-size='10' text-anchor='end'>ab<tspan text-anchor='start'>cd</tspan></text>",
       {10, 30}},
  };
  for (const auto& c : kCases) {
    const auto boxes = layoutOf(c.body);
    ASSERT_EQ(boxes.size(), c.xs.size()) << c.body;
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_DOUBLE_EQ(boxes[i].pen.x, c.xs[i]) << c.body << " " << i;
  }
}

// The expected y is 20 plus the shift of the baseline code; central, for one, adds (8 - 2) / 2 =
// 3, and hanging 0.8 × 8 = 6.4.
TEST(SVGText, LayoutShiftsBaselines) {
  struct Case {
    const char* baseline;
    double y;
  };
  // Size 10: ascent 8, depth 2.
  const Case kCases[] = {
      {"auto", 20},    {"middle", 22.5}, {"central", 23},      {"hanging", 26.4},
      {"text-top", 28}, {"text-bottom", 18}, {"mathematical", 24},
  };
  for (const auto& c : kCases) {
    const auto boxes =
        layoutOf(cat("<text y='20' font-size='10' dominant-baseline='", c.baseline, "'>a</text>"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].pen.y, c.y) << c.baseline;
  }
  box b;
  // The first run spans y 12 to 22 and the second, moved down by 4, spans 16 to 26. Their union is
  // therefore 14 high, and three characters make it 30 wide from x 5.
  const auto boxes = layoutOf("<text x='5' y='20' font-size='10'>ab<tspan dy='4'>c</tspan></text>", &b);
  EXPECT_DOUBLE_EQ(boxes[1].pen.y, 24);
  EXPECT_DOUBLE_EQ(b.x, 5);
  EXPECT_DOUBLE_EQ(b.y, 12);
  EXPECT_DOUBLE_EQ(b.w, 30);
  EXPECT_DOUBLE_EQ(b.h, 14);
}

// The node's box is fixed at compile time, before there is a provider to measure with, so it comes
// from the estimate: the top is 30 - 0.8 × 20 = 14 and the height 16 + 4 = 20.
TEST(SVGText, TheNodeBoxIsTheEstimate) {
  const Doc d = mustParse(svgDoc("<text x='10' y='30' font-size='20' letter-spacing='1'>abcd</text>"));
  const node* n = d.Root();
  while (n && !n->text && !n->kids.empty()) n = n->kids[0];
  ASSERT_TRUE(n && n->text);
  EXPECT_TRUE(n->hasBox);
  EXPECT_DOUBLE_EQ(n->bbox.x, 10);
  EXPECT_DOUBLE_EQ(n->bbox.y, 14);
  EXPECT_DOUBLE_EQ(n->bbox.w, 4 * (11 + 1));
  EXPECT_DOUBLE_EQ(n->bbox.h, 20);
}

// The bounds of the visible pixels, with x1 and y1 one past the last. When none is found x1 and y1
// stay at -1.
struct ink {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  long total = 0;
};

ink inkOf(const Pixels& p, int min_alpha = 128) {
  ink k;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const int a = p.at(x, y)[3];
      // Summed before the threshold is applied, so a total of 0 means that not even a faint pixel
      // was drawn.
      k.total += a;
      if (a < min_alpha) continue;
      k.x0 = std::min(k.x0, x);
      k.y0 = std::min(k.y0, y);
      k.x1 = std::max(k.x1, x + 1);
      k.y1 = std::max(k.y1, y + 1);
    }
  return k;
}

// The options only borrow the provider, which must live until the draw is over.
DrawOptions withFonts(Fonts* f = &fonts()) {
  DrawOptions o;
  o.Fonts = f;
  return o;
}

TEST(SVGTextDraw, TextStandsOnItsBaseline) {
  const Pixels p = draw(svgDoc("<text x='10' y='30' font-family='Vesk Box' font-size='20'>AA</text>"),
                        100, 40, withFonts());
  // In pixels at size 20: the first glyph's ink starts at 10 + 2 = 12, the second, 12 further on,
  // ends at 22 + 10 = 32, and the top lies 14 above the baseline at 30.
  const ink k = inkOf(p);
  // Box glyphs: A spans 0.1–0.5 em and 0 to 0.7 em, 0.6 em apart.
  EXPECT_EQ(k.x0, 12);
  EXPECT_EQ(k.x1, 32);
  EXPECT_EQ(k.y0, 16);
  EXPECT_EQ(k.y1, 30);
  EXPECT_EQ(p.at(14, 20), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(inkOf(draw(svgDoc("<text x='10' y='30'>AV</text>"), 100, 40)).total, 0)
      << "no provider, no text";
}

// Start leaves the ink at 50 + 2 to 50 + 34. Middle moves it left by half the advance of 36,
// giving 34 to 66, and end by all of it, giving 16 to 48.
TEST(SVGTextDraw, AnchorsAndTspans) {
  struct Case {
    const char* anchor;
    int x0, x1;
  };
  // "AVA" is 1.6 em of ink from 0.1 em: 2 to 34 at 20 px, the advance 36.
  const Case kCases[] = {{"start", 52, 84}, {"middle", 34, 66}, {"end", 16, 48}};
  for (const auto& c : kCases) {
    const Pixels p = draw(svgDoc(cat("<text x='50' y='30' font-family='Vesk Box' font-size='20' "
                                     "text-anchor='",
                                     c.anchor, "'>A<tspan fill='#f00'>V</tspan>A</text>"),
                                 120, 40),
                          120, 40, withFonts());
    const ink k = inkOf(p);
    EXPECT_EQ(k.x0, c.x0) << c.anchor;
    EXPECT_EQ(k.x1, c.x1) << c.anchor;
    // The tspan continues after the first run's advance, in its own paint.
    EXPECT_EQ(p.at(c.x0 + 14, 25), (std::array<int, 4>{255, 0, 0, 255})) << c.anchor;
    // Two pixels into the ink lies in the first A. Fourteen lies in the V, whose ink starts 12
    // pixels, one advance, after that of the A.
    EXPECT_EQ(p.at(c.x0 + 2, 25), (std::array<int, 4>{0, 0, 0, 255})) << c.anchor;
  }
}

TEST(SVGTextDraw, CentralBaselineMovesTheInk) {
  const Pixels plain = draw(svgDoc("<text x='10' y='20' font-family='Vesk Box' font-size='20'>A</text>", 60, 40),
                            60, 40, withFonts());
  const Pixels central = draw(svgDoc("<text x='10' y='20' font-family='Vesk Box' font-size='20' "
                                     "dominant-baseline='central'>A</text>", 60, 40),
                              60, 40, withFonts());
  // Asks the provider for the same metrics the draw uses, so the expected shift follows the font
  // instead of being written down here.
  Font f;
  f.Family = "Vesk Box";
  f.Size = 20;
  const TextMetrics tm = fonts().Measure("A", f);
  // Makes sure that the expected shift is downwards and not zero.
  ASSERT_GT(tm.ascent, tm.descent);
  EXPECT_EQ(inkOf(central).y0 - inkOf(plain).y0, std::lround((tm.ascent - tm.descent) / 2));
}

TEST(SVGTextDraw, GradientsSpanTheMeasuredBox) {
  const char* grad =
      "<defs><linearGradient id='g'><stop offset='0' stop-color='#f00'/>"
      "<stop offset='1' stop-color='#00f'/></linearGradient></defs>";
  // Four box glyphs 0.6 em apart: measured 48 wide at 20 px; the estimate
  // would be 44.
  const Pixels p = draw(svgDoc(cat(grad,
                                   "<text x='10' y='30' font-family='Vesk Box' font-size='20' "
                                   "fill='url(#g)'>AAAA</text>"),
                               100, 40),
                        100, 40, withFonts());
  // The last glyph's right edge (ink to 0.5 em of 2.4 em) is at t = 46/48.
  const auto right = p.at(55, 25);
  EXPECT_GT(right[2], 220);
  EXPECT_LT(right[0], 30);
  // The first glyph's ink starts at x 12, where t = 2.5 / 48 and red is still about 242.
  const auto left = p.at(12, 25);
  EXPECT_GT(left[0], 190);
  // t = 27.5 / 48 in the third glyph, 43.5 / 48 in the last (0.99 of the
  // estimated box).
  EXPECT_NEAR(p.at(37, 25)[0], 109, 6);
  // Red is 255 × (1 - 43.5 / 48), about 24. Over the estimated width of 44 it would be about 3,
  // outside the tolerance, so this pixel tells the two boxes apart.
  EXPECT_NEAR(p.at(53, 25)[0], 24, 6);
}

// The counterpart of the gradient test: a clip in box units follows the estimated box, while paint
// follows the measured one. A change that makes both use the same box breaks one of the two tests.
TEST(SVGTextDraw, ClipPathsSeeTheEstimatedBox) {
  const Pixels p = draw(svgDoc("<defs><clipPath id='c' clipPathUnits='objectBoundingBox'>"
                               "<rect width='1' height='1'/></clipPath></defs>"
                               "<text x='10' y='30' font-family='Vesk Box' font-size='20' "
                               "clip-path='url(#c)'>AAAA</text>",
                               100, 40),
                        100, 40, withFonts());
  // Estimated 4 × 11 = 44 wide: ink stops at 54 instead of 56.
  EXPECT_EQ(inkOf(p).x1, 54);
}

// A stroke of width 4 is centred on the outline, so around the left edge at 18 it covers 16 to 20,
// and the whole ink grows by 2 on each side. The size of 80 leaves the inside of the glyph wide
// enough to stay empty.
TEST(SVGTextDraw, StrokedTextOutlinesTheGlyphs) {
  const std::string text = "x='10' y='70' font-family='Vesk Box' font-size='80'>A</text>";
  const Pixels filled = draw(svgDoc(cat("<text ", text), 100, 80), 100, 80, withFonts());
  const Pixels stroked = draw(svgDoc(cat("<text fill='none' stroke='#000' stroke-width='4' ", text), 100, 80),
                              100, 80, withFonts());
  const ink f = inkOf(filled);
  // The positions below are counted from these edges, so the test stops here if the fill is not
  // where it should be.
  ASSERT_EQ(f.x0, 18);  // 0.1 em.
  ASSERT_EQ(f.x1, 50);
  // Inside the box's edge the band reaches 2 pixels, outside it 2 pixels.
  EXPECT_EQ(stroked.at(34, 50)[3], 0) << "the middle stays empty";
  EXPECT_EQ(stroked.at(f.x0, 50)[3], 255);
  EXPECT_EQ(stroked.at(f.x0 - 2, 50)[3], 255);
  EXPECT_EQ(stroked.at(f.x0 + 1, 50)[3], 255);
  EXPECT_LT(stroked.at(f.x0 + 3, 50)[3], 128);
  EXPECT_LT(stroked.at(f.x0 - 4, 50)[3], 128);
  const ink s = inkOf(stroked);
  EXPECT_EQ(s.x0, f.x0 - 2);
  EXPECT_EQ(s.x1, f.x1 + 2);
}

// A plain uniform scale is the one case that passes a subpixel offset: 0.3 × 2 = 0.6. The other
// cases are resampled through the placement and pass 0. Their sizes follow the area scale, so a
// rotation keeps 10, scale(2,3) gives 10 × √6, and 10 × 100 is held at 512.
TEST(SVGTextDraw, RasterSizeAndPlacement) {
  struct Case {
    const char* name;
    const char* transform;
    double size;    // what the provider rasterises at
    bool subpixel;  // a subpixel offset is passed
  };
  const Case kCases[] = {
      {"scale 2: whole pixels", "scale(2)", 20, true},
      {"scale 100: capped at 512", "scale(100)", 512, false},
      {"rotated: resampled", "rotate(30)", 10, false},
      {"uneven: resampled", "scale(2,3)", 10 * std::sqrt(6.0), false},
  };
  for (const auto& c : kCases) {
    boxFonts f;
    draw(svgDoc(cat("<g transform='", c.transform, "'><text x='0.3' y='10' font-size='10'>ab</text></g>"),
                400, 400),
         400, 400, withFonts(&f));
    // Stops before the element accesses below, which need at least one record.
    ASSERT_FALSE(f.rasterized.empty()) << c.name;
    EXPECT_NEAR(f.rasterized[0].Size, c.size, 1e-9) << c.name;
    EXPECT_EQ(f.offsets[0] > 0, c.subpixel) << c.name;
    if (c.subpixel) {
      EXPECT_NEAR(f.offsets[0], 0.6, 1e-9) << c.name;
    }
  }
}

TEST(SVGTextDraw, StrokeWidthIsScaledToTheRaster) {
  boxFonts f;
  draw(svgDoc("<g transform='scale(2)'><text y='10' font-size='10' stroke='#000' stroke-width='1.5' "
              "paint-order='stroke'>ab</text></g>",
              100, 100),
       100, 100, withFonts(&f));
  // The provider gets 1.5 × 2 = 3 pixels for the stroke and 0 for the fill; the order of the
  // records shows which was painted first.
  EXPECT_EQ(f.strokes, (std::vector<double>{3, 0})) << "stroke first, at the device scale";
}

TEST(SVGTextDraw, ShortBitmapsAndHiddenRunsDrawNothing) {
  boxFonts f;
  // One byte short is enough for the bitmap to be refused.
  f.shortBy = 1;
  EXPECT_EQ(inkOf(draw(svgDoc("<text y='20' font-size='10'>ab</text>", 50, 30), 50, 30, withFonts(&f))).total, 0);
  boxFonts g;
  const Pixels p = draw(svgDoc("<text y='20' font-size='10'><tspan visibility='hidden'>ab</tspan>c</text>", 50, 30),
                        50, 30, withFonts(&g));
  // One call, for c: the hidden run is measured but never rasterised.
  ASSERT_EQ(g.rasterized.size(), 1u);
  // The hidden run still takes its 12 units.
  EXPECT_EQ(inkOf(p).x0, 12);
}

// Work stays bounded by the size cap and the raster cull.
TEST(SVGTextDraw, HostileDocuments) {
  std::string long_run(100000, 'a');
  std::string many_x;
  // Three characters can use only three of these positions, and reading the list stops there.
  for (int i = 0; i < 1000000; ++i) many_x += "1 ";
  struct Case {
    const char* name;
    std::string body;
    // An upper limit, not an exact count.
    size_t maxRasters;
  };
  // The limits come from different places. The huge font is rasterised at 512 pixels. The long run
  // is 600,000 pixels wide and, with its margins, at least 30 high, which is over 18 million and
  // past kMaxTextRaster. Both degenerate matrices have a determinant of 0, the huge spacing gives
  // a box beyond the raster limit, and the distant text lies off the target.
  const Case kCases[] = {
      {"huge font", "<text y='20' font-size='1e9'>ab</text>", 1},
      {"long run", cat("<text y='20' font-size='10'>", long_run, "</text>"), 0},
      {"a million positions", cat("<text y='20' x='", many_x, "' font-size='10'>abc</text>"), 3},
      {"collapsed matrix", "<text transform='scale(0)' y='20'>ab</text>", 0},
      {"singular matrix", "<text transform='matrix(1 1 1 1 0 0)' y='20'>ab</text>", 0},
      {"huge spacing", "<text y='20' letter-spacing='1e308'>ab</text>", 0},
      {"far away", "<text x='1e300' y='1e300'>ab</text>", 0},
  };
  for (const auto& c : kCases) {
    boxFonts f;
    draw(svgDoc(c.body, 50, 30), 50, 30, withFonts(&f));
    EXPECT_LE(f.rasterized.size(), c.maxRasters) << c.name;
  }
}

// A marker repeats its text at every vertex, and every run is measured before
// any is culled and rasterised whole however little of it lands on the target:
// measuring counts against the draw's work by the bytes it hands the provider
// and rasterising by the raster's size, and past the allowance the rest is
// left out, here the red square that comes last.
TEST(SVGTextDraw, RepeatedTextIsBoundedByTheDrawWork) {
  const std::string long_run(100000, 'a');
  struct Case {
    const char* name;
    std::string text;
    int vertices;
    bool last;  // the red square is drawn
  };
  // Its raster is over the size limit, so it is never rasterised and costs the draw only its
  // bytes: 100,000 for each marker.
  const std::string measured = cat("<text font-size='10'>", long_run, "</text>");
  // The glyph boxes begin at y 100 - 80 = 20, below a target 10 pixels high, but the margin of at
  // least one em keeps the run from being culled. Each marker thus pays for a raster of at least
  // 1400 × 300 = 420,000 pixels that shows nothing.
  const std::string off = "<text x='9' y='100' font-size='100'>aaaaaaaaaaaaaaaaaaaa</text>";
  const Case kCases[] = {
      {"a long run at a few vertices", measured, 10, true},
      {"a long run at many vertices", measured, 1000, false},
      {"a large raster off the target at a few vertices", off, 10, true},
      {"a large raster off the target at many vertices", off, 1000, false},
  };
  for (const auto& c : kCases) {
    std::string d = "M0 0";
    // Steps of 0.01 keep even a thousand vertices within 10 units. Marker-mid skips both ends, so
    // 10 steps place 9 markers and 1000 place 999.
    for (int i = 0; i < c.vertices; i++) d += " h0.01";
    boxFonts f;
    const Pixels p = draw(svgDoc(cat("<marker id='m' markerUnits='userSpaceOnUse' overflow='visible'>", c.text,
                                     "</marker><path d='", d,
                                     "' marker-mid='url(#m)'/><rect x='5' width='5' height='10' fill='red'/>"),
                                 10, 10),
                          10, 10, withFonts(&f));
    // Inside the red square, which is painted after the markers and so is missing once they have
    // used up the allowance.
    const auto px = p.at(7, 5);
    EXPECT_EQ(px[0] == 255 && px[3] == 255, c.last) << c.name;
  }
}

}  // namespace
}  // namespace vesk::svg
