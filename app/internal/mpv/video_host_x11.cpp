// The X11 stand-in for the video window: a child window of the player window,
// holes cut with the Shape extension, and one input task that pumps the window's
// events and runs the cursor watcher every 35 ms.
//
// Calls made for the UI wait for the server (XSync), so that the window is in
// its new state when they return. They go through one process-wide connection guarded by
// g_display_mu; the input task owns a connection of its own, so that it can wait
// on its socket without holding anything the UI needs.
// Our headers first: Xlib defines Status and None as macros.
#include "app/internal/mpv/video_host.h"
#include "app/internal/mpv/thread_reaper.h"
#include "framework/base/numbers.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <mutex>
#include <thread>

namespace orvan::mpv {
namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(35);
// The usual double-click time and distance of desktop systems.
constexpr unsigned long kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;

// Requests on windows that vanished meanwhile (a parent closed under us) must not
// end the process, which is what Xlib's default handler does.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

std::mutex g_display_mu;
Display* g_display = nullptr;  // Guarded by g_display_mu.
// Set once IgnoreXError is the process's handler.
std::atomic<bool> g_handler_set{false};

Display* OpenDisplay() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(IgnoreXError);
    g_handler_set.store(true);
  });
  return XOpenDisplay(nullptr);
}

// The shared connection; call with g_display_mu held.
Display* SharedDisplayLocked() {
  if (!g_display) g_display = OpenDisplay();
  return g_display;
}

Window ToWindow(int64_t w) { return static_cast<Window>(static_cast<uint64_t>(w)); }

// Xft.dpi from the root window's resource property, read fresh each time.
int ReadDpi(Display* d) {
  Atom prop = XInternAtom(d, "RESOURCE_MANAGER", True);
  if (prop == None) return 0;
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1 << 16, False, XA_STRING, &type, &format, &n, &after,
                         &data) != Success ||
      !data)
    return 0;
  std::string text(reinterpret_cast<char*>(data), n);
  XFree(data);
  auto pos = text.find("Xft.dpi:");
  if (pos == std::string::npos) return 0;
  std::string_view rest = std::string_view(text).substr(pos + 8);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  // Any other program may write this property: a value too large for an int is
  // no DPI at all rather than whatever it wraps to.
  size_t used = 0;
  auto dpi = vesk::ParseIntPrefix<int>(rest, &used);
  return dpi ? *dpi : 0;
}

Window TopLevelOf(Display* d, Window w) {
  Window root = DefaultRootWindow(d);
  for (int depth = 0; depth < 64 && w != None && w != root; ++depth) {
    Window r, parent;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &r, &parent, &kids, &n)) return None;
    if (kids) XFree(kids);
    if (parent == root) return w;
    w = parent;
  }
  return w;
}

// Children of |w| whose class is "VeskCaption", at most 16.
std::vector<Window> CaptionChildren(Display* d, Window w) {
  std::vector<Window> out;
  if (w == None) return out;
  Window r, parent;
  Window* kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &r, &parent, &kids, &n)) return out;
  for (unsigned int i = 0; i < n && out.size() < 16; ++i) {
    XClassHint hint{};
    if (XGetClassHint(d, kids[i], &hint)) {
      if (hint.res_class && std::strcmp(hint.res_class, "VeskCaption") == 0) out.push_back(kids[i]);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
  }
  if (kids) XFree(kids);
  return out;
}

Window FindCaptionButtons(Display* d, Window w) {
  auto kids = CaptionChildren(d, w);
  std::vector<CaptionCandidate> cands;
  for (Window k : kids) {
    XWindowAttributes a;
    CaptionCandidate c;
    if (XGetWindowAttributes(d, k, &a)) c = {a.x, a.y, a.y + a.height, true};
    cands.push_back(c);
  }
  int i = PickCaptionButtons(cands);
  return i < 0 ? None : kids[static_cast<size_t>(i)];
}

void FillRoundRect(Display* d, Pixmap p, GC gc, const PxCutout& c) {
  int w = c.x2 - c.x1, h = c.y2 - c.y1;
  int e = std::min(c.ell, std::min(w, h));
  if (e <= 1) {
    XFillRectangle(d, p, gc, c.x1, c.y1, static_cast<unsigned>(w), static_cast<unsigned>(h));
    return;
  }
  int r = e / 2;
  XFillRectangle(d, p, gc, c.x1 + r, c.y1, static_cast<unsigned>(w - 2 * r), static_cast<unsigned>(h));
  XFillRectangle(d, p, gc, c.x1, c.y1 + r, static_cast<unsigned>(w), static_cast<unsigned>(h - 2 * r));
  unsigned ue = static_cast<unsigned>(e);
  XFillArc(d, p, gc, c.x1, c.y1, ue, ue, 90 * 64, 90 * 64);
  XFillArc(d, p, gc, c.x2 - e, c.y1, ue, ue, 0, 90 * 64);
  XFillArc(d, p, gc, c.x1, c.y2 - e, ue, ue, 180 * 64, 90 * 64);
  XFillArc(d, p, gc, c.x2 - e, c.y2 - e, ue, ue, 270 * 64, 90 * 64);
}

