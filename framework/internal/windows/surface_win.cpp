/*
 * Runs the child window that shows native content inside a host window. A paint message reaches
 * message(), which sends a frame event to the content through send(); the content can answer with
 * PresentPixels, which draws with GDI or hands packed rows to a compositor when the host has no
 * redirection. create() registers the child with the backend and cloaks the host, and the paint
 * that follows the first frame reveals it. A hidden or minimised host may get no paint messages,
 * so frame requests then go through the UI queue, and a GDI frame presented while hidden is held
 * for paintHidden().
 */
#include "framework/internal/windows/surface_win.h"

#include <imm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/base/log.h"
#include "framework/internal/windows/compositor_win.h"
#include "framework/internal/windows/embedded_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/surface_drop_win.h"
#include "framework/internal/windows/surface_ime.h"
#include "framework/internal/windows/surface_logic.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

constexpr DWORD kCloak = 13;  // DWMWA_CLOAK
// The timer ids belong to the child window. Windows timers repeat, so each handler below kills its
// timer on the first tick.
constexpr UINT_PTR kTimerWebViews = 2;
constexpr UINT_PTR kTimerReveal = 3;
constexpr UINT_PTR kTimerASCII = 6;
std::atomic<bool> g_surface_class{false};

platform::SurfaceEvent kindOnly(platform::SurfaceEventKind k) {
  platform::SurfaceEvent e;
  e.Kind = k;
  return e;
}

void defaultAwaitComposition() {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  struct flushWait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared ownership keeps the mutex and the flag alive for the detached thread after this
  // function has timed out and returned.
  auto state = std::make_shared<flushWait>();
  // A DwmFlush that outlasts the wait finishes by itself; it only holds the state.
  std::thread([state] {
    DwmFlushFn()();
    std::lock_guard lock(state->mu);
    state->done = true;
    state->cv.notify_all();
  }).detach();
  {
    std::unique_lock lock(state->mu);
    // The predicate covers a flush that ended before the wait began, as well as spurious wake-ups.
    state->cv.wait_for(lock, nanoseconds(66'666'666), [&] { return state->done; });
  }
  const auto spent = steady_clock::now() - start;
  // DwmFlush can return at once, for instance when it fails. If 2 ms have passed, the remaining
  // 6.33 ms are slept here, so about half a 60 Hz frame always goes by.
  if (spent < nanoseconds(8'333'333)) std::this_thread::sleep_for(nanoseconds(8'333'333) - spent);
}

}  // namespace

std::function<void()> awaitComposition = defaultAwaitComposition;

void registerSurfaceClass() {
  // The exchange lets just the first caller in the process register the class.
  if (g_surface_class.exchange(true)) return;
  WNDCLASSEXW wc{};
  static_assert(sizeof(WNDCLASSEXW) == 80);
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Backend::wndProc;
  wc.hInstance = GetModuleHandleWFn()(nullptr);
  wc.lpszClassName = kClassSurface;
  RegisterClassExWFn()(&wc);
}

std::unique_ptr<surface> surface::create(window* w) {
  registerSurfaceClass();
  std::unique_ptr<surface> s(new surface(w));
  s->hwnd = createWindow(0, kClassSurface, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, w->hwnd);
  // The destructor still runs on this path; no surface is registered under a null handle, so it
  // does not try to destroy a window.
  if (s->hwnd == nullptr) return nullptr;
  w->b->surfaces[s->hwnd] = s.get();
  s->cloak();
  // A null context detaches the input method from the new child. The function is optional and is
  // skipped when it was not found.
  if (auto fn = ImmAssociateContextExOpt()) fn(s->hwnd, nullptr, 0);
  s->dm = dmViewport::create(s.get());
  // The UI Automation provider waits for the first WM_GETOBJECT.
  s->drops = acceptFileDrops(s.get());
  // The child was created with no size. Fitting it comes last, so that the viewport exists when
  // the size message arrives.
  s->fit();
  return s;
}

surface::~surface() {
  // Read before destroyed(), which erases the map entry that registered() looks for. After
  // WM_DESTROY the entry is already gone, and the handle is not destroyed a second time.
  const bool live = registered();
  destroyed();
  // A window being destroyed takes its child with it.
  if (live && !w->destroying) DestroyWindowFn()(hwnd);
}

