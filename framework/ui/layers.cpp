// Style layers: a node's application style is the merge of its layers, composed
// over its base style under the theme's spacing and radius metrics.
#include <algorithm>
#include <limits>

#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// A layer item packs the style id in its low 32 bits and this flag just above, so casting an item
// to uint32_t yields the bare id.
constexpr uint64_t kBoundLayer = uint64_t{1} << 32;
constexpr int kUnitWidth = 2, kUnitHeight = 3, kUnitMinWidth = 4, kUnitGrow = 23, kUnitShrink = 26,
              kUnitRadius = 66, kUnitCorners = 67;

void scaleEdges(style::Edges& e, float scale) {
  for (float* v : {&e.Top, &e.Right, &e.Bottom, &e.Left}) {
    if (*v < std::numeric_limits<float>::max()) *v *= scale;  // an automatic margin stays
  }
}

// Scales spacing and plain pixel sizes in place. At scale 1.5 a padding of 8 becomes 12 and a
// width of 100 becomes 150, while a width of 1 stays 1.
void spaced(cstyle& r, float scale) {
  scaleEdges(r.Padding, scale);
  scaleEdges(r.Margin, scale);
  r.Gap *= scale;
  r.GapX *= scale;
  r.GapY *= scale;
  // 0, 1 and the negative encodings (percentages, content sizes) stay.
  for (style::Length* l : {&r.Width, &r.Height, &r.MinWidth, &r.MinHeight, &r.MaxWidth, &r.MaxHeight}) {
    if (l->v > 1) l->v *= scale;
  }
}

// Shifts only radii the style has set, stopping at zero: with delta -4 a radius of 10 becomes 6
// and one of 3 becomes 0.
void rounded(cstyle& r, float delta) {
  if (r.IsSet(kUnitRadius)) r.Radius = std::max(r.Radius + delta, 0.0f);
  const style::Corners& c = r.Corners;
  if (r.IsSet(kUnitCorners) &&
      (c.set || c.TopLeft != 0 || c.TopRight != 0 || c.BottomRight != 0 || c.BottomLeft != 0)) {
    r.Corners = style::Round({std::max(c.TopLeft + delta, 0.0f), std::max(c.TopRight + delta, 0.0f),
                              std::max(c.BottomRight + delta, 0.0f), std::max(c.BottomLeft + delta, 0.0f)});
  }
}

}  // namespace

// Returns the index to pass to setLayer or queueLayer. A node with one layer keeps its style in
// app (styled 1 plain, 2 bound); a second layer moves it to the list in the extension (styled 3).
// Adjacent plain layers share an index, so plain, plain, bound, plain yields 0, 0, 1, 2.
uint32_t engine::addLayer(nodeID id, bool bound) {
  node& N = n(id);
  switch (N.styled) {
    case 0:
      N.styled = bound ? 2 : 1;
      return 0;
    case 1:
    case 2: {
      if (N.styled == 1 && !bound) return 0;
      uint64_t old = N.app | (N.styled == 2 ? kBoundLayer : 0);
      N.styled = 3;
      x(id).layers = {old, bound ? kBoundLayer : 0};
      return 1;
    }
    default: {
      auto& ls = x(id).layers;
      if (!bound && !ls.empty() && !(ls.back() & kBoundLayer)) return static_cast<uint32_t>(ls.size() - 1);
      ls.push_back(bound ? kBoundLayer : 0);
      return static_cast<uint32_t>(ls.size() - 1);
    }
  }
}

// A bound layer is replaced by each new style, while a plain one accumulates by merging. The index
// must come from addLayer, since at() throws when it is out of range.
void engine::putLayer(nodeID id, uint32_t layer, uint32_t style_id) {
  uint64_t& item = x(id).layers.at(layer);
  uint32_t old = static_cast<uint32_t>(item);
  if (!(item & kBoundLayer) && old != 0) style_id = styles.merged(old, style_id);
  item = (item & kBoundLayer) | style_id;
}

uint32_t engine::setLayer(nodeID id, uint32_t layer, uint32_t style_id) {
  node& N = n(id);
  if (N.styled == 3) {
    putLayer(id, layer, style_id);
    return mergeLayers(id);
  }
  if (N.styled == 1 && N.app != 0) style_id = styles.merged(N.app, style_id);
  nodes[id].app = style_id;
  return composeStyle(id);
}

// Merges in list order, so later layers go over earlier ones, and skips layers still without a
// style. An equal result keeps the present app id, which lets the cached base and app pair be used
// again.
uint32_t engine::mergeLayers(nodeID id) {
  cstyle& r = styles.take();
  r = cstyle{};
  bool any = false;
  for (uint64_t item : x(id).layers) {
    auto sid = static_cast<uint32_t>(item);
    if (!sid) continue;
    styles.merge(r, styles.get(sid));
    any = true;
  }
  node& N = nodes[id];
  if (!any) {
    N.app = 0;
  } else if (!(N.app && styles.valid(N.app) && styleTable::equal(styles.get(N.app), r))) {
    styles.canonStates(r);
    N.app = styles.fresh(r);
  }
  // Handed back before composeStyle, which may take a working style of its own.
  styles.give();
  return composeStyle(id);
}

