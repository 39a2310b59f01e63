// The reactive graph: nodes, links, the run queue and the public controls over it.
//
// THREAD-SAFETY: everything here belongs to the UI thread. Nothing is locked; other
// threads hand their results to the UI thread, which then writes signals.
//
// Ownership: a link holds a strong reference to the node that was read, so a
// computation keeps what it read alive. The reader owns its links and removes them
// when it runs again without the read, when it is disposed and when it is destroyed.
// Owners hold strong references to what they adopted (see owner.h); the queue holds
// a reference to every node waiting in it, and every run holds one on the node
// that runs, so a node may be released from inside its own run.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_RUNTIME_H_
#define FRAMEWORK_INTERNAL_REACTIVE_RUNTIME_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/internal/reactive/ref.h"

namespace vesk::reactive {

// Runs |fn| with flushing deferred; the outermost batch flushes when it ends.
template <typename F>
void Batch(F&& fn);
// Runs an event handler: batched, with no observer and reads attributed to nobody.
template <typename F>
void Handle(F&& fn);
// Runs the queued observers now, unless a run or a flush is in progress.
void Flush();
// Runs |fn| with no observer and returns its result.
template <typename F>
auto Untrack(F&& fn) -> decltype(fn());
// True while an observer records reads.
bool Tracking();
// True while the queue is being flushed.
bool Flushing();
// During a flush, runs |fn| once the queue is empty; otherwise runs it at once.
void AfterFlush(std::function<void()> fn);

struct Stats {
  uint64_t effect_runs = 0;  // Observer runs: effects, bindings, watches.
  uint64_t memo_runs = 0;    // Memo recomputations.
  uint64_t links_made = 0;   // Links made or taken from the free list.
};
Stats ReadStats();

namespace internal {

enum class kind : uint8_t { signal = 0, memo = 1, effect = 2, async = 3 };
// "signal", "memo", "effect", "async", or "kind(%d)".
std::string String(kind k);

// node.flags
inline constexpr uint8_t kDirty = 0x01;
inline constexpr uint8_t kQueued = 0x02;
inline constexpr uint8_t kRunning = 0x04;
inline constexpr uint8_t kDisposed = 0x08;
// A memo's last refresh raised an exception other than the readiness carriers,
// from its own run or from a source it checked; its next completed run is a change.
inline constexpr uint8_t kRaised = 0x10;

// node.status; the low two bits are one readiness value.
inline constexpr uint8_t kReadiness = 0x03;
inline constexpr uint8_t kPending = 1;
inline constexpr uint8_t kErrored = 2;
inline constexpr uint8_t kHeld = 0x04;
inline constexpr uint8_t kFailed = 0x08;
inline constexpr uint8_t kOwnedWrite = 0x10;
inline constexpr uint8_t kBlocked = 0x20;
inline constexpr uint8_t kWaitStates = kHeld | kFailed | kBlocked;

struct node;
struct ownerRec;

// One edge: |obs| read |src|. In src's subscriber list and obs's dependency list.
struct link {
  node* src = nullptr;
  node* obs = nullptr;
  uint64_t version = 0;
  uint64_t run = 0;
  link* prevSub = nullptr;
  link* nextSub = nullptr;
  link* nextDep = nullptr;
};

// Nodes and owners alive now; tests use them to prove that nothing leaks.
inline int64_t liveNodes = 0;
inline int64_t liveOwners = 0;

// The record every signal, memo and observer starts with. Reference counted; the
// count starts at one for the creator. The fields a propagation touches come
// first, so that they share a cache line.
struct node {
  explicit node(internal::kind k) : kind(k) { ++liveNodes; }
  node(const node&) = delete;
  node& operator=(const node&) = delete;
  virtual ~node();

  // Runs or recomputes the record; true when its value changed. Signals have none.
  virtual bool compute() { return false; }
  // Called when the last subscriber link goes, when hasUnwatched is set.
  virtual void unwatched() {}

  void AddRef() noexcept { ++refs; }
  void Release() noexcept {
    if (--refs == 0) destroy();
  }
  // Disposes a memo or observer that was not disposed yet, then frees the node.
  [[gnu::noinline]] void destroy() noexcept;

  // Nodes come from size-class pools (plain new in sanitizer builds, so that
  // the sanitizers see every node). Inline, so that the class of a node type
  // is a constant and taking or giving back a block is a few instructions.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;