// Shapes |win| (w×h pixels) to everything but |holes|; no holes restores the
// plain rectangle.
void CutHoles(Display* d, Window win, int w, int h, const std::vector<PxCutout>& holes) {
  if (holes.empty()) {
    XShapeCombineMask(d, win, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  Pixmap mask = XCreatePixmap(d, win, static_cast<unsigned>(w), static_cast<unsigned>(h), 1);
  GC gc = XCreateGC(d, mask, 0, nullptr);
  XSetForeground(d, gc, 1);
  XFillRectangle(d, mask, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XSetForeground(d, gc, 0);
  for (const auto& c : holes) FillRoundRect(d, mask, gc, c);
  XShapeCombineMask(d, win, ShapeBounding, 0, 0, mask, ShapeSet);
  XFreeGC(d, gc);
  XFreePixmap(d, mask);
}

}  // namespace

// Shared by the host and its input task, which holds it while it runs; a
// callback that destroys the host thus returns into live state.
struct VideoHost::Impl {
  explicit Impl(std::shared_ptr<internal::HostState> state) : st(std::move(state)) {}

  const std::shared_ptr<internal::HostState> st;
  Cursor blank = None;  // Immutable after creation.
  std::atomic<bool> stop{false};
  // The input task's own; only it touches these once it runs.
  Display* evt = nullptr;
  unsigned long last_press_time = 0;
  int last_press_x = 0, last_press_y = 0;
  bool last_press_valid = false;
  // Set and taken by New and Destroy on the UI thread (or by a callback on the
  // input task that destroys the host).
  std::thread input;

  bool Stopped() const { return stop.load(); }
  void Run();
  void Handle(XEvent& ev);
  bool Watch(Window parent);
  void MouseAt(int x, int y);
};

void VideoHost::Impl::MouseAt(int x, int y) {
  {
    std::lock_guard lock(st->mu);
    if (st->destroyed) return;
    if (st->has_last_mouse && st->last_mouse_x == x && st->last_mouse_y == y) return;
    st->last_mouse_x = x;
    st->last_mouse_y = y;
    st->has_last_mouse = true;
  }
  if (st->cb.OnMouseMove) st->cb.OnMouseMove();
}

void VideoHost::Impl::Handle(XEvent& ev) {
  const HostCallbacks& cb = st->cb;
  switch (ev.type) {
    case ButtonPress: {
      unsigned b = ev.xbutton.button;
      if (b == Button4 || b == Button5) {
        if (cb.OnWheel) cb.OnWheel(b == Button4 ? 120 : -120);
        return;
      }
      if (b != Button1) return;
      bool dbl = last_press_valid && ev.xbutton.time - last_press_time <= kDoubleClickMs &&
                 std::abs(ev.xbutton.x - last_press_x) <= kDoubleClickSlop &&
                 std::abs(ev.xbutton.y - last_press_y) <= kDoubleClickSlop;
      if (dbl) {
        last_press_valid = false;
        {
          std::lock_guard lock(st->mu);
          st->clicks.DoubleClick();
        }
        if (cb.OnDoubleClick) cb.OnDoubleClick();
        return;
      }
      last_press_valid = true;
      last_press_time = ev.xbutton.time;
      last_press_x = ev.xbutton.x;
      last_press_y = ev.xbutton.y;
      {
        std::lock_guard lock(st->mu);
        st->clicks.Down();
      }
      XSetInputFocus(evt, ToWindow(st->parent), RevertToParent, CurrentTime);
      return;
    }
    case ButtonRelease: {
      if (ev.xbutton.button != Button1) return;
      bool click;
      {
        std::lock_guard lock(st->mu);
        click = st->clicks.Up();
      }
      if (click && cb.OnClick) cb.OnClick();
      return;
    }
    case MotionNotify:
      MouseAt(ev.xmotion.x_root, ev.xmotion.y_root);
      return;
    case KeyPress:
    case KeyRelease: {
      // Shortcuts keep working while the video window has the focus.
      XEvent fwd = ev;
      fwd.xkey.window = ToWindow(st->parent);
      XSendEvent(evt, ToWindow(st->parent), True, ev.type == KeyPress ? KeyPressMask : KeyReleaseMask, &fwd);
      XFlush(evt);
      return;
    }
    default:
      return;
  }
}

// One pass of the cursor watcher; false when the watcher must end.
bool VideoHost::Impl::Watch(Window parent) {
  Window root_ret, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(evt, DefaultRootWindow(evt), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return true;
  {
    std::lock_guard lock(st->mu);
    if (st->destroyed) return false;
    if (st->has_last_mouse && st->last_mouse_x == rx && st->last_mouse_y == ry) return true;
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(evt, parent, &a) || a.map_state != IsViewable) return true;
  if (child == None) return true;
  if (child != parent && child != TopLevelOf(evt, parent)) return true;
  MouseAt(rx, ry);
  return true;
}

void VideoHost::Impl::Run() {
  Window parent = ToWindow(st->parent);
  int fd = ConnectionNumber(evt);
  auto next_watch = std::chrono::steady_clock::now();
  // Every event is checked against the stop flag: a callback may have destroyed
  // the host, and the events queued behind it must then raise nothing.
  while (!Stopped()) {
    while (!Stopped() && XPending(evt) > 0) {
      XEvent ev;
      XNextEvent(evt, &ev);
      Handle(ev);
    }
    if (Stopped()) break;
    if (st->cb.OnMouseMove && std::chrono::steady_clock::now() >= next_watch) {
      next_watch = std::chrono::steady_clock::now() + kWatchInterval;
      if (!Watch(parent)) break;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(kWatchInterval.count()));
  }
  XCloseDisplay(evt);
  evt = nullptr;
}

VideoHost::VideoHost(int64_t parent, HostCallbacks cb)
    : st_(std::make_shared<internal::HostState>(parent, std::move(cb))), impl_(std::make_shared<Impl>(st_)) {}

Result<std::unique_ptr<VideoHost>> VideoHost::New(int64_t parent, HostCallbacks cb) {
  if (parent == 0) return vesk::Failf("mpv: parent window handle is 0");
  std::unique_ptr<VideoHost> host(new VideoHost(parent, std::move(cb)));
  Impl& impl = *host->impl_;
  internal::HostState& st = *host->st_;
  Window pw = ToWindow(parent);
  Window win;
  {
    std::lock_guard dl(g_display_mu);
    Display* d = SharedDisplayLocked();
    if (!d) return vesk::Failf("mpv: cannot open X display");
    XWindowAttributes pa;
    if (!XGetWindowAttributes(d, pw, &pa)) return vesk::Failf("mpv: parent window {:#x} does not exist", parent);
    win = XCreateSimpleWindow(d, pw, 0, 0, 1, 1, 0, BlackPixel(d, DefaultScreen(d)), BlackPixel(d, DefaultScreen(d)));
    if (win == None) return vesk::Failf("mpv: XCreateSimpleWindow failed");
    char empty[1] = {0};
    Pixmap pm = XCreateBitmapFromData(d, win, empty, 1, 1);
    XColor black{};
    impl.blank = XCreatePixmapCursor(d, pm, pm, &black, &black, 0, 0);
    XFreePixmap(d, pm);
    if (st.underlay) {
      XLowerWindow(d, win);
      for (Window k : CaptionChildren(d, pw)) XRaiseWindow(d, k);
    } else {
      XRaiseWindow(d, win);
    }
    XSync(d, False);
    std::lock_guard lock(st.mu);
    st.window = static_cast<int64_t>(win);
  }
  impl.evt = OpenDisplay();
  if (!impl.evt) {
    host->Destroy();
    return vesk::Failf("mpv: cannot open X display");
  }
  XSelectInput(impl.evt, win,
               ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask);
  Window root_ret, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  if (XQueryPointer(impl.evt, DefaultRootWindow(impl.evt), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) {
    std::lock_guard lock(st.mu);
    st.last_mouse_x = rx;
    st.last_mouse_y = ry;
    st.has_last_mouse = true;
  }
  XSync(impl.evt, False);
  impl.input = std::thread([keep = host->impl_] { keep->Run(); });
  return host;
}

VideoHost::~VideoHost() { Destroy(); }

void VideoHost::SetBoundsDIP(float x, float y, float w, float h) {
  double s = Scale();
  PxRect r = BoundsToPixels(x, y, w, h, s);
  internal::HostState& st = *st_;
  Window win;
  bool size_changed, visible, region;
  std::vector<PxCutout> holes;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0 || r == st.last) return;
    size_changed = r.w != st.last.w || r.h != st.last.h;
    st.last = r;
    holes = st.last_cutouts;
    visible = st.visible;
    region = st.has_region;
    win = ToWindow(st.window);
    ++st.geometry_calls;
  }
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  XMoveResizeWindow(d, win, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
  if (visible) st.underlay ? XLowerWindow(d, win) : XRaiseWindow(d, win);
  if (!st.underlay && region && size_changed) {
    // The mask is sized to the window: cut it again at the new size.
    CutHoles(d, win, r.w, r.h, holes);
  }
  XSync(d, False);
}

void VideoHost::SetCutoutsDIP(const std::vector<CutoutDIP>& cutouts) {
  auto update = TakeCutouts(cutouts);
  if (!update || update->size.w <= 1 || update->size.h <= 1) return;
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  CutHoles(d, ToWindow(update->window), update->size.w, update->size.h, update->holes);
  XSync(d, False);
}

void VideoHost::SetVisible(bool visible) {
  internal::HostState& st = *st_;
  Window win;
  PxRect r;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0 || st.visible == visible) return;
    st.visible = visible;
    r = st.last;
    win = ToWindow(st.window);
  }
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  if (visible) {
    if (r.w > 1 && r.h > 1) {
      XMoveResizeWindow(d, win, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
    }
    XMapWindow(d, win);
    st.underlay ? XLowerWindow(d, win) : XRaiseWindow(d, win);
  } else {
    XUnmapWindow(d, win);
  }
  XSync(d, False);
}

void VideoHost::SetCursorHidden(bool hidden) {
  internal::HostState& st = *st_;
  Window win;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0 || st.cursor_hidden == hidden) return;
    st.cursor_hidden = hidden;
    win = ToWindow(st.window);
  }
  // The cursor is a window attribute here, so both arrangements apply it at once.
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  if (hidden) XDefineCursor(d, win, impl_->blank);
  else XUndefineCursor(d, win);
  XSync(d, False);
}

