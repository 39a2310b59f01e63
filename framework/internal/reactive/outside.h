// Reads of state outside the graph, such as the UI language.
//
// The outside source only keeps a read counter, raised on every read (from any
// thread). The runtime compares it before and after every computation and view
// body: a computation that read the source subscribes to a counter signal of its
// root owner, and a view body that read it without binding the result is reported
// to the body callback. The bump operation Outside returns raises every counter
// signal in one batch, so exactly the computations that read the source run again.
//
// The UI engine installs the tracker once, with the locale-read counter, and
// brackets its element-building callbacks with EnterBody and ExitBody. UI thread
// only, apart from the counter itself.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_OUTSIDE_H_
#define FRAMEWORK_INTERNAL_REACTIVE_OUTSIDE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/internal/reactive/owner.h"
#include "framework/internal/reactive/signal.h"

namespace vesk::reactive {

namespace internal {

// The per-root counter signal. The root owner holds it; the tracker's list holds
// it only weakly: when the root goes, the signal is let go and the entry is
// dropped at the next bump or addition.
struct outsideCounter : RefCounted<outsideCounter> {
  Signal<int64_t> sig;
};

struct outside {
  Signal<int64_t> global;
  std::vector<Ref<outsideCounter>> roots;
  std::function<void(Owner)> body;

  node* signalFor(node* n);
  void bump();
};

struct bodyState {
  bool active = false;
  uint64_t start = 0;
  uint64_t base = 0;
  uint64_t claimed = 0;
};
inline bodyState body;

void outsideEnd(node* n, uint64_t mark) noexcept;
void outsideRootGone(outsideCounter* c) noexcept;
// Opens a body bracket and returns the state it replaced.
bodyState openBody();
void restoreBody(const bodyState& saved) noexcept;
// Closes the bracket of a body that ran under |o|.
void endBody(ownerRec* o, const bodyState& saved);

}  // namespace internal

// Installs the tracker over |counter| (which must outlive the process's graph) with
// the callback told of view bodies that read the source directly. Returns the
// bump operation. The tracker, once installed, stays.
std::function<void()> Outside(const std::atomic<uint64_t>* counter,
                              std::function<void(Owner)> body);

// What EnterBody saved, for the matching ExitBody.
struct BodyMark {
  bool untracking = false;
  bool inBody = false;
  bool opened = false;
  internal::bodyState prev;
};
// Opens a body bracket around a view callback.
BodyMark EnterBody();
void ExitBody(const BodyMark& mark);
// True when code runs directly inside a view body.
bool InBody();
// Claims one read of the current body, stamped with the counter value |stamp|, for
// a reactive binding. False with no change when there is nothing to claim.
bool BindOutside(uint64_t stamp);

}  // namespace vesk::reactive

#endif  // FRAMEWORK_INTERNAL_REACTIVE_OUTSIDE_H_
