/*
 * Shows window pixels through DirectComposition, using one device shared by all windows and a
 * target, visual and surface for each. A frame enters at compositor::show, which gets the shared
 * composition from the backend and draws into it. A failed draw frees the window's objects; if the
 * device is gone, the shared composition is dropped too, otherwise only that window waits. Retry
 * times feed one timer through composeLater, and recompose then asks the waiting windows for new
 * frames. A watcher thread reports device removal by posting a message, so the shared state is
 * changed on the UI thread.
 */
#include "framework/internal/windows/compositor_win.h"

#include <d3d11_4.h>
#include <dcomp.h>

#include <chrono>
#include <thread>

#include "framework/base/log.h"
#include "framework/internal/windows/app_messages.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_logic.h"
#include "framework/internal/windows/surface_win.h"

namespace vesk::windows {

namespace {

dllRecord dcompDll{L"dcomp.dll", false, {}, nullptr, false};
using DCompositionCreateDeviceProc = HRESULT WINAPI(IDXGIDevice*, REFIID, void**);
procRecord DCompositionCreateDeviceRec{"DCompositionCreateDevice", &dcompDll, {}, nullptr, false};

// A lease of the process's shared Direct3D 11 device, or of a WARP device of
// its own when no hardware device can be made.
Status acquireDevice(composition& c) {
  auto got = gpu::d3d11::device::Acquire();
  if (!got) return Fail(got.error());
  c.lease = new gpu::d3d11::device::Lease(std::move(*got));
  // Both pointers are borrowed from the lease and are valid only as long as it is; free() nulls
  // them without releasing them.
  c.d3d = reinterpret_cast<void*>(c.lease->Device);
  c.ctx = reinterpret_cast<void*>(c.lease->Context);
  c.software = c.lease->Software;
  return {};
}

Error hrError(const char* op, HRESULT hr) { return hresultError(op, static_cast<int32_t>(hr)); }

template <class T>
void releaseInto(T*& p) {
  if (p != nullptr) static_cast<IUnknown*>(p)->Release();
  p = nullptr;
}
// The cast from void* adjusts nothing, so the field must hold a COM interface pointer exactly as
// it was received.
void releaseVoid(void*& p) {
  if (p != nullptr) static_cast<IUnknown*>(p)->Release();
  p = nullptr;
}

}  // namespace

int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Result<composition*> newComposition() {
  auto c = std::make_unique<composition>();
  // No lease has been taken when this fails. Each later failure calls free() to give the lease
  // back.
  if (auto st = acquireDevice(*c); !st) return Fail(st.error());
  auto create = procAs<DCompositionCreateDeviceProc>(findProc(DCompositionCreateDeviceRec));
  if (create == nullptr) {
    c->free();
    return Failf("the procedure DCompositionCreateDevice cannot be found in dcomp.dll");
  }
  IDXGIDevice* dxgi = nullptr;
  if (static_cast<IUnknown*>(c->d3d)->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)) < 0 ||
      dxgi == nullptr) {
    c->free();
    return Fail(hrError("querying the DXGI device", E_NOINTERFACE));
  }
  const HRESULT hr = create(dxgi, __uuidof(IDCompositionDevice), &c->dcomp);
  // Needed only to create the device, so the queried reference is dropped whether or not that
  // worked.
  dxgi->Release();
  if (hr < 0) {
    c->free();
    return Fail(hrError("DCompositionCreateDevice", hr));
  }
  return c.release();
}

// Watching is optional: each failure here just returns, and a lost device is then noticed by
// lost() after a failed draw.
void composition::watch(HWND app) {
  ID3D11Device4* d4 = nullptr;
  if (static_cast<IUnknown*>(d3d)->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(&d4)) < 0 ||
      d4 == nullptr) {
    return;
  }
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (ev == nullptr) {
    d4->Release();
    return;
  }
  if (d4->RegisterDeviceRemovedEvent(ev, &cookie) < 0) {
    CloseHandle(ev);
    d4->Release();
    return;
  }
  d4->Release();
  removed = ev;
  // The task owns nothing: the handle travels with the message and is closed
  // on the UI thread.
  std::thread([ev, app] {
    WaitForSingleObject(ev, INFINITE);
    postMessage(app, kMsgDeviceRemoved, reinterpret_cast<WPARAM>(ev), 0);
  }).detach();
}

