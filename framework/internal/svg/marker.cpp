// Markers: small pictures drawn at the vertices of paths, lines, polylines and
// polygons, compiled per shape because context paints refer to that shape.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "framework/internal/svg/compile.h"

namespace vesk::svg {
namespace {

// Displacement from b to a, so callers pass the later point first to get the direction of travel.
point sub(point a, point b) { return {a.x - b.x, a.y - b.y}; }

bool zero(point p) { return p.x == 0 && p.y == 0; }

}  // namespace

// A cubic whose first control point sits on its start has no tangent there, so vertices() offers
// the second control point next and the end point last. NaN compares unequal to 0, so a NaN vector
// is returned rather than passed over.
point direction(point a, point b, point c) {
  if (!zero(a)) return a;
  if (!zero(b)) return b;
  if (!zero(c)) return c;
  return {};
}

// Walks the operations with a cursor into the points: a move or line takes one, a cubic three, a
// close none, and p must hold that many. A segment sets the outgoing direction of the vertex
// before it, then adds its own vertex with the incoming one.
std::vector<vertex> vertices(const path& p) {
  std::vector<vertex> vs;
  point c, s;
  size_t first = 0;  // the vertex that began the current subpath
  size_t pi = 0;
  size_t arc = 0;  // position in p.arcs, which is sorted
  for (size_t i = 0; i < p.ops.size(); i++) {
    switch (p.ops[i]) {
      case path::kMove: {
        point q = p.pts[pi++];
        vs.push_back({q, {}, {}, false, false});
        first = vs.size() - 1;
        c = s = q;
        break;
      }
      case path::kLine: {
        point q = p.pts[pi++];
        point d = sub(q, c);
        if (!vs.empty()) {
          vs.back().out = d;
          vs.back().hasOut = true;
        }
        vs.push_back({q, d, {}, true, false});
        c = q;
        break;
      }
      case path::kCubic: {
        point c1 = p.pts[pi], c2 = p.pts[pi + 1], q = p.pts[pi + 2];
        pi += 3;
        point ds = direction(sub(c1, c), sub(c2, c), sub(q, c));
        point de = direction(sub(q, c2), sub(q, c1), sub(q, c));
        while (arc < p.arcs.size() && static_cast<size_t>(p.arcs[arc]) < i) arc++;
        bool continues = arc < p.arcs.size() && static_cast<size_t>(p.arcs[arc]) == i;
        if (continues && !vs.empty()) {
          // A cubic listed in p.arcs carries on the arc before it, so the last vertex slides to
          // the new end instead of a marker appearing at the seam. Its outgoing direction waits
          // for the next real segment.
          vs.back().p = q;
          vs.back().in = de;
          vs.back().hasIn = true;
        } else {
          if (!vs.empty()) {
            vs.back().out = ds;
            vs.back().hasOut = true;
          }
          vs.push_back({q, de, {}, true, false});
        }
        c = q;
        break;
      }
      case path::kClose: {
        point d = sub(s, c);
        // When the path has already returned to its start, the closing line has no length and so
        // no direction; the direction of arrival stands in for it.
        if (zero(d) && !vs.empty()) d = vs.back().in;
        if (!vs.empty()) {
          vs.back().out = d;
          vs.back().hasOut = true;
        }
        vs.push_back({s, d, {}, true, false});
        size_t last = vs.size() - 1;
        // The start and closing vertices are one corner, so they exchange directions. For "M0 0
        // H10 V10 H0 Z" both get in (0,-10) and out (10,0), which is -45 degrees.
        if (first != last && first < vs.size()) {
          vs[first].in = d;
          vs[first].hasIn = true;
          vs[last].out = vs[first].out;
          vs[last].hasOut = vs[first].hasOut;
        }
        c = s;
        break;
      }
    }
  }
  return vs;
}

double vertex::angle() const {
  double a;
  if (hasIn && hasOut) {
    // The bisector, turning the short way. Arriving at 180 and leaving at -90 differs by -270,
    // which remainder folds to 90, giving 180 + 45 = 225; a plain average would point the opposite
    // way at 45.
    double ai = std::atan2(in.y, in.x), ao = std::atan2(out.y, out.x);
    a = ai + std::remainder(ao - ai, 2 * std::numbers::pi) / 2;
  } else if (hasIn) {
    a = std::atan2(in.y, in.x);
  } else if (hasOut) {
    a = std::atan2(out.y, out.x);
  } else {
    a = 0;
  }
  return a * 180 / std::numbers::pi;
}

double parseAngle(std::string_view text) {
  std::string_view s = trim(text);
  double k = 1;
  auto strip = [&](std::string_view suffix, double f) {
    if (s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix) {
      s.remove_suffix(suffix.size());
      k = f;
      return true;
    }
    return false;
  };
  // "grad" has to be tried before "rad", which is also its ending: "100grad" would otherwise leave
  // "100g" and the radian factor. The chain stops at the first suffix that matches, so k is set at
  // most once.
  strip("deg", 1) || strip("grad", 0.9) || strip("rad", 180 / std::numbers::pi) || strip("turn", 360);
  if (auto v = parseNumber(s)) return *v * k;
  scanner sc{s, 0};
  // Falls back to a leading number with other text after it, so "30x" gives 30.
  if (auto v = sc.number()) return *v * k;
  return 0;
}

std::vector<const node*> compiler::markers(const svg::elem& e, const path& p, const style& st, const shape& s) {
  std::vector<const node*> out;
  if (st.markerStart.empty() && st.markerMid.empty() && st.markerEnd.empty()) return out;
  if (e.name != "path" && e.name != "line" && e.name != "polyline" && e.name != "polygon") return out;
  std::vector<vertex> vs = vertices(p);
  if (vs.empty()) return out;
  std::map<std::string_view, const markerDef*> defs;
  for (size_t i = 0; i < vs.size(); i++) {
    // The first vertex is tested before the last, so a path of one vertex uses only the start
    // marker.
    const std::string& id = (i == 0 ? st.markerStart : i == vs.size() - 1 ? st.markerEnd : st.markerMid).str();
    if (id.empty()) continue;
    auto it = defs.find(id);
    // A marker that fails to compile is stored as null, so it is not tried again at the next
    // vertex.
    if (it == defs.end()) it = defs.emplace(id, marker(id, s)).first;
    if (!it->second) continue;
    // Each instance is a node of its own, though its content is shared: a
    // marker whose content holds a long path of markers would otherwise make
    // that many nodes again for every shape that uses it.
    if (budget <= 0) break;
    if (const node* n = it->second->at(*this, vs[i], i == 0, st.strokeWidth)) {
      out.push_back(n);
      budget--;
    }
  }
  return out;
}

const markerDef* compiler::marker(std::string_view id, const shape& s) {
  const svg::elem* e = lookup(id);
  if (!e || e->name != "marker") return nullptr;
  // A marker already being compiled further up is refused, which ends reference cycles.
  if (std::find(usingStack.begin(), usingStack.end(), e) != usingStack.end()) return nullptr;
  if (budget <= 0 || nesting >= kMaxNesting || depth + 3 > kMaxTreeDepth || !pay(*e)) return nullptr;
  usingStack.push_back(e);
  nesting++;
  // The shape's group, the instance and the content node.
  depth += 3;
  const shape* saved_ctx = ctx;
  double saved_w = vw, saved_h = vh;
  ctx = &s;
  // Undoes the pushes and counters on every return below, including the early null ones, and gives
  // back the outer viewport and context shape.
  struct Pop {
    compiler* c;
    const shape* ctx;
    double w, h;
    ~Pop() {
      c->usingStack.pop_back();
      c->nesting--;
      c->depth -= 3;
      c->ctx = ctx;
      c->vw = w;
      c->vh = h;
    }
  } pop{this, saved_ctx, saved_w, saved_h};

  // Resolved against the outer viewport, so this must come before vw and vh are replaced below;
  // refX and refY are resolved after that, in the marker's own units.
  double w = length(*e, "markerWidth", vw, 3), h = length(*e, "markerHeight", vh, 3);
  markerDef d;
  d.w = w;
  d.h = h;
  if (const std::string* u = e->attr("markerUnits")) d.userUnits = trim(*u) == "userSpaceOnUse";
  if (!(w > 0) || !(h > 0)) return nullptr;
  std::string_view orient;
  if (const std::string* o = e->attr("orient")) orient = trim(*o);
  if (orient == "auto") {
    d.autoOrient = true;
  } else if (orient == "auto-start-reverse") {
    d.autoOrient = d.reverse = true;
  } else {
    d.angle = parseAngle(orient);
  }
  node content;
  std::optional<box> vb;
  if (const std::string* v = e->attr("viewBox")) vb = parseViewBox(*v);
  if (vb) {
    const std::string* pa = e->attr("preserveAspectRatio");
    aspect par = parseAspect(pa ? std::string_view(*pa) : std::string_view());
    content.m = viewBoxTransform(par.none, par.slice, vb->x, vb->y, vb->w, vb->h, par.ax, par.ay, w, h);
    vw = vb->w;
    vh = vb->h;
  } else {
    vw = w;
    vh = h;
  }
  // Taken through the content transform because at() subtracts it outside that transform. With a 4
  // by 4 viewBox shown at 3 by 3, refX 2 becomes 1.5.
  d.ref = content.m.apply({length(*e, "refX", vw, 0), length(*e, "refY", vh, 0)});
  style st = domStyle(*e);
  d.clip = !st.overflow;
  group(content, *e, st);
  if (content.kids.empty()) return nullptr;
  finish(content, base);
  d.content = &(*newNode() = std::move(content));
  if (d.clip) d.clipRegion = rectClip(w, h);
  // markers() keeps this pointer while it compiles further markers, so the container must not move
  // its elements.
  return &(mem->markers.emplace_back(d));
}

// Makes one placed instance: a new node with its own matrix around the shared content. A scale
// that is zero, negative or NaN gives null, so a stroke width of 0 draws no markers unless the
// units are those of user space.
const node* markerDef::at(compiler& c, const vertex& v, bool is_start, double stroke_width) const {
  double a = angle;
  if (autoOrient) {
    a = v.angle();
    if (is_start && reverse) a += 180;
  }
  double s = userUnits ? 1 : stroke_width;
  if (!(s > 0)) return nullptr;
  double rad = a * std::numbers::pi / 180, co = std::cos(rad), si = std::sin(rad);
  // The rightmost factor applies first: the reference point moves to the origin, is scaled and
  // rotated there, and lands exactly on the vertex.
  matrix m = matrix{1, 0, 0, 1, v.p.x, v.p.y}
                 .mul({co, si, -si, co, 0, 0})
                 .mul({s, 0, 0, s, 0, 0})
                 .mul({1, 0, 0, 1, -ref.x, -ref.y});
  node* n = c.newNode();
  n->m = m;
  n->kids.push_back(content);
  n->opacity = 1;
  n->clip = clipRegion;
  n->hasBox = content->hasBox;
  // The content's box is in the content's own space, so it is mapped by the content's matrix to be
  // valid in the instance's.
  if (n->hasBox) n->bbox = content->bbox.transform(content->m);
  n->single = content->flat;
  n->flat = content->flat || clip;
  return n;
}

}  // namespace vesk::svg
