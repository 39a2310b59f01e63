// COM by slot number: calls of interface methods through their table entry, the
// error of a failed call, and one reference-counted callback object for the
// single-method handler interfaces that system components call back on.
//
// THREAD-SAFETY: comCall and the stream helpers are safe on any thread. The
// handler map and every reference count are guarded by one process-wide lock;
// a handler's function runs outside it, on the thread the system calls back on.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_COM_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_COM_WIN_H_

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "framework/internal/windows/wide.h"

namespace vesk::windows {

// Calls slot |slot| of |obj|'s method table with |obj| and up to 15 arguments
// (further ones are dropped); the raw result, whose low 32 bits are the
// HRESULT. Passes a fixed buffer of words and allocates nothing.
uintptr_t comCall(void* obj, size_t slot, std::initializer_list<uintptr_t> args = {});
inline HRESULT hresultOf(uintptr_t r) { return static_cast<HRESULT>(static_cast<uint32_t>(r)); }

void release(void* obj);
// The interface on success, else null (also for a null object).
void* queryInterface(void* obj, const GUID& iid);
GUID toGUID(const Guid& g);

// The pointer-sized values a handler's Invoke receives.
using handlerFn = std::function<void(uintptr_t, uintptr_t)>;

struct handler {
  const void* const* vtbl;
  int32_t refs;
  handlerFn fn;
  // The one interface this handler implements, besides IUnknown.
  GUID iid;
};

// A handler with one reference, answering QueryInterface for IUnknown and |iid|.
handler* newHandler(const GUID& iid, handlerFn fn);
// Makes a handler, passes it to |reg| and returns its result; releases its own
// reference on every way out.
HRESULT withHandler(const GUID& iid, handlerFn fn, const std::function<HRESULT(handler*)>& reg);
// Adds |delta| to the count of the live handler at |h|: the new count, 0 once it
// has left the map or when |h| is no live handler.
int32_t handlerRef(const void* h, int32_t delta);
bool handlerLive(const void* h);

// The whole stream, read in 64 KiB steps until a failed, empty or S_FALSE read.
std::string readStream(IStream* s);
// A memory stream over a copy of |bytes|, or null.
IStream* memStream(std::string_view bytes);

// CoTaskMemFree after wstr.
std::string takeWstr(wchar_t* p);
inline std::string wstrW(const wchar_t* p) { return wstr(reinterpret_cast<const char16_t*>(p)); }
inline const wchar_t* wptr(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_COM_WIN_H_
