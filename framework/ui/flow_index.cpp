// Flow indexes: the sorted extents of a long row's or column's children, which
// painting and hit testing bisect instead of visiting every child.
#include <algorithm>

#include "framework/ui/dividers.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// How far past its box a child with shadows or blur may paint: an index reaches
// that far beyond the visible part for it.
float overdrawPad(engine& e, nodeID id) {
  // A negative blur counts as 0. A reach of 4 with a blur of 10 gives 4 + 30 + 16 = 50.
  return e.reach(id, false).first + 3 * std::max(sane(e.style(id).Blur), 0.0f) + 16;
}

}  // namespace

bool engine::paintsByHook(const nodeExt* X) {
  return X && (X->draw || X->drawOver || (X->rules && X->rules->debug));
}

// Clears only the valid flag. The spans keep their storage, which the next build fills again.
void engine::invalidateFlow(nodeID id) {
  if (!hasFlow) return;
  nodeExt* X = ext[id].get();
  if (X && X->flow) X->flow->valid = false;
}

// For a restyle that repaints without a layout. The pad only grows here, since other children may
// still need the old one; the next build computes it afresh.
void engine::widenFlowPad(nodeID id) {
  if (!hasFlow) return;
  const nodeID p = nodes[id].parent;
  if (!p) return;
  const float pad = overdrawPad(*this, id);
  auto widen = [&](nodeID holder) {
    nodeExt* X = ext[holder].get();
    if (X && X->flow && X->flow->valid) X->flow->pad = std::max(X->flow->pad, pad);
  };
  widen(p);
  // The span of a group of one child takes that child's geometry.
  if (nodes[p].kind == kGroup && nodes[p].parent) widen(nodes[p].parent);
}

// Needs the children's boxes already placed. The old index is invalid from the start, so each
// early return below leaves the node without a usable one.
void engine::buildFlowIndex(nodeID id, bool row, size_t count) {
  nodeExt* X = ext[id].get();
  flowIndex* fi = X ? X->flow.get() : nullptr;
  std::vector<flowSpan> local;
  if (fi) {
    fi->spans.clear();
    fi->valid = false;
  }
  // Without an existing index the spans gather in a local vector, so a node that turns out not to
  // qualify gets no extension.
  std::vector<flowSpan>& spans = fi ? fi->spans : local;
  float pad = 0, cross_min = 0, cross_max = 0;
  auto blocked = [&](nodeID k) {
    const node& K = nodes[k];
    return (K.flags & 0xBE00) || K.lifted || paintsByHook(ext[k].get());
  };
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    // Skipped children don't count: 32 children with one hidden give 31 spans, too few for an
    // index.
    if (nodes[c].flags & (kHidden | kRetired)) continue;
    if (blocked(c)) return;
    nodeID k = c;
    if (nodes[c].kind == kGroup) {
      const node& G = nodes[c];
      // A group has to stand for exactly one box to have a single extent, so an empty, larger or
      // nested group ends the build.
      if (!G.first || G.first != G.last || nodes[G.first].kind == kGroup) return;
      k = G.first;
      if (nodes[k].flags & (kHidden | kRetired)) continue;
      if (blocked(k)) return;
    }
    const layMeta& m = metaOf(k);
    if ((m.flags & kMetaOutOfFlow) || (m.extra & kExtraStacking)) return;
    const node& K = nodes[k];
    const float s = row ? K.x : K.y, e = row ? K.x + K.w : K.y + K.h;
    const float cs = row ? K.y : K.x, ce = row ? K.y + K.h : K.x + K.w;
    // Starts and ends must both never decrease, or bisecting by either edge would miss children.
    // After a span of 60 to 70, one starting at 5 ends the build; equal edges pass.
    if (!spans.empty() && (spans.back().start > s || spans.back().end > e)) return;
    if (spans.empty()) {
      if (spans.capacity() == 0) spans.reserve(count);
      cross_min = cs;
      cross_max = ce;
    } else {
      cross_min = std::min(cross_min, cs);
      cross_max = std::max(cross_max, ce);
    }
    if (m.extra & kExtraOverdraw) {
      pad = std::max(pad, overdrawPad(*this, k));
    }
    // The id is the direct child's, so for a group it names the group while the extent is that of
    // its box.
    spans.push_back({c, s, e});
  }
  if (spans.size() < kFlowMin) return;
  if (!fi) {
    nodeExt& E = x(id);
    E.flow = std::make_unique<flowIndex>();
    fi = E.flow.get();
    fi->spans = std::move(local);
  }
  fi->row = row;
  fi->pad = std::max(pad, 32.0f);
  fi->crossMin = cross_min;
  fi->crossMax = cross_max;
  fi->visA = 0;
  // A node painted before starts with the full range, one not yet painted with an empty one.
  fi->visB = nodes[id].painted ? static_cast<int>(fi->spans.size()) : 0;
  fi->valid = true;
  hasFlow = true;
}

void engine::updateFlowIndex(nodeID id, bool row, bool ordered) {
  if (!ordered) {
    if (!hasFlow) return;
    invalidateFlow(id);
    for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
      if (nodes[c].kind == kGroup) invalidateFlow(c);
    }
    return;
  }
  size_t count = 0;
  bool groups = false;
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    count++;
    groups |= nodes[c].kind == kGroup;
  }
  if (count >= kFlowMin) {
    buildFlowIndex(id, row, count);
    const nodeExt* X = ext[id].get();
    // The node's own index covers its groups, so theirs are dropped. If the build failed, each
    // group is judged alone below.
    if (X && X->flow && X->flow->valid) {
      for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
        if (nodes[c].kind == kGroup) invalidateFlow(c);
      }
      return;
    }
  } else {
    invalidateFlow(id);
  }
  if (!groups) return;
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    if (nodes[c].kind != kGroup) continue;
    size_t n = 0;
    for (nodeID k = nodes[c].first; k; k = nodes[k].next) n++;
    if (n >= kFlowMin) {
      buildFlowIndex(c, row, n);
    } else {
      invalidateFlow(c);
    }
  }
}

}  // namespace vesk::ui
