#include "framework/ui/regions.h"

#include "framework/ui/motion_engine.h"

namespace vesk::ui {

bool engine::depart(nodeID id) {
  // Matched geometry may hold or claim a node that has no exit.
  if (motion && (hasExit || matches)) return motion->leave(*this, id);
  remove(id);
  return false;
}

void engine::clearGroup(nodeID g) {
  for (nodeID c = n(g).first; c;) {
    nodeID next = nodes[c].next;
    if (!(nodes[c].flags & kLeaving)) depart(c);
    c = next;
  }
}

void engine::settleLeaving(nodeID g) {
  // A leaving row removed from it without an exit, for a row built anew, ends
  // no exit there that would take the group away.
  if (!g || nodes[g].kind != kGroup || !(nodes[g].flags & kLeaving)) return;
  const uint32_t s = slot, sr = serial, gen = nodes[g].gen;
  beforeLayout.push_back([s, sr, g, gen] {
    engine* e = engineAt(s, sr);
    if (e && e->alive(g, gen) && (e->nodes[g].flags & kLeaving)) finishExit(*e, g);
  });
  wake();
}

void engine::noteRebuiltLeaving(nodeID g) {
  // Taking back a leaving row takes back every leaving node in it, down to the
  // first that is not leaving: the content this region replaced would come
  // back next to what replaced it. The mark is seen by whoever may take back
  // the row.
  for (nodeID a = g; a && (nodes[a].flags & kLeaving); a = nodes[a].parent) x(a).rebuiltLeaving = true;
}

engine::nodePath engine::pathOf(nodeID id) const {
  nodePath p;
  nodeID cur = id;
  n(cur);
  while (nodes[cur].parent) {
    int count = 0;
    for (nodeID s = nodes[cur].prev; s; s = nodes[s].prev) {
      if (!(nodes[s].flags & (kRetired | kLeaving))) count++;
    }
    p.steps.push_back(count);
    cur = nodes[cur].parent;
  }
  if (cur == root) {
    p.layer = -1;
  } else {
    int found = -1;
    for (size_t i = 0; i < layers.size(); i++) {
      if (layers[i].root == cur) found = static_cast<int>(i);
    }
    if (found < 0) return {};
    p.layer = found;
  }
  std::reverse(p.steps.begin(), p.steps.end());
  p.ok = true;
  return p;
}

nodeID engine::at(int layer, const std::vector<int>& steps) const {
  nodeID cur;
  if (layer < 0) {
    cur = root;
  } else if (static_cast<size_t>(layer) >= layers.size()) {
    return 0;
  } else {
    cur = layers[layer].root;
  }
  for (int s : steps) {
    nodeID found = 0;
    int seen = 0;
    for (nodeID c = nodes[cur].first; c; c = nodes[c].next) {
      if (nodes[c].flags & (kRetired | kLeaving)) continue;
      if (seen++ == s) {
        found = c;
        break;
      }
    }
    if (!found) return 0;
    cur = found;
  }
  return cur;
}

void keepWithOwner(std::shared_ptr<void> state) {
  if (reactive::CurrentOwner()) {
    reactive::OnCleanup([state] {});
    return;
  }
  static std::vector<std::shared_ptr<void>> unowned;
  unowned.push_back(std::move(state));
}

std::shared_ptr<dynamic> newDynamic(bool tracked) {
  Element g = add(kGroup, "ui.Dynamic");
  auto d = std::make_shared<dynamic>();
  d->c = *currentContext();
  d->id = g.id;
  d->group = g;
  d->tracked = tracked;
  std::weak_ptr<dynamic> weak = d;
  reactive::OnCleanup([weak] {
    if (auto d = weak.lock(); d && d->shown) {
      auto o = d->shown;
      d->shown = reactive::Owner{};
      o.Dispose();
    }
  });
  return d;
}

Element Dynamic(std::function<void()> build) {
  auto d = newDynamic(true);
  dynamic* raw = d.get();
  d->effect = reactive::NewEffect([raw, build = std::move(build)] {
    if (raw->stopped()) return;
    raw->run(build);
  });
  d->hasEffect = true;
  keepWithOwner(d);
  return d->group;
}

bool dynamic::stopped() {
  if (!hasEffect) return false;
  if (group.node()) return false;
  effect.Dispose();
  if (shown) {
    auto o = shown;
    shown = reactive::Owner{};
    reactive::Untrack([&] { o.Dispose(); });
  }
  return true;
}

void dynamic::enter(const reactive::Owner& o, const std::function<void()>& fn) {
  if (tracked) {
    o.Within(fn);
  } else {
    o.Run(fn);
  }
}

void dynamic::run(const std::function<void()>& build) {
  engine& e = *c.e;
  const nodeID r = id;
  engine::nodePath path;
  std::shared_ptr<Widget> widget;
  const bool rebuild = static_cast<bool>(shown);
  if (rebuild && e.focused && e.focused != r) {
    for (nodeID a = e.nodes[e.focused].parent; a; a = e.nodes[a].parent) {
      if (a == r) {
        path = e.pathOf(e.focused);
        if (e.ext[e.focused]) widget = e.ext[e.focused]->widget;
        break;
      }
    }
  }
  const bool visible = e.focusVisible;
  reactive::Owner o = reactive::NewRoot();
  nodeID t = r;
  if (rebuild) {
    e.noteRebuiltLeaving(r);
    t = e.alloc(kGroup);
    e.stats.Made--;  // the temporary group is not content
    e.insert(r, t, 0);
  }
  try {
    auto fn = [&] { in(c, t, 0, build); };
    if (t != r) {
      struct restore {
        engine& e;
        nodeID replacing, building;
        ~restore() {
          e.replacing = replacing;
          e.building = building;
        }
      } saved{e, e.replacing, e.building};
      e.replacing = r;
      e.building = t;
      enter(o, fn);
    } else {
      enter(o, fn);
    }
  } catch (...) {
    reactive::Untrack([&] {
      o.Dispose();
      if (t != r) {
        e.remove(t);
      } else {
        for (nodeID k = e.n(r).first; k;) {
          nodeID next = e.nodes[k].next;
          e.remove(k);
          k = next;
        }
      }
    });
    throw;
  }
  reactive::Untrack([&] {
    if (shown) shown.Dispose();
    shown = o;
    if (t != r) {
      for (nodeID k = e.n(r).first; k;) {
        nodeID next = e.nodes[k].next;
        if (k != t && !(e.nodes[k].flags & kLeaving)) e.depart(k);
        k = next;
      }
      // Moved, not rebuilt, after any old children still leaving.
      for (nodeID k = e.n(t).first; k;) {
        nodeID next = e.nodes[k].next;
        e.unlink(k);
        e.insert(r, k, 0);
        k = next;
      }
      e.remove(t);
    }
  });
  if (!path.ok) return;
  if (e.focused && !(e.nodes[e.focused].flags & kLeaving)) return;
  uint32_t slot = e.slot, serial = e.serial;
  e.beforeLayout.push_back([slot, serial, path, widget, visible] {
    engine* en = engineAt(slot, serial);
    if (!en) return;
    if (en->focused && !(en->nodes[en->focused].flags & kLeaving)) return;
    // New content that asked for the focus itself, and waits to enter, gets it
    // then; the node in the old focus's place does not take it meanwhile.
    if (const auto& f = en->focusAfter; f.id && en->alive(f.id, f.gen)) return;
    nodeID n = en->at(path.layer, path.steps);
    if (!n || !(en->nodes[n].flags & (kFocusable | kTextEdit))) return;
    en->setFocus(n, visible);
    if (widget && en->ext[n]) {
      if (auto* carrier = dynamic_cast<editCarrier*>(en->ext[n]->widget.get())) carrier->carry(widget);
    }
  });
}

}  // namespace vesk::ui
