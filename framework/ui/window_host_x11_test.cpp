// A window host on a real window: the GTK back end under its own X server,
// frames presented through the window's surface and read back from the
// server.
#ifdef __linux__
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/gtk.h"
#include "framework/ui/window_host.h"

// Last: Xlib defines macros (Status) that the framework headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace vesk::ui {
namespace {

struct QuietApp : platform::AppHandler {
  void Ready() override {}
  void Dispatch() override {}
  void Terminating() override {}
  void MenuItemClicked(int64_t) override {}
  void ThemeChanged() override {}
  void DisplaysChanged() override {}
  void LocaleChanged() override {}
  void PowerEvent(const std::string&) override {}
  void HotkeyPressed(int64_t) override {}
  void NotificationClicked(const std::string&) override {}
  void NetworkChanged(platform::NetworkStatus) override {}
};

// Hands the surface's events to the content connection.
struct ContentWindow : platform::WindowHandler {
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    if (e.Kind == platform::event_kind::kFrame) frames++;
    auto c = conn.lock();
    return c && c->Event ? c->Event(e) : false;
  }
  std::weak_ptr<surface::Conn> conn;
  int frames = 0;
};

class WindowHostOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    server_ = new vesk::testing::XServer();
    vesk::testing::XServerOptions opts;
    opts.window_manager = true;
    server_->Start(opts);
    x_ = XOpenDisplay(nullptr);
    backend_ = gtk::Backend::New().release();  // GTK keeps pointers to it until the process ends
    Status st = backend_->Init(&app_, {});
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  }
  static void TearDownTestSuite() {
    if (backend_) backend_->Exiting();
    if (x_) XCloseDisplay(x_);
    if (server_) server_->Stop();
  }
  static bool Pump(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      backend_->Step();
      XSync(x_, False);
    }
    return true;
  }
  static unsigned long PixelAt(::Window w, int x, int y) {
    XImage* img = XGetImage(x_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xdeadbeef;
    unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
  }

  static inline vesk::testing::XServer* server_ = nullptr;
  static inline gtk::Backend* backend_ = nullptr;
  static inline ::Display* x_ = nullptr;
  static inline QuietApp app_;
};

TEST_F(WindowHostOnX, TheFirstFrameShowsTheWindowWithTheContentsBackground) {
  ContentWindow handler;
  platform::WindowOptions o;
  o.Title = "hosted";
  o.Width = 120;
  o.Height = 90;
  o.X = 50;
  o.Y = 50;
  o.Resizable = o.Focusable = o.Closable = true;
  o.Surface = true;
  auto made = backend_->NewWindow(o, &handler);
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<platform::Window> window = std::move(*made);
  auto conn = std::make_shared<surface::Conn>();
  conn->Surface = window->Surface();
  ASSERT_NE(conn->Surface, nullptr);
  gtk::Backend* b = backend_;
  conn->Post = [b](std::function<void()> fn) { b->post(std::move(fn)); };
  bool ready = false;
  conn->Ready = [&ready] { ready = true; };
  handler.conn = conn;
  window->Show();
  std::shared_ptr<windowHost> wh = attachContent(conn, [] {});
  ASSERT_TRUE(Pump([&] { return ready && wh->shown && wh->last; }));
  const scene::Color bg = wh->last->Background;
  const unsigned long want = (static_cast<unsigned long>(bg.R) << 16) | (static_cast<unsigned long>(bg.G) << 8) | bg.B;
  auto xid = static_cast<::Window>(window->Handle());
  XWindowAttributes a{};
  EXPECT_TRUE(Pump([&] { return XGetWindowAttributes(x_, xid, &a) && a.map_state == IsViewable; }));
  EXPECT_TRUE(Pump([&] { return PixelAt(xid, 60, 45) == want; }))
      << std::hex << PixelAt(xid, 60, 45) << " wanted " << want;
  if (conn->Detach) conn->Detach();
  window->Close();
}

// An engine's reactions run on the thread that set their signal, and ask for
// frames there, also while the UI thread closes the window and frees its
// surface: nothing calls into the freed surface, and the closed window frames
// no more.
TEST_F(WindowHostOnX, FrameRequestsOfAWorkerMayMeetTheClose) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ContentWindow handler;
    platform::WindowOptions o;
    o.Title = "closing";
    o.Width = 80;
    o.Height = 60;
    o.Resizable = o.Focusable = o.Closable = true;
    o.Surface = true;
    auto made = backend_->NewWindow(o, &handler);
    ASSERT_TRUE(made.has_value());
    std::unique_ptr<platform::Window> window = std::move(*made);
    auto conn = std::make_shared<surface::Conn>();
    conn->Surface = window->Surface();
    gtk::Backend* b = backend_;
    conn->Post = [b](std::function<void()> fn) { b->post(std::move(fn)); };
    conn->IsMainThread = [b] { return b->IsMainThread(); };
    handler.conn = conn;
    window->Show();
    std::shared_ptr<windowHost> wh = attachContent(conn, [] {});
    ASSERT_TRUE(Pump([&] { return wh->shown; }));
    const int shown = handler.frames;

    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread worker([&] {
      for (int i = 0; i < 50'000'000 && !stop; ++i) {
        wh->requestFrame();
        asked++;
      }
    });
    EXPECT_TRUE(Pump([&] { return asked > 100 && handler.frames > shown; }));
    conn->Detach();
    window->Close();
    window.reset();  // frees the surface while the worker still asks
    const int frames = handler.frames;
    // Whatever the worker had posted before a mark has run once the mark has.
    auto settle = [b] {
      bool ran = false;
      b->post([&ran] { ran = true; });
      return Pump([&ran] { return ran; });
    };
    EXPECT_TRUE(settle());
    stop = true;
    worker.join();
    EXPECT_TRUE(settle());
    EXPECT_EQ(handler.frames, frames) << "a closed window framed";
  }
}

}  // namespace
}  // namespace vesk::ui

// GTK, GLib and the X libraries keep process-lifetime allocations.
#ifdef ORVAN_SANITIZE
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\nleak:libfontconfig.so\n"
         "leak:libcairo.so\nleak:libX11.so\nleak:libgdk_pixbuf-2.0.so\nleak:librsvg-2.so\n";
}
#endif
#endif
