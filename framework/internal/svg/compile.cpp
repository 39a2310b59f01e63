#include "framework/internal/svg/compile.h"
#include "framework/internal/svg/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "framework/base/str_util.h"

namespace vesk::svg {

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

std::string_view attrOr(const elem& e, std::string_view name) {
  const std::string* v = e.attr(name);
  return v ? std::string_view(*v) : std::string_view();
}

bool compiledName(std::string_view n) {
  static constexpr std::string_view kNames[] = {"g",    "a",    "svg",  "use",    "switch",   "text",   "path",
                                                "rect", "circle", "ellipse", "line", "polyline", "polygon"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

bool isGradient(std::string_view n) { return n == "linearGradient" || n == "radialGradient"; }

// Restores a value on every way out of a scope.
template <typename T>
class Restore {
 public:
  explicit Restore(T& ref) : ref_(ref), saved_(ref) {}
  ~Restore() { ref_ = saved_; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T& ref_;
  T saved_;
};

// "width" and "height" of the root: a percentage has nothing to refer to.
std::optional<double> absLength(const elem& e, std::string_view name) {
  const std::string* v = e.attr(name);
  if (!v) return std::nullopt;
  // Trimmed as the length is read, so a percentage followed by a Unicode space
  // is refused too rather than read as a percentage of nothing.
  std::string_view t = TrimSpace(*v);
  if (!t.empty() && t.back() == '%') return std::nullopt;
  return parseLength(t, 0);
}

// side × num / den, the root's missing width or height from the other and the
// view box. A product past the range of a double overflowed to an infinite
// size even where the quotient lies within it; a size that does lie past the
// range is the largest double.
double proportional(double side, double num, double den) {
  double v = side * num / den;
  if (std::isfinite(v)) return v;
  int es, en, ed;
  double m = std::frexp(side, &es) * std::frexp(num, &en) / std::frexp(den, &ed);
  constexpr double kMax = std::numeric_limits<double>::max();
  return std::clamp(std::ldexp(m, es + en - ed), -kMax, kMax);
}

}  // namespace

bool isShape(std::string_view n) {
  return n == "line" || n == "path" || n == "rect" || n == "circle" || n == "ellipse" || n == "polygon" ||
         n == "polyline";
}

std::string hrefID(const elem& e) {
  std::string_view h = trim(attrOr(e, "href"));
  if (h.empty() || h.front() != '#') return {};
  return std::string(h.substr(1));
}

compiler::compiler(const svg::elem& root_elem, report* r, const extras* x, arena* a)
    : root(&root_elem), base(initialStyle()), rep(r), ext(x), mem(a) {
  base.fill.color = {0, 0, 0, 1};
  base.stopColor.color = {0, 0, 0, 1};
  // Pre-order, so the first element with an id in document order wins.
  std::vector<const svg::elem*> todo{root};
  while (!todo.empty()) {
    const svg::elem* e = todo.back();
    todo.pop_back();
    if (const std::string* id = e->attr("id"); id && !id->empty()) ids.emplace(*id, e);
    for (auto it = e->kids.rbegin(); it != e->kids.rend(); ++it) todo.push_back(it->get());
  }
}

const svg::elem* compiler::lookup(std::string_view id) {
  if (id.empty()) return nullptr;
  // Finding an id reads all of it, and an inherited reference is looked up
  // again by every element that inherits it: a fill or marker naming an id of
  // a megabyte, set once on the root, cost a megabyte for each shape.
  if (!reads.spend(static_cast<int64_t>(id.size()))) return nullptr;
  auto it = ids.find(id);
  return it == ids.end() ? nullptr : it->second;
}

style compiler::styleOf(const svg::elem& e, const style& parent) { return computeStyle(e, parent, vw, vh); }

bool compiler::pay(const svg::elem& e) {
  // Once spent, an element is not even counted: counting walks all it holds.
  if (reads.empty()) return false;
  // Every declaration, attribute and child is one read more than its text, so
  // an element of many empty ones, or of many children that compile to
  // nothing, is not walked again for free at each expansion.
  int64_t n = 0;
  for (const decl& d : e.props) n += 1 + static_cast<int64_t>(d.name.size() + d.value.size());
  for (const auto& [name, value] : e.attrs) n += 1 + static_cast<int64_t>(value.size());
  for (const auto& kid : e.kids) {
    n += 1;
    if (kid->name == "#text") n += static_cast<int64_t>(kid->text.size());
  }
  return reads.spend(n);
}

const style& compiler::domStyle(const svg::elem& e) {
  if (auto it = styles.find(&e); it != styles.end()) return it->second;
  // Walk up to the nearest cached ancestor without recursing.
  std::vector<const svg::elem*> chain;
  const style* parent = &base;
  for (const svg::elem* p = &e; p; p = p->parent) {
    if (auto it = styles.find(p); it != styles.end()) {
      parent = &it->second;
      break;
    }
    chain.push_back(p);
  }
  // Only the definition itself sees the viewport it is compiled in. Its
  // ancestors are cached for every later definition below them, so a
  // percentage they declare refers to the document, as it does when they are
  // drawn; a marker's view box must not shrink the stroke width that a mask
  // compiled after it inherits from the root.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const bool own = *it == &e && &e != root;
    parent = &styles.emplace(*it, computeStyle(**it, *parent, own ? vw : docW, own ? vh : docH)).first->second;
  }
  return *parent;
}

double compiler::length(const svg::elem& e, std::string_view name, double ref, double def) const {
  const std::string* v = e.attr(name);
  if (!v) return def;
  return parseLength(*v, ref).value_or(def);
}

double compiler::diag() const {
  // Squared at an exact power-of-two scale, which gives the same diagonal: the
  // squares of a viewport wider than about 1e154 overflowed, and percentages of
  // its diagonal were infinite.
  double big = std::max(std::abs(vw), std::abs(vh));
  if (!(big > 0) || !std::isfinite(big)) return std::sqrt((vw * vw + vh * vh) / 2);
  int e = std::ilogb(big);
  double a = std::ldexp(vw, -e), b = std::ldexp(vh, -e);
  return std::ldexp(std::sqrt((a * a + b * b) / 2), e);
}

compiled compiler::doc() {
  compiled out;
  std::optional<box> vb;
  if (const std::string* v = root->attr("viewBox")) vb = parseViewBox(*v);
  std::optional<double> w = absLength(*root, "width"), h = absLength(*root, "height");
  double W, H;
  if (w && h) {
    W = *w;
    H = *h;
  } else if (vb) {
    if (w) {
      W = *w;
      H = proportional(*w, vb->h, vb->w);
    } else if (h) {
      H = *h;
      W = proportional(*h, vb->w, vb->h);
    } else {
      W = vb->w;
      H = vb->h;
    }
  } else {
    W = w.value_or(300);
    H = h.value_or(150);
  }
  out.view = vb ? *vb : box{0, 0, W, H};
  out.par = parseAspect(attrOr(*root, "preserveAspectRatio"));
  out.w = std::max(W, 0.0);
  out.h = std::max(H, 0.0);
  vw = docW = out.view.w;
  vh = docH = out.view.h;

  style st = styleOf(*root, base);
  if (st.display) {
    node n;
    depth = 1;
    group(n, *root, st);
    finish(n, st);
    out.root = &(*newNode() = std::move(n));
  }
  out.current = current;
  return out;
}

void compiler::group(node& n, const svg::elem& e, const style& st) {
  for (const auto& kid : e.kids) {
    if (node* k = elem(*kid, st)) n.kids.push_back(k);
  }
}

node* compiler::elem(const svg::elem& e, const style& parent) {
  if (!compiledName(e.name)) return nullptr;
  if (budget <= 0) return nullptr;
  budget--;
  if (depth >= kMaxTreeDepth || !pay(e)) return nullptr;
  Restore<int> keep_depth(depth);
  depth++;
  style st = styleOf(e, parent);
  if (!st.display) return nullptr;
  node n;
  const std::string& name = e.name;
  if (name == "g" || name == "a") {
    group(n, e, st);
  } else if (name == "svg") {
    double x = length(e, "x", vw, 0), y = length(e, "y", vh, 0);
    double w = length(e, "width", vw, vw), h = length(e, "height", vh, vh);
    if (!(w > 0) || !(h > 0)) return nullptr;
    n.kids = viewport(e, st, x, y, w, h);
  } else if (name == "use") {
    if (!use(n, e, st)) return nullptr;
  } else if (name == "switch") {
    for (const auto& kid : e.kids) {
      const svg::elem& k = *kid;
      if (k.name == "#text") continue;
      if (const std::string* req = k.attr("requiredExtensions"); req && !req->empty()) continue;
      if (k.name == "foreignObject" || k.name == "title" || k.name == "desc" || k.name == "metadata") continue;
      if (node* c = elem(k, st)) n.kids.push_back(c);
      break;
    }
  } else if (name == "text") {
    if (!ext || !ext->text) return nullptr;
    n.text = ext->text(*this, e, st);
    if (!n.text) return nullptr;
  } else {
    // A shape element.
    if (!st.visible || bulk.empty()) return nullptr;
    svg::path p = shapePath(e);
    if (p.ops.empty() || !bulk.spend(static_cast<int64_t>(p.pts.size()))) return nullptr;
    shape& s = mem->shapes.emplace_back();
    s.path = std::move(p);
    s.fill = resolve(st.fill, st);
    s.stroke = resolve(st.stroke, st);
    s.fillOpacity = st.fillOpacity;
    s.strokeOpacity = st.strokeOpacity;
    s.evenOdd = st.fillEvenOdd;
    s.width = st.strokeWidth;
    s.miter = st.miterLimit;
    s.cap = st.cap;
    s.join = st.join;
    s.dashes = st.dashes;
    s.dashOffset = st.dashOffset;
    s.strokeFirst = st.strokeFirst;
    std::vector<const node*> marks;
    if (ext && ext->markers) marks = ext->markers(*this, e, s.path, st, s);
    if (!marks.empty()) {
      node* sn = newNode();
      sn->shape = &s;
      finish(*sn, base);
      n.kids.push_back(sn);
      n.kids.insert(n.kids.end(), marks.begin(), marks.end());
      if (const std::string* t = e.attr("transform")) n.m = parseTransform(*t).mul(n.m);
      finish(n, st);
      n.bbox = sn->bbox;
      n.hasBox = sn->hasBox;
      return &(*newNode() = std::move(n));
    }
    n.shape = &s;
  }
  if (!n.shape && !n.text && n.kids.empty()) return nullptr;
  if (const std::string* t = e.attr("transform")) n.m = parseTransform(*t).mul(n.m);
  finish(n, st);
  return &(*newNode() = std::move(n));
}

std::vector<const node*> compiler::viewport(const svg::elem& e, const style& st, double x, double y, double w,
                                            double h) {
  Restore<double> keep_w(vw), keep_h(vh);
  // The viewport adds two levels of its own to the render tree.
  if (depth + 2 > kMaxTreeDepth) return {};
  Restore<int> keep_depth(depth);
  depth += 2;
  node inner;
  std::optional<box> vb;
  if (const std::string* v = e.attr("viewBox")) vb = parseViewBox(*v);
  if (vb) {
    aspect par = parseAspect(attrOr(e, "preserveAspectRatio"));
    inner.m = viewBoxTransform(par.none, par.slice, vb->x, vb->y, vb->w, vb->h, par.ax, par.ay, w, h);
    vw = vb->w;
    vh = vb->h;
  } else {
    vw = w;
    vh = h;
  }
  group(inner, e, st);
  if (inner.kids.empty()) return {};
  finish(inner, base);
  node* in = &(*newNode() = std::move(inner));
  node* outer = newNode();
  outer->m = {1, 0, 0, 1, x, y};
  outer->kids.push_back(in);
  finish(*outer, base);
  outer->clip = rectClip(w, h);
  outer->flat = true;
  return {outer};
}

const clipDef* compiler::rectClip(double w, double h) {
  shape& s = mem->shapes.emplace_back();
  s.path.rect(0, 0, w, h, 0, 0);
  node* k = newNode();
  k->shape = &s;
  clipDef& c = mem->clips.emplace_back();
  c.kids.push_back(k);
  return &c;
}

bool compiler::use(node& n, const svg::elem& e, const style& st) {
  const svg::elem* target = lookup(hrefID(e));
  if (!target) return false;
  if (std::find(usingStack.begin(), usingStack.end(), target) != usingStack.end()) return false;
  for (const svg::elem* p = &e; p; p = p->parent) {
    if (p == target) return false;
  }
  if (nesting >= kMaxNesting) return false;
  usingStack.push_back(target);
  nesting++;
  struct Pop {
    compiler* c;
    ~Pop() {
      c->usingStack.pop_back();
      c->nesting--;
    }
  } pop{this};
  double x = length(e, "x", vw, 0), y = length(e, "y", vh, 0);
  if (target->name == "symbol") {
    if (!pay(*target)) return false;
    style ts = styleOf(*target, st);
    if (!ts.display) return false;
    double w = length(e, "width", vw, vw), h = length(e, "height", vh, vh);
    if (!(w > 0) || !(h > 0)) return false;
    n.kids = viewport(*target, ts, x, y, w, h);
    return !n.kids.empty();
  }
  node* k = elem(*target, st);
  if (!k) return false;
  n.m = {1, 0, 0, 1, x, y};
  n.kids.push_back(k);
  return true;
}

bool compiler::radii(const svg::elem& e, double* rx, double* ry) const {
  std::optional<double> x, y;
  if (const std::string* v = e.attr("rx")) x = parseLength(*v, vw);
  if (const std::string* v = e.attr("ry")) y = parseLength(*v, vh);
  if (x && !(*x >= 0)) x.reset();
  if (y && !(*y >= 0)) y.reset();
  if (x && y) {
    *rx = *x;
    *ry = *y;
  } else if (x) {
    *rx = *ry = *x;
  } else if (y) {
    *rx = *ry = *y;
  } else {
    *rx = *ry = 0;
  }
  return x || y;
}

path compiler::shapePath(const svg::elem& e) {
  svg::path p;
  const std::string& n = e.name;
  if (n == "line") {
    p.moveTo({length(e, "x1", vw, 0), length(e, "y1", vh, 0)});
    p.lineTo({length(e, "x2", vw, 0), length(e, "y2", vh, 0)});
  } else if (n == "path") {
    if (const std::string* d = e.attr("d")) parsePathAt(*d, p);
  } else if (n == "rect") {
    double x = length(e, "x", vw, 0), y = length(e, "y", vh, 0);
    double w = length(e, "width", vw, 0), h = length(e, "height", vh, 0);
    if (!(w > 0) || !(h > 0)) return p;
    double rx, ry;
    radii(e, &rx, &ry);
    p.rect(x, y, w, h, std::min(rx, w / 2), std::min(ry, h / 2));
  } else if (n == "circle") {
    double r = length(e, "r", diag(), 0);
    if (!(r > 0)) return p;
    p.ellipse(length(e, "cx", vw, 0), length(e, "cy", vh, 0), r, r);
  } else if (n == "ellipse") {
    double rx, ry;
    radii(e, &rx, &ry);
    if (!(rx > 0) || !(ry > 0)) return p;
    p.ellipse(length(e, "cx", vw, 0), length(e, "cy", vh, 0), rx, ry);
  } else if (n == "polyline" || n == "polygon") {
    std::vector<double> v = numbers(attrOr(e, "points"));
    if (v.size() < 2) return p;
    p.moveTo({v[0], v[1]});
    for (size_t i = 2; i + 1 < v.size(); i += 2) p.lineTo({v[i], v[i + 1]});
    if (n == "polygon" && p.open) p.close();
  }
  return p;
}

paint compiler::resolve(const paintSpec& paint_spec, const style& st) {
  auto currentPaint = [&]() -> paint {
    if (st.colorSet) return {paint::kColor, st.color, nullptr};
    current = true;
    return {paint::kCurrent, {}, nullptr};
  };
  switch (paint_spec.kind) {
    case paintSpec::kColor:
      return {paint::kColor, paint_spec.color, nullptr};
    case paintSpec::kCurrent:
      return currentPaint();
    case paintSpec::kRef: {
      const svg::elem* target = lookup(paint_spec.id);
      if (target && isGradient(target->name)) {
        const gradient* g = gradientOf(*target);
        if (g && !g->stops.empty()) return {paint::kGradient, {}, g};
        return {};
      }
      // The entry reads the target's name, again for every shape that
      // inherits the reference.
      if (target && rep && reads.spend(static_cast<int64_t>(target->name.size()))) rep->add("<" + target->name + ">");
      if (paint_spec.fallback == paintSpec::kColor) return {paint::kColor, paint_spec.color, nullptr};
      if (paint_spec.fallback == paintSpec::kCurrent) return currentPaint();
      return {};
    }
    case paintSpec::kContextFill:
      return ctx ? ctx->fill : paint{};
    case paintSpec::kContextStroke:
      return ctx ? ctx->stroke : paint{};
    default:
      return {};
  }
}

void compiler::finish(node& n, const style& st) {
  n.opacity = st.opacity;
  n.clip = clipRef(st.clipPath);
  n.mask = maskRef(st.mask);
  if (n.shape) {
    if (auto b = n.shape->path.bounds()) {
      n.bbox = *b;
      n.hasBox = true;
    }
    n.single = n.shape->fill.kind == paint::kNone || n.shape->stroke.kind == paint::kNone;
  } else if (n.text) {
    // Nothing is measured at compile time: clip paths and masks in bounding-box
    // units see the estimated box.
    std::vector<textBox> boxes(n.text->runs.size());
    n.bbox = n.text->layout(textNode::estimate, boxes);
    n.hasBox = true;
    n.single = false;
  } else {
    bool any = false;
    box u;
    for (const node* k : n.kids) {
      if (!k->hasBox) continue;
      box b = k->bbox.transform(k->m);
      u = any ? u.unite(b) : b;
      any = true;
    }
    n.bbox = u;
    n.hasBox = any;
    n.single = n.kids.empty() ? true : n.kids.size() == 1 ? n.kids[0]->flat : false;
  }
  n.flat = n.clip || n.mask || n.single;
}

// Gradients.

const gradient* compiler::gradientOf(const svg::elem& e) {
  if (auto it = grads.find(&e); it != grads.end()) return it->second;
  grads[&e] = nullptr;
  // Each gradient reads the attributes of every link of its chain again, so a
  // transform of a megabyte on one gradient that thousands of others name is
  // parsed once for each of them. Past the read allowance the gradient is left
  // out and paints nothing.
  auto read = [&](const svg::elem& c) {
    if (reads.empty()) return false;
    int64_t n = 0;
    for (const auto& [name, value] : c.attrs) n += 1 + static_cast<int64_t>(value.size());
    return reads.spend(n);
  };
  if (!read(e)) return nullptr;
  std::vector<const svg::elem*> chain{&e};
  while (chain.size() < 32) {
    const svg::elem* next = lookup(hrefID(*chain.back()));
    if (!next || !isGradient(next->name)) break;
    if (std::find(chain.begin(), chain.end(), next) != chain.end()) break;
    if (!read(*next)) return nullptr;
    chain.push_back(next);
  }
  gradient& g = mem->grads.emplace_back();
  g.radial = e.name == "radialGradient";
  auto any = [&](std::string_view name) -> const std::string* {
    for (const svg::elem* c : chain) {
      if (const std::string* v = c->attr(name)) return v;
    }
    return nullptr;
  };
  auto same = [&](std::string_view name) -> const std::string* {
    for (const svg::elem* c : chain) {
      if (c->name != e.name) continue;
      if (const std::string* v = c->attr(name)) return v;
    }
    return nullptr;
  };
  if (const std::string* v = any("gradientUnits")) g.bbox = trim(*v) != "userSpaceOnUse";
  if (const std::string* v = any("gradientTransform")) g.m = parseTransform(*v);
  if (const std::string* v = any("spreadMethod")) {
    std::string_view t = trim(*v);
    g.spread = t == "repeat" ? 2 : t == "reflect" ? 1 : 0;
  }
  double rw = g.bbox ? 1 : vw, rh = g.bbox ? 1 : vh, rd = g.bbox ? 1 : diag();
  auto len = [&](std::string_view name, std::string_view def, double ref) {
    if (const std::string* v = same(name)) {
      if (auto l = parseLength(*v, ref)) return *l;
    }
    return parseLength(def, ref).value_or(0);
  };
  if (!g.radial) {
    g.x1 = len("x1", "0%", rw);
    g.y1 = len("y1", "0%", rh);
    g.x2 = len("x2", "100%", rw);
    g.y2 = len("y2", "0%", rh);
  } else {
    g.cx = len("cx", "50%", rw);
    g.cy = len("cy", "50%", rh);
    g.r = len("r", "50%", rd);
    g.fx = same("fx") ? len("fx", "50%", rw) : g.cx;
    g.fy = same("fy") ? len("fy", "50%", rh) : g.cy;
    g.fr = len("fr", "0%", rd);
    double d = std::hypot(g.fx - g.cx, g.fy - g.cy), lim = 0.999 * g.r;
    if (d > lim && d > 0) {
      g.fx = g.cx + (g.fx - g.cx) * lim / d;
      g.fy = g.cy + (g.fy - g.cy) * lim / d;
    }
  }
  for (const svg::elem* c : chain) {
    g.stops = stopsOf(*c);
    if (!g.stops.empty()) break;
  }
  grads[&e] = &g;
  return &g;
}

const stopList& compiler::stopsOf(const svg::elem& e) {
  auto it = stopLists.find(&e);
  if (it == stopLists.end()) it = stopLists.emplace(&e, stops(e)).first;
  return it->second;
}

std::vector<stop> compiler::stops(const svg::elem& e) {
  std::vector<stop> out;
  double last = 0;
  for (const auto& kid : e.kids) {
    if (kid->name != "stop") continue;
    const style& st = domStyle(*kid);
    stop s;
    s.offset = std::max(parseOpacity(trim(attrOr(*kid, "offset")), 0), last);
    last = s.offset;
    if (st.stopColor.kind == paintSpec::kCurrent) {
      if (st.colorSet) {
        s.color = st.color;
      } else {
        s.current = true;
        current = true;
      }
    } else {
      s.color = st.stopColor.color;
    }
    s.opacity = st.stopOpacity;
    out.push_back(s);
  }
  return out;
}

// Clip paths and masks.

const clipDef* compiler::clipRef(std::string_view id) {
  const svg::elem* e = lookup(id);
  if (!e || e->name != "clipPath") return nullptr;
  if (auto it = clips.find(e); it != clips.end()) return it->second;
  // Too deep to compile here is not unresolvable: a later reference from
  // higher up still gets the definition.
  if (nesting >= kMaxNesting) return nullptr;
  clips[e] = nullptr;
  Restore<int> keep(nesting);
  nesting++;
  clipDef& c = mem->clips.emplace_back();
  if (const std::string* t = e->attr("transform")) c.m = parseTransform(*t);
  c.bbox = trim(attrOr(*e, "clipPathUnits")) == "objectBoundingBox";
  const style& st = domStyle(*e);
  for (const auto& kid : e->kids) {
    if (node* k = clipKid(*kid, st, 0)) c.kids.push_back(k);
  }
  c.clip = clipRef(st.clipPath);
  clips[e] = &c;
  return &c;
}

node* compiler::clipKid(const svg::elem& e, const style& parent, int kid_depth) {
  if (e.name == "#text") return nullptr;
  if (budget <= 0 || kid_depth > 1) return nullptr;
  budget--;
  if (!pay(e)) return nullptr;
  style st = styleOf(e, parent);
  if (!st.display || !st.visible) return nullptr;
  node n;
  if (const std::string* t = e.attr("transform")) n.m = parseTransform(*t);
  if (e.name == "use") {
    const svg::elem* target = lookup(hrefID(e));
    if (!target || !isShape(target->name)) return nullptr;
    node* k = clipKid(*target, st, kid_depth + 1);
    if (!k) return nullptr;
    double x = length(e, "x", vw, 0), y = length(e, "y", vh, 0);
    n.m = n.m.mul({1, 0, 0, 1, x, y});
    n.kids.push_back(k);
  } else if (isShape(e.name)) {
    if (bulk.empty()) return nullptr;
    svg::path p = shapePath(e);
    if (p.ops.empty() || !bulk.spend(static_cast<int64_t>(p.pts.size()))) return nullptr;
    shape& s = mem->shapes.emplace_back();
    s.path = std::move(p);
    s.evenOdd = st.clipEvenOdd;
    n.shape = &s;
  } else {
    if (e.name == "text" && rep) rep->add("<text> in <clipPath>");
    return nullptr;
  }
  return &(*newNode() = std::move(n));
}

const maskDef* compiler::maskRef(std::string_view id) {
  const svg::elem* e = lookup(id);
  if (!e || e->name != "mask") return nullptr;
  if (auto it = masks.find(e); it != masks.end()) return it->second;
  // Too deep to compile here is not unresolvable: a later reference from
  // higher up still gets the definition.
  if (nesting >= kMaxNesting) return nullptr;
  masks[e] = nullptr;
  Restore<int> keep(nesting);
  nesting++;
  maskDef& m = mem->masks.emplace_back();
  m.units = trim(attrOr(*e, "maskUnits")) != "userSpaceOnUse";
  m.content = trim(attrOr(*e, "maskContentUnits")) == "objectBoundingBox";
  double rw = m.units ? 1 : vw, rh = m.units ? 1 : vh;
  m.region = {length(*e, "x", rw, -0.1 * rw), length(*e, "y", rh, -0.1 * rh), length(*e, "width", rw, 1.2 * rw),
              length(*e, "height", rh, 1.2 * rh)};
  const style& st = domStyle(*e);
  m.alpha = st.maskAlpha;
  style copy = st;  // elem may grow the style cache while it runs
  for (const auto& kid : e->kids) {
    if (node* k = elem(*kid, copy)) m.kids.push_back(k);
  }
  masks[e] = &m;
  return &m;
}

}  // namespace vesk::svg