bool surface::registered() const {
  auto it = w->b->surfaces.find(hwnd);
  // Windows can reuse handle values, so finding the handle is not enough and the pointer is
  // compared too.
  return it != w->b->surfaces.end() && it->second == this;
}

void surface::UpdateAccessibility(const platform::AccessTree* tree) {
  if (access) access->update(tree);
}

bool surface::send(const platform::SurfaceEvent& e) {
  // Every press moves the caret, a tap's as well as a click's.
  if (e.Kind == platform::event_kind::kPointerDown || e.Kind == platform::event_kind::kFocusLost) {
    clientComposition.Reset();
  }
  // The tracker sees the event before the closed and silenced checks, so its record of held keys
  // stays right even when the content is not told.
  if (!held.Track(e)) return false;
  if (w->closed || w->h == nullptr || w->silenced) return false;
  return w->h->SurfaceEvent(e);
}

void surface::queue(void (surface::*fn)()) {
  // self_ dies with the surface, so the lock fails for work that runs too late. The lock keeps
  // just the pointer cell alive, not the surface, which is enough because both live on the UI
  // thread.
  std::weak_ptr<surface*> me = self_;
  w->b->post([me, fn] {
    if (auto p = me.lock()) ((*p)->*fn)();
  });
}

void surface::fit() {
  RECT r{};
  GetClientRectFn()(w->hwnd, &r);
  SetWindowPosFn()(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void surface::sizeChanged(int32_t width, int32_t height) {
  if (dm) dm->resize(width, height);
  send(kindOnly(platform::event_kind::kSurfaceChanged));
  if (!registered()) return;
  repaintNow();
}

void surface::cloak() {
  const BOOL on = TRUE;
  // The cloak is put on the host window, not the child. If it fails, cloaked stays false and
  // uncloak() has nothing to do.
  cloaked = DwmSetWindowAttributeFn()(w->hwnd, kCloak, &on, sizeof(on)) == S_OK;
}

void surface::uncloak() {
  if (!cloaked) return;
  const BOOL off = FALSE;
  // On failure cloaked stays true, so the next paint after the first frame tries again.
  if (DwmSetWindowAttributeFn()(w->hwnd, kCloak, &off, sizeof(off)) < 0) return;
  cloaked = false;
  KillTimerFn()(hwnd, kTimerReveal);
}

void surface::reveal() {
  // With redirection, GDI output goes straight to the window's own bitmap, so filling and flushing
  // before the uncloak is enough and no wait is needed.
  if (!w->noRedirect) {
    fillUnder();
    GdiFlushFn()();
    uncloak();
    return;
  }
  // Several paints can come before the wait ends; one waiting thread serves them all.
  if (revealing) return;
  revealing = true;
  // The backend pointer is taken here so that the thread does not read the surface. The surface is
  // touched again only in the posted closure, on the UI thread, after its existence has been
  // checked.
  Backend* b = w->b;
  std::weak_ptr<surface*> me = self_;
  std::thread([b, me] {
    awaitComposition();
    b->post([me] {
      auto p = me.lock();
      if (!p) return;
      surface* s = *p;
      s->revealing = false;
      if (!s->w->closed && s->registered()) s->uncloak();
    });
  }).detach();
}

platform::SurfaceSize surface::Size() {
  RECT r{};
  GetClientRectFn()(hwnd, &r);
  const auto s = sizeInDIPs(r.right - r.left, r.bottom - r.top, dpiOf(w->hwnd));
  return {s.width, s.height, s.scale};
}

bool surface::unpainted() const {
  return unpaintedWindow(w->state == 1, drawn, IsWindowVisibleFn()(w->hwnd) != FALSE);
}

void surface::RequestFrame() {
  InvalidateRectFn()(hwnd, nullptr, FALSE);
  // Invalidating is enough for a window that gets paint messages. Otherwise one direct frame is
  // queued, and hiddenFrame merges further requests: three calls before the queue runs give one
  // frame event.
  if (hiddenFrame || !unpainted()) return;
  hiddenFrame = true;
  queue(&surface::drawHidden);
}

void surface::drawHidden() {
  // Cleared before the event is sent, so that a request the content makes while drawing queues
  // another frame. The state is checked again because the window may have been shown since, and
  // the paint message then does the work.
  hiddenFrame = false;
  if (w->closed || !registered() || !unpainted()) return;
  send(kindOnly(platform::event_kind::kFrame));
}

void surface::repaintNow() {
  // While now is set, WM_PAINT marks its frame as not paced. The old value is put back so that a
  // nested repaint does not clear the flag for the outer one.
  const bool was = now;
  now = true;
  RedrawWindowFn()(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  now = was;
}

void surface::FrameNow() {
  if (w->closed) return;
  repaintNow();
}

void surface::setDIBits(HDC dc, const void* px, int64_t stride, int64_t width, int64_t height) {
  BITMAPINFOHEADER hdr{};
  static_assert(sizeof(hdr) == 40);
  hdr.biSize = sizeof(hdr);
  // The bitmap is declared as wide as the stride, padding included, and only width columns are
  // copied. With a stride of 12 and a width of 2, the bitmap is 3 pixels wide and the third column
  // is left out. The negative height below makes the first row the top one.
  hdr.biWidth = static_cast<LONG>(stride / 4);
  hdr.biHeight = -static_cast<LONG>(height);
  hdr.biPlanes = 1;
  hdr.biBitCount = 32;
  hdr.biCompression = BI_RGB;
  const int lines = SetDIBitsToDeviceFn()(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0,
                                          0, static_cast<UINT>(height), px,
                                          reinterpret_cast<const BITMAPINFO*>(&hdr), DIB_RGB_COLORS);
  // gdiFailed limits the log to one line per surface, since a failing call could repeat on each
  // frame.
  if (lines == 0 && !gdiFailed) {
    gdiFailed = true;
    log::Printf("vesk: native UI shows nothing: SetDIBitsToDevice drew no lines of a {}x{} frame", width, height);
  }
}

void surface::PresentPixels(std::string_view px, int64_t stride, int64_t width, int64_t height) {
  // Rows that do not fit their stride would be read into each other and the
  // last one past the end of the buffer.
  if (!frameFits(px.size(), stride, width, height)) return;
  // The sizes are narrowed to 32 bits further down.
  if (width > INT32_MAX || height > INT32_MAX) return;
  if (w->noRedirect) {
    if (!comp) comp = std::make_unique<compositor>(w->b, hwnd);
    packRows({reinterpret_cast<const uint8_t*>(px.data()), px.size()}, stride, width, height, comp->px);
    comp->show(comp->px, width, height);
    return;
  }
  // From here on fillUnder() does nothing, so the background is not painted over the content.
  pixels = true;
  if (IsWindowVisibleFn()(w->hwnd)) {
    // This frame is newer than the held one, which would otherwise be painted over it later.
    hiddenPix.reset();
    // During WM_PAINT the frame goes into the DC of BeginPaint; outside it a DC is borrowed for
    // this one draw.
    if (paintDC != nullptr) {
      setDIBits(paintDC, px.data(), stride, width, height);
    } else {
      HDC dc = GetDCFn()(hwnd);
      setDIBits(dc, px.data(), stride, width, height);
      if (dc != nullptr) ReleaseDCFn()(hwnd, dc);
    }
    return;
  }
  if (!hiddenPix) hiddenPix = std::make_unique<heldFrame>();
  // The view is valid just for this call, so the rows are copied. A later hidden frame overwrites
  // this one, and frameFits has already bounded stride times height by the buffer's size.
  hiddenPix->pix.assign(px.data(), static_cast<size_t>(stride * height));
  hiddenPix->stride = stride, hiddenPix->width = width, hiddenPix->height = height;
}

void surface::paintHidden() {
  if (!hiddenPix || !IsWindowVisibleFn()(w->hwnd)) return;
  // Moving the frame out means it is painted at most once.
  std::unique_ptr<heldFrame> f = std::move(hiddenPix);
  HDC dc = GetDCFn()(hwnd);
  if (dc == nullptr) return;
  setDIBits(dc, f->pix.data(), f->stride, f->width, f->height);
  ReleaseDCFn()(hwnd, dc);
  GdiFlushFn()();
}

double surface::RefreshRate() {
  HMONITOR m = MonitorFromWindowFn()(w->hwnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXW mi{};
  static_assert(sizeof(mi) == 104);
  mi.cbSize = sizeof(mi);
  if (m == nullptr || !GetMonitorInfoWFn()(m, &mi)) return 0;
  DEVMODEW dm{};
  static_assert(sizeof(dm) == 220);
  dm.dmSize = sizeof(dm);
  // The mode is read from the monitor nearest to the window. A failed call gives 0, the same value
  // refreshFromFrequency uses for an unknown rate.
  if (!EnumDisplaySettingsWFn()(mi.szDevice, ENUM_CURRENT_SETTINGS, &dm)) return 0;
  return refreshFromFrequency(dm.dmDisplayFrequency);
}

void surface::AwaitRefresh() { DwmFlushFn()(); }

platform::SurfaceNative surface::Native() {
  // The caller gets the raw handle to draw on, so the CPU path's compositor and held frame are
  // dropped first. Clearing pixels allows background fills again.
  comp.reset();
  pixels = false;
  hiddenPix.reset();
  platform::SurfaceNative n;
  n.HWND = reinterpret_cast<platform::Handle>(hwnd);
  n.Composed = w->noRedirect;
  return n;
}

bool surface::ShowsMaterial() { return w->noRedirect && !w->vibrancy.empty() && windowsBuild() > 22620; }

bool surface::Occluded() { return occludedWindow(w->state == 1, IsWindowVisibleFn()(w->hwnd) != FALSE); }

void surface::tellOcclusion() {
  if (w->closed || w->destroying) return;
  const bool o = Occluded();
  if (o == out) return;
  // Stored before sending, so that a nested call during the event compares with the new state and
  // does not report it twice.
  out = o;
  send(kindOnly(o ? platform::event_kind::kHidden : platform::event_kind::kShown));
}

void surface::FirstFrame() {
  drawn = true;
  // Queued so that the report comes after the frame now being drawn, not in the middle of it.
  queue(&surface::tellOcclusion);
}

void surface::SetBackground(platform::Color c) {
  if (c.R == bg.R && c.G == bg.G && c.B == bg.B && c.A == bg.A) return;
  bg = c;
  if (bgBrush != nullptr) DeleteObjectFn()(bgBrush);
  bgBrush = nullptr;
  // A GDI brush carries no alpha, so a colour that is not fully opaque leaves no brush and the
  // fills are skipped.
  if (c.A != 255) return;
  bgBrush = CreateSolidBrushFn()(RGB(c.R, c.G, c.B));
  fillUnder();
}

void surface::fillUnder() {
  if (bgBrush == nullptr || pixels || w->noRedirect) return;
  // The cached DC is requested without child clipping, so the fill also reaches the area the child
  // covers.
  HDC dc = GetDCExFn()(w->hwnd, nullptr, DCX_CACHE);
  if (dc == nullptr) return;
  RECT r{};
  GetClientRectFn()(w->hwnd, &r);
  FillRectFn()(dc, &r, bgBrush);
  ReleaseDCFn()(w->hwnd, dc);
  GdiFlushFn()();
}

void surface::fillUncovered() {
  if (bgBrush == nullptr || w->noRedirect) return;
  RECT win{}, own{};
  GetClientRectFn()(w->hwnd, &win);
  GetClientRectFn()(hwnd, &own);
  // Only the part of the host outside the child is filled. With a host of 800×600 and a child of
  // 780×600, the 20 columns on the right are painted and the child's area is excluded.
  if (own.right >= win.right && own.bottom >= win.bottom) return;
  HDC dc = GetDCFn()(w->hwnd);
  if (dc == nullptr) return;
  ExcludeClipRectFn()(dc, 0, 0, own.right, own.bottom);
  FillRectFn()(dc, &win, bgBrush);
  ReleaseDCFn()(w->hwnd, dc);
  GdiFlushFn()();
}

void surface::destroyed() {
  // Accessibility goes first, before the drop target, the viewport and the
  // compositor; a drag still running ends as cancelled.
  if (access) access->destroy();
  CancelDataDrag();
  revokeFileDrops(this, drops);
  if (registered()) setIMEASCII(false);
  if (dm) dm->close();
  comp.reset();
  SetBackground({0, 0, 0, 0});
  if (bgBrush != nullptr) DeleteObjectFn()(bgBrush);
  bgBrush = nullptr;
  // The entry goes last, because the input method step above still needs the surface to be
  // registered.
  if (registered()) w->b->surfaces.erase(hwnd);
}

std::pair<LRESULT, bool> surface::message(UINT msg, WPARAM wparam, LPARAM lparam) {
  // ateUp names the button release still to be swallowed. A new press, lost focus or capture
  // passing to another window ends that wait, so the release of a later click is not lost.
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_KILLFOCUS:
      ateUp = 0;
      break;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd) ateUp = 0;
      break;
    default:
      break;
  }
  if (ateUp != 0 && msg == ateUp) {
    // The release of a click that activated the window and was eaten.
    ateUp = 0;
    return {0, true};
  }
  switch (msg) {
    case WM_PAINT: {
      // A paint can start inside another one. The inner paint uses its own structure, because the
      // outer one still needs the member for its EndPaint.
      const bool was = painting;
      PAINTSTRUCT fresh{};
      PAINTSTRUCT* ps = was ? &fresh : &paint;
      painting = true;
      paintDC = BeginPaintFn()(hwnd, ps);
      platform::SurfaceEvent e = kindOnly(platform::event_kind::kFrame);
      e.Paced = !now;
      std::weak_ptr<surface*> me = self_;
      send(e);
      // The content may have destroyed the surface while handling the frame, after which no member
      // may be touched.
      if (me.expired()) return {0, true};
      paintDC = nullptr;
      EndPaintFn()(hwnd, ps);
      painting = was;
      // Done after EndPaint, so the first frame is complete before the window is shown.
      if (cloaked && drawn) reveal();
      return {0, true};
    }
    case WM_ERASEBKGND:
      // Reporting the background as erased avoids a flash of it between frames.
      return {1, true};
    case WM_SIZE:
      // The low word is the width and the high word the height: 0x02580320 is 800 by 600.
      sizeChanged(static_cast<int32_t>(lparam & 0xFFFF), static_cast<int32_t>((lparam >> 16) & 0xFFFF));
      return {0, true};
    case WM_TIMER:
      if (wparam == kTimerWebViews) {
        // The host's embedded views whose controller failed are made again.
        KillTimerFn()(hwnd, kTimerWebViews);
        if (w != nullptr) {
          // A copy is walked because making a view again may change the list, and each view is
          // checked in case it has gone meanwhile.
          const std::vector<window*> views = w->webViews;
          for (window* v : views) {
            if (liveEmbedded(v) != nullptr) v->createWebView();
          }
        }
        return {0, true};
      }
      if (wparam == kTimerReveal) {
        KillTimerFn()(hwnd, kTimerReveal);
        uncloak();
        return {0, true};
      }
      if (wparam == kTimerASCII) {
        KillTimerFn()(hwnd, kTimerASCII);
        // The focus or the field's keyboard type may have changed while the timer ran, so both are
        // checked again.
        if (ime && latinKeyboard(input.Traits.Keyboard)) setIMEASCII(true);
        return {0, true};
      }
      return {0, false};
    case WM_DESTROY:
      destroyed();
      return {0, true};
    case WM_GETOBJECT: {
      if (!access) {
        // Events from the provider go through send(), so they stop once the window is closed.
        access = std::make_unique<uiaWindow>(
            hwnd, [](void* ctx, const platform::SurfaceEvent& e) { return static_cast<surface*>(ctx)->send(e); },
            this);
      }
      std::weak_ptr<surface*> me = self_;
      uiaWindow* a = access.get();
      auto [result, handled] = a->getObject(wparam, lparam, w->closed);
      if (me.expired()) return {0, false};
      return {result, handled};
    }
    default:
      return inputMessage(msg, wparam, lparam);
  }
}

}  // namespace vesk::windows
