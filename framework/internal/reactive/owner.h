// Owners: disposal scopes for memos, observers and clean-ups, with boundaries.
//
// An owner adopts every memo and observer made while it is current and holds the
// clean-ups registered meanwhile; Dispose disposes all of it in reverse order of
// creation, the adopted things first. Owners form a tree through their enclosing
// owner, which gives the run queue its depth order and the failure routing its
// boundaries.
//
// Ownership: Owner is a shared handle. An owner holds strong references to what it
// adopted until it disposes them; a root holds its enclosing owner. An owner whose
// last reference goes without Dispose disposes its contents then (clean-ups run;
// an exception they raise is logged and dropped), so nothing it adopted leaks.
// UI thread only.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_OWNER_H_
#define FRAMEWORK_INTERNAL_REACTIVE_OWNER_H_

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/reactive/ref.h"
#include "framework/internal/reactive/runtime.h"

namespace vesk::reactive {

// An opaque handle on one memo or observer, as boundary hooks receive it.
class Node {
 public:
  Node() = default;
  explicit Node(internal::node* n) : n_(n) {}
  explicit operator bool() const { return static_cast<bool>(n_); }
  friend bool operator==(const Node& a, const Node& b) { return a.n_ == b.n_; }
  internal::node* get() const { return n_.get(); }

 private:
  internal::Ref<internal::node> n_;
};

// Hooks told that a computation below the owner fails, recovers, waits for a value
// that is not ready, or stops waiting. Each may be empty.
struct Boundary {
  std::function<void(Node, std::exception_ptr)> Fail;
  std::function<void(Node)> Recover;
  std::function<void(Node)> Wait;
  std::function<void(Node)> Ready;
};

// An asynchronous failure of a memo, raised to its readers. Its text is the wrapped
// error's; an observer that no boundary helps raises the wrapped error itself.
class AsyncError : public std::exception {
 public:
  explicit AsyncError(std::exception_ptr err);
  const char* what() const noexcept override { return text_.c_str(); }
  const std::exception_ptr& Unwrap() const { return err_; }

 private:
  std::exception_ptr err_;
  std::string text_;
};

namespace internal {

// Raised by a tracked read of a memo whose value is not ready.
struct notReady {};

struct outsideCounter;

struct ownerRec {
  ownerRec();
  ownerRec(const ownerRec&) = delete;
  ownerRec& operator=(const ownerRec&) = delete;
  ~ownerRec();

  void AddRef() noexcept { ++refs; }
  void Release() noexcept {
    if (--refs == 0) destroy();
  }
  [[gnu::noinline]] void destroy() noexcept { delete this; }
  // The enclosing owner: an inner owner's is its node's owner.
  ownerRec* Up() const;

  uint32_t refs = 1;
  int32_t depth = 0;
  Ref<ownerRec> up;
  // For the inner owner of a node: that node (which holds this owner).
  node* innerOf = nullptr;
  std::unique_ptr<Boundary> bound;
  // Strong references, in order of adoption.
  std::vector<node*> owned;
  std::vector<std::function<void()>> cleanups;
  int32_t dead = 0;
  bool disposed = false;
  bool disposing = false;
  // Set when Dispose begins: what its clean-ups would make under this owner could
  // never be disposed, so it is made inert.
  bool closing = false;
  outside* out = nullptr;
  Ref<outsideCounter> outSig;
};

ownerRec* currentOwner();
// Called by every constructor of a memo or observer; false when the node was made
// under a disposed owner and must never run.
bool adopt(node* n);
void disposeNode(node* n);
void disposeOwned(ownerRec* o);
void disposeOwner(ownerRec* o);
// Raises the first failure of a clean-up or disposal after all of them ran.
void hold(node* n);
bool fail(node* n, std::exception_ptr err);
void settled(node* n);
void recovered(node* n);
void block(node* n);
void unblock(node* n);
bool handleError(ownerRec* o, node* n, std::exception_ptr err);

// The failure routing of a run that raised |err|: returns when the failure ends
// here, otherwise raises it on.
void catchFailure(node* n, std::exception_ptr err);

// Disposes a node from a destructor: failures are logged and dropped.
void disposeQuietly(node* n) noexcept;

// The failure table: the AsyncError of every node whose readiness is errored.
const std::exception_ptr* asyncErrorOf(node* n);
void storeAsyncError(node* n, std::exception_ptr err);
void forgetAsyncError(node* n);

}  // namespace internal

class Owner {
 public:
  Owner() = default;
  explicit operator bool() const { return static_cast<bool>(o_); }
  friend bool operator==(const Owner& a, const Owner& b) { return a.o_ == b.o_; }

  // Runs a view body with this owner current, no observer and no current node.
  void Run(const std::function<void()>& fn) const;
  // Makes this owner current for |fn| only.
  void Within(const std::function<void()>& fn) const;
  // Disposes what the owner holds, newest first; raises the first failure of a
  // clean-up after all ran. Nothing the second time.
  void Dispose() const;
  // The topmost owner above this one.
  Owner Root() const;
  bool Disposed() const { return o_->disposed; }
  int32_t Depth() const { return o_->depth; }
  // Installs failure and waiting hooks on this owner.
  void SetBoundary(Boundary b) const;

  internal::ownerRec* get() const { return o_.get(); }
  static Owner From(internal::ownerRec* o) {
    Owner r;
    r.o_ = internal::Ref<internal::ownerRec>(o);
    return r;
  }

 private:
  internal::Ref<internal::ownerRec> o_;
};

// A root owner, not adopted by the current owner; its creator disposes it.
Owner NewRoot();
// An owner with no enclosing owner, depth 0.
Owner NewDetached();
// The owner that adopts what is created now; empty when there is none.
Owner CurrentOwner();
// Registers |fn| with the current owner; dropped when there is none.
void OnCleanup(std::function<void()> fn);

}  // namespace vesk::reactive

#endif  // FRAMEWORK_INTERNAL_REACTIVE_OWNER_H_