  // What a run and the queue touch.
  uint32_t refs = 1;
  internal::kind kind;
  uint8_t flags = 0;
  uint8_t status = 0;
  bool hasUnwatched = false;
  link* deps = nullptr;
  link* depsTail = nullptr;
  node* nextQ = nullptr;
  uint64_t run = 0;
  // Strong; made on first need.
  ownerRec* inner = nullptr;
  int32_t depth = 0;
  uint32_t flushID = 0;

  // What sources and memos touch.
  uint32_t reruns = 0;
  // An observer adopted by no owner keeps itself alive until it is disposed.
  bool selfHeld = false;
  uint64_t version = 0;
  link* subs = nullptr;
  link* subsTail = nullptr;
  uint64_t checked = 0;
  uint64_t queuedVersion = 0;
  // Not a reference: the owner holds this node while it is set, and clears it when
  // it lets the node go.
  ownerRec* owner = nullptr;
};

#ifndef ORVAN_SANITIZE
// The free lists of the node pools: 16-byte size classes up to kPoolMax; larger
// nodes use the global heap.
inline constexpr size_t kPoolStep = 16;
inline constexpr size_t kPoolMax = 512;
struct freeBlock {
  freeBlock* next;
};
inline freeBlock* poolHeads[kPoolMax / kPoolStep + 1] = {};
constexpr size_t poolClass(size_t size) { return (size + kPoolStep - 1) / kPoolStep; }
// Carves a new chunk for the class and returns its first block.
void* poolRefill(size_t cls);
#endif

inline void* node::operator new(size_t size) {
#ifndef ORVAN_SANITIZE
  if (size <= kPoolMax) {
    size_t cls = poolClass(size);
    freeBlock* f = poolHeads[cls];
    if (f == nullptr) [[unlikely]] return poolRefill(cls);
    poolHeads[cls] = f->next;
    return f;
  }
#endif
  return ::operator new(size);
}

inline void node::operator delete(void* p, size_t size) noexcept {
#ifndef ORVAN_SANITIZE
  if (size <= kPoolMax) {
    auto* f = static_cast<freeBlock*>(p);
    size_t cls = poolClass(size);
    f->next = poolHeads[cls];
    poolHeads[cls] = f;
    return;
  }
#endif
  ::operator delete(p, size);
}

struct outside;

struct runtime {
  node* observer = nullptr;
  ownerRec* owner = nullptr;
  node* current = nullptr;
  bool untracking = false;
  bool inBody = false;
  int64_t batch = 0;
  int64_t computing = 0;
  bool flushing = false;
  std::vector<std::function<void()>> afterFlush;
  uint64_t lastRun = 0;
  uint64_t epoch = 0;
  uint32_t flushSeq = 0;
  // The first and last queued node of each bucket, side by side: one load
  // reaches both ends.
  struct bucket {
    node* head = nullptr;
    node* tail = nullptr;
  };
  std::vector<bucket> buckets;
  size_t cursor = 0;
  int64_t queueLen = 0;
  link* freeLinks = nullptr;
};

inline runtime rt;
inline uint64_t effectRuns = 0;
inline uint64_t memoRuns = 0;
inline uint64_t linksMade = 0;

// The outside-read tracker, when installed (outside.h).
inline outside* tracker = nullptr;
inline const std::atomic<uint64_t>* readCounter = nullptr;
inline uint64_t skipped = 0;

void trackSlow(node* obs, node* src, link* candidate);

// Records that the current observer read |src|.
inline void track(node* src) {
  node* obs = rt.observer;
  if (obs == nullptr) return;
  // A read that repeats the previous one records nothing, disposed or not.
  link* tail = obs->depsTail;
  if (tail != nullptr && tail->src == src) return;
  if (obs->flags & kDisposed) return;
  link* candidate = tail != nullptr ? tail->nextDep : obs->deps;
  if (candidate != nullptr && candidate->src == src) {
    candidate->version = src->version;
    candidate->run = obs->run;
    obs->depsTail = candidate;
    return;
  }
  trackSlow(obs, src, candidate);
}

// What a run saves of the runtime before it begins.
struct saved {
  node* observer;
  ownerRec* owner;
  node* current;
};
inline saved save() { return {rt.observer, rt.owner, rt.current}; }

void unsubscribe(link* l) noexcept;
void unlinkDeps(node* n) noexcept;
void outsideEnd(node* n, uint64_t mark) noexcept;

// The bracket around every run of a memo or observer. end runs on every exit;
// the flush that may follow is the caller's (maybeFlush), so that it never runs
// while an exception unwinds.
inline void begin(node* n) noexcept {
  rt.observer = n;
  rt.owner = n->inner;
  rt.current = n;
  n->run = ++rt.lastRun;
  n->depsTail = nullptr;
  n->flags = static_cast<uint8_t>((n->flags & ~kDirty) | kRunning);
  ++rt.computing;
}

// Unsubscribes the dependencies behind the cursor: those not read by this run.
void dropStale(node* n) noexcept;

inline void end(node* n, const saved& s, uint64_t mark, bool completed) noexcept {
  if (tracker != nullptr) [[unlikely]] outsideEnd(n, mark);
  // A run that read what it read last time ends with the cursor on the last link.
  link* tail = n->depsTail;
  if (tail != nullptr ? tail->nextDep != nullptr : n->deps != nullptr) [[unlikely]] dropStale(n);
  if (!completed && !(n->flags & kDisposed)) n->flags |= kDirty;
  n->depsTail = nullptr;
  n->flags &= ~kRunning;
  --rt.computing;
  rt.observer = s.observer;
  rt.owner = s.owner;
  rt.current = s.current;
  if (n->flags & kDisposed) unlinkDeps(n);
}


void changed(node* n);
void mark(node* n);
void notify(node* n);
void refresh(node* n);
void refreshCaught(node* n);
void enqueue(node* n);
void drain();
void flush();

// Flushes when nothing holds the queue back: no batch, no run, no flush.
inline void maybeFlush() {
  // Flushing first: the runs inside a flush, the most frequent callers, stop at
  // the first test.
  if (!rt.flushing && rt.batch == 0 && rt.computing == 0 && rt.queueLen > 0) flush();
}
// The same on a path where an exception is already on its way to the caller: that
// exception wins, and one raised by the flush is dropped.
void maybeFlushQuietly() noexcept;

// The counted outside reads, or 0 without a tracker (outside.h).
inline uint64_t markOutside() {
  if (tracker == nullptr) return 0;
  return readCounter->load(std::memory_order_relaxed) - skipped;
}

// Restores the runtime fields that Handle and Untrack change.
struct untrackScope {
  untrackScope(bool untracking, bool set_in_body, bool in_body) noexcept
      : observer(rt.observer), untracking(rt.untracking), inBody(rt.inBody) {
    rt.observer = nullptr;
    rt.untracking = untracking;
    if (set_in_body) rt.inBody = in_body;
  }
  ~untrackScope() {
    rt.observer = observer;
    rt.untracking = untracking;
    rt.inBody = inBody;
  }
  untrackScope(const untrackScope&) = delete;
  untrackScope& operator=(const untrackScope&) = delete;
  node* observer;
  bool untracking;
  bool inBody;
};

// Attributes the outside reads of an untracked section to nobody.
struct outsideUntrack {
  outsideUntrack() noexcept {
    if (tracker != nullptr) {
      counter = readCounter->load(std::memory_order_relaxed);
      skip = skipped;
    }
  }
  ~outsideUntrack() {
    if (tracker != nullptr) skipped = readCounter->load(std::memory_order_relaxed) + skip - counter;
  }
  outsideUntrack(const outsideUntrack&) = delete;
  outsideUntrack& operator=(const outsideUntrack&) = delete;
  uint64_t counter = 0;
  uint64_t skip = 0;
};

inline void endBatch() {
  if (--rt.batch == 0 && rt.computing == 0) flush();
}
inline void endBatchQuietly() noexcept {
  if (--rt.batch == 0 && rt.computing == 0) maybeFlushQuietly();
}

}  // namespace internal

template <typename F>
void Batch(F&& fn) {
  ++internal::rt.batch;
  try {
    fn();
  } catch (...) {
    internal::endBatchQuietly();
    throw;
  }
  internal::endBatch();
}

template <typename F>
void Handle(F&& fn) {
  ++internal::rt.batch;
  try {
    internal::untrackScope scope(true, true, false);
    fn();
  } catch (...) {
    internal::endBatchQuietly();
    throw;
  }
  internal::endBatch();
}

template <typename F>
auto Untrack(F&& fn) -> decltype(fn()) {
  internal::untrackScope scope(true, false, false);
  internal::outsideUntrack reads;
  return fn();
}

}  // namespace vesk::reactive

#endif  // FRAMEWORK_INTERNAL_REACTIVE_RUNTIME_H_