void VideoHost::Destroy() {
  internal::HostState& st = *st_;
  Window win;
  {
    std::lock_guard lock(st.mu);
    if (st.destroyed || st.window == 0) return;
    st.destroyed = true;
    st.cursor_hidden = false;
    win = ToWindow(st.window);
    st.window = 0;
  }
  impl_->stop.store(true);
  if (impl_->input.joinable()) {
    // From a callback on the input task the task cannot be waited for here; it
    // sees the stop flag as soon as the callback returns.
    if (impl_->input.get_id() == std::this_thread::get_id()) internal::JoinLater(std::move(impl_->input));
    else impl_->input.join();
  } else if (impl_->evt) {
    XCloseDisplay(impl_->evt);
    impl_->evt = nullptr;
  }
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  XDestroyWindow(d, win);
  if (impl_->blank != None) XFreeCursor(d, impl_->blank);
  impl_->blank = None;
  XSync(d, False);
}

double WindowScale(int64_t window) {
  if (window == 0) return 1;
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  if (!d) return 1;
  return ScaleFromDpi(ReadDpi(d));
}

void SetWindowControlsHidden(int64_t window, bool hidden) {
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  if (!d) return;
  Window b = FindCaptionButtons(d, ToWindow(window));
  if (b == None) return;
  if (hidden) XUnmapWindow(d, b);
  else XMapRaised(d, b);
  XSync(d, False);
}