// Stores the style at once but delays the merge until after the flush, so several changes to one
// node cost one merge. The callback holds slot and serial instead of the engine, which may be gone
// by then.
void engine::queueLayer(nodeID id, uint32_t layer, uint32_t style_id) {
  putLayer(id, layer, style_id);
  nodeExt& e = x(id);
  if (e.layersQueued) return;
  e.layersQueued = true;
  layersDue.push_back({id, nodes[id].gen});
  if (!layersAfter) {
    layersAfter = true;
    uint32_t s = slot, ser = serial;
    reactive::AfterFlush([s, ser] {
      if (engine* en = engineAt(s, ser)) en->mergeQueued();
    });
  }
}

void engine::mergeQueued() {
  layersAfter = false;
  // By index: merging can queue more nodes, and they are merged in this walk too.
  for (size_t i = 0; i < layersDue.size(); i++) {
    // A copy, because layersDue may grow and reallocate while this node is merged.
    queuedLayers q = layersDue[i];
    if (!alive(q.id, q.gen) || !ext[q.id] || !ext[q.id]->layersQueued) continue;
    // Cleared before merging, so that a change made during setStyle can queue the node again.
    ext[q.id]->layersQueued = false;
    setStyle(q.id, mergeLayers(q.id));
  }
  layersDue.clear();
}

uint32_t engine::boundStyle(nodeID id, uint32_t gen, uint32_t layer) const {
  if (!alive(id, gen)) return 0;
  const node& N = nodes[id];
  if (N.styled == 2) return N.app;
  if (N.styled == 3 && ext[id] && layer < ext[id]->layers.size()) {
    return static_cast<uint32_t>(ext[id]->layers[layer]);
  }
  return 0;
}

// The neutral theme has Space() 4 and Radius 6, giving scale 1 and delta 0. The scoped pointer
// keeps a scoped theme alive while its values are read.
std::pair<float, float> engine::metricsOf(nodeID id) const {
  const Theme* t = theme.get();
  std::shared_ptr<const Theme> scoped;
  if (themed && (scoped = scopedTheme(id))) t = scoped.get();
  return {t->Space() * 0.25f, t->Radius - 6};
}

uint32_t engine::composeStyle(nodeID id) {
  const node& N = n(id);
  uint32_t base = N.base, app = N.app;
  if (id == root) return app ? compose(base, app, 1, 0) : base;
  auto [scale, delta] = metricsOf(id);
  if (app == 0 && scale == 1 && (delta == 0 || base == 0 || !styles.get(base).themeRadius)) return base;
  if (base == 0 && scale == 1) return app;
  // The pair cache holds results for a single scale and delta, so other metrics must empty it
  // before the lookup.
  if (scale != styles.composedAt || delta != styles.composedRadius) {
    styles.dropPairs(1);
    styles.composedAt = scale;
    styles.composedRadius = delta;
  }
  stylePair& p = styles.pair(base, app, 1);
  if (p.id == 0) {
    uint32_t made = compose(base, app, scale, delta);
    // Looked up afresh, as composing may have touched the table. The id is stored plus one, so
    // zero means not composed yet even for style 0.
    styles.pair(base, app, 1).id = made + 1;
    return made;
  }
  return p.id - 1;
}

// Theme metrics adjust the base alone and must be applied before the merge; the application
// style's own lengths and radii go in unscaled.
uint32_t engine::compose(uint32_t base, uint32_t app, float scale, float delta) {
  cstyle& r = styles.take();
  r = styles.get(base);
  if (scale != 1 && !r.natural) spaced(r, scale);
  if (delta != 0 && r.themeRadius) rounded(r, delta);
  if (app != 0) {
    const cstyle& a = styles.get(app);
    if (r.Grow != 0 && !a.IsSet(kUnitGrow)) {
      if (a.IsSet(kUnitWidth)) r.yieldGrow |= 1;
      if (a.IsSet(kUnitHeight)) r.yieldGrow |= 2;
    }
    // Pinning both opposite edges without giving a size clears the natural base's size on that
    // axis, which the merge would otherwise leave standing against the edges.
    if (r.natural && a.Position == style::PositionMode::Absolute && a.Attach == style::Attachment{}) {
      if (a.Width.v == 0 && (a.Left.v != 0 || a.Start.v != 0) && (a.Right.v != 0 || a.End.v != 0)) {
        r.Width = style::Length{};
      }
      if (a.Height.v == 0 && a.Top.v != 0 && a.Bottom.v != 0) r.Height = style::Length{};
    }
    if (r.NoShrink && (a.IsSet(kUnitMinWidth) || a.IsSet(kUnitShrink))) r.NoShrink = false;
    styles.merge(r, a);
  }
  uint32_t id = styles.internp(r);
  styles.give();
  return id;
}

void engine::setBase(nodeID id, uint32_t style_id) {
  n(id).base = style_id;
  setStyle(id, composeStyle(id));
}

}  // namespace vesk::ui
