/*
 * Turns a text element into runs and later paints them. compileText collects characters through
 * the nested tspans and links, gives them the listed positions, and cuts a new run where the style
 * or position changes. drawText asks the font provider to measure each run, lets layout place them
 * all, then rasterises run by run; coverBitmap moves each bitmap into the renderer's coverage
 * buffer before the paint call. Measured sizes return to user units, so layout works the same for
 * real metrics and for the compile-time estimate. Allowances are spent before the work they pay
 * for, and a refusal leaves text out.
 */
#include "framework/internal/svg/text.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "framework/base/utf8.h"

namespace vesk::svg {

namespace {

// Stands for a position that was not given. It compares unequal to everything, itself included, so
// test for it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One character left after white space processing. Its style is a borrowed pointer whose address
// also decides where runs split.
struct tchar {
  int32_t r = 0;
  const style* st = nullptr;
  bool space = false;  // collapsible: may be dropped at the end
};

// Ties an element to the index its first character has or would have; its position lists are laid
// out from there.
struct placedElem {
  const elem* el = nullptr;
  size_t start = 0;
};

struct collector {
  compiler& c;
  std::vector<tchar> chars;
  std::vector<placedElem> placed;
  std::deque<style> styles;  // each tspan's own record, stable while collecting

  // Appends to one list shared by all levels, so white space collapses across element borders: "a
  // " followed by a tspan " b" keeps a single space. The element is recorded before its children,
  // which puts outer elements ahead of inner ones; compileText relies on that order.
  void collect(const elem& e, const style& st, bool parent_preserve) {
    bool preserve = parent_preserve;
    if (const std::string* xs = e.attr("xml:space")) preserve = *xs == "preserve";
    // The style can only switch preservation on. An xml:space with another value ends what was
    // inherited, but not what the style asks for.
    preserve = preserve || st.preserve;
    placed.push_back({&e, chars.size()});
    for (const auto& kid : e.kids) {
      const elem& k = *kid;
      if (k.name == "#text") {
        for (size_t i = 0; i < k.text.size();) {
          int width;
          int32_t r = DecodeUTF8(k.text, i, &width);
          i += static_cast<size_t>(width);
          if (r < 0) r = 0xFFFD;
          // Tabs and line breaks become spaces even when white space is preserved; preservation
          // only stops the dropping below.
          if (r == '\t' || r == '\n' || r == '\r') r = ' ';
          const bool space = r == ' ';
          // Drops a leading space and one that follows a collapsible space. A preserved space is
          // stored with the flag off, so a space after it stays.
          if (space && !preserve && (chars.empty() || chars.back().space)) continue;
          chars.push_back({r, &st, space && !preserve});
        }
      } else if (k.name == "tspan" || k.name == "a") {
        // Running out ends this element's remaining children, but the characters collected so far
        // are still used.
        if (c.budget <= 0) return;
        c.budget--;
        if (!c.pay(k)) return;
        const style& ks = styles.emplace_back(c.styleOf(k, st));
        // A tspan that is not displayed adds neither characters nor a placed entry, so the text
        // around it can join into one run.
        if (ks.display) collect(k, ks, preserve);
      } else if (k.name == "textPath") {
        if (c.rep) c.rep->add("<textPath>");
      }
    }
  }
};

double finiteOr(double v, double def) { return std::isfinite(v) ? v : def; }

}  // namespace

// A run of separators counts as one, so "1,,2" gives two values, and "5 oops 7" stops after 5. The
// limit is tested before each parse, which keeps the work in line with the characters that can use
// the values.
std::vector<double> lengths(std::string_view text, double ref, size_t max) {
  std::vector<double> out;
  size_t i = 0;
  auto sep = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == ','; };
  while (out.size() < max) {
    while (i < text.size() && sep(text[i])) i++;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && !sep(text[j])) j++;
    std::optional<double> v = parseLength(text.substr(i, j - i), ref);
    if (!v) break;
    out.push_back(*v);
    i = j;
  }
  return out;
}

