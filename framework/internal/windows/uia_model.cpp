/*
 * Keeps a tree of elements in step with the flat node lists the engine sends, answers clients'
 * questions from it and tells the host what changed. uiaSurface makes the tree on the first
 * request for its root and passes later lists to uiaTree::update, which refreshes the elements in
 * place or rebuilds the links, matching elements by ID. Client actions travel the other way, as
 * events sent through the host. Calls to the host may close the window, and destroy then marks the
 * elements dead and clears |host|, so code that goes on after such a call holds references and
 * tests |host| again.
 */
#include "framework/internal/windows/uia_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "framework/base/log.h"
#include "framework/internal/windows/uia_text.h"

namespace vesk::windows {

namespace p = platform;

namespace {

// These are the two highest IDs. The engine may use them itself, in which case update adds no
// announcer nodes.
constexpr uint64_t kAnnouncerID = ~uint64_t{0};       // -1
constexpr uint64_t kAlertID = ~uint64_t{0} - 1;       // -2
constexpr int32_t kFocusChanged = 20005, kLiveRegionChanged = 20024;

p::AccessNode announcer(uint64_t id, const std::string& label) {
  p::AccessNode n;
  n.ID = id;
  // Parent -1 hangs the node directly below the root.
  n.Parent = -1;
  n.Role = p::RoleText;
  n.Label = label;
  n.Bounds = {0, 0, 1, 1};
  return n;
}

// An empty list gives an empty string; {"Saved", "2 files"} gives "Saved 2 files".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool sameValue(const uiaValue& a, const uiaValue& b) {
  // Values of different kinds never match, so the integer 1 differs from the double 1.0.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case uiaValue::Text:
      return a.text == b.text;
    case uiaValue::Bool:
      return a.b == b.b;
    case uiaValue::Int:
      return a.i == b.i;
    case uiaValue::Double:
      // Compares bits and not numbers: an unchanged NaN equals itself, where == would report a
      // change every time, while 0.0 and -0.0 differ.
      return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    case uiaValue::Elements:
      if (a.elements.size() != b.elements.size()) return false;
      for (size_t i = 0; i < a.elements.size(); i++) {
        // Elements match by identity and position, so the same elements in another order are a
        // different value.
        if (a.elements[i].get() != b.elements[i].get()) return false;
      }
      return true;
    default:
      return true;
  }
}

namespace {
uiaElement* plainElement() { return new uiaElement; }
uiaTextRange* plainRange() { return new uiaTextRange; }
}  // namespace

void uiaElement::release() {
  // The tree owns the reference an element is made with and gives it up in disconnect; clients may
  // keep the element longer. The object may be gone after this call.
  if (--refs == 0) delete this;
}

std::optional<std::array<int32_t, 3>> uiaElement::runtimeID() const {
  if (root) return std::nullopt;
  // The 64-bit ID is split into its low and high halves so that no bits are lost: ID 0x100000005
  // gives {3, 5, 1}. The ID follows the node's ID alone, so it stays the same across updates.
  return std::array<int32_t, 3>{3, static_cast<int32_t>(static_cast<uint32_t>(n.ID)),
                                static_cast<int32_t>(static_cast<uint32_t>(n.ID >> 32))};
}

uiaPage* uiaElement::page() const {
  if (root || dead || n.WebView == nullptr || !tree || !tree->host) return nullptr;
  return tree->host->page(n);
}

uiaRect uiaElement::screenRect() const {
  if (!tree || !tree->host) return {};
  // 96 dpi is a scale of 1. At 144 dpi the scale is 1.5, so X = 10 in a window whose origin is at
  // 100 becomes 115. The origin is added after scaling and is itself not scaled.
  double k = tree->host->dpi() / 96.0;
  auto o = tree->host->origin();
  return {n.Bounds.X * k + o[0], n.Bounds.Y * k + o[1], n.Bounds.W * k, n.Bounds.H * k};
}

