/*
 * Answers questions about window ownership by walking familyParent links upward and scanning a
 * list the caller supplies, changing no window. onDeactivate gives the verdict when a flyout loses
 * the activation, and ownersLosingFocus names the windows that then turn inactive. Both rest on
 * isAncestor, which is strict: a window is not its own ancestor.
 */
#include "framework/internal/windows/flyout_family.h"

namespace vesk::windows {

namespace {
// Owner chains are short; the bound stops a cycle made by a bug from hanging the
// UI thread.
constexpr int kMaxDepth = 64;
}  // namespace

bool isAncestor(const familyMember* a, const familyMember* w) {
  if (a == nullptr || w == nullptr) return false;
  int depth = 0;
  for (const familyMember* p = w->familyParent(); p != nullptr && depth < kMaxDepth; p = p->familyParent(), ++depth) {
    if (p == a) return true;
  }
  return false;
}

bool atOrBelow(const familyMember* w, const familyMember* flyout) {
  return w != nullptr && (w == flyout || isAncestor(flyout, w));
}

bool hasOpenModal(const familyMember* w, familyList all) {
  for (const auto* m : all) {
    if (m->familyParent() == w && m->isModal() && !m->isClosed() && !m->isDestroying()) return true;
  }
  return false;
}

bool ownsFocusableFlyout(const familyMember* w, familyList all) {
  for (const auto* f : all) {
    if (!f->isFlyout() || !f->focusableFlyout() || f->isClosed() || !f->isVisible()) continue;
    // A flyout held by its modal does not count, but the scan goes on, since another flyout under
    // |w| may.
    if (hasOpenModal(f, all)) continue;
    if (isAncestor(w, f)) return true;
  }
  return false;
}

dismissal onDeactivate(const familyMember* flyout, const familyMember* activated, familyList all,
                       bool tray_holds_cursor) {
  if (atOrBelow(activated, flyout)) return dismissal::keep;
  // An open modal keeps its flyout even when the activated window is outside the family.
  if (hasOpenModal(flyout, all)) return dismissal::keep;
  return tray_holds_cursor ? dismissal::ownersOnly : dismissal::dismiss;
}

std::vector<const familyMember*> ownersLosingFocus(const familyMember* flyout, const familyMember* activated) {
  if (activated != nullptr) {
    int depth = 0;
    // Starts at |activated| itself and climbs, so a sibling of the flyout matches through their
    // common owner.
    for (const familyMember* a = activated; a != nullptr && depth < kMaxDepth; a = a->familyParent(), ++depth) {
      if (isAncestor(a, flyout)) return {};
    }
  }
  std::vector<const familyMember*> out;
  int depth = 0;
  for (const familyMember* p = flyout->familyParent(); p != nullptr && depth < kMaxDepth;
       p = p->familyParent(), ++depth) {
    // Flyouts and closed owners are left out, yet the walk continues to the owners above them.
    if (!p->isFlyout() && !p->isClosed()) out.push_back(p);
  }
  return out;
}

}  // namespace vesk::windows