// Builds a run without its text; the caller appends s and counts chars. A NaN x or y passes
// through as "not given" and clears absX or absY, while offsets that are not finite become 0.
textRun newTextRun(compiler& c, const style& st, double x, double y, double dx, double dy) {
  textRun r;
  r.font.Family = st.fontFamily.empty() ? std::string("serif") : st.fontFamily.str();
  r.font.Size = st.fontSize;
  r.font.Weight = st.fontWeight;
  r.font.Italic = st.italic;
  // A spacing that is not a number would make every advance one.
  r.font.LetterSpacing = finiteOr(st.letterSpacing, 0);
  r.x = x;
  r.y = y;
  r.dx = finiteOr(dx, 0);
  r.dy = finiteOr(dy, 0);
  r.absX = !std::isnan(x);
  r.absY = !std::isnan(y);
  r.anchor = st.anchor;
  // Code 0 means no alignment of its own, and then the dominant baseline applies.
  r.baseline = st.align != 0 ? st.align : st.baseline;
  r.hidden = !st.visible;
  r.shape.fill = c.resolve(st.fill, st);
  r.shape.stroke = c.resolve(st.stroke, st);
  r.shape.fillOpacity = st.fillOpacity;
  r.shape.strokeOpacity = st.strokeOpacity;
  r.shape.width = st.strokeWidth;
  r.shape.strokeFirst = st.strokeFirst;
  return r;
}

// Works in a fixed order: collect, trim, spread the positions, count the cost, then build. Null
// means that no character was left or the allowance did not suffice.
const textNode* compileText(compiler& c, const elem& e, const style& st) {
  if (c.bulk.empty()) return nullptr;
  collector col{c, {}, {}, {}};
  col.collect(e, st, false);
  auto& chars = col.chars;
  while (!chars.empty() && chars.back().space) chars.pop_back();
  if (chars.empty()) return nullptr;
  const size_t n = chars.size();

  std::vector<double> xs(n, kNaN), ys(n, kNaN), dxs(n, 0), dys(n, 0);
  // Outer elements come first, so an inner list overwrites them. With x='1 2 3' around a, a tspan
  // b with x='9', and c, the outer list writes 1, 2, 3 and the tspan then turns index 1 into 9.
  for (const placedElem& p : col.placed) {
    // An element without characters at the end, or whose characters were all trimmed, starts at n.
    if (p.start >= n) continue;
    const size_t room = n - p.start;
    auto put = [&](const char* name, double ref, std::vector<double>& into) {
      const std::string* v = p.el->attr(name);
      if (!v) return;
      const std::vector<double> vals = lengths(*v, ref, room);
      std::copy(vals.begin(), vals.end(), into.begin() + static_cast<std::ptrdiff_t>(p.start));
    };
    put("x", c.vw, xs);
    put("y", c.vh, ys);
    put("dx", c.vw, dxs);
    put("dy", c.vh, dys);
  }
  for (const placedElem& p : col.placed) {
    const std::string* rot = p.el->attr("rotate");
    if (rot && !rot->empty() && c.rep) c.rep->add("rotate");
  }
  // The first run thus always has both positions, and layout never starts from an unset pen.
  if (std::isnan(xs[0])) xs[0] = 0;
  if (std::isnan(ys[0])) ys[0] = 0;

  // Styles are compared by address, so two tspans with equal styles still give two runs. The test
  // for index 0 comes first to keep i - 1 in range.
  auto starts = [&](size_t i) {
    return i == 0 || !std::isnan(xs[i]) || !std::isnan(ys[i]) || dxs[i] != 0 || dys[i] != 0 ||
           chars[i].st != chars[i - 1].st;
  };
  // Every run keeps its own copy of the family list, which may be as long as
  // the document.
  int64_t runs = 0, families = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!starts(i)) continue;
    runs++;
    // At least 5, the length of the "serif" that an empty family turns into.
    families += static_cast<int64_t>(std::max<size_t>(chars[i].st->fontFamily.size(), 5));
  }
  // Paid before the first run is built, so a refused text never makes its copies.
  if (!c.bulk.spend(runs * kRunBulk + static_cast<int64_t>(n) + families)) return nullptr;
  auto node = std::make_shared<textNode>();
  for (size_t i = 0; i < n; ++i) {
    if (starts(i)) node->runs.push_back(newTextRun(c, *chars[i].st, xs[i], ys[i], dxs[i], dys[i]));
    AppendUTF8(node->runs.back().s, static_cast<char32_t>(chars[i].r));
    node->runs.back().chars++;
  }
  // The shared memory keeps the node alive; the pointer returned is only borrowed from it.
  c.mem->texts.push_back(node);
  return node.get();
}