// Directions are 0 parent, 1 next sibling, 2 previous sibling, 3 first child and 4 last child.
// Finding nothing, or an unknown direction, is success with an empty |out|; only a dead element
// fails.
hresult uiaElement::navigate(int32_t direction, uiaRef<uiaElement>& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  uiaElement* found = nullptr;
  switch (direction) {
    case 0:
      found = root ? nullptr : parent;
      break;
    case 1:
    case 2: {
      if (root || parent == nullptr) break;
      const auto& sib = parent->children;
      auto it = std::find(sib.begin(), sib.end(), this);
      if (it == sib.end()) break;
      if (direction == 1 && it + 1 != sib.end()) found = *(it + 1);
      if (direction == 2 && it != sib.begin()) found = *(it - 1);
      break;
    }
    case 3:
      if (!children.empty()) found = children.front();
      break;
    case 4:
      if (!children.empty()) found = children.back();
      break;
    default:
      break;
  }
  out = uiaRef<uiaElement>(found);
  return kS_OK;
}

hresult uiaElement::getRuntimeId(std::optional<std::array<int32_t, 3>>& out) const {
  out.reset();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // The root and elements that show a web page report success without an ID. runtimeID itself
  // still makes one for a page element, and structure uses it.
  if (root || page() != nullptr) return kS_OK;
  out = runtimeID();
  return kS_OK;
}

hresult uiaElement::boundingRectangle(uiaRect& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  if (root) return kS_OK;
  out = screenRect();
  return kS_OK;
}

hresult uiaElement::setFocus() {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // An element with a page hands the focus to the page and sends the engine no action.
  if (uiaPage* pg = page()) {
    pg->moveFocus();
    return kS_OK;
  }
  uiaRef<uiaElement> keep(this);
  std::shared_ptr<uiaTree> t = tree;
  if (t->host) t->host->focusWindow();
  // Focusing the window runs outside code that may have taken this element out of the tree; the
  // window did get its focus call, so that is still success.
  if (dead) return kS_OK;
  if (!root && (n.Actions & p::ActionFocus)) return act(p::ActFocus);
  return kS_OK;
}

hresult uiaElement::fragmentRoot(uiaRef<uiaElement>& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = uiaRef<uiaElement>(tree->root);
  return kS_OK;
}

hresult uiaElement::elementFromPoint(double x, double y, uiaRef<uiaElement>& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = uiaRef<uiaElement>(tree->at(x, y));
  return kS_OK;
}

hresult uiaElement::getFocus(uiaRef<uiaElement>& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  auto it = tree->nodes.find(tree->focus);
  // |focus| is an ID as the engine gave it and may name no node, which leaves |out| empty.
  if (it != tree->nodes.end()) out = uiaRef<uiaElement>(it->second);
  return kS_OK;
}

// Success means that the action was sent, not that the engine carried it out.
hresult uiaElement::act(uint8_t code, const std::string& text) {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // A disabled element refuses every action except focus, and that only if its node offers focus.
  if ((n.States & p::StateDisabled) && !(code == p::ActFocus && (n.Actions & p::ActionFocus))) {
    return kUIA_E_ELEMENTNOTENABLED;
  }
  p::SurfaceEvent ev;
  ev.Kind = p::event_kind::kAccessibilityAction;
  ev.ID = n.ID;
  ev.Action = code;
  ev.Text = text;
  // The engine may close the window inside send: the element and its tree stay
  // alive through these two references, and nothing is read after the call.
  uiaRef<uiaElement> keep(this);
  std::shared_ptr<uiaTree> t = tree;
  if (t->host) t->host->send(ev);
  return kS_OK;
}

// The range goes to the engine as given, without a check against the text. Unlike act, this has no
// exception for disabled elements.
hresult uiaElement::selectText(int64_t from, int64_t to) {
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  if (n.States & p::StateDisabled) return kUIA_E_ELEMENTNOTENABLED;
  p::SurfaceEvent ev;
  ev.Kind = p::event_kind::kAccessibilityAction;
  ev.ID = n.ID;
  ev.Action = p::ActSelectText;
  ev.From = from;
  ev.To = to;
  uiaRef<uiaElement> keep(this);
  std::shared_ptr<uiaTree> t = tree;
  if (t->host) t->host->send(ev);
  return kS_OK;
}

