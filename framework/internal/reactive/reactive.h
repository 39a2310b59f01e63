// The reactive state of the framework: signals, memos, effects, bindings, watches,
// selectors and key sets, with owners and batching. Include this header.
//
//   auto count = NewSignal(0);                      // Signal<int>
//   auto label = NewMemo([count] { return fmt::format("{} items", count.Get()); });
//   auto root = NewRoot();
//   root.Run([&] {
//     NewEffect([label] { Draw(label.Get()); });    // runs now and on every change
//     Bind([count] { return count.Get() > 0; }, [](bool on) { SetVisible(on); });
//     NewWatch([count] { return count.Get(); }, [](int now, int before) { ... });
//     OnCleanup([] { CancelLoads(); });
//   });
//   Handle([&] { count.Set(count.Peek() + 1); });   // an event handler: one flush
//   root.Dispose();                                  // effects stop, clean-ups run
//
// Rules that matter to callers:
// - UI thread only. Other threads post their results to it and set signals there.
// - Signal, Memo, Reader, Effect, Watch, Selector, KeySet and Owner are shared
//   handles (one pointer, copies share the object). Capture them by value in
//   callbacks.
// - A computation keeps alive what it read. An owner keeps alive what was made
//   under it until it is disposed; an observer made with no current owner lives
//   until its Dispose. Make observers under an owner.
// - Get and Peek return a reference that stays valid until the value is next
//   written; copy it to keep it longer.
// - Writes outside Batch/Handle and outside any run bring every dependent observer
//   up to date before Set returns; inside them, once when the outermost one ends.
// - Equality: values compare with ==, floating point by IEEE 754 (writing NaN is
//   always a change, -0 over +0 is none); containers and records without == have
//   none, so every write of them is a change. NewSignalFunc, NewMemoFunc and
//   NewWatch take an own comparison (nullptr: every write is a change).
// - Misuse raises std::logic_error: "reactive: a memo reads itself",
//   "reactive: effects keep waking each other" (an observer, or a memo the queue
//   refreshes, ran 10,001 times in one flush; the queue is emptied and the next
//   write flushes normally).
// - An exception from an effect, binding, watch or memo reaches the code that
//   caused the run (the writer, Flush's caller, the constructor) unless a Boundary
//   on an enclosing owner takes it.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_REACTIVE_H_
#define FRAMEWORK_INTERNAL_REACTIVE_REACTIVE_H_

#include "framework/internal/reactive/effect.h"
#include "framework/internal/reactive/memo.h"
#include "framework/internal/reactive/outside.h"
#include "framework/internal/reactive/owner.h"
#include "framework/internal/reactive/runtime.h"
#include "framework/internal/reactive/selector.h"
#include "framework/internal/reactive/signal.h"
#include "framework/internal/reactive/watch.h"

#endif  // FRAMEWORK_INTERNAL_REACTIVE_REACTIVE_H_
