// The reactive state of the framework: signals, memos, effects, bindings, watches,
// selectors and key sets, with owners and batching. Include this header.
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