// ---- tree ----

std::shared_ptr<uiaTree> uiaTree::create(uiaHost* host, elementMaker make_element, rangeMaker make_range) {
  std::shared_ptr<uiaTree> t(new uiaTree);
  t->host = host;
  t->makeElement = make_element ? make_element : plainElement;
  t->makeRange = make_range ? make_range : plainRange;
  t->root = t->makeElement();
  // Elements hold the tree by shared pointer and the tree holds them by reference count, which is
  // a cycle. destroy breaks it by releasing the elements, so it has to run before the tree can go.
  t->root->tree = t;
  // The root stands for the window. It is in neither |order| nor |nodes|, so loops over those do
  // not meet it.
  t->root->root = true;
  return t;
}

uiaTree::~uiaTree() = default;

bool validAccessTree(const p::AccessTree& t, std::string* why) {
  std::unordered_set<uint64_t> seen;
  seen.reserve(t.Nodes.size());
  for (size_t i = 0; i < t.Nodes.size(); i++) {
    const p::AccessNode& n = t.Nodes[i];
    // A parent must come before its children, which rules out cycles and indexes past the end.
    // Node 2 may have parent -1, 0 or 1, but not 2 or 5. Several nodes may have -1.
    if (n.Parent < -1 || (n.Parent >= 0 && static_cast<uint64_t>(n.Parent) >= i)) {
      if (why) *why = fmt::format("node {} has the parent index {}", i, n.Parent);
      return false;
    }
    if (!seen.insert(n.ID).second) {
      if (why) *why = fmt::format("the ID {} repeats at node {}", n.ID, i);
      return false;
    }
  }
  return true;
}

// |order| includes any announcer nodes, so the list to compare is the one update has extended with
// them, not the engine's own.
bool uiaTree::sameShape(const std::vector<p::AccessNode>& ns) const {
  if (ns.size() != order.size()) return false;
  for (size_t i = 0; i < ns.size(); i++) {
    if (ns[i].ID != order[i]->n.ID || ns[i].Parent != order[i]->n.Parent) return false;
  }
  return true;
}

