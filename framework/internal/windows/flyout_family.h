// Decisions about a flyout's family: the flyout, its owners along `parent` and
// the windows it owns in turn. They keep an owner looking active while a
// focusable flyout has the focus, and decide when the focus has left the family
// so that the flyout is dismissed.
//
// THREAD-SAFETY: UI thread, like the windows it asks.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_FLYOUT_FAMILY_H_
#define FRAMEWORK_INTERNAL_WINDOWS_FLYOUT_FAMILY_H_

#include <span>
#include <vector>

namespace vesk::windows {

// What the family rules ask of a window.
class familyMember {
 public:
  virtual ~familyMember() = default;
  virtual const familyMember* familyParent() const = 0;
  virtual bool isFlyout() const = 0;
  // A flyout whose request asks for the focus.
  virtual bool focusableFlyout() const = 0;
  virtual bool isClosed() const = 0;
  virtual bool isDestroying() const = 0;
  virtual bool isVisible() const = 0;
  virtual bool isModal() const = 0;
};

using familyList = std::span<const familyMember* const>;

// Whether |a| is an owner of |w| along the parent chain (not |w| itself).
bool isAncestor(const familyMember* a, const familyMember* w);
// |w| is |flyout| or one of the windows it owns.
bool atOrBelow(const familyMember* w, const familyMember* flyout);
// An open modal window owned by |w|.
bool hasOpenModal(const familyMember* w, familyList all);
// A visible focusable flyout without an open modal below it is owned by |w|.
bool ownsFocusableFlyout(const familyMember* w, familyList all);

enum class dismissal {
  keep,         // the focus stays in the family
  ownersOnly,   // the owners turn inactive, the tray click decides the rest
  dismiss,      // the owners turn inactive and the flyout is asked to close
};
// A focusable |flyout| lost the activation to |activated| (null when it went to
// a window of another program). |tray_holds_cursor| when the flyout hangs from a
// tray icon whose rectangle is known and holds the cursor.
dismissal onDeactivate(const familyMember* flyout, const familyMember* activated, familyList all,
                       bool tray_holds_cursor);

// The owners of |flyout| that turn inactive when |activated| takes the focus:
// none while |activated| or one of its owners is an owner of the flyout.
std::vector<const familyMember*> ownersLosingFocus(const familyMember* flyout, const familyMember* activated);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_FLYOUT_FAMILY_H_
