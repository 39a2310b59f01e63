// Live regions: what changed in logs, alerts and statuses since the last pass
// becomes the tree's announcements and alerts.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "framework/ui/access.h"
#include "framework/ui/access_walk.h"
#include "framework/ui/element.h"

namespace vesk::ui {

namespace p = platform;

// Nodes are known by ID and generation: an id freed by a removed node may name
// a new element by the next pass, which is then new all the same.
struct liveState {
  std::unordered_map<uint64_t, uint32_t> seen, spareSeen;
  std::unordered_set<std::string> alerts, spareAlerts;
  std::unordered_map<uint64_t, std::pair<uint32_t, std::string>> statuses, spareStatuses;
  bool spoke = false;
  // Per tree node: the index of its log region, or -1.
  std::vector<int64_t> region;
  // Logs in the order their first text was found, with their joined texts.
  std::vector<std::pair<int64_t, std::string>> logs;
};

namespace {

// The subtree at |i| ends at the first later node whose parent lies before it.
size_t subtreeEnd(const p::AccessTree& t, size_t i) {
  size_t j = i + 1;
  while (j < t.Nodes.size()) {
    int64_t par = t.Nodes[j].Parent;
    if (par < static_cast<int64_t>(i)) break;
    j++;
  }
  return j;
}

}  // namespace

// The spoken text of the subtree at |i|: text nodes give their labels (their own
// descendants are skipped), other leaves their labels.
std::string liveText(const p::AccessTree& t, size_t i) {
  std::string out;
  const size_t end = subtreeEnd(t, i);
  size_t j = i;
  while (j < end) {
    const p::AccessNode& n = t.Nodes[j];
    if (n.Role == p::RoleText) {
      if (!n.Label.empty()) {
        if (!out.empty()) out += ' ';
        out += n.Label;
      }
      j = subtreeEnd(t, j);
      continue;
    }
    const bool leaf = j + 1 >= t.Nodes.size() || t.Nodes[j + 1].Parent != static_cast<int64_t>(j);
    if (leaf && !n.Label.empty()) {
      if (!out.empty()) out += ' ';
      out += n.Label;
    }
    j++;
  }
  return out;
}

void engine::liveRegions(AccessTree& t) {
  if (!live) live = std::make_shared<liveState>();
  liveState& L = *live;
  const bool before = L.spoke;
  L.spoke = true;
  bool any = false;
  if (accessWalk && &t == &accessSpare) {
    // The walk that filled the spare listed every live region among its notable nodes.
    for (const size_t i : accessWalk->notable) any |= i < t.Nodes.size() && p::Live(t.Nodes[i].Role);
  } else {
    for (const auto& n : t.Nodes) any |= p::Live(n.Role);
  }
  if (!any) {
    L.seen.clear();
    L.alerts.clear();
    L.statuses.clear();
    return;
  }
  // The generation of a node of this engine; 0 for one of outside content.
  auto gen = [&](uint64_t id) { return id < nodes.size() ? nodes[id].gen : 0; };
  auto seen = [&](uint64_t id) {
    auto it = L.seen.find(id);
    return it != L.seen.end() && it->second == gen(id);
  };
  const size_t count = t.Nodes.size();
  L.region.assign(count, -1);
  L.logs.clear();
  L.spareSeen.clear();
  L.spareAlerts.clear();
  L.spareStatuses.clear();
  for (size_t i = 0; i < count; i++) {
    const p::AccessNode& n = t.Nodes[i];
    int64_t reg = -1;
    if (n.Role == p::RoleLog) {
      reg = static_cast<int64_t>(i);
    } else if (n.Role != p::RoleAlert && n.Parent >= 0) {
      reg = L.region[static_cast<size_t>(n.Parent)];
    }
    L.region[i] = reg;
    if (reg < 0) continue;
    L.spareSeen[n.ID] = gen(n.ID);
    if (!before || reg == static_cast<int64_t>(i)) continue;
    const p::AccessNode& log = t.Nodes[static_cast<size_t>(reg)];
    if (!seen(log.ID) || seen(n.ID)) continue;
    const bool top = n.Parent == reg || seen(t.Nodes[static_cast<size_t>(n.Parent)].ID);
    if (!top) continue;
    std::string text = liveText(t, i);
    if (text.empty()) continue;
    size_t k = 0;
    while (k < L.logs.size() && L.logs[k].first != reg) k++;
    if (k == L.logs.size()) {
      L.logs.push_back({reg, std::move(text)});
    } else {
      L.logs[k].second += ' ';
      L.logs[k].second += text;
    }
  }
  for (auto& [reg, text] : L.logs) t.Announcements.push_back(std::move(text));

  for (size_t i = 0; i < count; i++) {
    const p::AccessNode& n = t.Nodes[i];
    if (n.Role != p::RoleAlert) continue;
    std::string text = liveText(t, i);
    if (text.empty()) text = n.Label;
    if (text.empty()) continue;
    if (before && !L.alerts.count(text) && !L.spareAlerts.count(text)) t.Alerts.push_back(text);
    L.spareAlerts.insert(std::move(text));
  }

  for (size_t i = 0; i < count; i++) {
    const p::AccessNode& n = t.Nodes[i];
    if (n.Role != p::RoleStatus) continue;
    bool nested = false;
    for (int64_t a = n.Parent; a >= 0; a = t.Nodes[static_cast<size_t>(a)].Parent) {
      if (p::Live(t.Nodes[static_cast<size_t>(a)].Role)) {
        nested = true;
        break;
      }
    }
    if (nested) continue;
    std::string text = liveText(t, i);
    if (text.empty()) text = n.Label;
    if (before) {
      auto it = L.statuses.find(n.ID);
      if (it != L.statuses.end() && it->second.first == gen(n.ID) && !text.empty() && text != it->second.second) {
        t.Announcements.push_back(text);
      }
    }
    L.spareStatuses[n.ID] = {gen(n.ID), std::move(text)};
  }
  L.seen.clear();
  L.alerts.clear();
  L.statuses.clear();
  std::swap(L.seen, L.spareSeen);
  std::swap(L.alerts, L.spareAlerts);
  std::swap(L.statuses, L.spareStatuses);
}

}  // namespace vesk::ui
