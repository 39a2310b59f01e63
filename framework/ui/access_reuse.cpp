// Copying unchanged subtrees from the last sent tree, the check that compares a
// reused tree with one made whole, and the access update that sends trees.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/ui/access.h"
#include "framework/ui/access_walk.h"
#include "framework/ui/element.h"
#include "framework/ui/package.h"

namespace vesk::ui {

namespace p = platform;

bool engine::startAccessReuse() {
  const accessKeyRec key = currentAccessKey();
  const bool zoomed = zoom && zoom->z != 1;
  const bool possible = accessSent && key == accessKey && !zoomed &&
                        accessTold.Nodes.size() == accessDerivedTold.size() && !tables().access.whole;
  accessKey = key;
  accessWalks++;
  if (accessRanges.size() < nodes.size()) accessRanges.resize(nodes.size());
  return possible;
}

// The parents recorded for a copied subtree's ranges, after it moved or its
// top nodes changed parent: one outside the range becomes the new parent, one
// inside moves with the range.
static void moveParents(engine& e, nodeID id, int32_t from, int64_t shift, int64_t parent) {
  std::vector<accessFact>& facts = e.accessWalk->facts;
  nodeID k = id;
  while (true) {
    bool enter = false;
    if (k < e.accessRanges.size() && k < facts.size()) {
      const engine::accessRange& r = e.accessRanges[k];
      if (r.walk == e.accessWalks && r.gen == e.nodes[k].gen) {
        int32_t& p = facts[k].parent;
        p = p < from ? static_cast<int32_t>(parent) : static_cast<int32_t>(p + shift);
        enter = true;
      }
    }
    if (enter && e.nodes[k].first) {
      k = e.nodes[k].first;
      continue;
    }
    while (k != id && !e.nodes[k].next) k = e.nodes[k].parent;
    if (k == id) break;
    k = e.nodes[k].next;
  }
}

bool engine::accessReuse(AccessTree& t, nodeID id, int64_t parent, uint8_t entry, const scene::Rect& clip,
                         const scene::Rect& box) {
  const node& N = nodes[id];
  if (N.kind == kGroup || (N.dirty & (kDirtyAccess | kAccessBelow))) return false;
  if (id >= accessRanges.size()) return false;
  const accessRange r = accessRanges[id];
  if (!r.ok || r.walk != accessWalks - 1 || r.gen != N.gen || r.entry != (entry & 0xF)) return false;
  if (r.clip.X != clip.X || r.clip.Y != clip.Y || r.clip.W != clip.W || r.clip.H != clip.H) return false;
  accessWalkState& W = *accessWalk;
  if (r.start < 0 || r.end < r.start || static_cast<size_t>(r.end) > W.sent) return false;
  if (r.box.X != box.X || r.box.Y != box.Y || r.box.W != box.W || r.box.H != box.H) return false;
  if (focused && within(focused, id)) return false;
  // Moved under other ancestors, it reads a new context though it is unmarked.
  const nodeID up = N.parent;
  if (!W.stillUnder(id, up, up ? nodes[up].gen : 0)) return false;
  const size_t from = static_cast<size_t>(r.start), to = static_cast<size_t>(r.end);
  const int64_t shift = static_cast<int64_t>(W.at) - r.start;
  if (shift == 0) {
    // Where it stood: the nodes stay as they are. The top ones share one
    // parent, the first node's, which may have to follow.
    if (from < to && W.facts[id].parent != parent) {
      for (size_t i = from; i < to; i++) {
        p::AccessNode& n = t.Nodes[i];
        if (n.Parent < r.start) n.Parent = parent;
      }
      W.differs = true;
    }
    W.kept.resize(to, 0);
    std::fill(W.kept.begin() + r.start, W.kept.end(), 1);
    W.at = to;
  } else {
    for (size_t k = from; k < to; k++) {
      if (!W.sentNode(t, k)) return false;
    }
    W.differs = true;
    for (size_t k = from; k < to; k++) {
      // Taken out first: making room may move the node's own storage.
      p::AccessNode n = std::move(*W.sentNode(t, k));
      n.Parent = n.Parent < r.start ? parent : n.Parent + shift;
      W.place(t) = std::move(n);
    }
  }
  accessDerivedNew.insert(accessDerivedNew.end(), accessDerivedTold.begin() + r.start,
                          accessDerivedTold.begin() + r.end);
  // Copies mostly come in the sent tree's order: look from where the last
  // one stopped before searching.
  const auto& was = W.notableTold;
  size_t k = W.notableNext;
  if (!(k <= was.size() && (k == was.size() || was[k] >= from) && (k == 0 || was[k - 1] < from))) {
    k = static_cast<size_t>(std::lower_bound(was.begin(), was.end(), from) - was.begin());
  }
  for (; k < was.size() && was[k] < to; k++) {
    W.notable.push_back(static_cast<size_t>(static_cast<int64_t>(was[k]) + shift));
  }
  W.notableNext = k;
  const int32_t hungFrom = W.facts[id].parent;
  shiftAccess(id, static_cast<int32_t>(shift));
  if (shift != 0 || hungFrom != parent) moveParents(*this, id, r.start, shift, parent);
  return true;
}

void engine::shiftAccess(nodeID id, int32_t delta) {
  // Only ranges recorded by the preceding walk with the node's generation move,
  // so a stale range is never revived.
  // In tree order by the node links, so the walk needs no stack.
  const uint32_t last = accessWalks - 1;
  nodeID k = id;
  while (true) {
    bool enter = false;
    if (k < accessRanges.size()) {
      accessRange& r = accessRanges[k];
      if (r.walk == last && r.gen == nodes[k].gen) {
        r.start += delta;
        r.end += delta;
        r.walk = accessWalks;
        enter = true;
      }
    }
    if (enter && nodes[k].first) {
      k = nodes[k].first;
      continue;
    }
    while (k != id && !nodes[k].next) k = nodes[k].parent;
    if (k == id) break;
    k = nodes[k].next;
  }
}

namespace {

std::string quotedList(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); i++) {
    if (i) s += ' ';
    s += Quote(v[i]);
  }
  s += ']';
  return s;
}

