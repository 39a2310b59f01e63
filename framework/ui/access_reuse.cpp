// Copying unchanged subtrees from the last sent tree, the check that compares a
// reused tree with one made whole, and the access update that sends trees.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/ui/access.h"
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

bool engine::accessReuse(AccessTree& t, nodeID id, int64_t parent, uint8_t entry, const scene::Rect& clip,
                         const scene::Rect& box) {
  const node& N = nodes[id];
  if (N.kind == kGroup || (N.dirty & (kDirtyAccess | kAccessBelow))) return false;
  if (id >= accessRanges.size()) return false;
  const accessRange r = accessRanges[id];
  if (!r.ok || r.walk != accessWalks - 1 || r.gen != N.gen || r.entry != (entry & 0xF)) return false;
  if (r.clip.X != clip.X || r.clip.Y != clip.Y || r.clip.W != clip.W || r.clip.H != clip.H) return false;
  if (r.start < 0 || r.end < r.start || static_cast<size_t>(r.end) > accessTold.Nodes.size()) return false;
  if (r.box.X != box.X || r.box.Y != box.Y || r.box.W != box.W || r.box.H != box.H) return false;
  if (focused && within(focused, id)) return false;
  const int32_t at = static_cast<int32_t>(t.Nodes.size());
  const int64_t shift = at - r.start;
  t.Nodes.insert(t.Nodes.end(), accessTold.Nodes.begin() + r.start, accessTold.Nodes.begin() + r.end);
  accessDerivedNew.insert(accessDerivedNew.end(), accessDerivedTold.begin() + r.start,
                          accessDerivedTold.begin() + r.end);
  for (size_t i = static_cast<size_t>(at); i < t.Nodes.size(); i++) {
    p::AccessNode& n = t.Nodes[i];
    n.Parent = n.Parent < r.start ? parent : n.Parent + shift;
  }
  shiftAccess(id, static_cast<int32_t>(shift));
  return true;
}

void engine::shiftAccess(nodeID id, int32_t delta) {
  // Only ranges recorded by the preceding walk with the node's generation move,
  // so a stale range is never revived.
  const uint32_t last = accessWalks - 1;
  std::vector<nodeID>& stack = accessStack;
  stack.clear();
  stack.push_back(id);
  while (!stack.empty()) {
    const nodeID k = stack.back();
    stack.pop_back();
    if (k >= accessRanges.size()) continue;
    accessRange& r = accessRanges[k];
    if (r.walk != last || r.gen != nodes[k].gen) continue;
    r.start += delta;
    r.end += delta;
    r.walk = accessWalks;
    for (nodeID c = nodes[k].first; c; c = nodes[c].next) stack.push_back(c);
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
  if (accessSent && p::SameAccess(accessTold, t)) return;
  std::swap(accessTold, accessSpare);
  std::swap(accessDerivedTold, accessDerivedNew);
  accessSent = true;
  accessTelling = true;
  h->updateAccessibility(accessTold);
  accessTelling = false;
  if (accessDirty) wake();
}

}  // namespace vesk::ui
