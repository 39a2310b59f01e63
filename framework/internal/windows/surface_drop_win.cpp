/*
 * Receives OLE drags over a surface window and passes them to the content or to an embedded page.
 * Each IDropTarget call converts the screen point, lets dropLogic decide, writes back the effect
 * and then informs the shell's drag-image helper; DragLeave tells the helper first. dropLogic acts
 * through the nested host, which reaches the surface, the held data object and the pages. Content
 * called on the way may close the window, so the calls hold an extra count and the surface pointer
 * can turn null in the middle of one.
 */
#include "framework/internal/windows/surface_drop_win.h"

#include <set>

#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/data_object_win.h"
#include "framework/internal/windows/embedded_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

namespace {

// Holds addresses for comparison only, so a pointer of unknown origin can be checked without being
// dereferenced.
std::set<const void*>& liveTargets() {
  static std::set<const void*> live;
  return live;
}

dropReadFn& installedReader() {
  static dropReadFn fn;
  return fn;
}

winFormatRegistry& names() {
  static winFormatRegistry reg;
  return reg;
}

}  // namespace

void setDropReader(dropReadFn fn) { installedReader() = std::move(fn); }

// The surface, the held data object and (until the web layer lands) no pages.
class dropTarget::host final : public dropHost {
 public:
  // The host keeps a plain reference to the target that owns it, and so must not outlive it.
  explicit host(dropTarget& t) : t_(t) {}

  // Answers false once the surface is revoked, the same as an event nobody handled.
  bool Send(platform::SurfaceEvent& ev) override { return t_.s != nullptr && t_.s->send(ev); }
  void Hold(const void* data) override {
    auto* obj = static_cast<IDataObject*>(const_cast<void*>(data));
    // Counted because the object is used again in later calls, such as DragOver, which do not
    // receive it. An earlier object is not released here, so each Hold needs its Unhold before the
    // next.
    obj->AddRef();
    t_.data = obj;
  }
  void Unhold() override {
    IDataObject* obj = t_.data;
    // The field is emptied before Release, so code running inside that call cannot find the old
    // pointer.
    t_.data = nullptr;
    if (obj != nullptr) obj->Release();
  }
  oleOfferResult Offer(uint32_t effects, uint32_t keys) override {
    oleReader r(t_.data);
    return oleOffer(names(), r, effects, keys);
  }
  Result<std::vector<std::string>> Read(platform::DataDragEvent& drag, const sourceTable& formats) override {
    if (!installedReader()) return Fail(Error("transfer: representation unavailable"));
    oleReader r(t_.data);
    return installedReader()(names(), r, drag, formats);
  }
  std::optional<std::vector<std::string>> Paths() override { return droppedPaths(t_.data); }
  // Pages are the embedded views' records; the runtime takes drags through
  // their composition controller.
  uint64_t PageAt(const dropPoint& at) override {
    if (t_.s == nullptr) return 0;
    window* v = t_.s->webViewAt(at.x, at.y);
    // A page's id is the address of its window record, and 0 means no page. A view without a
    // composition controller cannot take forwarded drags, so it counts as surface.
    return v != nullptr && v->comp3 != nullptr ? reinterpret_cast<uint64_t>(v) : 0;
  }
  bool PageClosed(uint64_t page) override { return pageOf(page) == nullptr; }
  void PageEnter(uint64_t page, uint32_t keys, const dropPoint& at, uint32_t& effect) override {
    window* v = pageOf(page);
    if (v == nullptr || t_.data == nullptr) return;
    // Copied to a DWORD and back because that is a different type from uint32_t, although equally
    // wide.
    DWORD e = effect;
    wv2::callAs(v->comp3, wv2::compositionController::kDragEnter, static_cast<IDataObject*>(t_.data),
                static_cast<DWORD>(keys), pointOf(*v, at), &e);
    effect = e;
  }
  void PageOver(uint64_t page, uint32_t keys, const dropPoint& at, uint32_t& effect) override {
    window* v = pageOf(page);
    if (v == nullptr) return;
    DWORD e = effect;
    wv2::callAs(v->comp3, wv2::compositionController::kDragOver, static_cast<DWORD>(keys), pointOf(*v, at), &e);
    effect = e;
  }
  void PageLeave(uint64_t page) override {
    if (window* v = pageOf(page)) wv2::callAs(v->comp3, wv2::compositionController::kDragLeave);
  }
  void PageDrop(uint64_t page, uint32_t keys, const dropPoint& at, uint32_t& effect) override {
    window* v = pageOf(page);
    if (v == nullptr || t_.data == nullptr) return;
    DWORD e = effect;
    wv2::callAs(v->comp3, wv2::compositionController::kDrop, static_cast<IDataObject*>(t_.data),
                static_cast<DWORD>(keys), pointOf(*v, at), &e);
    effect = e;
  }

 private:
  window* pageOf(uint64_t page) const {
    // The address is looked up among the live views before use: a page may close between two drag
    // calls, and its old id then gives null, not a dangling pointer.
    window* v = liveEmbedded(reinterpret_cast<const window*>(static_cast<uintptr_t>(page)));
    return v != nullptr && v->comp3 != nullptr ? v : nullptr;
  }
  static POINT pointOf(const window& v, const dropPoint& at) {
    // Starts from the screen position, not the surface's DIPs; the casts cut off fractions, so
    // 10.7 becomes 10.
    const platform::Point p = v.pagePoint(POINT{static_cast<LONG>(at.screen_x), static_cast<LONG>(at.screen_y)});
    return POINT{static_cast<LONG>(p.X), static_cast<LONG>(p.Y)};
  }