bool IsCursorOverWindowControls(int64_t window) {
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  if (!d) return false;
  Window b = FindCaptionButtons(d, ToWindow(window));
  if (b == None) return false;
  // The buttons' rectangle is not enough: an overlay video window may lie over
  // them. The server's choice of the window under the pointer, level by level
  // from the root, follows the stacking order and the holes cut into windows.
  Window w = DefaultRootWindow(d);
  for (int depth = 0; depth < 64; ++depth) {
    if (w == b) return true;
    Window root_ret, child;
    int rx, ry, wx, wy;
    unsigned int mask;
    if (!XQueryPointer(d, w, &root_ret, &child, &rx, &ry, &wx, &wy, &mask) || child == None) return false;
    w = child;
  }
  return false;
}

void ReclaimXErrorHandler() {
  if (g_handler_set.load()) XSetErrorHandler(IgnoreXError);
}

void ForceDarkWindowBackdrop(int64_t window) {
  if (window == 0) return;
  std::lock_guard dl(g_display_mu);
  Display* d = SharedDisplayLocked();
  if (!d) return;
  // Window managers that draw frames read the dark variant from this property.
  Atom prop = XInternAtom(d, "_GTK_THEME_VARIANT", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const char dark[] = "dark";
  XChangeProperty(d, ToWindow(window), prop, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(dark), 4);
  XSync(d, False);
}

}  // namespace orvan::mpv