// False means that the window is closed or the tree was refused, and the current tree then stays
// as it was. A window closed by a listener along the way still gives true.
bool uiaTree::update(const p::AccessTree& given) {
  if (!host) return false;
  std::string why;
  // The announcer nodes are ours and never repeat an ID of a valid tree that
  // uses them; checking the given tree is enough.
  // A tree whose links equal those of the current one at every index is as
  // valid as that one; only a new shape is checked (which costs a set).
  bool known = given.Nodes.size() <= order.size();
  // Only a prefix of |order| has to match, because links point backwards. A list equal to the
  // current one without its trailing announcer node therefore skips the check.
  for (size_t i = 0; known && i < given.Nodes.size(); i++) {
    known = given.Nodes[i].ID == order[i]->n.ID && given.Nodes[i].Parent == order[i]->n.Parent;
  }
  if (!known && !validAccessTree(given, &why)) {
    // Logged once per tree, so an engine that keeps sending bad lists does not flood the log.
    if (!refusedLogged) {
      refusedLogged = true;
      log::Printf("accessibility: a tree was refused, {}", why);
    }
    return false;
  }
  // Announcer step.
  if (!given.Announcements.empty()) announced = joined(given.Announcements);
  // Old texts are kept when an update brings none. The node stays in the tree, and the shape does
  // not change back after each announcement.
  if (!given.Alerts.empty()) alerted = joined(given.Alerts);
  const p::AccessTree* working = &given;
  bool withAnnouncer = !announced.empty() || !alerted.empty();
  if (withAnnouncer) {
    bool clash = false;
    for (const auto& n : given.Nodes) clash |= n.ID == kAnnouncerID || n.ID == kAlertID;
    if (!clash) {
      // The given tree is const and belongs to the engine, so the extra nodes go into a copy. They
      // come last and leave the indexes of the given nodes unchanged.
      announcerTree_.Nodes.assign(given.Nodes.begin(), given.Nodes.end());
      if (!announced.empty()) announcerTree_.Nodes.push_back(announcer(kAnnouncerID, announced));
      if (!alerted.empty()) announcerTree_.Nodes.push_back(announcer(kAlertID, alerted));
      announcerTree_.Focus = given.Focus;
      announcerTree_.Announcements = given.Announcements;
      announcerTree_.Alerts = given.Alerts;
      announcerTree_.Selected.clear();
      working = &announcerTree_;
    }
  }
  const auto& ns = working->Nodes;
  // With nobody listening, or while the first tree is being built, nodes are replaced without the
  // cost of comparing them.
  const bool on = !quiet && host->listening();
  // The given tree is the engine's, and a listener may make the window's
  // owner free it while it is told: what is told after the notifications is
  // taken now.
  const toldFacts facts{working->Focus, !given.Announcements.empty(), !given.Alerts.empty()};
  // A listener may close the window while it is told; the root is read again
  // after the notifications.
  uiaRef<uiaElement> keepRoot(root);

  // Same IDs and parents at every index: the elements and links stay, and only the node contents
  // are replaced.
  if (sameShape(ns)) {
    if (!on) {
      for (size_t i = 0; i < ns.size(); i++) order[i]->n = ns[i];
    } else {
      // Every node is stored before any is compared: the selection events
      // look at the other items of the container, which must be those of the
      // new tree too.
      prev_.resize(ns.size());
      for (size_t i = 0; i < ns.size(); i++) {
        prev_[i] = std::move(order[i]->n);
        order[i]->n = ns[i];
      }
      // |host| has to be tested on each turn, before order[i] is read: a listener that closes the
      // window empties |order| while prev_ keeps its size.
      for (size_t i = 0; i < prev_.size() && host; i++) order[i]->notifyChanges(prev_[i]);
      for (auto& pn : prev_) pn = {};
    }
    if (host) told(facts, on);
    return true;
  }

  // Rebuild.
  std::unordered_map<uint64_t, uiaElement*> old = std::move(nodes);
  // The containers of the previous rebuild are taken back so that their storage is used again.
  nodes = std::move(spareNodes_);
  nodes.clear();
  nodes.reserve(ns.size());
  std::vector<uiaElement*> next = std::move(spareOrder_);
  next.assign(ns.size(), nullptr);
  if (on) {
    prev_.resize(ns.size());
    fresh_.assign(ns.size(), false);
  }
  // |oldChildren| takes the previous list for structure to compare with, and |children| starts
  // empty.
  std::swap(root->children, root->oldChildren);
  root->children.clear();
  for (size_t i = 0; i < ns.size(); i++) {
    uiaElement* e;
    auto it = old.find(ns[i].ID);
    if (it != old.end()) {
      // An element whose ID is still present is kept, so references held by clients stay valid
      // even when it moved to another parent.
      e = it->second;
      // What is left in |old| after the loop are the elements whose IDs are gone.
      old.erase(it);
      std::swap(e->children, e->oldChildren);
      e->children.clear();
      if (on) prev_[i] = std::move(e->n);
    } else {
      e = makeElement();
      e->tree = shared_from_this();
      if (on) fresh_[i] = true;
    }
    e->n = ns[i];
    nodes[ns[i].ID] = e;
    next[i] = e;
  }
  for (uiaElement* e : next) {
    // Children are appended in node order, which makes that the sibling order.
    uiaElement* par = e->n.Parent < 0 ? root : next[static_cast<size_t>(e->n.Parent)];
    e->parent = par;
    par->children.push_back(e);
  }
  std::vector<uiaElement*> was = std::move(order);
  order = std::move(next);
  // What stays of the old order are the elements whose nodes left the tree,
  // in that order, so that clients hear of them predictably. They are picked
  // out before anything is told: a listener that closes the window makes the
  // teardown free the elements of the new tree, which this list holds too.
  std::erase_if(was, [&old](uiaElement* e) {
    auto it = old.find(e->n.ID);
    return it == old.end() || it->second != e;
  });

  // Keeps the tree while the host's notifications run.
  std::shared_ptr<uiaTree> self = shared_from_this();
  if (on) {
    // Changes of structure are told before changes of values, and elements that left are
    // disconnected only afterwards, since structure still reads their runtime IDs.
    structure(root);
    for (size_t i = 0; i < order.size() && host; i++) {
      // New elements are skipped, because their parent's event already covers them.
      if (!fresh_[i]) structure(order[i]);
    }
    for (size_t i = 0; i < order.size() && host; i++) {
      if (!fresh_[i]) order[i]->notifyChanges(prev_[i]);
    }
    for (auto& pn : prev_) pn = {};
    prev_.clear();
  }
  root->oldChildren.clear();
  for (uiaElement* e : order) e->oldChildren.clear();
  // Runs even if a listener closed the window: destroy released only what was in |order|, and
  // these elements were no longer there.
  for (uiaElement* e : was) disconnect(e);
  was.clear();
  spareOrder_ = std::move(was);
  old.clear();
  spareNodes_ = std::move(old);
  if (host) told(facts, on);
  return true;
}

