/*
 * Turns touch-pad contacts into scroll and zoom events for a surface. hitTest hands a contact to
 * DirectManipulation, whose callbacks arrive at the COM handler and are forwarded to the viewport;
 * there the tracker sorts status changes and content transforms into pan, inertia and zoom steps,
 * which are sent to the surface. In manual-update mode nothing advances by itself, so a ticker
 * thread runs while a contact or its inertia lasts and posts updates to the UI thread. Sending an
 * event can destroy the viewport, so code that continues after one first checks a weak reference
 * to itself.
 */
#include "framework/internal/windows/surface_dm_win.h"

#include <chrono>
#include <set>

#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

const GUID kCLSIDManager = toGUID(guid("54E211B6-3650-4F75-8334-FA359598E1C5"));
const GUID kIIDManager = toGUID(guid("FBF5D3B4-70C7-4163-9322-5A6F660D6FBC"));
const GUID kIIDUpdateManager = toGUID(guid("B0AE62FD-BE34-46E7-9CAA-D361FACBB9CC"));
const GUID kIIDViewport = toGUID(guid("28B85A3D-60A0-48BD-9BA1-5CE8D9EA3A6D"));
const GUID kIIDUnknown = toGUID(guid("00000000-0000-0000-C000-000000000046"));
const GUID kIIDViewportHandler = toGUID(guid("952121DA-D69F-45F9-B0F9-F23944321A6D"));
const GUID kIIDInteractionHandler = toGUID(guid("E43F45B8-42B4-403E-B1F2-273B8F510830"));

// INTERACTION | TRANSLATION_X | TRANSLATION_Y | SCALING | TRANSLATION_INERTIA |
// RAILS_X | RAILS_Y: no scaling inertia.
constexpr int kConfiguration = 0x337;
constexpr int kManualUpdate = 2;
constexpr int kInteractionBegin = 0, kInteractionEnd = 100;

// The live handlers, touched on the UI thread only.
std::set<const dmHandler*>& liveHandlers() {
  // Built on first use; the constructor and destructor of dmHandler keep it in step, so its size
  // shows handlers that something still references.
  static std::set<const dmHandler*> live;
  return live;
}

