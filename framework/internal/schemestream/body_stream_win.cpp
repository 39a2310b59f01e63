/*
 * Presents a Pipe as a COM IStream made by hand: a plain struct that starts with a pointer to a
 * table of free functions. Methods that need the stream's state look its address up in a
 * process-wide registry, and an address that is not registered gets an error or a zero count. Read
 * draws from the pipe and turns its outcome into an HRESULT. Dropping the last reference removes
 * the entry, releases the pipe and cancels the request.
 */
#include "framework/internal/schemestream/body_stream_win.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "framework/base/log.h"

namespace vesk::schemestream {
namespace {

// vtbl must stay the first field, because COM callers find the method table through the first
// pointer of the object. refs is a plain integer since addRef changes it under the registry lock.
// pos counts the bytes handed out so far.
struct bodyStream {
  const void* const* vtbl;
  int32_t refs;
  std::shared_ptr<Pipe> pipe;
  int64_t size;
  int64_t pos;
  IUnknown* ftm;
  std::function<void()> cancel;
};

std::mutex& registryMu() {
  static std::mutex mu;
  return mu;
}
// Guarded by registryMu().
std::map<const void*, bodyStream*>& registry() {
  // The map is never deleted, so a stream released late in process exit still finds it.
  static auto* m = new std::map<const void*, bodyStream*>();
  return *m;
}

// Holds 0 until setUIThread is called. Windows gives no thread that id, so until then every read
// waits without a limit.
std::atomic<DWORD> ui_thread{0};
std::once_flag ui_read_logged;

constexpr HRESULT kStgReadFault = static_cast<HRESULT>(0x8003001E);
constexpr HRESULT kStgAccessDenied = static_cast<HRESULT>(0x80030005);
constexpr HRESULT kStgInvalidFunction = static_cast<HRESULT>(0x80030001);

// {94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90}
constexpr GUID kIIDAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

bodyStream* lookup(void* self) {
  std::lock_guard lock(registryMu());
  auto it = registry().find(self);
  return it == registry().end() ? nullptr : it->second;
}

ULONG addRef(void* self, int32_t delta) {
  bodyStream* s = nullptr;
  int32_t count = 0;
  {
    std::lock_guard lock(registryMu());
    auto it = registry().find(self);
    if (it == registry().end()) return 0;
    s = it->second;
    s->refs += delta;
    count = s->refs;
    if (count > 0) return static_cast<ULONG>(count);
    // Erased under the same lock as the count, so no lookup can find the stream once its teardown
    // has begun.
    registry().erase(it);
  }
  // The last reference: outside the lock, the reader goes (a blocked writer
  // fails), the request ends and the marshaler is let go.
  s->pipe->Release();
  // cancel is the caller's code. Under the lock, a call from it into any stream would deadlock, as
  // the mutex is not recursive.
  if (s->cancel) s->cancel();
  if (s->ftm) s->ftm->Release();
  delete s;
  return 0;
}

HRESULT STDMETHODCALLTYPE QueryInterface(void* self, REFIID iid, void** out) {
  if (out) *out = nullptr;
  bodyStream* s = lookup(self);
  if (!s) return E_UNEXPECTED;
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream) ||
      IsEqualIID(iid, kIIDAgileObject)) {
    addRef(self, 1);
    *out = self;
    return S_OK;
  }
  // The marshaler is aggregated with this stream as its outer object, so under COM's rules the
  // IMarshal reference counts on the stream and needs no addRef here.
  if (IsEqualIID(iid, IID_IMarshal) && s->ftm) return s->ftm->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AddRef(void* self) { return addRef(self, 1); }
ULONG STDMETHODCALLTYPE Release(void* self) { return addRef(self, -1); }

HRESULT STDMETHODCALLTYPE Read(void* self, void* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  bodyStream* s = lookup(self);
  if (!s) return E_UNEXPECTED;
  if (count == 0) return S_OK;
  // The UI thread must not wait for a handler for long: WebView2 would hang.
  const bool on_ui = GetCurrentThreadId() == ui_thread.load();
  // A time-out of 0 tells the pipe to wait without limit; the other value is one second in
  // nanoseconds.
  ReadResult r = s->pipe->Read(std::span<uint8_t>(static_cast<uint8_t*>(buffer), count), on_ui ? 1'000'000'000 : 0);
  s->pos += r.n;
  if (read) *read = static_cast<ULONG>(r.n);
  if (!r.err) return S_OK;
  // The last bytes may come with the end: with 10 left and 64 asked for, the caller gets a count
  // of 10 and S_FALSE.
  if (IsEndOfStream(*r.err)) return S_FALSE;
  // The pipe reports this only when it had no bytes at all. A time-out with some bytes carries no
  // error and has already returned S_OK with a short count.
  if (r.err->Message() == kNoDataInTime) {
    std::call_once(ui_read_logged, [] {
      log::Printf(
          "vesk: WebView2 reads custom scheme responses on the UI thread, which must not wait for a handler: a "
          "response it waited for broke off");
    });
    // The failure is sticky, so later reads return at once instead of waiting another second, and
    // the handler's writes fail too.
    s->pipe->Fail(Error("vesk: WebView2 waited for a custom scheme response on the UI thread"));
    if (s->cancel) s->cancel();
  }
  // Bytes that came with a failure are delivered as a success first. The next read finds the pipe
  // empty and still failed, and reports the fault.
  return r.n == 0 ? kStgReadFault : S_OK;
}

HRESULT STDMETHODCALLTYPE Write(void*, const void*, ULONG, ULONG*) { return kStgAccessDenied; }

HRESULT STDMETHODCALLTYPE Seek(void* self, LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) {
  bodyStream* s = lookup(self);
  if (!s) return E_UNEXPECTED;
  // The stream never moves backwards or skips: only "where am I" answers.
  const bool here = (origin == STREAM_SEEK_CUR && move.QuadPart == 0) ||
                    (origin == STREAM_SEEK_SET && move.QuadPart == s->pos);
  if (!here) return kStgInvalidFunction;
  if (pos) pos->QuadPart = static_cast<ULONGLONG>(s->pos);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SetSize(void*, ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CopyTo(void*, IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Commit(void*, DWORD) { return S_OK; }
HRESULT STDMETHODCALLTYPE Revert(void*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE LockRegion(void*, ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE UnlockRegion(void*, ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Stat(void* self, STATSTG* out, DWORD) {
  bodyStream* s = lookup(self);
  if (!s || !out) return E_UNEXPECTED;
  // An unknown length is refused, since a size of 0 would claim an empty body.
  if (s->size == -1) return E_NOTIMPL;
  // Zeroing also leaves the name pointer null, so the caller has no string to free.
  std::memset(out, 0, sizeof *out);
  out->type = STGTY_STREAM;
  out->cbSize.QuadPart = static_cast<ULONGLONG>(s->size);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Clone(void*, IStream**) { return E_NOTIMPL; }

// The slot order of IStream.
const void* const* methodTable() {
  // Callers pick a method by position: three slots of IUnknown, then Read and Write, then the
  // rest. The casts hide the signatures, so the compiler would not notice two swapped entries.
  static const void* const kTable[14] = {
      reinterpret_cast<const void*>(&QueryInterface), reinterpret_cast<const void*>(&AddRef),
      reinterpret_cast<const void*>(&Release),        reinterpret_cast<const void*>(&Read),
      reinterpret_cast<const void*>(&Write),          reinterpret_cast<const void*>(&Seek),
      reinterpret_cast<const void*>(&SetSize),        reinterpret_cast<const void*>(&CopyTo),
      reinterpret_cast<const void*>(&Commit),         reinterpret_cast<const void*>(&Revert),
      reinterpret_cast<const void*>(&LockRegion),     reinterpret_cast<const void*>(&UnlockRegion),
      reinterpret_cast<const void*>(&Stat),           reinterpret_cast<const void*>(&Clone),
  };
  return kTable;
}

}  // namespace

void setUIThread(DWORD id) { ui_thread.store(id); }

IStream* newBodyStream(std::shared_ptr<Pipe> pipe, int64_t size, std::function<void()> cancel) {
  // The values follow the field order of bodyStream; the 1 is the reference handed to the caller.
  auto* s = new bodyStream{methodTable(), 1, std::move(pipe), size, 0, nullptr, std::move(cancel)};
  {
    // Registered before the marshaler is created with s as its outer object, so a call on s from
    // there already finds the entry.
    std::lock_guard lock(registryMu());
    registry()[s] = s;
  }
  // Without a marshaler the stream still works; it only refuses IMarshal.
  IUnknown* ftm = nullptr;
  if (SUCCEEDED(CoCreateFreeThreadedMarshaler(reinterpret_cast<IUnknown*>(s), &ftm))) s->ftm = ftm;
  return reinterpret_cast<IStream*>(s);
}

}  // namespace vesk::schemestream