// Compares by identity, so a mere reordering reports nothing. [A, B, C] to [A, C, D] gives added D
// and removed B. An element that changes parents is removed from one list and added to the other.
void childChanges(const std::vector<uiaElement*>& old_children, const std::vector<uiaElement*>& new_children,
                  std::vector<uiaElement*>& added, std::vector<uiaElement*>& removed) {
  added.clear();
  removed.clear();
  if (old_children == new_children) return;
  for (uiaElement* o : old_children) {
    if (std::find(new_children.begin(), new_children.end(), o) == new_children.end()) removed.push_back(o);
  }
  for (uiaElement* c : new_children) {
    if (std::find(old_children.begin(), old_children.end(), c) == old_children.end()) added.push_back(c);
  }
}

void uiaTree::structure(uiaElement* e) {
  if (!host) return;
  childChanges(e->oldChildren, e->children, added_, removed_);
  std::optional<std::array<int32_t, 3>> rid;
  // Two or more changes become one event of kind 2 on the parent. A single new child is told on
  // the child itself with kind 0, and a single loss on the parent with kind 1 and the lost child's
  // ID.
  if (added_.size() + removed_.size() >= 2) {
    rid = e->runtimeID();
    // The root has no runtime ID, so its event carries an empty span.
    host->structureChanged(*e, 2, rid ? std::span<const int32_t>(*rid) : std::span<const int32_t>());
  } else if (added_.size() == 1) {
    rid = added_[0]->runtimeID();
    // Only the root lacks an ID, and it is never anyone's child, so |rid| has a value here and in
    // the removal case.
    host->structureChanged(*added_[0], 0, std::span<const int32_t>(*rid));
  } else if (removed_.size() == 1) {
    rid = removed_[0]->runtimeID();
    host->structureChanged(*e, 1, std::span<const int32_t>(*rid));
  }
  added_.clear();
  removed_.clear();
}

void uiaTree::told(const toldFacts& facts, bool on) {
  if (facts.focus != focus) {
    // The focus is stored even when nothing is told, so getFocus answers correctly for a client
    // that arrives later.
    focus = facts.focus;
    auto it = nodes.find(focus);
    if (on && it != nodes.end() && host) {
      host->automationEvent(*it->second, kFocusChanged);
      if (host) host->focusWinEvent();
    }
  }
  // The event depends on this update having brought a text, not on the node being present, because
  // the node outlives the update that created it.
  if (on && facts.announced && host) {
    auto it = nodes.find(kAnnouncerID);
    if (it != nodes.end()) host->automationEvent(*it->second, kLiveRegionChanged);
  }
  if (on && facts.alerted && host) {
    auto it = nodes.find(kAlertID);
    if (it != nodes.end()) host->automationEvent(*it->second, kLiveRegionChanged);
  }
  announcerTree_.Nodes.clear();
  announcerTree_.Announcements.clear();
  announcerTree_.Alerts.clear();
}

