#include "framework/internal/reactive/runtime.h"

#include <memory>
#include <new>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "framework/base/log.h"
#include "framework/internal/reactive/outside.h"
#include "framework/internal/reactive/owner.h"

namespace vesk::reactive {

namespace internal {

namespace {

// A run of one observer, or of one memo the queue refreshes, more often than this
// within one flush means computations wake each other without end.
constexpr uint32_t kRerunLimit = 10000;
constexpr size_t kLinkChunk = 256;

// Links are carved from chunks that live as long as the process; freed links go
// to the runtime's free list and are reused.
std::vector<std::unique_ptr<link[]>>& linkChunks() {
  static auto* chunks = new std::vector<std::unique_ptr<link[]>>();
  return *chunks;
}

link* newLink() {
  if (rt.freeLinks == nullptr) {
    auto chunk = std::make_unique<link[]>(kLinkChunk);
    for (size_t i = 0; i + 1 < kLinkChunk; ++i) chunk[i].nextDep = &chunk[i + 1];
    rt.freeLinks = &chunk[0];
    linkChunks().push_back(std::move(chunk));
  }
  link* l = rt.freeLinks;
  rt.freeLinks = l->nextDep;
  l->nextDep = nullptr;
  return l;
}

#ifndef ORVAN_SANITIZE
constexpr size_t kPoolChunk = 64 * 1024;

// The chunks the pools carve blocks from; they live as long as the process.
// They come from the aligned operator new rather than aligned_alloc so that an
// allocation counter (the steady-state test's) sees the pool grow.
constexpr std::align_val_t kChunkAlign{64};
struct freeChunk {
  void operator()(char* p) const { ::operator delete(p, kChunkAlign); }
};
std::vector<std::unique_ptr<char[], freeChunk>>& poolChunks() {
  static auto* chunks = new std::vector<std::unique_ptr<char[], freeChunk>>();
  return *chunks;
}
#endif

// The memo the drain is refreshing now.
node* draining = nullptr;


node* dequeue() {
  runtime::bucket& q = rt.buckets[rt.cursor];
  node* n = q.head;
  q.head = n->nextQ;
  if (n->nextQ == nullptr) q.tail = nullptr;
  n->nextQ = nullptr;
  n->flags &= ~kQueued;
  --rt.queueLen;
  return n;
}

}  // namespace

#ifndef ORVAN_SANITIZE
void* poolRefill(size_t cls) {
  size_t size = cls * kPoolStep;
  void* mem = ::operator new(kPoolChunk, kChunkAlign);
  std::unique_ptr<char[], freeChunk> chunk(static_cast<char*>(mem));
  char* base = chunk.get();
  size_t count = kPoolChunk / size;
  poolChunks().push_back(std::move(chunk));
  // Hand out in address order: nodes made together sit together.
  freeBlock* f = nullptr;
  for (size_t i = count; i-- > 1;) {
    auto* n = reinterpret_cast<freeBlock*>(base + i * size);
    n->next = f;
    f = n;
  }
  poolHeads[cls] = f;
  return base;
}
#endif

std::string String(kind k) {
  switch (k) {
    case kind::signal:
      return "signal";
    case kind::memo:
      return "memo";
    case kind::effect:
      return "effect";
    case kind::async:
      return "async";
  }
  return fmt::format("kind({})", static_cast<int>(k));
}

void node::destroy() noexcept {
  if (kind != internal::kind::signal && !(flags & kDisposed)) {
    // The clean-ups of the last run may use what the record embedding this node
    // holds (a memo's function and value), so the disposal runs while the record
    // is whole, under a reference of its own. A clean-up that keeps a new
    // reference leaves the node to its last release.
    refs = 1;
    disposeQuietly(this);
    if (--refs != 0) return;
  }
  delete this;
}

node::~node() {
  --liveNodes;
  if (deps != nullptr) unlinkDeps(this);
  if (inner != nullptr) {
    inner->innerOf = nullptr;
    inner->Release();
  }
}

void trackSlow(node* obs, node* src, link* candidate) {
  link* last = src->subsTail;
  if (last != nullptr && last->obs == obs && last->run == obs->run) return;
  ++linksMade;
  link* l = newLink();
  l->src = src;
  l->obs = obs;
  l->version = src->version;
  l->run = obs->run;
  l->nextDep = candidate;
  if (obs->depsTail != nullptr) {
    obs->depsTail->nextDep = l;
  } else {
    obs->deps = l;
  }
  obs->depsTail = l;
  l->prevSub = last;
  if (last != nullptr) {
    last->nextSub = l;
  } else {
    src->subs = l;
  }
  src->subsTail = l;
  src->AddRef();
}

void unsubscribe(link* l) noexcept {
  node* src = l->src;
  if (l->prevSub != nullptr) {
    l->prevSub->nextSub = l->nextSub;
  } else {
    src->subs = l->nextSub;
  }
  if (l->nextSub != nullptr) {
    l->nextSub->prevSub = l->prevSub;
  } else {
    src->subsTail = l->prevSub;
  }
  // Only what trackSlow does not set again needs clearing; the source pointer
  // goes too, so that a free link refers to nothing.
  l->src = nullptr;
  l->obs = nullptr;
  l->nextSub = nullptr;
  l->nextDep = rt.freeLinks;
  rt.freeLinks = l;
  // The link's reference keeps the source alive through its own callback.
  if (src->subs == nullptr && src->hasUnwatched) src->unwatched();
  src->Release();
}

void dropStale(node* n) noexcept {
  link* stale;
  if (n->depsTail != nullptr) {
    stale = n->depsTail->nextDep;
    n->depsTail->nextDep = nullptr;
  } else {
    stale = n->deps;
    n->deps = nullptr;
  }
  while (stale != nullptr) {
    link* next = stale->nextDep;
    unsubscribe(stale);
    stale = next;
  }
}

void unlinkDeps(node* n) noexcept {
  link* l = n->deps;
  n->deps = nullptr;
  n->depsTail = nullptr;
  while (l != nullptr) {
    link* next = l->nextDep;
    unsubscribe(l);
    l = next;
  }
}

// Out of line: the queue grows a few times per process, and keeping the vector
// code away from enqueueFast keeps the mark loops free of spills.
// Also where a depth below -1 is clamped to bucket 0: seen as unsigned, such a
// bucket number is past the end, so it comes here.
[[gnu::noinline, gnu::cold]] size_t growQueue(const node* n) {
  size_t b = n->depth + 1 < 0 ? 0 : static_cast<size_t>(n->depth + 1);
  if (b >= rt.buckets.size()) rt.buckets.resize(b + 1);
  return b;
}

[[gnu::always_inline]] inline void enqueueFast(node* n) {
  if (n->flags & kQueued) return;
  n->flags |= kQueued;
  size_t b = static_cast<uint32_t>(n->depth + 1);
  if (b >= rt.buckets.size()) [[unlikely]] b = growQueue(n);
  n->nextQ = nullptr;
  runtime::bucket& q = rt.buckets[b];
  if (q.tail != nullptr) {
    q.tail->nextQ = n;
  } else {
    q.head = n;
  }
  q.tail = n;
  // The cursor only has to stay at or below the lowest queued bucket; the drain
  // parks it past every bucket when it empties the queue.
  if (b < rt.cursor) rt.cursor = b;
  ++rt.queueLen;
  n->AddRef();
}

[[gnu::always_inline]] inline void markFast(node* n) {
  if (n->flags & kDisposed) return;
  switch (n->kind) {
    case kind::signal:
    case kind::async:
      return;
    case kind::memo:
      n->flags |= kDirty;
      if (n->subs != nullptr && !(n->flags & kQueued)) {
        n->queuedVersion = n->version;
        enqueueFast(n);
      }
      return;
    case kind::effect:
      n->flags |= kDirty;
      enqueueFast(n);
      return;
  }
}

#ifndef NDEBUG
// The graph belongs to the thread that first changed it.
void checkThread() {
  static const std::thread::id owner = std::this_thread::get_id();
  if (std::this_thread::get_id() != owner) {
    vesk::log::Print("reactive: the graph was changed from a second thread");
    std::abort();
  }
}
#endif

void changed(node* n) {
#ifndef NDEBUG
  checkThread();
#endif
  ++n->version;
  ++rt.epoch;
  for (link* l = n->subs; l != nullptr; l = l->nextSub) markFast(l->obs);
  maybeFlush();
}

[[gnu::always_inline]] inline void notifyFast(node* n) {
  for (link* l = n->subs; l != nullptr; l = l->nextSub) {
    if (l->version != n->version) markFast(l->obs);
  }
}

void notify(node* n) { notifyFast(n); }

void mark(node* n) { markFast(n); }

// The recomputation step of refresh, for a memo that must run. The drain's own
// call (kDrained) skips what cannot apply there: the drain notifies the memo it
// is refreshing itself, so queueing it again would only repeat that, and no
// flush starts inside a flush.
enum recomputeFrom { kPulled, kDrained };
template <recomputeFrom from>
[[gnu::always_inline]] inline void recompute(node* n) {
  uint64_t before = n->version;
  if constexpr (from == kPulled) {
    // The run has ended and with it the hold on the queue: what it woke before it
    // raised runs before the exception reaches the reader, as after an observer
    // that raised.
    bool changed;
    try {
      changed = n->compute();
    } catch (...) {
      maybeFlushQuietly();
      throw;
    }
    if (changed) ++n->version;
  } else {
    if (n->compute()) ++n->version;
  }
  n->checked = rt.epoch;
  if constexpr (from == kPulled) {
    if (n->version != before && n != draining && n->subs != nullptr && !(n->flags & kQueued)) {
      n->queuedVersion = before;
      enqueueFast(n);
    }
    maybeFlush();
  }
}

void refresh(node* n) {
  if (n->flags & kDisposed) return;
  if (n->flags & kRunning) throw std::logic_error("reactive: a memo reads itself");
  if (!(n->flags & kDirty)) {
    if (n->checked == rt.epoch) return;
    bool moved = false;
    for (link* l = n->deps; l != nullptr; l = l->nextDep) {
      node* src = l->src;
      // A source memo already found current in this epoch needs no refresh: it
      // would return at once.
      if (src->kind == kind::memo &&
          ((src->flags & (kDirty | kRunning | kDisposed)) != 0 || src->checked != rt.epoch)) {
        // Refreshing a source may dispose this memo, which drops the link and with
        // it the source's reference.
        Ref<node> keep(src);
        uint64_t run = n->run;
        try {
          refresh(src);
        } catch (...) {
          // The failure reaches this memo's reader as this memo's own.
          if (!(n->flags & kDisposed)) n->flags |= kRaised;
          throw;
        }
        // Refreshing a source may have disposed this memo and freed its links.
        if (n->flags & kDisposed) return;
        // Or run it: a source that recomputes outside any run flushes the queue,
        // which may hold this memo, and that run rebuilt the list walked here.
        if (n->run != run) {
          refresh(n);
          return;
        }
        // Or only mark it, when nothing reads it: a dependency already checked
        // has moved, and the memo must run rather than be called current.
        if (n->flags & kDirty) {
          moved = true;
          break;
        }
      }
      if (l->version != src->version) {
        moved = true;
        break;
      }
    }
    if (!moved) {
      n->checked = rt.epoch;
      return;
    }
  }
  recompute<kPulled>(n);
}

void refreshCaught(node* n) {
  try {
    refresh(n);
  } catch (...) {
    catchFailure(n, std::current_exception());
  }
}

void enqueue(node* n) { enqueueFast(n); }

// Observers that wake each other without end: empty the queue and give up.
[[noreturn, gnu::noinline, gnu::cold]] void stopRunaway() {
  while (rt.queueLen > 0) {
    while (rt.buckets[rt.cursor].head == nullptr) ++rt.cursor;
    node* dropped = dequeue();
    dropped->flags &= ~kDirty;
    dropped->Release();
  }
  throw std::logic_error("reactive: effects keep waking each other");
}

// One more run of |n| in this flush; past the limit the flush gives up.
[[gnu::always_inline]] inline void countRun(node* n) {
  if (n->flushID != rt.flushSeq) {
    n->flushID = rt.flushSeq;
    n->reruns = 0;
  }
  if (++n->reruns > kRerunLimit) [[unlikely]] stopRunaway();
}

// notify for a memo with one reader while the queue is empty. Marking that
// reader would make it the only queued node, and the drain would take it out
// again at once; instead the reader is handed to the drain directly, with the
// flags and the reference that queueing and dequeueing would have left it.
// Returns it, or null when the mark queues nothing.
[[gnu::always_inline]] inline node* markOnly(node* n) {
  link* l = n->subs;
  if (l->version == n->version) return nullptr;
  node* m = l->obs;
  if (m->flags & kDisposed) return nullptr;
  switch (m->kind) {
    case kind::memo:
      m->flags |= kDirty;
      if (m->subs == nullptr || (m->flags & kQueued)) return nullptr;
      m->queuedVersion = m->version;
      break;
    case kind::effect:
      m->flags |= kDirty;
      if (m->flags & kQueued) return nullptr;
      break;
    default:
      return nullptr;
  }
  m->AddRef();
  return m;
}

void drain() {
  // A reader handed on by markOnly, taken before the queue (which is empty).
  node* next = nullptr;
  while (next != nullptr || rt.queueLen > 0) {
    node* taken = next;
    if (taken != nullptr) {
      next = nullptr;
    } else {
      while (rt.buckets[rt.cursor].head == nullptr) ++rt.cursor;
      taken = dequeue();
    }
    Ref<node> n = AdoptRef(taken);
    if (n->flags & kDisposed) continue;
    if (n->kind == kind::memo) {
      // Counted like an observer: a memo that writes what it reads marks itself
      // from its own run and would keep the drain going for ever.
      countRun(n.get());
      uint64_t queued_version = n->queuedVersion;
      node* outer = std::exchange(draining, n.get());
      try {
        // Marked and not pulled since: refresh would go straight to the run.
        if ((n->flags & (kDirty | kRunning)) == kDirty) {
          try {
            recompute<kDrained>(n.get());
          } catch (...) {
            catchFailure(n.get(), std::current_exception());
          }
        } else {
          refreshCaught(n.get());
        }
      } catch (...) {
        draining = outer;
        throw;
      }
      draining = outer;
      if (n->version != queued_version) {
        // The reader's link holds this memo, so releasing n below destroys
        // nothing and runs no code before the reader is taken.
        if (rt.queueLen == 0 && n->subs != nullptr && n->subs == n->subsTail) {
          next = markOnly(n.get());
        } else {
          notifyFast(n.get());
        }
      }
      continue;
    }
    if (n->kind != kind::effect || !(n->flags & kDirty)) continue;
    countRun(n.get());
    n->compute();
  }
  rt.cursor = SIZE_MAX;
}

void flush() {
  if (rt.flushing || rt.queueLen == 0) return;
  rt.flushing = true;
  ++rt.flushSeq;
  struct clear {
    ~clear() { rt.flushing = false; }
  } guard;
  for (;;) {
    drain();
    if (rt.afterFlush.empty()) return;
    size_t i = 0;
    try {
      for (; i < rt.afterFlush.size(); ++i) {
        std::function<void()> fn = std::move(rt.afterFlush[i]);
        rt.afterFlush[i] = nullptr;
        if (fn) fn();
      }
    } catch (...) {
      rt.afterFlush.erase(rt.afterFlush.begin(),
                          rt.afterFlush.begin() + static_cast<std::ptrdiff_t>(i + 1));
      throw;
    }
    rt.afterFlush.clear();
  }
}

void maybeFlushQuietly() noexcept {
  try {
    maybeFlush();
  } catch (...) {
  }
}

}  // namespace internal

void Flush() {
  if (internal::rt.computing == 0 && !internal::rt.flushing) internal::flush();
}

bool Tracking() { return internal::rt.observer != nullptr; }

bool Flushing() { return internal::rt.flushing; }

void AfterFlush(std::function<void()> fn) {
  if (internal::rt.flushing) {
    internal::rt.afterFlush.push_back(std::move(fn));
    return;
  }
  fn();
}

Stats ReadStats() {
  return {internal::effectRuns, internal::memoRuns, internal::linksMade};
}

}  // namespace vesk::reactive