// A missing device and a failed check both count as lost, so the caller starts over instead of
// retrying on it.
bool composition::lost() {
  if (dcomp == nullptr) return true;
  BOOL valid = FALSE;
  if (static_cast<IDCompositionDevice*>(dcomp)->CheckDeviceState(&valid) < 0) return true;
  return valid == FALSE;
}

void composition::free() {
  if (removed != nullptr) {
    ID3D11Device4* d4 = nullptr;
    if (d3d != nullptr &&
        static_cast<IUnknown*>(d3d)->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(&d4)) >= 0 &&
        d4 != nullptr) {
      d4->UnregisterDeviceRemoved(cookie);
      d4->Release();
    }
    // Wakes the watcher thread, which would otherwise wait forever. The handle is not closed here,
    // because the thread's message still carries it and deviceRemoved closes it.
    SetEvent(removed);
    removed = nullptr;
  }
  releaseVoid(dcomp);
  if (lease != nullptr) {
    lease->Release();
    delete lease;
    lease = nullptr;
  }
  d3d = nullptr;
  ctx = nullptr;
}

composition* Backend::composition() {
  if (comp != nullptr) return comp;
  // Until the retry time no new attempt is made, so frames arriving meanwhile do not each try to
  // create a device.
  if (steadyNowNs() < compRetry) return nullptr;
  auto made = newComposition();
  if (!made) {
    log::Printf("vesk: no DirectComposition: {}", made.error().Message());
    // Times are in nanoseconds, so a backoff of 250 ms adds 250,000,000.
    compRetry = steadyNowNs() + backoffMs(compFails) * 1'000'000;
    ++compFails;
    return nullptr;
  }
  if ((*made)->software) log::Printf("vesk: DirectComposition draws with WARP, without the GPU");
  (*made)->watch(appHwnd());
  comp = *made;
  return comp;
}

void Backend::deviceRemoved(HANDLE ev) {
  // The event set by composition::free() arrives here as well. It no longer matches the current
  // composition, so it is only closed. The value cannot have been reused, since the handle stays
  // open until this point.
  if (comp != nullptr && ev == comp->removed) loseComposition(Error("the GPU device was removed"));
  CloseHandle(ev);
}

void Backend::loseComposition(const Error& err) {
  log::Printf("vesk: DirectComposition failed, starting over: {}", err.Message());
  for (auto& [hwnd, target] : surfaces) {
    // The windows' objects were made by the shared device, so they go before it does. Each window
    // then builds new ones at its next draw.
    if (auto* s = dynamic_cast<surface*>(target); s != nullptr && s->comp) s->comp->free();
  }
  if (comp != nullptr) {
    // A device that really went is made anew at the next acquisition.
    if (comp->lease != nullptr && comp->d3d != nullptr &&
        static_cast<ID3D11Device*>(comp->d3d)->GetDeviceRemovedReason() < 0) {
      // This must precede free(), which releases and deletes the lease.
      comp->lease->Invalidate();
    }
    comp->free();
    delete comp;
    comp = nullptr;
  }
  compRetry = steadyNowNs() + lossRetryMs(compFails) * 1'000'000;
  ++compFails;
  composeLater(compRetry);
}

void Backend::composeLater(int64_t t) {
  // One timer serves every waiter, so it is set again only when composeSooner accepts the new time
  // over the one already set.
  if (!composeSooner(composeAt, t)) return;
  composeAt = t;
  if (appHwnd() != nullptr) SetTimerFn()(appHwnd(), 1, timerDelayMs(steadyNowNs(), t), nullptr);
}

void Backend::recompose() {
  if (appHwnd() != nullptr) KillTimerFn()(appHwnd(), 1);
  // Cleared before the loop, because composeLater below compares against this value and may set it
  // anew.
  composeAt = 0;
  std::vector<surface*> waiting;
  for (auto& [hwnd, target] : surfaces) {
    if (auto* s = dynamic_cast<surface*>(target); s != nullptr && s->comp && !s->comp->hasObjects()) {
      // Collected first, so that no frame is requested while the map is being walked.
      waiting.push_back(s);
    }
  }
  const int64_t now = steadyNowNs();
  for (surface* s : waiting) {
    if (surfaces.count(s->hwnd) == 0) continue;
    if (now < s->comp->retry) {
      composeLater(s->comp->retry);
    } else {
      s->RequestFrame();
    }
  }
}