  dropTarget& t_;
};

// host_ is declared before logic_ and so is built first, which matters because logic_ takes a
// reference to it; destruction runs the other way round.
dropTarget::dropTarget() : host_(std::make_unique<host>(*this)), logic_(std::make_unique<dropLogic>(*host_)) {}

dropTarget::~dropTarget() = default;

dropTarget* dropTarget::create(surface* s, IDropTargetHelper* helper) {
  auto* t = new dropTarget();
  t->s = s;
  t->helper = helper;
  // Stored as the IDropTarget address, so pass that same interface pointer to ours.
  liveTargets().insert(static_cast<IDropTarget*>(t));
  return t;
}

bool dropTarget::ours(const void* p) { return liveTargets().count(p) != 0; }
int dropTarget::live() { return static_cast<int>(liveTargets().size()); }

HRESULT dropTarget::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropTarget) {
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG dropTarget::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG dropTarget::Release() {
  const LONG left = --refs_;
  if (left == 0) {
    // A drag still in progress is ended while the host and the held data exist; the deletion below
    // would take both away.
    logic_->Leave();
    if (helper != nullptr) helper->Release();
    helper = nullptr;
    liveTargets().erase(static_cast<IDropTarget*>(this));
    delete this;
  }
  return static_cast<ULONG>(left);
}

// Fills in both coordinate systems: screen pixels as given, and client DIPs, where client pixel
// 300 at 144 dpi becomes 200. Without a surface x and y keep their defaults.
dropPoint dropTarget::at(POINTL pt) const {
  dropPoint p;
  p.screen_x = pt.x;
  p.screen_y = pt.y;
  POINT client{pt.x, pt.y};
  if (s != nullptr && s->hwnd != nullptr) {
    ScreenToClientFn()(s->hwnd, &client);
    // The lower bound of 1 prevents a division by zero if no dpi is reported.
    const double scale = 96.0 / static_cast<double>(std::max<UINT>(dpiOf(s->hwnd), 1));
    p.x = client.x * scale;
    p.y = client.y * scale;
  }
  return p;
}

HRESULT dropTarget::DragEnter(IDataObject* obj, DWORD keys, POINTL pt, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  // The COM caller holds its own count for the call; this keeps the target
  // alive if the content closes the window meanwhile.
  AddRef();
  uint32_t e = *effect;
  if (obj != nullptr) logic_->DragEnter(obj, keys, at(pt), e);
  else e = kEffectNone;
  *effect = e;
  // Tested after the logic has run, since the content may have closed the window during it and
  // cleared s.
  if (helper != nullptr && s != nullptr) {
    POINT p{pt.x, pt.y};
    helper->DragEnter(s->hwnd, obj, &p, *effect);
  }
  // May delete this object, so nothing after it touches a member.
  Release();
  return S_OK;
}

HRESULT dropTarget::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  AddRef();
  uint32_t e = *effect;
  logic_->DragOver(keys, at(pt), e);
  *effect = e;
  if (helper != nullptr) {
    POINT p{pt.x, pt.y};
    helper->DragOver(&p, *effect);
  }
  Release();
  return S_OK;
}

HRESULT dropTarget::DragLeave() {
  // Leaving can also reach content that closes the window, so the same extra count is held here.
  AddRef();
  if (helper != nullptr) helper->DragLeave();
  logic_->DragLeave();
  Release();
  return S_OK;
}

HRESULT dropTarget::Drop(IDataObject* obj, DWORD keys, POINTL pt, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  AddRef();
  uint32_t e = *effect;
  if (obj != nullptr) {
    logic_->Drop(obj, keys, at(pt), e);
  } else {
    // With no object there is nothing to drop, but a drag that entered earlier still has to be
    // ended.
    logic_->Leave();
    e = kEffectNone;
  }
  *effect = e;
  if (helper != nullptr) {
    POINT p{pt.x, pt.y};
    helper->Drop(obj, &p, *effect);
  }
  Release();
  return S_OK;
}

// OLE must be initialised on this thread before a window can be registered. The caller keeps the
// returned count and hands it back through revokeFileDrops.
dropTarget* acceptFileDrops(surface* s) {
  initOLE();
  IDropTargetHelper* helper = nullptr;
  if (FAILED(CoCreateInstanceFn()(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                  reinterpret_cast<void**>(&helper)))) {
    // The helper only draws the drag image; without it drops still work.
    helper = nullptr;
  }
  dropTarget* t = dropTarget::create(s, helper);
  RegisterDragDropFn()(s->hwnd, t);
  return t;
}

// Empties the caller's pointer, so a second call does nothing.
void revokeFileDrops(surface* s, dropTarget*& target) {
  if (target == nullptr) return;
  // Makes OLE give up its own reference first, so that the Release below is normally the last.
  RevokeDragDropFn()(s->hwnd);
  dropTarget* t = target;
  target = nullptr;
  // Others may still hold the target, for instance a drag call in progress; with s cleared, it can
  // no longer reach the surface.
  t->s = nullptr;
  t->Release();
}

}  // namespace vesk::windows