void uiaTree::disconnect(uiaElement* e) {
  // Marked dead before the host hears of it, so calls that arrive during the notification are
  // refused.
  e->dead = true;
  e->parent = nullptr;
  e->children.clear();
  e->oldChildren.clear();
  if (host) host->disconnected(*e);
  e->release();
}

void uiaTree::destroy() {
  // A second call finds no host and does nothing.
  if (!host) return;
  // The elements released below may hold the last references to the tree, so it must be kept until
  // the end.
  std::shared_ptr<uiaTree> self = shared_from_this();
  // The list is taken out first, so a lookup made while the host is being told finds no element
  // that is half torn down.
  std::vector<uiaElement*> all = std::move(order);
  order.clear();
  nodes.clear();
  for (uiaElement* e : all) disconnect(e);
  uiaElement* r = root;
  root->children.clear();
  // The root stays reachable through root (fragment roots of held elements)
  // until the last reference goes, but is dead from now on.
  r->addRef();
  disconnect(r);
  // Cleared only now, because disconnect needs the host to tell it of each element.
  host = nullptr;
  spareNodes_.clear();
  spareOrder_.clear();
  // prev_ stays: an update whose notification closed the window is still
  // comparing with its nodes; it empties them itself.
  fresh_.clear();
  added_.clear();
  removed_.clear();
  r->release();
}

uiaElement* uiaTree::at(double x, double y) const {
  // Searches from the back, since children come after their parents and later siblings after
  // earlier ones: the innermost or last match wins. Left and top edges count as inside, right and
  // bottom edges do not, so adjoining elements never both match and an empty rectangle matches
  // nothing.
  for (size_t i = order.size(); i-- > 0;) {
    uiaRect r = order[i]->screenRect();
    if (x >= r.left && y >= r.top && x < r.left + r.width && y < r.top + r.height) return order[i];
  }
  return nullptr;
}

// Unknown IDs are skipped, so the result can be shorter than |ids|. The order is kept, and so are
// repeats.
std::vector<uiaRef<uiaElement>> uiaTree::elementsOf(const std::vector<uint64_t>& ids) const {
  std::vector<uiaRef<uiaElement>> out;
  for (uint64_t id : ids) {
    auto it = nodes.find(id);
    if (it != nodes.end()) out.emplace_back(it->second);
  }
  return out;
}

// ---- surface ----

bool uiaSurface::answers(int32_t object_id) { return object_id >= 0 || object_id == -25 || object_id == -4; }

uiaRef<uiaElement> uiaSurface::accessRoot() {
  // Made on the first request; until then updateAccessibility ignores what it is given.
  if (!tree_) tree_ = uiaTree::create(host_, makeElement_, makeRange_);
  std::shared_ptr<uiaTree> t = tree_;
  // The engine may close the window while it builds the first tree, and the
  // teardown drops the tree's reference on the root.
  uiaRef<uiaElement> root(t->root);
  // An empty tree asks the engine for its nodes, which can arrive through updateAccessibility
  // while send is still running. If none come, the next call asks again.
  if (t->order.empty() && t->host) {
    // Quiet, so that the first fill is not told as a flood of changes to a client that is only now
    // getting the root.
    t->quiet = true;
    p::SurfaceEvent ev;
    ev.Kind = p::event_kind::kAccessibilityRequested;
    host_->send(ev);
    t->quiet = false;
  }
  return root;
}

void uiaSurface::updateAccessibility(const p::AccessTree* t) {
  if (!tree_ || t == nullptr) return;
  // A listener may call destroyAccess during the update, which drops tree_.
  std::shared_ptr<uiaTree> keep = tree_;
  keep->update(*t);
}

void uiaSurface::destroyAccess() {
  if (!tree_) return;
  // tree_ is emptied before the teardown, so an update that arrives during it is ignored and a
  // nested call returns at once.
  std::shared_ptr<uiaTree> t = std::move(tree_);
  tree_.reset();
  t->destroy();
}

}  // namespace vesk::windows