// For the check, a NaN in both nodes is the same value: the tree it came from is
// resent anyway, and a value widgets may legitimately hold must not stop the
// program.
bool sameForCheck(const p::AccessNode& a, const p::AccessNode& b) {
  if (p::SameAccessNode(a, b)) return true;
  p::AccessNode x = a, y = b;
  auto level = [](double& u, double& v) {
    if (std::isnan(u) && std::isnan(v)) u = v = 0;
  };
  level(x.Min, y.Min);
  level(x.Max, y.Max);
  level(x.Now, y.Now);
  level(x.Step, y.Step);
  level(x.Bounds.X, y.Bounds.X);
  level(x.Bounds.Y, y.Bounds.Y);
  level(x.Bounds.W, y.Bounds.W);
  level(x.Bounds.H, y.Bounds.H);
  if (x.LineBoxes.size() == y.LineBoxes.size()) {
    for (size_t i = 0; i < x.LineBoxes.size(); i++) {
      level(x.LineBoxes[i].Bounds.X, y.LineBoxes[i].Bounds.X);
      level(x.LineBoxes[i].Bounds.Y, y.LineBoxes[i].Bounds.Y);
      level(x.LineBoxes[i].Bounds.W, y.LineBoxes[i].Bounds.W);
      level(x.LineBoxes[i].Bounds.H, y.LineBoxes[i].Bounds.H);
    }
  }
  if (x.TextRuns.size() == y.TextRuns.size()) {
    for (size_t i = 0; i < x.TextRuns.size(); i++) {
      if (std::isnan(x.TextRuns[i].Size) && std::isnan(y.TextRuns[i].Size)) x.TextRuns[i].Size = y.TextRuns[i].Size = 0;
    }
  }
  return p::SameAccessNode(x, y);
}

}  // namespace