// Four characters at size 20 with a spacing of 1 give 4 × (11 + 1) = 48 wide, 16 up and 4 down.
TextMetrics textNode::estimate(const textRun& r) {
  const double size = r.font.Size;
  return {static_cast<double>(r.chars) * (0.55 * size + r.font.LetterSpacing), 0.8 * size,
          0.2 * size};
}

// Walks the runs with a pen and shifts each chunk once its width is known. The caller must supply
// at least one box per run; spare boxes are left alone.
box textNode::layout(const std::function<TextMetrics(const textRun&)>& measure,
                     std::vector<textBox>& boxes) const {
  double px = 0, py = 0;
  size_t j = 0;
  // Moves the chunk from run j up to end back by none, half or all of its width. Four characters
  // of 10 units at x 50 under a middle anchor are 40 wide, so the chunk starts at 30. Only the
  // boxes move, not px, so a next chunk that gives just a y starts from the unshifted pen.
  auto anchor = [&](size_t end) {
    const uint8_t a = runs[j].anchor;
    const double f = a == 1 ? 0.5 : a == 2 ? 1 : 0;
    const double w = px - boxes[j].pen.x;
    for (size_t k = j; k < end; ++k) boxes[k].pen.x -= f * w;
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    const textRun& r = runs[i];
    if (i > 0 && (r.absX || r.absY)) {
      anchor(i);
      j = i;
    }
    if (r.absX) px = r.x;
    if (r.absY) py = r.y;
    const TextMetrics tm = measure(r);
    const double size = r.font.Size;
    double shift = 0;
    // With size 10, ascent 8 and descent 2, codes 1 to 6 shift by 2.5, 3, 6.4, 8, -2 and 4;
    // positive is downwards. The shift goes into this run's box only, whereas dy stays in py for
    // the runs after it.
    switch (r.baseline) {
      case 1: shift = 0.25 * size; break;
      case 2: shift = (tm.ascent - tm.descent) / 2; break;
      case 3: shift = 0.8 * tm.ascent; break;
      case 4: shift = tm.ascent; break;
      case 5: shift = -tm.descent; break;
      case 6: shift = 0.5 * tm.ascent; break;
      default: break;
    }
    py += r.dy;
    boxes[i] = textBox{{px + r.dx, py + shift}, tm.advance, tm.ascent, tm.descent};
    px += r.dx + tm.advance;
  }
  anchor(runs.size());
  box u;
  for (size_t i = 0; i < runs.size(); ++i) {
    const textBox& b = boxes[i];
    const box bb{b.pen.x, b.pen.y - b.ascent, b.advance, b.ascent + b.depth};
    // The first box replaces the default one, which would otherwise pull the origin into the
    // union.
    u = i == 0 ? bb : u.unite(bb);
  }
  return u;
}

