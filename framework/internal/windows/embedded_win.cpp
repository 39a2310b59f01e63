// Embedded web views: their DirectComposition layer over the host's surface,
// the composition controller's set-up, placement, the mouse, cursor and focus
// routing between page and native UI, and closing.
#include "framework/internal/windows/embedded_win.h"

#include <dcomp.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <map>
#include <set>

#include "framework/base/log.h"
#include "framework/internal/platform/embedded_views.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/data_store_win.h"
#include "framework/internal/windows/embedded_place.h"
#include "framework/internal/windows/page_com_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/uia_com_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"

namespace vesk::windows {

namespace {

// The library and its procedure are looked up at run time, so a system without them makes newLayer
// return an error.
dllRecord dcompLib{L"dcomp.dll", false, {}, nullptr, false};
using CreateDevice2Proc = HRESULT WINAPI(IUnknown*, REFIID, void**);
procRecord createDevice2Rec{"DCompositionCreateDevice2", &dcompLib, {}, nullptr, false};

constexpr UINT kWmMouseLeave = 0x02A3;
constexpr UINT_PTR kCreateTimer = 2;
// COREWEBVIEW2_MOVE_FOCUS_REASON: programmatic, next, previous.
constexpr uintptr_t kFocusProgrammatic = 0, kFocusNext = 1, kFocusPrevious = 2;

// Every embedded record that is not yet freed, and the platform view of
// each: a runtime callback may arrive for a view whose host is gone, and the
// UI may still hold a view that was freed, so neither is used before it is
// found here.
struct registry {
  // Looked up by address, so a pointer to a freed record can be tested without being read.
  std::set<const window*> records;
  std::map<const platform::WebView*, window*> views;
};
// Built on first use and shared by all hosts.
registry& live() {
  static registry r;
  return r;
}

// Clears the pointer as well, so calling it again on the same field does nothing.
void releaseInto(void*& p) {
  if (p != nullptr) static_cast<IUnknown*>(p)->Release();
  p = nullptr;
}

IDCompositionVisual* visual(void* p) { return static_cast<IDCompositionVisual*>(p); }

// The device is borrowed from the layer and is null until the host's first view has created one.
IDCompositionDevice* deviceOf(const window& host) {
  if (!host.surf || !host.surf->layer) return nullptr;
  return static_cast<IDCompositionDevice*>(host.surf->layer->dcomp);
}

// Each object is stored in the layer as soon as it exists, so an early return lets the layer's
// destructor release what was made so far.
Result<std::shared_ptr<webLayer>> newLayer(HWND hwnd) {
  auto create = procAs<CreateDevice2Proc>(findProc(createDevice2Rec));
  if (create == nullptr) return Failf("the procedure DCompositionCreateDevice2 cannot be found in dcomp.dll");
  auto l = std::make_shared<webLayer>();
  HRESULT hr = create(nullptr, __uuidof(IDCompositionDevice), &l->dcomp);
  if (FAILED(hr) || l->dcomp == nullptr) return Fail(hresultError("DCompositionCreateDevice2", FAILED(hr) ? hr : E_POINTER));
  auto* dev = static_cast<IDCompositionDevice*>(l->dcomp);
  IDCompositionTarget* target = nullptr;
  // The views lie over the surface's own drawing.
  if (hr = dev->CreateTargetForHwnd(hwnd, TRUE, &target); FAILED(hr)) {
    return Fail(hresultError("IDCompositionDevice::CreateTargetForHwnd", hr));
  }
  l->target = target;
  IDCompositionVisual* root = nullptr;
  if (hr = dev->CreateVisual(&root); FAILED(hr)) return Fail(hresultError("IDCompositionDevice::CreateVisual", hr));
  l->root = root;
  if (hr = target->SetRoot(root); FAILED(hr)) return Fail(hresultError("IDCompositionTarget::SetRoot", hr));
  return l;
}

// The point of a mouse message in the surface's client pixels.
POINT clientPoint(HWND hwnd, UINT msg, LPARAM lparam) {
  // The halves are signed: during a capture the pointer can be left of or above the client area,
  // and an unsigned read would turn -1 into 65535.
  POINT pt{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
  // Wheel messages carry screen coordinates, unlike the other mouse messages.
  if (msg == platform::kWmMouseWheel || msg == platform::kWmMouseHWheel) ScreenToClientFn()(hwnd, &pt);
  return pt;
}

void sendLeave(window* v) {
  if (v == nullptr || v->comp == nullptr || v->closed) return;
  wv2::callAs(v->comp, wv2::compositionController::kSendMouseInput, static_cast<int32_t>(kWmMouseLeave), int32_t{0},
              uint32_t{0}, POINT{0, 0});
}

}  // namespace

// ---- the layer ----

webLayer::~webLayer() {
  // The device goes last, after the objects it created.
  releaseInto(root);
  releaseInto(target);
  releaseInto(dcomp);
}

// Changes to visuals are batched by DirectComposition and do not show until this call.
void webLayer::commit() {
  if (dcomp != nullptr) static_cast<IDCompositionDevice*>(dcomp)->Commit();
}

window* liveEmbedded(const window* w) {
  // The registry test must come before the closed flag is read, because the pointer may be to a
  // freed record.
  if (w == nullptr || !live().records.contains(w) || w->closed) return nullptr;
  return const_cast<window*>(w);
}

// A null host accepts a view of any host. Closed views are returned too until their host lets go
// of them, so callers check the closed flag themselves.
window* embeddedOf(const platform::WebView* v, const window* host) {
  auto it = live().views.find(v);
  if (it == live().views.end() || (host != nullptr && it->second->host != host)) return nullptr;
  return it->second;
}

// ---- the platform view ----

void embeddedView::Focus() {
  window& w = *rec_;
  // Before the controller exists and after closing, the request is dropped and not remembered.
  if (!w.closed && w.controller != nullptr) comCall(w.controller, wv2::controller::kMoveFocus, {kFocusProgrammatic});
}

void embeddedView::TabInto(bool forward) {
  window& w = *rec_;
  if (!w.closed && w.controller != nullptr) {
    // Tells the page which way the focus came, so it can start at its first or its last element.
    comCall(w.controller, wv2::controller::kMoveFocus, {forward ? kFocusNext : kFocusPrevious});
  }
}

void embeddedView::SetBackgroundColor(platform::Color c) {
  window* w = rec_.get();
  // The callback carries only the record, so the colour must be stored before it can run.
  w->bg = c;
  w->withWebViewOr([w] { w->applyWebViewBackground(); });
}

// ---- creation ----

std::unique_ptr<window> window::embedded(window* host, const platform::WindowOptions& opts,
                                         platform::WindowHandler* h) {
  std::unique_ptr<window> w(new window());
  w->b = host->b;
  w->h = h;
  w->opts = opts;
  w->opts.Surface = false;
  w->host = host;
  // An embedded page's visibility follows the host's hidden flag and its own placement, not this
  // flag.
  w->hidden = false;
  w->bg = opts.BackgroundColor;
  return w;
}

HWND window::pageParent() const {
  if (host == nullptr) return hwnd;
  // A page on a surface belongs to the surface's window, the same window the composition target is
  // made for.
  return host->surf ? host->surf->hwnd : host->hwnd;
}

HRESULT window::createEmbedded(void* completed) {
  void* env = webEnvironment();
  if (env == nullptr) return E_NOINTERFACE;
  // The cast gives null when the options hold no store or one of another type.
  return createController(env, dynamic_cast<dataStore*>(opts.DataStore), pageParent(), completed, true);
}

// Creates the visuals, wraps them in a record, registers it and then starts the page. The returned
// pointer is not owned by the caller: the host's ownedViews keeps the object alive.
Result<platform::WebView*> surface::NewWebView(const platform::WindowOptions& opts, platform::WindowHandler* handler) {
  if (w == nullptr || w->closed || w->destroying || !registered()) {
    return Fail(Error(ErrorCode::kClosed, platform::kWindowDestroyed));
  }
  // The first view creates the layer; later ones share it until closeWebViews drops it.
  if (!layer) {
    ASSIGN_OR_RETURN(layer, newLayer(hwnd));
  }
  auto* dev = static_cast<IDCompositionDevice*>(layer->dcomp);
  IDCompositionVisual* clip = nullptr;
  IDCompositionVisual* page = nullptr;
  HRESULT hr = dev->CreateVisual(&clip);
  if (SUCCEEDED(hr)) hr = dev->CreateVisual(&page);
  if (SUCCEEDED(hr)) hr = clip->AddVisual(page, FALSE, nullptr);
  // No record owns the visuals yet, so they are released by hand.
  if (FAILED(hr)) {
    if (page != nullptr) page->Release();
    if (clip != nullptr) clip->Release();
    return Fail(hresultError("making an embedded web view's visuals", hr));
  }
  auto rec = window::embedded(w, opts, handler);
  // The record takes over both references, and closeEmbeddedView releases them.
  rec->clipVis = clip;
  rec->webVis = page;
  // Taken before the move; it stays valid because the view now owns the record.
  window* v = rec.get();
  auto view = std::make_shared<embeddedView>(std::move(rec));
  // Registered before the page starts, since runtime callbacks ignore a record they cannot find
  // here.
  live().records.insert(v);
  live().views[view.get()] = v;
  // Installed once for all hosts: it goes from an accessibility node to the record, then to the
  // object in the host's list that owns it.
  if (!uiaPageOf) {
    uiaPageOf = [](const platform::AccessNode& n) -> uiaPage* {
      window* r = embeddedOf(n.WebView, nullptr);
      if (r == nullptr || r->closed) return nullptr;
      for (const auto& owned : r->host->ownedViews) {
        if (&owned->record() == r) return owned.get();
      }
      return nullptr;
    };
  }
  // webViews lists views still open, while ownedViews keeps the objects alive after closing.
  w->webViews.push_back(v);
  w->ownedViews.push_back(view);
  if (auto st = v->startPage(); !st) {
    // Takes the view out of webViews and releases its visuals; the object itself stays with the
    // host until closeWebViews.
    v->closeEmbeddedView();
    return Fail(st.error());
  }
  return view.get();
}

void* window::setUpEmbedded(void* composition) {
  // The record holds its own reference, whatever the caller does with its one.
  addRef(composition);
  comp = composition;
  // Without a controller the reference just taken is dropped, and null tells the caller that the
  // set-up failed.
  void* ctl = queryInterface(composition, toGUID(wv2::kController));
  if (ctl == nullptr) {
    releaseInto(comp);
    return nullptr;
  }
  // From here on the browser draws into the page visual.
  comCall(composition, wv2::compositionController::kPutRootVisualTarget, {word(webVis)});
  // The handlers keep this pointer only as a key for liveEmbedded, because an event can arrive
  // after the record is gone.
  const window* self = this;
  onEvent(composition, wv2::compositionController::kAddCursorChanged, wv2::kCursorChanged, [self](uintptr_t, uintptr_t) {
    window* v = liveEmbedded(self);
    if (v == nullptr || v->comp == nullptr) return;
    HCURSOR c = nullptr;
    if (FAILED(hresultOf(comCall(v->comp, wv2::compositionController::kGetCursor, {word(&c)})))) return;
    // Stored even when the pointer is elsewhere, so webCursor can apply it later. Setting it at
    // once is limited to the hovered view, or a background page would change the pointer over
    // other content.
    v->cursor = c;
    if (v->host->surf && v->host->surf->webHover == v) SetCursorFn()(c);
  });
  onEvent(ctl, wv2::controller::kAddGotFocus, wv2::kFocusChanged, [self](uintptr_t, uintptr_t) {
    // The flag follows the controller's own events; a call asking for focus does not set it.
    if (window* v = liveEmbedded(self)) v->focused = true;
  });
  onEvent(ctl, wv2::controller::kAddLostFocus, wv2::kFocusChanged, [self](uintptr_t, uintptr_t) {
    if (window* v = liveEmbedded(self)) v->focused = false;
  });
  onEvent(ctl, wv2::controller::kAddMoveFocusRequested, wv2::kMoveFocusRequested, [self](uintptr_t, uintptr_t args) {
    window* v = liveEmbedded(self);
    if (v == nullptr || args == 0) return;
    int32_t reason = 0;
    comCall(reinterpret_cast<void*>(args), wv2::args::kMoveFocusReason, {word(&reason)});
    // Marks the request as handled, since the focus is moved by tabOut and not by the browser.
    putBool(reinterpret_cast<void*>(args), wv2::args::kMoveFocusPutHandled, true);
    v->tabOut(reason == static_cast<int32_t>(kFocusPrevious));
  });
  // Stays null where the installed runtime does not offer this interface.
  comp3 = queryInterface(composition, toGUID(wv2::kCompositionController3));
  return ctl;
}

// ---- placement ----

void surface::PlaceWebViews(const std::vector<platform::WebViewPlacement>& placements) {
  if (w == nullptr || w->closed || !layer) return;
  // Kept whole, covers included, because webViewAt does its hit test on this list.
  placed = placements;
  std::vector<window*> next;
  for (const auto& p : placements) {
    // Passing the host drops views that belong to another window.
    window* v = embeddedOf(p.WebView, w);
    if (v == nullptr || v->closed) continue;
    v->placement = p;
    v->placement.Covers.clear();
    v->shown = true;
    // If a view is listed twice, its last placement wins but it keeps the stacking position of its
    // first.
    if (std::find(next.begin(), next.end(), v) == next.end()) next.push_back(v);
  }
  for (window* v : w->webViews) {
    if (!v->shown || std::find(next.begin(), next.end(), v) != next.end()) continue;
    v->shown = false;
    // A page about to be hidden gives the keyboard back to the surface.
    if (v->focused) SetFocusFn()(hwnd);
  }
  const std::vector<const void*> was(stacked.begin(), stacked.end()), now(next.begin(), next.end());
  if (restack(was, now)) {
    auto* root = visual(layer->root);
    root->RemoveAllVisuals();
    // The root was just emptied, so the first visual needs no reference; each later one goes
    // directly above the one before.
    IDCompositionVisual* below = nullptr;
    for (window* v : next) {
      root->AddVisual(visual(v->clipVis), TRUE, below);
      below = visual(v->clipVis);
    }
    stacked = std::move(next);
  }
  // Views that were left out are visited too, as this is where their controllers learn that they
  // are hidden. One commit afterwards shows all the changes together.
  for (window* v : w->webViews) v->placeEmbedded();
  layer->commit();
}

// Applies the geometry to the visuals and the controller but does not commit, which is left to the
// caller.
void window::placeEmbedded() {
  if (host == nullptr || !host->surf || closed || clipVis == nullptr) return;
  IDCompositionDevice* dev = deviceOf(*host);
  if (dev == nullptr) return;
  const double s = static_cast<double>(dpiOf(host->hwnd)) / 96.0;
  double chain_w = 0, chain_h = 0;
  if (foreign && content != nullptr) {
    DXGI_SWAP_CHAIN_DESC1 d{};
    // If the size cannot be read, both values stay 0 and the content is drawn unscaled.
    if (SUCCEEDED(static_cast<IDXGISwapChain1*>(content)->GetDesc1(&d))) chain_w = d.Width, chain_h = d.Height;
  }
  const embeddedGeometry g = placeGeometry(placement, s, foreign, chain_w, chain_h);
  auto* cv = visual(clipVis);
  cv->SetClip(D2D_RECT_F{0, 0, static_cast<float>(g.clipW), static_cast<float>(g.clipH)});
  cv->SetOffsetX(static_cast<float>(g.clipX));
  cv->SetOffsetY(static_cast<float>(g.clipY));
  if (g.translucent) {
    if (effect == nullptr) {
      IDCompositionEffectGroup* e = nullptr;
      // Without the group the view stays opaque.
      if (SUCCEEDED(dev->CreateEffectGroup(&e))) effect = e;
    }
    if (auto* e = static_cast<IDCompositionEffectGroup*>(effect)) {
      e->SetOpacity(g.opacity);
      cv->SetEffect(e);
    }
  } else if (effect != nullptr) {
    // Only detached: the group is kept for the next time the view turns translucent.
    cv->SetEffect(nullptr);
  }
  // Saved so that toPage can undo exactly the transform now on screen.
  pageAt[0] = g.pageX, pageAt[1] = g.pageY;
  pageScale[0] = g.scaleX, pageScale[1] = g.scaleY;
  D2D_MATRIX_3X2_F m{};
  // A page point x lands at x * scaleX + offsetX inside the clip: with scale 0.5 and offset 10,
  // 200 lands at 110.
  m._11 = g.scaleX;
  m._22 = g.scaleY;
  m._31 = g.offsetX;
  m._32 = g.offsetY;
  auto* pv = visual(webVis);
  pv->SetTransform(m);

  if (!g.rounded) {
    if (corners != nullptr) {
      // Taken off the visual before the reference is released.
      pv->SetClip(static_cast<IDCompositionClip*>(nullptr));
      releaseInto(corners);
    }
  } else {
    if (corners == nullptr) {
      IDCompositionRectangleClip* c = nullptr;
      // Without the clip the corners stay square.
      if (SUCCEEDED(dev->CreateRectangleClip(&c))) corners = c;
    }
    if (auto* c = static_cast<IDCompositionRectangleClip*>(corners)) {
      pv->SetClip(c);
      c->SetLeft(0.0f);
      c->SetTop(0.0f);
      c->SetRight(g.cornerW);
      c->SetBottom(g.cornerH);
      c->SetTopLeftRadiusX(g.radiusX[0]);
      c->SetTopLeftRadiusY(g.radiusY[0]);
      c->SetTopRightRadiusX(g.radiusX[1]);
      c->SetTopRightRadiusY(g.radiusY[1]);
      c->SetBottomRightRadiusX(g.radiusX[2]);
      c->SetBottomRightRadiusY(g.radiusY[2]);
      c->SetBottomLeftRadiusX(g.radiusX[3]);
      c->SetBottomLeftRadiusY(g.radiusY[3]);
    }
  }

  if (!foreign && controller != nullptr) {
    // A view that is not shown keeps its last bounds, so hiding it does not resize the page.
    if (shown) {
      const RECT r{static_cast<LONG>(g.frameX), static_cast<LONG>(g.frameY), static_cast<LONG>(g.frameX + g.w),
                   static_cast<LONG>(g.frameY + g.h)};
      wv2::callAs(controller, wv2::controller::kPutBounds, r);
    }
    embeddedVisible();
  }
}

void window::embeddedVisible() {
  if (controller == nullptr || closed || host == nullptr) return;
  // State 1 is minimised; a page is shown only by its host's state and its own placement together.
  pageShown = pageVisible({.embedded = true, .hidden = host->hidden, .minimized = host->state == 1, .placedVisibly = shown});
  putBool(controller, wv2::controller::kPutIsVisible, pageShown);
}

platform::Point window::toPage(double x, double y) const {
  return platform::toPage(x, y, pageAt[0], pageAt[1], pageScale[0], pageScale[1]);
}

// The point is passed by value, so the conversion leaves the caller's copy alone.
platform::Point window::pagePoint(POINT screen) const {
  if (host != nullptr && host->surf) ScreenToClientFn()(host->surf->hwnd, &screen);
  return toPage(screen.x, screen.y);
}

void* window::automationProvider() {
  // The provider is fetched once and kept until the view closes. A failed attempt leaves the field
  // null, and the next call tries again.
  if (uia == nullptr && comp != nullptr) {
    if (void* c2 = queryInterface(comp, toGUID(wv2::kCompositionController2))) {
      void* p = nullptr;
      if (SUCCEEDED(hresultOf(comCall(c2, wv2::compositionController::kGetAutomationProvider, {word(&p)})))) uia = p;
      release(c2);
    }
  }
  return uia;
}

void window::syncEmbeddedShown() {
  // Focus on the surface's window counts as focus on the host.
  const bool host_focused = GetFocusFn()() == (surf ? surf->hwnd : hwnd) || active;
  for (window* v : webViews) {
    if (v->controller == nullptr || v->closed) continue;
    const shownSync r = syncShown(hidden, state == 1, host_focused, v->shown, v->focused, v->refocus);
    // Written back on each pass, so focus noted while the host is minimised is still known when it
    // is restored.
    v->refocus = r.refocus;
    v->pageShown = r.visible;
    putBool(v->controller, wv2::controller::kPutIsVisible, r.visible);
    if (r.focusNow) comCall(v->controller, wv2::controller::kMoveFocus, {kFocusProgrammatic});
  }
}

// ---- the mouse, the cursor and the keyboard ----

window* surface::webViewAt(double x, double y) {
  const window* host = w;
  platform::WebView* hit = platform::webViewAt(placed, x, y, [host](platform::WebView* p) {
    window* v = embeddedOf(p, host);
    return v != nullptr && !v->closed && v->comp != nullptr;
  });
  return hit != nullptr ? embeddedOf(hit, w) : nullptr;
}

// Returns true when a page took the message, or when the surface went away while it was handled;
// false leaves it to the native UI.
bool surface::forwardMouse(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!layer || w == nullptr) return false;
  const POINT pt = clientPoint(hwnd, msg, lparam);
  // The native UI works in units of 1/96 inch: at 144 DPI, pixel 150 becomes 100. The page is
  // later given pixels instead.
  const double dips = 96.0 / static_cast<double>(dpiOf(w->hwnd));
  const double x = pt.x * dips, y = pt.y * dips;
  window* under = webCapture == nullptr && buttons == 0 ? webViewAt(x, y) : nullptr;
  // Must choose the same view as routeMouse does, because the open, focused and scrolling flags
  // passed to it describe this view.
  window* chosen = webCapture != nullptr ? webCapture : buttons == 0 ? under : nullptr;
  const mouseRoute r = routeMouse(msg, wparam, webCapture, webHover, static_cast<uint32_t>(buttons), under,
                                  chosen != nullptr && !chosen->closed, chosen != nullptr && chosen->focused,
                                  chosen != nullptr && chosen->opts.ScrollToContainer);
  if (r.leave != nullptr) sendLeave(const_cast<window*>(static_cast<const window*>(r.leave)));
  webHover = const_cast<window*>(static_cast<const window*>(r.hover));
  if (r.target == nullptr) return false;
  window* target = const_cast<window*>(static_cast<const window*>(r.target));
  const int32_t data = platform::mouseData(msg, wparam);
  // Expires with the surface, so that after an event has run the code can tell whether its members
  // still exist.
  std::weak_ptr<surface*> me = self_;
  if (msg == WM_MOUSEMOVE) {
    // Windows reports the pointer leaving a window only on request, and each request serves once.
    if (!tracking) {
      TRACKMOUSEEVENT t{};
      t.cbSize = sizeof(t);
      t.dwFlags = TME_LEAVE;
      t.hwndTrack = hwnd;
      TrackMouseEventFn()(&t);
      tracking = true;
    }
    // The native UI hears of moves over a page as well.
    platform::SurfaceEvent e;
    e.Kind = platform::event_kind::kPointerMove;
    e.X = x, e.Y = y;
    e.Mods = surfaceMods();
    send(e);
    if (me.expired()) return true;
  }
  if (r.capture) {
    // Set before the press event, so a handler that closes the view finds the capture and
    // closeEmbeddedView can end it.
    webCapture = target;
    SetCaptureFn()(hwnd);
  }
  if (r.pressed) {
    platform::SurfaceEvent e;
    e.Kind = platform::event_kind::kWebViewPress;
    e.X = x, e.Y = y;
    e.Button = r.button;
    e.Mods = surfaceMods();
    send(e);
  }
  // The native UI may have closed the view, or the window, in its event.
  if (me.expired() || target->closed || target->comp == nullptr) return true;
  if (r.focus && !target->focused && target->controller != nullptr) {
    comCall(target->controller, wv2::controller::kMoveFocus, {kFocusProgrammatic});
  }
  const platform::Point at = target->toPage(pt.x, pt.y);
  // The low word of wparam holds the key and button flags; wheel and X button details travel in
  // the data argument.
  wv2::callAs(target->comp, wv2::compositionController::kSendMouseInput, static_cast<int32_t>(msg),
              static_cast<int32_t>(wparam & 0xFFFF), static_cast<uint32_t>(data),
              POINT{static_cast<LONG>(at.X), static_cast<LONG>(at.Y)});
  // The page has had its button-up by now. The field is cleared first because ReleaseCapture
  // notifies the window before it returns.
  if (r.release && webCapture != nullptr) {
    webCapture = nullptr;
    ReleaseCaptureFn()();
  }
  return true;
}

void surface::mouseLeft() {
  // Cleared before the leave is sent, so code run by that call no longer sees the view as hovered.
  window* v = std::exchange(webHover, nullptr);
  sendLeave(v);
}

bool surface::webCursor() {
  window* v = webCapture;
  // With no capture and no native button held, the view under the pointer decides; during a native
  // drag the native UI keeps its cursor.
  if (v == nullptr && layer && buttons == 0) {
    POINT pt{};
    GetCursorPosFn()(&pt);
    ScreenToClientFn()(hwnd, &pt);
    const double dips = 96.0 / static_cast<double>(dpiOf(w->hwnd));
    v = webViewAt(pt.x * dips, pt.y * dips);
  }
  if (v == nullptr || v->cursor == nullptr) return false;
  SetCursorFn()(v->cursor);
  return true;
}

void window::tabOut(bool backwards) {
  if (host == nullptr || host->closed || !host->surf) return;
  SetFocusFn()(host->surf->hwnd);
  // Setting the focus runs window procedures at once, and they may have closed the surface.
  if (!host->surf) return;
  platform::SurfaceEvent e;
  e.Kind = platform::event_kind::kWebViewTabOut;
  e.Key = platform::key::kTab;
  e.Mods = backwards ? platform::modifier::kShift : 0;
  e.WebView = nullptr;
  // The event names the platform view, so the object owning this record is searched for; the field
  // stays null if none does.
  for (const auto& owned : host->ownedViews) {
    if (&owned->record() == this) e.WebView = owned.get();
  }
  host->surf->send(e);
}

// ---- closing ----

void window::closeEmbeddedView() {
  if (host == nullptr || closed) return;
  // Set first, so a nested call returns at once and late callbacks find no live view.
  closed = true;
  silenced = true;
  closeWebView();
  // The focus goes back to the surface unless the host itself is being torn down.
  if (focused && host->surf && !host->destroying) SetFocusFn()(host->surf->hwnd);
  focused = false;
  releaseInto(comp3);
  releaseInto(uia);
  releaseInto(comp);
  if (foreign && content != nullptr) {
    // Detached from the visual before the record's reference goes.
    if (webVis != nullptr) visual(webVis)->SetContent(nullptr);
    releaseInto(content);
  }
  if (surface* s = host->surf.get()) {
    // The surface keeps plain pointers to the hovered and captured view, and these must not
    // outlast it.
    if (s->webHover == this) s->webHover = nullptr;
    if (s->webCapture == this) {
      s->webCapture = nullptr;
      ReleaseCaptureFn()();
    }
    platform::WebView* self = nullptr;
    for (const auto& owned : host->ownedViews) {
      if (&owned->record() == this) self = owned.get();
    }
    std::erase_if(s->placed, [self](const platform::WebViewPlacement& p) { return p.WebView == self; });
    auto it = std::find(s->stacked.begin(), s->stacked.end(), this);
    // Only a stacked view's visual hangs under the root, so the others need no removal or commit.
    if (it != s->stacked.end() && s->layer) {
      visual(s->layer->root)->RemoveVisual(visual(clipVis));
      s->stacked.erase(it);
      s->layer->commit();
    }
  }
  if (corners != nullptr && webVis != nullptr) visual(webVis)->SetClip(static_cast<IDCompositionClip*>(nullptr));
  releaseInto(corners);
  releaseInto(webVis);
  releaseInto(clipVis);
  releaseInto(effect);
  // Taking the view off this list is also what lets the loop in closeWebViews end.
  std::erase(host->webViews, this);
}

void window::closeWebViews() {
  while (!webViews.empty()) webViews.back()->closeEmbeddedView();
  // Dropped after the views have released their visuals.
  if (surf) surf->layer.reset();
  // A view's own callback may be what destroyed the host: the objects go
  // once the UI thread is back in its loop.
  if (ownedViews.empty()) return;
  // Unregistered at once, though the objects live a little longer, so lookups fail from this
  // moment.
  for (const auto& v : ownedViews) {
    live().records.erase(&v->record());
    live().views.erase(v.get());
  }
  auto gone = std::make_shared<std::vector<std::shared_ptr<embeddedView>>>(std::move(ownedViews));
  // A moved-from vector is not guaranteed to be empty, so it is cleared explicitly.
  ownedViews.clear();
  // The posted function shares ownership of the list, which keeps the views alive until it runs.
  b->post([gone] { gone->clear(); });
}

}  // namespace vesk::windows