void engine::checkAccessTree(const AccessTree& t) {
  AccessTree whole;
  // The rebuild must leave the walk's state for the tree being sent alone.
  std::vector<uint8_t> derived = accessDerivedNew;
  const bool copies = accessCopies;
  accessTreeIn(whole, false);
  accessDerivedNew = std::move(derived);
  accessCopies = copies;
  // Copied nodes come from the sent tree, which the host already adjusted;
  // adjust the rebuilt one the same way so the check compares like with like.
  AccessTree reused = t;
  if (auto* ph = dynamic_cast<prepareAccessHost*>(h)) {
    ph->prepareAccess(reused);
    ph->prepareAccess(whole);
  }
  bool same = reused.Focus == whole.Focus && reused.Selected == whole.Selected &&
              reused.Announcements == whole.Announcements && reused.Alerts == whole.Alerts &&
              reused.Nodes.size() == whole.Nodes.size();
  size_t at = 0;
  const size_t n = std::min(reused.Nodes.size(), whole.Nodes.size());
  while (at < n && sameForCheck(reused.Nodes[at], whole.Nodes[at])) at++;
  if (at < n) same = false;
  if (same) return;
  const std::string got = at < reused.Nodes.size() ? p::FormatAccessNode(reused.Nodes[at]) : "";
  const std::string want = at < whole.Nodes.size() ? p::FormatAccessNode(whole.Nodes[at]) : "";
  const std::string msg = fmt::format(
      "VESK_CHECK_ACCESS: (focus {}, {}; announced {}, {}) the tree taken from the last ({} nodes) differs "
      "from it made whole ({}) at node {}:\n{}\nwant\n{}",
      reused.Focus, whole.Focus, quotedList(reused.Announcements), quotedList(whole.Announcements),
      reused.Nodes.size(), whole.Nodes.size(), at, got, want);
  log::Print(msg);
  std::abort();
}

// Whether the tree a reusing walk built equals the sent one: kept nodes are
// equal by construction, every other node was written over the sent node at
// its index, which waits aside.
static bool sameAsSent(const engine& e, const AccessTree& t) {
  const accessWalkState& W = *e.accessWalk;
  if (!e.accessSent || W.differs || t.Nodes.size() != W.sent) return false;
  if (t.Focus != e.accessTold.Focus || t.Selected != e.accessTold.Selected || !t.Announcements.empty() ||
      !t.Alerts.empty()) {
    return false;
  }
  for (const auto& [i, was] : W.aside) {
    if (!p::SameAccessNode(was, t.Nodes[i])) return false;
  }
  return true;
}

void engine::tellAccess() {
  if (access) {
    if (accessTelling) {
      accessDirty = true;
      return;
    }
    if (putOffAccess()) {
      accessDirty = false;
      return;
    }
  }
  accessDirty = false;
  accessDue = false;
  accessUrgent = false;
  if (!access) {
    saidNow = std::move(said);
    said.clear();
    if (auto* hh = dynamic_cast<heardHost*>(h); hh && !(saidNow.empty() && announcing.empty())) {
      for (const auto& s : saidNow) hh->heard(s);
      for (const auto& s : announcing) hh->heard(s);
    }
    announcing.clear();
    return;
  }
  AccessTree& t = accessSpare;
  accessTreeIn(t, true);
  if (accessCopies && tables().access.check) checkAccessTree(t);
  said.clear();
  for (const auto& s : announcing) t.Announcements.push_back(s);
  announcing.clear();
  liveRegions(t);
  windowAccess(t);
  if (auto* ph = dynamic_cast<prepareAccessHost*>(h)) ph->prepareAccess(t);
  accessToldAt = h->now();
  if (accessCopies ? sameAsSent(*this, t) : accessSent && p::SameAccess(accessTold, t)) {
    // A reusing walk built the tree in the sent tree's storage: it stays the
    // sent tree, equal to it.
    if (accessCopies) std::swap(accessTold, accessSpare);
    // Either way the sent nodes equal this walk's one for one, and which of
    // their positions were derived is as this walk found: a node that now
    // gives its own, equal to the derived ones, must not be renumbered when
    // it is copied later.
    std::swap(accessDerivedTold, accessDerivedNew);
    std::swap(accessWalk->notableTold, accessWalk->notable);
    return;
  }
  std::swap(accessTold, accessSpare);
  std::swap(accessDerivedTold, accessDerivedNew);
  std::swap(accessWalk->notableTold, accessWalk->notable);
  accessSent = true;
  accessTelling = true;
  h->updateAccessibility(accessTold);
  accessTelling = false;
  if (accessDirty) wake();
}

}  // namespace vesk::ui
