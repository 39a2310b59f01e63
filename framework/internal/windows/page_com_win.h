// The small COM calls the page glue makes over and over: references, string
// and boolean properties, event registration, and the window a late callback
// is for. Shared by the page sources of this folder only.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_PAGE_COM_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_PAGE_COM_WIN_H_

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/embedded_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

inline void addRef(void* p) {
  if (p != nullptr) comCall(p, 1);
}

inline void releaseAndClear(void*& p) {
  if (p != nullptr) release(p);
  p = nullptr;
}

inline uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The window the runtime calls back for, while it is still that window: a
// completion can arrive after the window went away.
inline window* liveWindow(HWND hwnd, const window* w) {
  Backend* b = Backend::current();
  if (b == nullptr) return nullptr;
  if (hwnd == nullptr) return liveEmbedded(w);
  auto it = b->windows.find(hwnd);
  return it != b->windows.end() && it->second == w && !w->closed ? it->second : nullptr;
}

// Registers an event handler through the add_ method at |slot| of |source|;
// the token is not kept: handlers end with the controller.
inline void onEvent(void* source, size_t slot, const Guid& iid, handlerFn fn) {
  if (source == nullptr) return;
  withHandler(toGUID(iid), std::move(fn), [&](handler* h) {
    int64_t token = 0;
    return hresultOf(comCall(source, slot, {word(h), word(&token)}));
  });
}

// The runtime's string out-parameter at |slot|, or nullopt when the call failed.
inline std::optional<std::string> getString(void* obj, size_t slot) {
  wchar_t* out = nullptr;
  if (obj == nullptr || FAILED(hresultOf(comCall(obj, slot, {word(&out)})))) {
    if (out != nullptr) CoTaskMemFreeFn()(out);
    return std::nullopt;
  }
  return out == nullptr ? std::string() : takeWstr(out);
}

inline std::optional<bool> getBool(void* obj, size_t slot) {
  BOOL v = FALSE;
  if (obj == nullptr || FAILED(hresultOf(comCall(obj, slot, {word(&v)})))) return std::nullopt;
  return v != FALSE;
}

inline void putBool(void* obj, size_t slot, bool v) {
  if (obj != nullptr) comCall(obj, slot, {static_cast<uintptr_t>(v ? TRUE : FALSE)});
}

// Sets a boolean of an optional settings interface; skipped when the runtime
// is too old to have it.
inline void putOptional(void* settings, const Guid& iid, size_t slot, bool v) {
  void* s = queryInterface(settings, toGUID(iid));
  if (s == nullptr) return;
  putBool(s, slot, v);
  release(s);
}

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_PAGE_COM_WIN_H_