void compositor::show(const std::vector<uint32_t>& pixels, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return;
  // Dividing avoids overflow in width times height. For 40 by 25, 1000 pixels give 25 rows and
  // pass, while 999 give 24 and are refused.
  if (pixels.size() / static_cast<uint64_t>(width) < static_cast<uint64_t>(height)) return;
  windows::composition* c = b->composition();
  if (c == nullptr) {
    b->composeLater(b->compRetry);
    return;
  }
  auto st = draw(c, pixels, width, height);
  if (st) {
    // One successful draw resets both backoffs, the shared one and this window's.
    b->compFails = 0;
    fails = 0;
    return;
  }
  // Marks the window as waiting, since recompose looks for compositors without objects, and makes
  // the next draw build from scratch.
  free();
  if (c->lost()) {
    // This deletes the composition c points to, so nothing may use c afterwards.
    b->loseComposition(st.error());
    return;
  }
  log::Printf("vesk: cannot show a window's pixels through DirectComposition: {}", st.error().Message());
  retry = steadyNowNs() + backoffMs(fails) * 1'000'000;
  ++fails;
  b->composeLater(retry);
}

Status compositor::draw(windows::composition* c, const std::vector<uint32_t>& pixels, int64_t width,
                        int64_t height) {
  auto* device = static_cast<IDCompositionDevice*>(c->dcomp);
  // A different composition means that the target and visual belong to an old device. The new one
  // is recorded only after SetRoot succeeds, so a half-built set is never taken for a finished
  // one.
  if (dev != c) {
    free();
    IDCompositionTarget* t = nullptr;
    if (HRESULT hr = device->CreateTargetForHwnd(hwnd, TRUE, &t); hr < 0) {
      return Fail(hrError("IDCompositionDevice::CreateTargetForHwnd", hr));
    }
    target = t;
    IDCompositionVisual* v = nullptr;
    if (HRESULT hr = device->CreateVisual(&v); hr < 0) return Fail(hrError("IDCompositionDevice::CreateVisual", hr));
    visual = v;
    if (HRESULT hr = t->SetRoot(v); hr < 0) return Fail(hrError("IDCompositionTarget::SetRoot", hr));
    dev = c;
  }
  auto* v = static_cast<IDCompositionVisual*>(visual);
  // A surface has a fixed size, so a resize replaces it and attaches the new one to the visual;
  // otherwise the existing surface is drawn again.
  if (surface == nullptr || w != width || h != height) {
    releaseVoid(surface);
    IDCompositionSurface* s = nullptr;
    if (HRESULT hr = device->CreateSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                           DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ALPHA_MODE_PREMULTIPLIED, &s);
        hr < 0) {
      return Fail(hrError("IDCompositionDevice::CreateSurface", hr));
    }
    surface = s;
    w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    if (HRESULT hr = v->SetContent(s); hr < 0) return Fail(hrError("IDCompositionVisual::SetContent", hr));
  }
  auto* s = static_cast<IDCompositionSurface*>(surface);
  ID3D11Texture2D* tex = nullptr;
  POINT off{};
  if (HRESULT hr = s->BeginDraw(nullptr, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex), &off); hr < 0) {
    return Fail(hrError("IDCompositionSurface::BeginDraw", hr));
  }
  // BeginDraw may hand out a region inside a larger texture, so the box starts at the returned
  // offset. With offset (16, 8) and a 200 by 100 window it spans 16 to 216 and 8 to 108, with 800
  // bytes per row.
  const D3D11_BOX box{static_cast<UINT>(off.x), static_cast<UINT>(off.y), 0, static_cast<UINT>(off.x + width),
                      static_cast<UINT>(off.y + height), 1};
  static_cast<ID3D11DeviceContext*>(c->ctx)->UpdateSubresource(tex, 0, &box, pixels.data(),
                                                               static_cast<UINT>(width * 4), 0);
  tex->Release();
  if (HRESULT hr = s->EndDraw(); hr < 0) return Fail(hrError("IDCompositionSurface::EndDraw", hr));
  // Changes to the visual tree and the surface reach the screen only with the commit, so it comes
  // last.
  if (HRESULT hr = device->Commit(); hr < 0) return Fail(hrError("IDCompositionDevice::Commit", hr));
  return Ok();
}

// Works on a partly built set as well, since null members are skipped. The retry time and failure
// count are kept, so the backoff continues across rebuilds.
void compositor::free() {
  releaseVoid(surface);
  releaseVoid(visual);
  releaseVoid(target);
  dev = nullptr;
  w = h = 0;
}

}  // namespace vesk::windows
