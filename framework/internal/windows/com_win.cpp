/*
 * Calls COM methods by table slot and supplies callback objects that COM can call in turn. A
 * handler is entered in a map under its own address when made, and its four table functions look
 * it up there on every call. Reference counts change only in handlerRef, which removes the entry
 * and deletes the handler at zero. The lock is not recursive, so no path calls handlerRef or a
 * handler's function while holding it.
 */
#include "framework/internal/windows/com_win.h"

#include <mutex>
#include <unordered_map>

#include "framework/internal/windows/procs_win.h"

namespace vesk::windows {

namespace {

using slotFn = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                             uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

const GUID kIUnknown = toGUID(guid("00000000-0000-0000-C000-000000000046"));

std::mutex& handlerMu() {
  static std::mutex mu;
  return mu;
}
// Guarded by handlerMu().
std::unordered_map<const void*, handler*>& handlers() {
  // The map is never destroyed, so a Release that arrives during process exit still has a map to
  // look in.
  static auto* m = new std::unordered_map<const void*, handler*>();
  return *m;
}

HRESULT STDMETHODCALLTYPE hQueryInterface(void* self, const GUID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == nullptr) return E_NOINTERFACE;
  // The id is copied out so that the lock is free again before handlerRef takes it below.
  GUID own{};
  {
    std::lock_guard lock(handlerMu());
    auto it = handlers().find(self);
    if (it == handlers().end()) return E_NOINTERFACE;
    own = it->second->iid;
  }
  // Only the interface this object implements: a caller handed it for another
  // would call slots past its four entries.
  if (!IsEqualGUID(*iid, kIUnknown) && !IsEqualGUID(*iid, own)) return E_NOINTERFACE;
  // The handler can leave the map between the lookup and this call; the zero count then turns the
  // query into a failure.
  if (handlerRef(self, 1) == 0) return E_NOINTERFACE;
  *out = self;
  return S_OK;
}
ULONG STDMETHODCALLTYPE hAddRef(void* self) { return static_cast<ULONG>(handlerRef(self, 1)); }
ULONG STDMETHODCALLTYPE hRelease(void* self) { return static_cast<ULONG>(handlerRef(self, -1)); }
HRESULT STDMETHODCALLTYPE hInvoke(void* self, uintptr_t a, uintptr_t b) {
  handlerFn fn;
  {
    std::lock_guard lock(handlerMu());
    auto it = handlers().find(self);
    if (it == handlers().end()) return S_OK;
    // Running a copy lets the function release its own handler or make new ones without deadlock,
    // and keeps its captures alive meanwhile.
    fn = it->second->fn;
  }
  if (fn) fn(a, b);
  return S_OK;
}

// The order is the slot order: 0 QueryInterface, 1 AddRef, 2 Release, 3 Invoke.
const void* const kHandlerTable[4] = {reinterpret_cast<const void*>(&hQueryInterface),
                                      reinterpret_cast<const void*>(&hAddRef),
                                      reinterpret_cast<const void*>(&hRelease),
                                      reinterpret_cast<const void*>(&hInvoke)};

}  // namespace

GUID toGUID(const Guid& g) {
  GUID out;
  out.Data1 = g.Data1;
  out.Data2 = g.Data2;
  out.Data3 = g.Data3;
  for (size_t i = 0; i < 8; ++i) out.Data4[i] = g.Data4[i];
  return out;
}

uintptr_t comCall(void* obj, size_t slot, std::initializer_list<uintptr_t> args) {
  // Unused words stay zero: slot 3 with arguments a and b is called with obj, a, b and thirteen
  // zeros.
  uintptr_t w[16] = {};
  w[0] = reinterpret_cast<uintptr_t>(obj);
  size_t n = 1;
  for (uintptr_t a : args) {
    if (n == 16) break;
    w[n++] = a;
  }
  auto table = *reinterpret_cast<void* const* const*>(obj);
  // The x64 convention lets the caller pass more words than the method takes.
  auto fn = reinterpret_cast<slotFn>(table[slot]);
  return fn(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
}

void release(void* obj) {
  if (obj != nullptr) comCall(obj, 2);
}

void* queryInterface(void* obj, const GUID& iid) {
  if (obj == nullptr) return nullptr;
  void* out = nullptr;
  const HRESULT hr = hresultOf(comCall(obj, 0, {reinterpret_cast<uintptr_t>(&iid), reinterpret_cast<uintptr_t>(&out)}));
  return FAILED(hr) ? nullptr : out;
}

handler* newHandler(const GUID& iid, handlerFn fn) {
  // The table pointer is the first member, so the handler's address serves as a COM interface
  // pointer. The count of 1 belongs to the caller.
  auto* h = new handler{kHandlerTable, 1, std::move(fn), iid};
  std::lock_guard lock(handlerMu());
  handlers()[h] = h;
  return h;
}

HRESULT withHandler(const GUID& iid, handlerFn fn, const std::function<HRESULT(handler*)>& reg) {
  handler* h = newHandler(iid, std::move(fn));
  struct releaser {
    handler* h;
    ~releaser() { handlerRef(h, -1); }
  } r{h};
  // The handler outlives this call only if the callee added a reference: 1 at creation, 2 after
  // its AddRef, 1 after the releaser, 0 at its final Release.
  return reg(h);
}

int32_t handlerRef(const void* p, int32_t delta) {
  handler* dead = nullptr;
  int32_t count = 0;
  {
    std::lock_guard lock(handlerMu());
    auto it = handlers().find(p);
    if (it == handlers().end()) return 0;
    it->second->refs += delta;
    count = it->second->refs;
    if (count <= 0) {
      dead = it->second;
      handlers().erase(it);
      count = 0;
    }
  }
  // Deleted outside the lock, because destroying the function's captures may release another
  // handler and lock again.
  delete dead;
  return count;
}

bool handlerLive(const void* h) {
  std::lock_guard lock(handlerMu());
  return handlers().contains(h);
}

std::string readStream(IStream* s) {
  std::string out;
  if (s == nullptr) return out;
  static thread_local char buf[64 * 1024];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = s->Read(buf, sizeof(buf), &got);
    if (got > sizeof(buf)) got = sizeof(buf);
    // Appended before the result is tested, since a short last read can deliver bytes together
    // with S_FALSE.
    out.append(buf, got);
    if (FAILED(hr) || got == 0 || hr == S_FALSE) break;
  }
  return out;
}

IStream* memStream(std::string_view bytes) {
  auto fn = SHCreateMemStreamFn();
  std::string copy(bytes);
  return fn(copy.empty() ? nullptr : reinterpret_cast<const BYTE*>(copy.data()), static_cast<UINT>(copy.size()));
}

std::string takeWstr(wchar_t* p) {
  std::string s = wstrW(p);
  // This takes over the string's memory, so the caller must not use the pointer afterwards.
  if (p != nullptr) CoTaskMemFreeFn()(p);
  return s;
}

}  // namespace vesk::windows