// Finds the target pixels the bitmap can reach, then fills exactly those. Pix must hold W × H
// bytes; drawText checks that before it calls.
std::optional<irect> coverBitmap(renderer& r, const Bitmap& b, bool whole, const matrix& placement) {
  double x0 = b.Left, y0 = b.Top, x1 = static_cast<double>(b.Left) + b.W,
         y1 = static_cast<double>(b.Top) + b.H;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (whole) {
    x0 += placement.e;
    x1 += placement.e;
    y0 += placement.f;
    y1 += placement.f;
  } else {
    // Rounded outwards, so partly covered edge pixels are included.
    const box t = box{x0, y0, x1 - x0, y1 - y0}.transform(placement);
    x0 = std::floor(t.x);
    y0 = std::floor(t.y);
    x1 = std::ceil(t.x + t.w);
    y1 = std::ceil(t.y + t.h);
  }
  // Clipped in doubles, so a far-off placement never reaches an int.
  x0 = std::max(x0, 0.0);
  y0 = std::max(y0, 0.0);
  x1 = std::min(x1, static_cast<double>(r.w));
  y1 = std::min(y1, static_cast<double>(r.h));
  // Negated so that a NaN edge also counts as empty.
  if (!(x0 < x1) || !(y0 < y1)) return std::nullopt;
  const irect rc{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
  const size_t area = static_cast<size_t>(rc.width()) * static_cast<size_t>(rc.height());
  if (!r.work.spend(static_cast<int64_t>(area))) return std::nullopt;
  // Replaced rather than grown, because the old coverage need not be copied; every byte of the
  // area is written below.
  if (r.cov.capacity() < area) r.cov = std::vector<uint8_t>(area);
  r.cov.resize(area);
  const int rw = rc.width();
  if (whole) {
    // Runs only after clipping, so these values fit. The rectangle was cut from the bitmap's own
    // bounds, which keeps the source rows inside it: with e 12 and Left -1, target column 15 reads
    // bitmap column 4.
    const auto tx = static_cast<int64_t>(placement.e) + b.Left;
    const auto ty = static_cast<int64_t>(placement.f) + b.Top;
    for (int y = rc.y0; y < rc.y1; ++y) {
      const uint8_t* src = b.Pix.data() + (static_cast<int64_t>(y) - ty) * b.W + (rc.x0 - tx);
      std::copy(src, src + rw, r.cov.data() + static_cast<size_t>(y - rc.y0) * rw);
    }
    return rc;
  }
  const std::optional<matrix> inv = placement.invert();
  if (!inv) return std::nullopt;
  // Reads as 0 outside the bitmap, so the interpolation fades out across its edge.
  auto px = [&](int64_t i, int64_t j) -> double {
    if (i < 0 || j < 0 || i >= b.W || j >= b.H) return 0;
    return b.Pix[static_cast<size_t>(j * b.W + i)];
  };
  for (int y = rc.y0; y < rc.y1; ++y) {
    uint8_t* out = r.cov.data() + static_cast<size_t>(y - rc.y0) * rw;
    for (int x = rc.x0; x < rc.x1; ++x) {
      const point p = inv->apply({x + 0.5, y + 0.5});
      // Samples sit at pixel centres. With an identity placement and Left 0, column 3 maps to 3.5
      // - 0.5 = 3 and takes that sample unblended.
      const double sx = p.x - (b.Left + 0.5), sy = p.y - (b.Top + 0.5);
      const double fi = std::floor(sx), fj = std::floor(sy);
      double v = 0;
      // Far outside the bitmap (or not a number) there is nothing to sample.
      if (fi >= -1 && fj >= -1 && fi < b.W && fj < b.H) {
        const auto i = static_cast<int64_t>(fi), j = static_cast<int64_t>(fj);
        const double u = sx - fi, t = sy - fj;
        v = (1 - t) * ((1 - u) * px(i, j) + u * px(i + 1, j)) +
            t * ((1 - u) * px(i, j + 1) + u * px(i + 1, j + 1));
      }
      out[x - rc.x0] = static_cast<uint8_t>(std::floor(v + 0.5));
    }
  }
  return rc;
}

void drawText(renderer& r, const textNode& t, const matrix& m, layer& dst, double opacity) {
  if (!r.fonts) return;
  // Every run is measured and rasterised through the provider.
  if (!r.nodes.spend(static_cast<int64_t>(t.runs.size()))) return;
  // Measuring hands the provider every byte of every run, whatever is culled
  // after.
  int64_t bytes = 0;
  for (const textRun& run : t.runs) bytes += static_cast<int64_t>(run.s.size());
  if (!r.work.spend(bytes)) return;
  // The square root of the area scale gives one size for an uneven transform: scale(2,3) gives
  // about 2.45.
  const double s = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  if (!(s > 0) || std::isinf(s)) return;
  auto scaleOf = [&](const textRun& run) {
    // Size 10 at scale 100 would need 1000 pixels, so k becomes 51.2 and the placement magnifies
    // the rest.
    return run.font.Size * s > kMaxTextPixels ? kMaxTextPixels / run.font.Size : s;
  };
  auto scaled = [&](const textRun& run, double k) {
    svg::Font f = run.font;
    f.Size *= k;
    f.LetterSpacing *= k;
    return f;
  };
  auto measure = [&](const textRun& run) -> TextMetrics {
    const double k = scaleOf(run);
    const svg::Font f = scaled(run, k);
    if (!(f.Size > 0)) return {};
    TextMetrics tm = r.fonts->Measure(run.s, f);
    // Divided by the same k the font was scaled with, which brings the metrics back to user units.
    return {tm.advance / k, tm.ascent / k, tm.descent / k};
  };
  if (r.boxes.size() < t.runs.size()) r.boxes = std::vector<textBox>(t.runs.size());
  const box measured = t.layout(measure, r.boxes);

  for (size_t i = 0; i < t.runs.size(); ++i) {
    const textRun& run = t.runs[i];
    const textBox& tb = r.boxes[i];
    const double k = scaleOf(run);
    const svg::Font f = scaled(run, k);
    // Skipped only after layout, so a hidden or tiny run still moves the runs behind it.
    if (run.hidden || !(f.Size >= 0.5)) continue;
    // Leaves room for the stroke and for ink that reaches outside the advance box.
    const double g = run.shape.width + run.font.Size;
    const box dev = box{tb.pen.x - g, tb.pen.y - tb.ascent - g, tb.advance + 2 * g,
                        tb.ascent + tb.depth + 2 * g}
                        .transform(m);
    if (dev.x > r.w || dev.y > r.h || dev.x + dev.w < 0 || dev.y + dev.h < 0) continue;
    // Written so that a box that is not a number is culled too.
    const double raster = dev.w * dev.h * k * k / (s * s);
    if (!(raster <= kMaxTextRaster)) continue;

    const point pen = m.apply(tb.pen);
    const bool whole = m.b == 0 && m.c == 0 && m.a > 0 && std::abs(m.a - m.d) < 1e-9 && k == s;
    matrix place;
    double offset = 0;
    if (whole) {
      // The fraction of x goes to the provider as a subpixel offset while y is rounded. A pen at
      // 0.6 gives column 0 and offset 0.6.
      place = matrix{1, 0, 0, 1, std::floor(pen.x), std::round(pen.y)};
      offset = pen.x - std::floor(pen.x);
    } else {
      // Read from the right: raster pixels shrink to user units, move to the pen, then go through
      // m.
      place = m.mul(matrix{1, 0, 0, 1, tb.pen.x, tb.pen.y}).mul(matrix{1 / k, 0, 0, 1 / k, 0, 0});
    }
    auto draw = [&](bool stroke) {
      const paint& p = stroke ? run.shape.stroke : run.shape.fill;
      if (p.kind == paint::kNone) return;
      if (stroke && !(run.shape.width > 0)) return;
      // The provider rasterises the whole run, however little of it the target
      // shows.
      if (!r.work.spend(static_cast<int64_t>(raster))) return;
      const Bitmap bm = r.fonts->Rasterize(run.s, f, offset, stroke ? k * run.shape.width : 0);
      // A bitmap shorter than its stated size is dropped, since coverBitmap reads W × H bytes
      // without checking.
      if (bm.W <= 0 || bm.H <= 0 || bm.Pix.size() < static_cast<size_t>(bm.W) * static_cast<size_t>(bm.H))
        return;
      const std::optional<irect> rc = coverBitmap(r, bm, whole, place);
      if (!rc) return;
      // Passes the box of the whole text, so a gradient runs across all its runs instead of
      // restarting in each.
      r.paint(dst, *rc, p.kind, p.grad, p.color,
              opacity * (stroke ? run.shape.strokeOpacity : run.shape.fillOpacity), measured, m);
    };
    if (run.shape.strokeFirst) {
      draw(true);
      draw(false);
    } else {
      draw(false);
      draw(true);
    }
  }
}

}  // namespace vesk::svg
