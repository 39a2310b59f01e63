/*
 * Puts this process's data on the system clipboard and keeps one shared record of the write that
 * is current there. A write hands OLE a data object and then installs the record; the object's
 * release callback leads back to that record, clears it and tells the writer. Flush and close
 * first ask OLE whether the object is still the current one. Calls that can find the clipboard
 * busy go through the same retry loop.
 */
#include "framework/internal/windows/clipboard_service_win.h"

#include <chrono>
#include <memory>
#include <string_view>

#include "framework/internal/windows/data_object_win.h"
#include "framework/internal/windows/offered_data_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {
namespace {

constexpr HRESULT kCantOpen = static_cast<HRESULT>(0x800401D0);  // CLIPBRD_E_CANT_OPEN
constexpr UINT kSentMessages = 0x40;                             // QS_SENDMESSAGE
constexpr UINT kPeekSent = 0x400000;                             // PM_QS_SENDMESSAGE

// The object pointer holds no reference of its own. It stays usable because OLE keeps the object
// alive, and it is nulled when the object reports its release.
struct source {
  dataObject* object = nullptr;
  clipboardPayload data;
  std::function<void()> released;
};

std::shared_ptr<source>& currentSource() {
  static std::shared_ptr<source> s;
  return s;
}

// Drops |s|; its writer's callback runs last, once, since it may write again.
void release(const std::shared_ptr<source>& s) {
  // The slot may already belong to a newer write, so it is cleared only when it still holds this
  // one.
  if (currentSource() == s) currentSource() = nullptr;
  s->object = nullptr;
  s->data = clipboardPayload{};
  auto done = std::move(s->released);
  s->released = nullptr;
  if (done) done();
}

// The current source while the system clipboard still holds its object.
std::shared_ptr<source> currentWinClipboard() {
  std::shared_ptr<source> s = currentSource();
  if (!s) return nullptr;
  if (s->object == nullptr || OleIsCurrentClipboardFn()(s->object) != S_OK) {
    currentSource() = nullptr;
    return nullptr;
  }
  return s;
}

// One OLE clipboard call, tried again while another program holds the clipboard.
Status oleClipboard(const char* name, const std::function<HRESULT()>& call) {
  HRESULT hr = S_OK;
  // Only a clipboard that cannot be opened is tried again. Any other result ends the loop at once,
  // and non-negative codes such as S_FALSE count as success.
  retryClipboard([&] {
    hr = call();
    return hr == kCantOpen;
  });
  if (hr < 0) return Fail(hresultError(name, static_cast<int32_t>(hr)));
  return Ok();
}

Status setClipboard(IDataObject* obj) {
  return oleClipboard("OleSetClipboard", [obj] { return OleSetClipboardFn()(obj); });
}

}  // namespace

void retryClipboard(const std::function<bool()>& again) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // The time is checked after an attempt, so an attempt that fails at 0.995 s still gets its 10 ms
  // wait and one more try just past the second.
  while (again() && std::chrono::steady_clock::now() < deadline) {
    MsgWaitForMultipleObjectsExFn()(0, nullptr, 10, kSentMessages, 0);
    MSG m;
    PeekMessageWFn()(&m, nullptr, 0, 0, PM_NOREMOVE | kPeekSent);
  }
}

Status clipboardService::write(const clipboardPayload& data, bool concealed, std::function<void()> released) {
  initOLE();
  if (data.source.formats.empty()) {
    if (Status s = setClipboard(nullptr); !s) return s;
    if (released) released();
    return Ok();
  }
  winFormatRegistry reg;
  // All formats are checked and registered before the clipboard is touched, so a refused type
  // leaves its present contents in place. Each MIME type takes two registered names, one of them
  // with the length prefix.
  for (const std::string& mime : data.source.formats) {
    if (privateClipboardFormat(mime)) return Fail(Error("vesk: clipboard cannot contain native ownership metadata"));
    if (reg.Register(mime) == 0 || reg.Register(std::string(kLengthPrefix) + mime) == 0) {
      return Fail(Error("vesk: cannot register clipboard format"));
    }
  }
  dataObject* obj = dataObject::create(buildOffer(reg, data.source, {true, concealed, ""}, decode_), true, concealed);
  // Putting ours on the clipboard releases the previous object, whose writer
  // hears of it during this call.
  Status s = setClipboard(obj);
  if (!s) {
    obj->Release();
    return s;
  }
  auto src = std::make_shared<source>();
  src->object = obj;
  src->data = data;
  src->released = std::move(released);
  currentSource() = src;
  std::weak_ptr<source> weak = src;
  // Attached only after OLE accepted the object, so a failed write never runs the writer's
  // callback. The weak pointer makes a late release do nothing once the record is gone.
  obj->onRelease = [weak] {
    if (auto s = weak.lock()) release(s);
  };
  obj->Release();  // OLE keeps its own count
  return Ok();
}

bool clipboardService::holdsCurrent() { return currentWinClipboard() != nullptr; }

Status clipboardService::flush() {
  std::shared_ptr<source> src = currentWinClipboard();
  if (!src) return Ok();
  dataObject* obj = src->object;
  // OLE drops its reference during the flush, while the object is still used below.
  obj->AddRef();
  struct releaser {
    dataObject* o;
    ~releaser() { o->Release(); }
  } hold{obj};
  Result<clipboardPayload> kept =
      src->data.materialize ? src->data.materialize() : Result<clipboardPayload>(src->data);
  if (!kept) return Fail(kept.error());
  // Materializing runs outside code that may write again, so the record must still be the current
  // one.
  if (currentSource() != src) return Fail(Error("vesk: clipboard contents changed while reading"));
  for (auto& [id, provider] : obj->offer.providers) {
    (void)id;
    if (Result<std::string> r = provider(); !r) return Fail(r.error());
  }
  winFormatRegistry reg;
  obj->offer = buildOffer(reg, kept->source, {true, obj->concealed, ""}, decode_);
  src->data = *kept;
  if (Status s = oleClipboard("OleFlushClipboard", [] { return OleFlushClipboardFn()(); }); !s) return s;
  // Cleared first, so the object's last release cannot report a second time what the next call
  // reports.
  obj->onRelease = nullptr;
  release(src);
  return Ok();
}

void clipboardService::close() {
  if (currentWinClipboard()) (void)write(clipboardPayload{}, false, nullptr);
  for (dataObject* d : dataObject::clipboardObjects()) {
    // Other holders may keep these objects alive past shutdown; they are left with an empty offer.
    d->offer = nativeOffer{};
    auto done = std::move(d->onRelease);
    d->onRelease = nullptr;
    if (done) done();
  }
}

std::string clipboardService::readText() {
  bool open = false;
  retryClipboard([&] {
    open = OpenClipboardFn()(owner_) != 0;
    return !open;
  });
  if (!open) return "";
  std::string bytes;
  if (HANDLE h = GetClipboardDataFn()(kCFUnicodeText); h != nullptr) {
    if (const void* p = GlobalLockFn()(h); p != nullptr) {
      // The handle belongs to the clipboard, so the bytes are copied while it is locked and it is
      // not freed here.
      bytes.assign(static_cast<const char*>(p), GlobalSizeFn()(h));
      GlobalUnlockFn()(h);
    }
  }
  CloseClipboardFn()();
  return unicodeTextFrom(bytes);
}

}  // namespace vesk::windows