template <class T>
void releaseInto(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

int dmHandlersLive() { return static_cast<int>(liveHandlers().size()); }

dmHandler::dmHandler(dmViewport* owner) : d(owner) { liveHandlers().insert(this); }
dmHandler::~dmHandler() { liveHandlers().erase(this); }

// Each interface needs its own cast because the two bases lie at different addresses inside the
// object. IUnknown is answered with the first base each time, since COM compares IUnknown pointers
// to tell whether two interfaces belong to one object.
HRESULT dmHandler::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, kIIDUnknown) || IsEqualGUID(iid, kIIDViewportHandler)) {
    *out = static_cast<IDirectManipulationViewportEventHandler*>(this);
  } else if (IsEqualGUID(iid, kIIDInteractionHandler)) {
    *out = static_cast<dmInteractionHandler*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG dmHandler::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG dmHandler::Release() {
  const int32_t n = --refs_;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT dmHandler::OnViewportStatusChanged(IDirectManipulationViewport*, DIRECTMANIPULATION_STATUS current,
                                           DIRECTMANIPULATION_STATUS previous) {
  // The back pointer is null once the viewport has closed; DirectManipulation may still hold the
  // handler then, and late callbacks end here.
  if (d != nullptr) d->statusChanged(static_cast<int>(current), static_cast<int>(previous));
  return S_OK;
}

HRESULT dmHandler::OnViewportUpdated(IDirectManipulationViewport*) { return S_OK; }

HRESULT dmHandler::OnContentUpdated(IDirectManipulationViewport*, IDirectManipulationContent* content) {
  if (d != nullptr) d->contentUpdated(content);
  return S_OK;
}

HRESULT dmHandler::OnInteraction(IDirectManipulationViewport2*, int interaction) {
  if (d != nullptr) d->interaction(interaction);
  return S_OK;
}

// Any early return destroys the half-built viewport, whose destructor runs close; each pointer is
// therefore stored in its field as soon as it is obtained.
std::unique_ptr<dmViewport> dmViewport::create(surface* s) {
  std::unique_ptr<dmViewport> d(new dmViewport(s));
  void* manager = nullptr;
  if (FAILED(CoCreateInstanceFn()(kCLSIDManager, nullptr, CLSCTX_INPROC_SERVER, kIIDManager, &manager)) ||
      manager == nullptr)
    return nullptr;
  d->manager = static_cast<IDirectManipulationManager*>(manager);
  void* update = nullptr;
  if (FAILED(d->manager->GetUpdateManager(kIIDUpdateManager, &update)) || update == nullptr) return nullptr;
  d->update = static_cast<IDirectManipulationUpdateManager*>(update);
  void* viewport = nullptr;
  if (FAILED(d->manager->CreateViewport(nullptr, s->hwnd, kIIDViewport, &viewport)) || viewport == nullptr)
    return nullptr;
  d->viewport = static_cast<IDirectManipulationViewport*>(viewport);
  if (FAILED(d->viewport->ActivateConfiguration(static_cast<DIRECTMANIPULATION_CONFIGURATION>(kConfiguration))) ||
      FAILED(d->viewport->SetViewportOptions(static_cast<DIRECTMANIPULATION_VIEWPORT_OPTIONS>(kManualUpdate))))
    return nullptr;
  RECT r{0, 0, d->width, d->height};
  if (FAILED(d->viewport->SetViewportRect(&r))) return nullptr;
  // The new handler starts with a count of one, which belongs to this viewport and is given back
  // in close.
  d->handler = new dmHandler(d.get());
  if (FAILED(d->viewport->AddEventHandler(s->hwnd, d->handler, &d->cookie))) {
    // Zero marks that no handler is registered, so close skips Stop and RemoveEventHandler.
    d->cookie = 0;
    return nullptr;
  }
  if (FAILED(d->manager->Activate(s->hwnd))) return nullptr;
  if (FAILED(d->viewport->Enable())) {
    d->manager->Deactivate(s->hwnd);
    return nullptr;
  }
  return d;
}

std::unique_ptr<dmViewport> dmViewport::forTesting(surface* s, IDirectManipulationUpdateManager* update) {
  std::unique_ptr<dmViewport> d(new dmViewport(s));
  // The caller's count on the update manager passes to the viewport and is released in close. The
  // viewport pointer stays null, so hitTest and resize do nothing here.
  d->update = update;
  d->handler = new dmHandler(d.get());
  return d;
}

dmViewport::~dmViewport() { close(); }

// Can run more than once: the destructor calls it again after an explicit close and then finds
// only null fields.
void dmViewport::close() {
  interacting = moving = false;
  // With both flags cleared this stops and joins the ticker before the COM objects are released.
  tick();
  if (viewport != nullptr) {
    if (cookie != 0) {
      viewport->Stop();
      viewport->RemoveEventHandler(cookie);
      cookie = 0;
    }
    viewport->Abandon();
    if (manager != nullptr) manager->Deactivate(s->hwnd);
  }
  if (handler != nullptr) {
    // Cut the link before giving up the count, since DirectManipulation may keep the handler alive
    // longer than this object.
    handler->d = nullptr;
    handler->Release();
    handler = nullptr;
  }
  releaseInto(viewport);
  releaseInto(update);
  releaseInto(manager);
}

// Offers a new contact to the viewport. Contacts other than a touch pad's are left alone, as are
// all contacts where the system lacks the pointer-type function.
void dmViewport::hitTest(uint16_t pointer_id) {
  auto type_fn = GetPointerTypeOpt();
  if (viewport == nullptr || type_fn == nullptr) return;
  POINTER_INPUT_TYPE type = 0;
  if (!type_fn(pointer_id, &type) || type != PT_TOUCHPAD) return;
  POINT p{};
  GetCursorPosFn()(&p);
  ScreenToClientFn()(s->hwnd, &p);
  // A page under the contact scrolls itself, unless it leaves its scrolling to
  // the surface.
  if (s->layer && s->w != nullptr) {
    // The page lookup takes DIPs while the cursor is in pixels: at 144 dpi the factor is 96/144,
    // so pixel 300 becomes 200.
    const double dips = 96.0 / static_cast<double>(dpiOf(s->w->hwnd));
    const window* v = s->webViewAt(p.x * dips, p.y * dips);
    if (v != nullptr && !v->closed && !v->opts.ScrollToContainer) return;
  }
  // Kept in client pixels for the whole gesture: every event built from this contact reports this
  // position, even if the cursor moves later.
  at = p;
  viewport->SetContact(pointer_id);
}

void dmViewport::resize(int32_t w, int32_t h) {
  if (viewport == nullptr || w < 1 || h < 1 || (w == width && h == height)) return;
  width = w;
  height = h;
  if (FAILED(viewport->Stop())) return;
  RECT r{0, 0, w, h};
  viewport->SetViewportRect(&r);
}

void dmViewport::interaction(int type) {
  if (type == kInteractionBegin) interacting = true;
  if (type == kInteractionEnd) interacting = false;
  tick();
}

void dmViewport::statusChanged(int current, int previous) {
  // Inertia counts as moving, so updates go on after the fingers lift and interaction has reported
  // the end.
  moving = current == kDMRunning || current == kDMInertiaStatus;
  const auto r = tracker.status(current, previous);
  // Taken before sending, because the content may close the window in response and free this
  // object; touching a member after that would be invalid.
  std::weak_ptr<dmViewport*> me = self_;
  if (r.ended) {
    scrollEnded();
    if (me.expired()) return;
  }
  // Zooming to the full rectangle brings the content back to its starting transform, so the next
  // gesture does not begin from the offsets of the last one.
  if (r.reset && viewport != nullptr)
    viewport->ZoomToRect(0, 0, static_cast<float>(width), static_cast<float>(height), FALSE);
  tick();
}

void dmViewport::contentUpdated(IDirectManipulationContent* content) {
  if (content == nullptr) return;
  float m[6] = {};
  if (FAILED(content->GetContentTransform(m, 6))) return;
  // The six floats are a 3x2 matrix: element 0 is the horizontal scale, elements 4 and 5 are the x
  // and y offsets.
  contentTransform(m[0], m[4], m[5]);
}

void dmViewport::contentTransform(float scale_now, float x, float y) {
  const auto step = tracker.content(scale_now, x, y);
  if (step.gesture == kDMNone) return;
  const double scale = 96.0 / dpiOf(s->w->hwnd);
  platform::SurfaceEvent e;
  e.X = at.x * scale;
  e.Y = at.y * scale;
  e.Mods = surfaceMods();
  if (step.gesture == kDMPan || step.gesture == kDMInertia) {
    e.Kind = platform::event_kind::kScroll;
    // Content and scroll position move in opposite directions, hence the sign: content shifted by
    // -12 pixels at 144 dpi gives a scroll of +8 DIPs.
    e.DX = -step.dx * scale;
    e.DY = -step.dy * scale;
    e.Precise = true;
    e.Momentum = step.gesture == kDMInertia;
    e.Phase = step.phase;
    s->send(e);
    return;
  }
  // Phase 3 is what scrollEnded itself sends. On a zoom step it means that a pan has to be closed
  // first, so the surface sees the scroll end before the zoom.
  if (step.phase == 3) {
    std::weak_ptr<dmViewport*> me = self_;
    scrollEnded();
    if (me.expired()) return;
  }
  e.Kind = platform::event_kind::kZoom;
  e.Scale = step.ratio;
  s->send(e);
}

// Sends a scroll without deltas whose only message is the end phase. The receiver may destroy this
// object, so callers check their weak reference before going on.
void dmViewport::scrollEnded() {
  const double scale = 96.0 / dpiOf(s->w->hwnd);
  platform::SurfaceEvent e;
  e.Kind = platform::event_kind::kScroll;
  e.X = at.x * scale;
  e.Y = at.y * scale;
  e.Precise = true;
  e.Phase = 3;
  e.Mods = surfaceMods();
  s->send(e);
}

void dmViewport::stopTicker() {
  if (stop_ == nullptr) return;
  {
    // The flag is set under the mutex so that the ticker cannot miss it between testing the
    // predicate and going to sleep.
    std::lock_guard<std::mutex> l(stop_->mu);
    stop_->stop = true;
  }
  stop_->cv.notify_all();
  // The ticker only waits and posts, so it ends at once.
  if (stop_->thread.joinable()) stop_->thread.join();
  stop_.reset();
}

// Brings the ticker in line with the flags, and returns at once if it already is. Call it after
// any change to interacting or moving.
void dmViewport::tick() {
  const bool run = (interacting || moving) && update != nullptr;
  if (run == (stop_ != nullptr)) return;
  if (!run) {
    stopTicker();
    return;
  }
  stop_ = std::make_unique<dmTicker>();
  const auto period = std::chrono::nanoseconds(dmTickNanos(s->RefreshRate()));
  dmTicker* t = stop_.get();
  Backend* b = s->w->b;
  // The thread gets its own references to the flag and the weak self pointer, and so never reads a
  // viewport member.
  auto pending = pending_;
  std::weak_ptr<dmViewport*> me = self_;
  t->thread = std::thread([t, b, pending, me, period] {
    std::unique_lock<std::mutex> l(t->mu);
    auto next = std::chrono::steady_clock::now() + period;
    while (!t->cv.wait_until(l, next, [t] { return t->stop; })) {
      // Advancing from the previous deadline rather than from the current time keeps late wake-ups
      // from adding up to drift.
      next += period;
      bool expected = false;
      // At most one update is queued at a time; if the UI thread is busy for five frames, it finds
      // one post waiting, not five.
      if (!pending->compare_exchange_strong(expected, true)) continue;
      b->post([me] {
        // The post may run after the viewport is gone; the lock then fails and nothing happens.
        if (auto p = me.lock()) (*p)->updateNow();
      });
    }
  });
}

void dmViewport::updateNow() {
  // Cleared before Update, whose callbacks can send events and free this object; it also lets the
  // ticker queue the next frame.
  pending_->exchange(false);
  // A post left over from a gesture that has since ended finds no ticker and is dropped.
  if (stop_ != nullptr && update != nullptr) update->Update(nullptr);
}

}  // namespace vesk::windows
