/*
 * Puts the surface through its work on a live X server: windows are made through the shared
 * backend, shown with a painted first frame, then driven and checked by the events they report and
 * the pixels the server shows. Mouse and most key input comes from xdotool and takes the whole way
 * through X. Touch, smooth scrolling, focus changes and some keys are built as GDK events and
 * handed to GTK directly, so their handlers have run when the call returns. Most tests clear the
 * recorder's log, act, pump the main loop until the awaited event or pixel appears, and settle a
 * little longer where an extra event would be the failure.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/surface_linux.h"
#include "framework/internal/gtk/testenv_test.h"
#include "framework/internal/gtk/window_linux.h"
#include "framework/internal/platform/cursor_masks.h"

// Last: Xlib defines macros (Status) that the framework headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>
#undef Status

namespace vesk::gtk {
namespace {

namespace ek = platform::event_kind;
using testing::Pump;
using testing::RecordingWindow;
using testing::Settle;
using testing::TheBackend;
using testing::X;
using vesk::testing::RunProgram;

// Logs the surface events; |on_event| answers them.
struct SurfaceRecorder : RecordingWindow {
  // The event is logged before it is answered, so the log is complete even when the answer closes
  // the window. Handled is a pointer that may be null; with handle_keys set, a key down is marked
  // as used through it, which keeps its text from being typed.
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    log.push_back(e);
    if (e.Kind == ek::kKeyDown && handle_keys && e.Handled) *e.Handled = true;
    return on_event ? on_event(e) : false;
  }
  std::vector<platform::SurfaceEvent> Of(platform::SurfaceEventKind k) const {
    std::vector<platform::SurfaceEvent> out;
    for (const auto& e : log) {
      if (e.Kind == k) out.push_back(e);
    }
    return out;
  }
  // The events a test looks at, without frames, size changes and moves.
  std::vector<platform::SurfaceEvent> Input() const {
    // What stays is presses, keys, text, scrolls and other direct input. The button and wheel
    // tests compare the size of this list exactly, so a kind missing from the filter counts as
    // input: a new kind that accompanies a click has to be added here or those counts go up.
    std::vector<platform::SurfaceEvent> out;
    for (const auto& e : log) {
      if (e.Kind != ek::kFrame && e.Kind != ek::kSurfaceChanged && e.Kind != ek::kPointerMove &&
          e.Kind != ek::kShown && e.Kind != ek::kHidden && e.Kind != ek::kFocusGained && e.Kind != ek::kFocusLost &&
          e.Kind != ek::kPointerLeft) {
        out.push_back(e);
      }
    }
    return out;
  }
  std::vector<platform::SurfaceEvent> log;
  std::function<bool(const platform::SurfaceEvent&)> on_event;
  bool handle_keys = false;
};

// The window keeps a raw pointer to the recorder, so the order of the members matters: w is
// declared last and destroyed first, while its handler still exists. The recorder sits on the
// heap, so moving a Made out of Make leaves that pointer valid.
struct Made {
  std::unique_ptr<SurfaceRecorder> h = std::make_unique<SurfaceRecorder>();
  std::unique_ptr<platform::Window> w;
  Window* g() const { return static_cast<Window*>(w.get()); }
  // Goes through w, so it must not be called once an on_closed handler has reset the window. Tests
  // that let the content close its window take the Surface pointer beforehand and look at m.w
  // before they use it again.
  Surface* s() const { return static_cast<Surface*>(w->Surface()); }
  ::Window xid() const { return static_cast<::Window>(s()->Native().Window); }
};

// The 160 × 120 is the size of the content, not of the framed window. Tests rely on it with fixed
// numbers, such as frames of 160 × 120 with a stride of 640 bytes (160 × 4) and the far corner at
// (159, 119).
platform::WindowOptions SurfaceWindow(int x = 60, int y = 60) {
  platform::WindowOptions o;
  o.Title = "surface window";
  o.Width = 160;
  o.Height = 120;
  o.X = x;
  o.Y = y;
  o.Resizable = o.Movable = o.Minimizable = o.Maximizable = o.Closable = o.Focusable = true;
  o.UseContentSize = true;
  o.Surface = true;
  return o;
}

// A gtest ASSERT needs a function that returns void, so a failed creation is only recorded here
// and w stays null.
Made Make(const platform::WindowOptions& o = SurfaceWindow()) {
  Made m;
  auto w = TheBackend().NewWindow(o, m.h.get());
  EXPECT_TRUE(w.has_value());
  if (w) m.w = std::move(*w);
  return m;
}

// IsViewable asks for more than the window's own mapping: its ancestors must be mapped too. A
// drawing area inside a toplevel that is still held back therefore counts as not mapped. An id of
// 0 is answered without asking the server.
bool Mapped(::Window xid) {
  XWindowAttributes a{};
  return xid && XGetWindowAttributes(X(), xid, &a) && a.map_state == IsViewable;
}

// A frame of one colour (B, G, R, A bytes), |stride| bytes a row.
std::string Solid(int64_t w, int64_t h, uint32_t argb, int64_t stride = 0) {
  // A stride of 0 stands for tightly packed rows. With a wider one the rest of each row stays
  // zero: for a width of 160 and a stride of 704, row 1 starts at byte 704 and bytes 640 to 703
  // are padding.
  if (stride == 0) stride = w * 4;
  std::string px(static_cast<size_t>(stride * h), '\0');
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      std::memcpy(&px[static_cast<size_t>(y * stride + x * 4)], &argb, 4);
    }
  }
  return px;
}

// The colour the X server shows at (x, y) of |xid|, as 0xRRGGBB.
unsigned long PixelAt(::Window xid, int x, int y) {
  // The top byte is masked off, so a result from the server is at most 0xffffff. The value
  // returned without an image is larger than that and can match no expected colour, so a failed
  // read never passes for a pixel.
  XImage* img = XGetImage(X(), xid, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xdeadbeef;
  unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
  XDestroyImage(img);
  return p;
}

// Presents a solid frame of the surface's size in every frame request and
// reports the first frame.
void PaintWith(Made& m, uint32_t argb) {
  Surface* s = m.s();
  // Captures the surface pointer and the colour by value, not the Made, so the handler stays
  // usable if the Made is moved. It holds for as long as the window does. The size is asked anew
  // in each frame and turned into device pixels: 160 × 120 at scale 2 gives a frame of 320 × 240.
  // FirstFrame comes after the present because it releases a held show, which should find pixels
  // to put on the screen.
  m.h->on_event = [s, argb](const platform::SurfaceEvent& e) {
    if (e.Kind != ek::kFrame) return false;
    auto sz = s->Size();
    int64_t w = static_cast<int64_t>(sz.Width * sz.Scale), h = static_cast<int64_t>(sz.Height * sz.Scale);
    // Before the widget has been given a size either side can be 0, and a frame with a zero side
    // is refused. Both sides are then replaced together, so that a frame still arrives and the
    // first show is not left to its time limit.
    if (w <= 0 || h <= 0) w = 160, h = 120;
    std::string px = Solid(w, h, argb);
    s->PresentPixels(px, w * 4, w, h);
    s->FirstFrame();
    return true;
  };
}

// The handler is set first because Show holds the window back until a frame arrives, and the
// request that follows is what brings that frame. Waiting for the focus as well as the mapping
// keeps the events of the show out of what a test logs later. An ASSERT that fails here ends this
// helper alone; the calling test goes on.
void ShowPainted(Made& m, uint32_t argb = 0xff2040c0) {
  PaintWith(m, argb);
  m.w->Show();
  m.s()->RequestFrame();
  ASSERT_TRUE(Pump([&] { return Mapped(m.xid()) && m.h->Saw("Focused"); })) << "the window was not shown";
  ASSERT_TRUE(Pump([&] { return PixelAt(m.xid(), 10, 10) == (argb & 0xffffff); }, std::chrono::seconds(2)))
      << std::hex << PixelAt(m.xid(), 10, 10) << " frames " << m.h->Of(ek::kFrame).size() << " xid " << m.xid() << " top " << PixelAt(m.w->Handle(), 10, 10) << " size " << m.s()->Size().Width << "x" << m.s()->Size().Height << " kept " << m.s()->kept_width() << " root " << PixelAt(DefaultRootWindow(X()), m.w->ContentBounds().X + 10, m.w->ContentBounds().Y + 10);
}

// The window's content at its centre, on the screen.
std::pair<int, int> Centre(Made& m) {
  // The result is in screen coordinates, as xdotool's mousemove wants them; a test that compares
  // with an event's position subtracts the origin of ContentBounds again. A 160 × 120 content
  // whose origin is (40, 300) gives (120, 360).
  platform::Rect r = m.w->ContentBounds();
  return {static_cast<int>(r.X + r.Width / 2), static_cast<int>(r.Y + r.Height / 2)};
}

// The input reaches the window through the X server, so nothing has been handled when this
// returns: the caller has to run the main loop before it looks at the log. Several commands in one
// call run in order, which lets a test hold a key during a click.
void Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunProgram(argv);
}

// Presses the first button at (fx, fy) and moves to (tx, ty) in eight steps,
// slowly enough for GTK to see a drag start, then releases it there.
void DragPointer(int fx, int fy, int tx, int ty) {
  Xdo({"mousemove", std::to_string(fx), std::to_string(fy)});
  Settle(std::chrono::milliseconds(200));
  Xdo({"mousedown", "1"});
  Settle(std::chrono::milliseconds(200));
  // Multiplying before dividing keeps the steps even and makes the last one land exactly on the
  // target: from 120 to 480 the stops are 165, 210 and so on to 480. The pause after each move
  // runs the main loop, which the drag needs, as source and target windows both live in this
  // process.
  for (int i = 1; i <= 8; ++i) {
    Xdo({"mousemove", std::to_string(fx + (tx - fx) * i / 8), std::to_string(fy + (ty - fy) * i / 8)});
    Settle(std::chrono::milliseconds(100));
  }
  Xdo({"mouseup", "1"});
}

// ---- Frames ----

TEST(SurfaceFrames, FrameSizesThatDoNotFitTheBufferAreRefused) {
  // The last two rows are about overflow. INT64_MAX / 2 is 2^62 - 1, and four times that wraps to
  // -4 in signed 64 bits. Computed plainly, stride × height in the one row and 4 × width in the
  // other would look small enough to fit. The exact row needs 4 × 10 × 3 = 120 bytes, and 119 must
  // be refused.
  struct Case {
    const char* name;
    size_t size;
    int64_t stride, width, height;
    bool fits;
  } cases[] = {
      {"exact", 4 * 10 * 3, 40, 10, 3, true},
      {"wider rows", 64 * 3, 64, 10, 3, true},
      {"one byte short", 4 * 10 * 3 - 1, 40, 10, 3, false},
      {"stride below a row", 1000, 36, 10, 3, false},
      {"negative stride", 1000, -40, 10, 3, false},
      {"zero width", 1000, 40, 0, 3, false},
      {"zero height", 1000, 40, 10, 0, false},
      {"product past 64 bits", 1000, INT64_MAX / 2, 10, 4, false},
      {"huge width", 1000, INT64_MAX, INT64_MAX / 2, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameFits(c.size, c.stride, c.width, c.height), c.fits) << c.name;
  }
}

TEST(SurfaceFrames, ANewWindowShowsWithItsFirstFrame) {
  Made m = Make();
  ASSERT_NE(m.s(), nullptr);
  PaintWith(m, 0xff10e020);
  m.w->Show();
  // Held back: visible to the framework, not yet on the screen.
  EXPECT_TRUE(m.w->IsVisible());
  // Nothing has run the main loop since Show, and no frame has been asked for. A viewable window
  // at this point would mean that the show was not held.
  EXPECT_FALSE(Mapped(m.xid()));
  m.s()->RequestFrame();
  ASSERT_TRUE(Pump([&] { return Mapped(m.xid()); }));
  // The request of the hidden window came straight, not from the frame clock.
  ASSERT_FALSE(m.h->Of(ek::kFrame).empty());
  // The first frame is the one to look at: once the window is mapped, later frames may come from
  // the frame clock and be paced.
  EXPECT_FALSE(m.h->Of(ek::kFrame).front().Paced);
  EXPECT_TRUE(Pump([&] { return PixelAt(m.xid(), 5, 5) == 0x10e020; }));
  m.w->Close();
}

// No handler answers here, so no first frame is ever reported and the time limit of HoldShow has
// to end the wait. That limit is 1000 ms by default; the five seconds leave room for a slow
// machine.
TEST(SurfaceFrames, AWindowWithoutAFrameShowsAfterAWhileAnyway) {
  Made m = Make();
  m.w->Show();
  EXPECT_FALSE(Mapped(m.xid()));
  EXPECT_TRUE(Pump([&] { return Mapped(m.xid()); }, std::chrono::seconds(5)));
  m.w->Close();
}

TEST(SurfaceFrames, FrameClockRequestsArePacedAndFrameNowIsSynchronous) {
  Made m = Make();
  ShowPainted(m);
  m.h->log.clear();
  m.s()->RequestFrame();
  m.s()->RequestFrame();
  ASSERT_TRUE(Pump([&] { return !m.h->Of(ek::kFrame).empty(); }));
  // The pump above stops at the first frame. The extra time is what would let a second one show
  // itself if the two requests were not merged.
  Settle(std::chrono::milliseconds(100));
  auto frames = m.h->Of(ek::kFrame);
  ASSERT_EQ(frames.size(), 1u) << "two requests before the frame give one frame";
  EXPECT_TRUE(frames[0].Paced);

  m.h->log.clear();
  // No main loop turn lies between this call and the look at the log, so the frame event must have
  // been delivered before FrameNow returned.
  m.s()->FrameNow();
  frames = m.h->Of(ek::kFrame);
  ASSERT_EQ(frames.size(), 1u) << "the frame runs inside FrameNow";
  EXPECT_FALSE(frames[0].Paced);
  m.w->Close();
}

TEST(SurfaceFrames, TheContentMayCloseItsWindowInsideASynchronousFrame) {
  Made m = Make();
  ShowPainted(m);
  // Resetting the window here destroys it, and its surface with it, while Close and FrameNow are
  // still on the stack. Whatever runs after the frame event in those calls must not touch a member
  // without first checking that the object is still there. The recorder belongs to the Made and
  // survives, so the log can be read afterwards.
  m.h->on_closed = [&] { m.w.reset(); };
  m.h->on_event = [&](const platform::SurfaceEvent& e) {
    if (e.Kind == ek::kFrame && m.w) m.w->Close();
    return false;
  };
  m.s()->FrameNow();
  EXPECT_FALSE(m.w);
  EXPECT_EQ(m.h->Count("Closed"), 1);
}

// An engine may ask for frames from the thread its reactions ran on; GTK is
// touched on the main thread only (a draw queued from elsewhere races the
// frame clock and can leave the display's events paused for good).
TEST(SurfaceFrames, RequestsFromOtherThreadsAreAskedOnTheMainThread) {
  Made m = Make();
  ShowPainted(m);
  Settle(std::chrono::milliseconds(100));
  GdkWindow* top = gdk_x11_window_lookup_for_display(gdk_display_get_default(), m.w->Handle());
  ASSERT_NE(top, nullptr);
  // gdk_window_get_update_area hands the pending region to the caller and leaves the window
  // without one; it returns null when nothing is pending. This first call clears what the show
  // left behind, so a region found after the join can come only from the other thread's requests.
  // The caller owns each region and has to destroy it.
  if (cairo_region_t* left = gdk_window_get_update_area(top)) cairo_region_destroy(left);
  m.h->log.clear();
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) m.s()->RequestFrame();
  });
  other.join();
  // The main loop has not run since: nothing of the window may have changed.
  cairo_region_t* queued = gdk_window_get_update_area(top);
  EXPECT_EQ(queued, nullptr) << "a draw was queued from another thread";
  if (queued) cairo_region_destroy(queued);
  ASSERT_TRUE(Pump([&] { return !m.h->Of(ek::kFrame).empty(); })) << "the request was lost";
  Settle(std::chrono::milliseconds(100));
  EXPECT_EQ(m.h->Of(ek::kFrame).size(), 1u) << "a burst gives one frame";
  m.w->Close();
}

// The content's engine asks for frames from whichever thread moved it, also
// while the main thread closes the window; requests that lose that race are
// dropped, and none reaches the closed window.
TEST(SurfaceFrames, RequestsFromOtherThreadsMayMeetTheClose) {
  for (int round = 0; round < 8; ++round) {
    Made m = Make();
    ShowPainted(m);
    Surface* s = m.s();
    // ShowPainted has already logged frames. The wait below needs one above this count, which
    // shows that a request from the other thread made the whole trip before the close is tried.
    const size_t shown = m.h->Of(ek::kFrame).size();
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread other([&] {
      while (!stop) {
        s->RequestFrame();
        asked++;
      }
    });
    // Each main-loop turn hands one request over and lets the next one in.
    ASSERT_TRUE(Pump([&] { return asked > 100 && m.h->Of(ek::kFrame).size() > shown; }));
    // The thread goes on calling RequestFrame through s while this runs and for 20 ms after it.
    // The window object must therefore outlive the join: m.w is left in place until the end of the
    // round, and no on_closed handler resets it.
    m.w->Close();
    const size_t frames = m.h->Of(ek::kFrame).size();
    Settle(std::chrono::milliseconds(20));
    stop = true;
    other.join();
    // A request handed over just before the thread stopped could still sit in the main loop.
    // Running the loop once more after the join gives it the chance to arrive, where it would
    // raise the count.
    Settle(std::chrono::milliseconds(20));
    EXPECT_EQ(m.h->Of(ek::kFrame).size(), frames) << "a closed window framed";
  }
}

// A new scale keeps the surface's size in device-independent pixels, so no
// size change tells the content; its renderer must still start over at the
// new pixel size.
TEST(SurfaceFrames, ANewScaleChangesTheSurface) {
  Made m = Make();
  ShowPainted(m);
  std::optional<testing::ScaleSettings> settings;
  settings.emplace();
  // Going up to 2 and back to 1 makes both rounds a real change. At scale 2 the surface is still
  // 160 × 120 in device-independent pixels but 320 × 240 on the device. The log is cleared right
  // before each change, so the surface event found must belong to it.
  for (int scale : {2, 1}) {
    SCOPED_TRACE(scale);
    Settle(std::chrono::milliseconds(100));
    m.h->log.clear();
    settings->Set(scale);
    ASSERT_TRUE(Pump([&] { return m.s()->Size().Scale == scale; })) << "the scale did not reach the window";
    EXPECT_TRUE(Pump([&] { return !m.h->Of(ek::kSurfaceChanged).empty(); })) << "the content was not told";
  }
  settings.reset();
  m.w->Close();
}

TEST(SurfaceFrames, PresentsOutsideADrawShowWithTheNextDrawAndBadFramesAreIgnored) {
  Made m = Make();
  ShowPainted(m, 0xff000080);
  m.h->on_event = nullptr;  // the content presents on its own now
  Surface* s = m.s();
  // A stride wider than a row: only the width shows.
  std::string wide = Solid(160, 120, 0xffc00000, 160 * 4 + 64);
  // Rows lie 704 bytes apart here and only the first 640 hold pixels. Read with a stride of 640,
  // row 1 would begin inside row 0's padding and the picture would shear. No draw is in progress,
  // so the frame first lands in the kept copy and the next draw shows it, hence the wait.
  s->PresentPixels(wide, 160 * 4 + 64, 160, 120);
  EXPECT_TRUE(Pump([&] { return PixelAt(m.xid(), 20, 20) == 0xc00000; }));
  struct Bad {
    const char* name;
    int64_t stride, width, height;
    size_t size;
  } bad[] = {
      {"short buffer", 160 * 4, 160, 120, 160 * 4 * 120 - 1},
      {"stride below a row", 100, 160, 120, 160 * 4 * 120},
      {"zero width", 160 * 4, 0, 120, 160 * 4 * 120},
      // Whole buffers, but of sizes no kept frame can take.
      {"wider than any frame", 40000 * 4, 40000, 1, 40000 * 4},
      {"taller than any frame", 4, 1, 40000, 40000 * 4},
  };
  // The last two rows have buffers of 160000 bytes that match their stride and height, so the size
  // check lets them pass. They fail later, when a kept frame of 40000 pixels on one side cannot be
  // made. A failure there must leave the old kept frame as it was, which the unchanged red pixel
  // shows. An event that must not happen cannot be pumped for, so each case waits a fixed time.
  for (const Bad& b : bad) {
    std::string px = Solid(160, 120, 0xff00ff00);
    px.resize(b.size, '\xff');
    s->PresentPixels(px, b.stride, b.width, b.height);
    Settle(std::chrono::milliseconds(100));
    EXPECT_EQ(PixelAt(m.xid(), 20, 20), 0xc00000u) << b.name;
  }
  m.w->Close();
}

TEST(SurfaceFrames, ADamagedPresentSendsOnlyTheChangedRectanglesToTheServer) {
  Made m = Make();
  ShowPainted(m, 0xff800000);
  m.h->on_event = nullptr;
  Surface* s = m.s();
  ASSERT_TRUE(s->kept_in_server());
  // The expected counts are areas after clipping to the 160 × 120 frame. {-10, -10, 20, 20} leaves
  // 10 × 10 = 100 and {150, 100, 40, 40} leaves 10 × 20 = 200. Rectangles end before X + Width:
  // {10, 10, 20, 20} covers (29, 29) but not (30, 29). Empty, negative and outside rectangles add
  // nothing to the count.
  struct Case {
    const char* name;
    std::vector<platform::Rect> changed;
    int64_t sent;
    std::vector<std::pair<int, int>> blue, red;  // points that show the new frame, and the old one
  } cases[] = {
      {"one rectangle", {{10, 10, 20, 20}}, 400, {{10, 10}, {29, 29}}, {{9, 10}, {30, 29}, {100, 100}}},
      {"two rectangles", {{0, 0, 4, 4}, {150, 110, 10, 10}}, 116, {{0, 0}, {159, 119}}, {{4, 4}, {80, 60}}},
      {"clipped to the frame", {{-10, -10, 20, 20}, {150, 100, 40, 40}}, 100 + 200, {{9, 9}, {159, 119}},
       {{10, 10}, {149, 119}}},
      {"outside and empty", {{200, 200, 10, 10}, {5, 5, 0, 9}, {5, 5, -3, 9}}, 0, {}, {{5, 5}, {80, 60}}},
      {"nothing changed", {}, 0, {}, {{0, 0}, {80, 60}}},
  };
  for (const Case& c : cases) {
    // Puts the whole kept frame back to red. Without it the blue parts of the case before would
    // still be there and fail the red points of this one.
    s->PresentPixels(Solid(160, 120, 0xff800000), 640, 160, 120);
    ASSERT_TRUE(Pump([&] { return PixelAt(m.xid(), 80, 60) == 0x800000; })) << c.name;
    // Blue everywhere, but only the changed parts may reach the screen.
    s->PresentDamage(Solid(160, 120, 0xff0000ff), 640, 160, 120, c.changed);
    EXPECT_EQ(s->sent_pixels(), c.sent) << c.name;
    // One changed point is waited for, and the others are checked after the pause. The cases that
    // change nothing have no such point, so they rely on the pause alone.
    if (!c.blue.empty()) {
      const auto [bx, by] = c.blue.front();
      EXPECT_TRUE(Pump([&] { return PixelAt(m.xid(), bx, by) == 0x0000ff; })) << c.name;
    }
    Settle(std::chrono::milliseconds(50));
    for (const auto& [x, y] : c.blue) EXPECT_EQ(PixelAt(m.xid(), x, y), 0x0000ffu) << c.name << " " << x << "," << y;
    for (const auto& [x, y] : c.red) EXPECT_EQ(PixelAt(m.xid(), x, y), 0x800000u) << c.name << " " << x << "," << y;
  }
  // A frame of another size replaces the kept one whole, whatever it names.
  s->PresentDamage(Solid(80, 60, 0xff00ff00), 320, 80, 60, {{0, 0, 1, 1}});
  // One pixel was named as changed, yet all 4800 are sent: the kept frame was 160 × 120 and cannot
  // take a part of an 80 × 60 frame, so a new one is made and filled whole.
  EXPECT_EQ(s->sent_pixels(), 80 * 60);
  EXPECT_EQ(s->kept_width(), 80);
  EXPECT_TRUE(Pump([&] { return PixelAt(m.xid(), 40, 30) == 0x00ff00; }));
  m.w->Close();
}

TEST(SurfaceFrames, ADrawWithoutAPresentShowsTheKeptFrame) {
  Made m = Make();
  ShowPainted(m, 0xff206040);
  // The content answers the next frames without presenting.
  int frames = 0;
  // This handler counts the frame and presents nothing, so the pixels checked below can only come
  // from the kept frame. The two points near opposite corners show that all of it was painted.
  m.h->on_event = [&frames](const platform::SurfaceEvent& e) {
    if (e.Kind == ek::kFrame) frames++;
    return false;
  };
  m.s()->FrameNow();
  EXPECT_EQ(frames, 1);
  Settle(std::chrono::milliseconds(50));
  EXPECT_EQ(PixelAt(m.xid(), 10, 10), 0x206040u);
  EXPECT_EQ(PixelAt(m.xid(), 150, 110), 0x206040u);
  m.w->Close();
}

TEST(SurfaceFrames, OnlyTheLastFrameOfAHiddenWindowShowsAtTheShow) {
  Made m = Make();
  ShowPainted(m, 0xff404040);
  m.h->on_event = nullptr;
  m.w->Hide();
  ASSERT_TRUE(Pump([&] { return !Mapped(m.xid()); }));
  Surface* s = m.s();
  // Both presents meet an unmapped window and go into the kept frame, the second over the first.
  // With on_event cleared nothing paints at the show, so the blue comes from that copy.
  s->PresentPixels(Solid(160, 120, 0xffff0000), 640, 160, 120);
  s->PresentPixels(Solid(160, 120, 0xff0000ff), 640, 160, 120);
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return Mapped(m.xid()); }));
  EXPECT_TRUE(Pump([&] { return PixelAt(m.xid(), 30, 30) == 0x0000ff; }));
  m.w->Close();
}

TEST(SurfaceFrames, IconifyAndRestoreReportOcclusion) {
  Made m = Make();
  ShowPainted(m);
  // Waits until the surface counts as visible before the log is cleared. A late report of the
  // first show would otherwise land in the log and break the order of events checked at the end.
  ASSERT_TRUE(Pump([&] { return !m.s()->Occluded(); }));
  m.h->log.clear();
  m.w->Minimize();
  ASSERT_TRUE(Pump([&] { return !m.h->Of(ek::kHidden).empty(); }));
  EXPECT_TRUE(m.s()->Occluded());
  // A minimised window gets its frame requests straight, once.
  size_t before = m.h->Of(ek::kFrame).size();
  m.s()->RequestFrame();
  m.s()->RequestFrame();
  Settle(std::chrono::milliseconds(100));
  EXPECT_EQ(m.h->Of(ek::kFrame).size(), before + 1);
  m.w->Focus();
  ASSERT_TRUE(Pump([&] { return !m.h->Of(ek::kShown).empty(); }));
  EXPECT_FALSE(m.s()->Occluded());
  // Collects every hidden and shown report since the clear. The comparison fails on a wrong order
  // and also on a state reported twice.
  std::vector<platform::SurfaceEventKind> order;
  for (const auto& e : m.h->log) {
    if (e.Kind == ek::kHidden || e.Kind == ek::kShown) order.push_back(e.Kind);
  }
  EXPECT_EQ(order, (std::vector<platform::SurfaceEventKind>{ek::kHidden, ek::kShown}));
  m.w->Close();
}

TEST(SurfaceFrames, RefreshWaitsFollowThePresentExtensionAndEndWithTheSurface) {
  Made m = Make();
  ShowPainted(m);
  Surface* s = m.s();
  // The waits end with the X server's reports of refreshes. A loaded machine
  // may let one run into its bound, so a few spare waits are allowed.
  const int64_t seen = s->refreshes_seen();
  int tries = 0;
  // refreshes_seen counts the waits that the X server's report ended, so a wait that ran into its
  // bound uses up a try without raising it. Up to 60 tries are allowed for 6 reports. The waits
  // run over a connection of their own and need no main loop; the watcher thread starts after
  // them, so there is one waiting caller at a time.
  for (; tries < 60 && s->refreshes_seen() - seen < 6; ++tries) s->AwaitRefresh();
  EXPECT_EQ(s->refreshes_seen() - seen, 6) << "after " << tries << " waits";

  std::atomic<bool> stop{false};
  std::atomic<int> waits{0};
  std::thread watcher([&] {
    while (!stop) {
      s->AwaitRefresh();
      waits++;
    }
  });
  ASSERT_TRUE(Pump([&] { return waits > 2; }));
  // The watcher looks at the flag between waits, so the join can take as long as the wait in
  // progress. It comes before Close, which therefore meets no wait still running.
  stop = true;
  watcher.join();
  m.w->Close();
}

// Finding the window's monitor takes round trips to the X server, and the
// content asks for its rate on every present: repeated asks are answered from
// the last read, and a move, which may have put the window on another monitor,
// makes the next ask read again.
TEST(SurfaceFrames, TheRefreshRateIsReadAgainAfterTheWindowMoves) {
  Made m = Make();
  ShowPainted(m);
  Surface* s = m.s();
  Settle(std::chrono::milliseconds(100));
  // This ask comes before the counter is read, so the five that follow find a fresh value. The
  // surface also reads again after a second, so the repeated asks have to stay close together,
  // with no pause between them.
  const double rate = s->RefreshRate();
  const int64_t reads = s->refresh_reads();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->RefreshRate(), rate);
  EXPECT_EQ(s->refresh_reads(), reads);
  // Saw looks at this list, which is separate from the surface log. It is emptied so that a move
  // reported during the show cannot end the wait below before the new one has been handled.
  m.h->events.clear();
  m.w->SetBounds({m.w->Bounds().X + 140, 150, 160, 120});
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Moved"); }));
  s->RefreshRate();
  EXPECT_EQ(s->refresh_reads(), reads + 1);
  m.w->Close();
}

// ---- Mouse and wheel ----

class SurfaceInput : public ::testing::Test {
 protected:
  // Each test starts with the window shown, the pointer at its centre and an empty log. Waiting
  // for a pointer move proves that the X server sends the pointer's input to this surface before a
  // test clicks.
  void SetUp() override {
    m_ = Make(SurfaceWindow(300, 200));
    ShowPainted(m_);
    auto [x, y] = Centre(m_);
    Xdo({"mousemove", std::to_string(x), std::to_string(y)});
    ASSERT_TRUE(Pump([&] { return !m_.h->Of(ek::kPointerMove).empty(); }));
    // Far from any earlier click, so that no click series continues.
    Settle(std::chrono::milliseconds(500));
    m_.h->log.clear();
  }
  // The check covers a window that was never made.
  void TearDown() override {
    if (m_.w) m_.w->Close();
  }
  Made m_;
};

TEST_F(SurfaceInput, ButtonsGiveTheirNumbersAndClickCounts) {
  struct Case {
    std::vector<std::string> xdo;
    std::vector<std::pair<platform::SurfaceEventKind, int64_t>> want;  // kind, button
    std::vector<int64_t> clicks;
  } cases[] = {
      {{"click", "1"}, {{ek::kPointerDown, 0}, {ek::kPointerUp, 0}}, {1}},
      {{"click", "3"}, {{ek::kPointerDown, 1}, {ek::kPointerUp, 1}}, {1}},
      {{"click", "2"}, {{ek::kPointerDown, 2}, {ek::kPointerUp, 2}}, {1}},
      {{"click", "--repeat", "3", "--delay", "30", "1"},
       {{ek::kPointerDown, 0}, {ek::kPointerUp, 0}, {ek::kPointerDown, 0}, {ek::kPointerUp, 0},
        {ek::kPointerDown, 0}, {ek::kPointerUp, 0}},
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    m_.h->log.clear();
    Xdo(c.xdo);
    ASSERT_TRUE(Pump([&] { return m_.h->Input().size() >= c.want.size(); }));
    Settle(std::chrono::milliseconds(100));
    auto in = m_.h->Input();
    // Has to stop the test on a mismatch, because the loop below indexes c.want by the position in
    // the log.
    ASSERT_EQ(in.size(), c.want.size()) << c.xdo.back();
    std::vector<int64_t> clicks;
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(in[i].Kind, c.want[i].first) << i;
      EXPECT_EQ(in[i].Button, c.want[i].second) << i;
      if (in[i].Kind == ek::kPointerDown) clicks.push_back(in[i].Clicks);
    }
    EXPECT_EQ(clicks, c.clicks);
    auto [x, y] = Centre(m_);
    platform::Rect r = m_.w->ContentBounds();
    // Event positions are relative to the surface, so the content's origin is taken off the screen
    // position: the centre of a 160 × 120 content is (80, 60). The tolerance of 1 covers the
    // rounding of the centre to whole pixels.
    EXPECT_NEAR(in[0].X, x - r.X, 1);
    EXPECT_NEAR(in[0].Y, y - r.Y, 1);
    Settle(std::chrono::milliseconds(600));  // ends the series
  }
}

// X reports the wheel as buttons 4 to 7 for up, down, left and right. Each notch must give a
// single scroll event even though the click has a press and a release, while buttons 8 and 9 give
// a key down and a key up. Three lines make 99, so a line is 33, and scrolling down or right is
// positive.
TEST_F(SurfaceInput, ExtraButtonsAreBrowserKeysAndTheWheelScrollsThreeLinesANotch) {
  struct Case {
    std::string button;
    platform::SurfaceEventKind kind;
    platform::Key key;
    double dx, dy;
  } cases[] = {
      {"8", ek::kKeyDown, platform::key::kBrowserBack, 0, 0},
      {"9", ek::kKeyDown, platform::key::kBrowserForward, 0, 0},
      {"4", ek::kScroll, 0, 0, -99},
      {"5", ek::kScroll, 0, 0, 99},
      {"6", ek::kScroll, 0, -99, 0},
      {"7", ek::kScroll, 0, 99, 0},
  };
  for (const Case& c : cases) {
    m_.h->log.clear();
    Xdo({"click", c.button});
    ASSERT_TRUE(Pump([&] { return !m_.h->Input().empty(); })) << c.button;
    Settle(std::chrono::milliseconds(100));
    auto in = m_.h->Input();
    if (c.kind == ek::kKeyDown) {
      ASSERT_EQ(in.size(), 2u) << c.button;
      EXPECT_EQ(in[0].Kind, ek::kKeyDown);
      EXPECT_EQ(in[1].Kind, ek::kKeyUp);
      EXPECT_EQ(in[0].Key, c.key);
      EXPECT_EQ(in[1].Key, c.key);
      continue;
    }
    ASSERT_EQ(in.size(), 1u) << c.button;
    EXPECT_EQ(in[0].Kind, ek::kScroll);
    EXPECT_EQ(in[0].DX, c.dx) << c.button;
    EXPECT_EQ(in[0].DY, c.dy) << c.button;
    EXPECT_FALSE(in[0].Precise);
  }
}

TEST_F(SurfaceInput, CtrlWithAWheelNotchIsAScrollWithTheCtrlBit) {
  Xdo({"keydown", "Control_L", "click", "5", "keyup", "Control_L"});
  ASSERT_TRUE(Pump([&] { return !m_.h->Of(ek::kScroll).empty(); }));
  auto s = m_.h->Of(ek::kScroll);
  EXPECT_EQ(s[0].DY, 99);
  // Compared for equality, so a stray bit from the button or another modifier would fail as well.
  EXPECT_EQ(s[0].Mods, platform::modifier::kCtrl);
}

// ---- Keys ----

TEST_F(SurfaceInput, KeysCarryTheirKeyPositionAndCode) {
  // The modifier column adds up bits: shift is 1 and ctrl is 2, so ctrl+shift gives 3. A key held
  // with ctrl types no text. The two keypad operators have no logical key; they arrive as raw keys
  // with Key 0 and are known by their code, yet the plain multiply still types its character.
  struct Case {
    std::string keys;
    platform::SurfaceEventKind kind;  // of the non-modifier key down
    platform::Key key, physical;
    platform::KeyCode code;
    platform::Modifiers mods;
    std::string text;
  } cases[] = {
      {"a", ek::kKeyDown, 50, 50, 4, 0, "a"},
      {"shift+a", ek::kKeyDown, 50, 50, 4, 1, "A"},
      {"ctrl+shift+a", ek::kKeyDown, 50, 50, 4, 3, ""},
      {"5", ek::kKeyDown, 45, 45, 34, 0, "5"},
      {"Return", ek::kKeyDown, platform::key::kEnter, 0, 40, 0, ""},
      {"KP_Enter", ek::kKeyDown, platform::key::kEnter, 0, 88, 0, ""},
      {"Right", ek::kKeyDown, platform::key::kRight, 0, 79, 0, ""},
      {"Delete", ek::kKeyDown, platform::key::kDelete, 0, 76, 0, ""},
      {"F5", ek::kKeyDown, platform::Key(platform::key::kF1 + 4), 0, 62, 0, ""},
      {"minus", ek::kKeyDown, platform::key::kMinus, 28, 45, 0, "-"},
      {"KP_Multiply", ek::kRawKeyDown, 0, 0, 85, 0, "*"},
      {"ctrl+KP_Add", ek::kRawKeyDown, 0, 0, 87, 2, ""},
  };
  for (const Case& c : cases) {
    m_.h->log.clear();
    Xdo({"key", c.keys});
    // Waits for the release of the key with the expected code. The codes tell it apart from the
    // shift or ctrl that xdotool presses around it, whose events are in the same log.
    ASSERT_TRUE(Pump([&] {
      for (const auto& e : m_.h->log) {
        if ((e.Kind == ek::kKeyUp || e.Kind == ek::kRawKeyUp) && e.Code == c.code) return true;
      }
      return false;
    })) << c.keys;
    Settle(std::chrono::milliseconds(50));
    const platform::SurfaceEvent* down = nullptr;
    std::string text;
    for (const auto& e : m_.h->log) {
      // Keeps the first press, which must not be a repeat. The pointer leads into the log's own
      // storage, so the main loop must not run again while it is in use: another logged event
      // could move the vector.
      if ((e.Kind == ek::kKeyDown || e.Kind == ek::kRawKeyDown) && e.Code == c.code && !down) down = &e;
      if (e.Kind == ek::kTextInput) text += e.Text;
    }
    ASSERT_NE(down, nullptr) << c.keys;
    EXPECT_EQ(down->Kind, c.kind) << c.keys;
    EXPECT_EQ(down->Key, c.key) << c.keys;
    EXPECT_EQ(down->PhysicalKey, c.physical) << c.keys;
    EXPECT_EQ(down->Mods, c.mods) << c.keys;
    EXPECT_FALSE(down->Repeat) << c.keys;
    EXPECT_EQ(text, c.text) << c.keys;
  }
}

TEST_F(SurfaceInput, ModifierKeysReportTheModifiersAndAHandledKeyTypesNothing) {
  Xdo({"key", "shift+b"});
  ASSERT_TRUE(Pump([&] { return !m_.h->Of(ek::kTextInput).empty(); }));
  Settle(std::chrono::milliseconds(50));
  // Shift gives one event when it goes down, with its bit set, and one when it goes up, with no
  // bits left. The letter itself must add none, hence exactly two.
  auto mods = m_.h->Of(ek::kModifiersChanged);
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].Mods, platform::modifier::kShift);
  EXPECT_EQ(mods[1].Mods, 0);
  EXPECT_EQ(m_.h->Of(ek::kTextInput)[0].Text, "B");

  m_.h->log.clear();
  m_.h->handle_keys = true;
  Xdo({"key", "c"});
  ASSERT_TRUE(Pump([&] { return !m_.h->Of(ek::kKeyUp).empty(); }));
  Settle(std::chrono::milliseconds(50));
  EXPECT_TRUE(m_.h->Of(ek::kTextInput).empty());
}

// Maps a key of its own to the dead acute while it lives: xdotool's borrowed
// key code is mapped back before GTK reads the mapping.
struct DeadAcuteKey {
  DeadAcuteKey() { Map(XStringToKeysym("dead_acute")); }
  ~DeadAcuteKey() { Map(NoSymbol); }
  static void Map(KeySym sym) {
    // The key code gets the same symbol with and without shift. XSync makes sure the server has
    // taken the change, and the pause lets GTK hear of the new mapping before a key is sent. The
    // mapping belongs to the whole server, so the destructor has to take it back or later tests
    // would run with it.
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(X(), 252, 2, syms, 1);
    XSync(X(), False);
    Settle(std::chrono::milliseconds(200));
  }
};

// The dead key alone must already show a composition with some text; the letter then commits the
// composed character as text input. The input state is switched off at the end so that the surface
// leaves its editor state before the window closes.
TEST_F(SurfaceInput, AComposeSequenceGoesThroughTheInputMethod) {
  platform::TextInputState st;
  st.Active = true;
  m_.s()->SetTextInput(st);
  DeadAcuteKey dead;
  Xdo({"key", "dead_acute", "e"});
  ASSERT_TRUE(Pump([&] { return !m_.h->Of(ek::kTextInput).empty(); }));
  Settle(std::chrono::milliseconds(50));
  auto comp = m_.h->Of(ek::kComposition);
  ASSERT_FALSE(comp.empty());
  EXPECT_FALSE(comp.front().Text.empty());
  EXPECT_EQ(m_.h->Of(ek::kTextInput)[0].Text, "é");
  st.Active = false;
  m_.s()->SetTextInput(st);
}

// A password field keeps the input method out, not the keyboard layout's
// own dead keys.
TEST_F(SurfaceInput, DeadKeysComposeInEditorsWithoutTheInputMethod) {
  struct Case {
    const char* name;
    bool secure, no_input_method;
  } cases[] = {
      {"password", true, false},
      {"no input method", false, true},
  };
  DeadAcuteKey dead;
  for (const Case& c : cases) {
    m_.h->log.clear();
    platform::TextInputState st;
    st.Active = true;
    st.Traits.Secure = c.secure;
    st.NoInputMethod = c.no_input_method;
    m_.s()->SetTextInput(st);
    // The trailing x marks the end: it is typed after the composed letter, so once it is in the
    // text the composing is over. The pieces are joined because they may come in several events. A
    // lost dead key would give a plain e, and a composition event would mean that the input method
    // had been let in.
    Xdo({"key", "dead_acute", "e", "x"});
    ASSERT_TRUE(Pump([&] {
      std::string text;
      for (const auto& e : m_.h->Of(ek::kTextInput)) text += e.Text;
      return text.find('x') != std::string::npos;
    })) << c.name;
    Settle(std::chrono::milliseconds(50));
    std::string text;
    for (const auto& e : m_.h->Of(ek::kTextInput)) text += e.Text;
    EXPECT_EQ(text, "éx") << c.name;
    EXPECT_TRUE(m_.h->Of(ek::kComposition).empty()) << c.name;
    st.Active = false;
    m_.s()->SetTextInput(st);
  }
}

// An X key code is the evdev code plus 8, so Escape is 9 - 8 = 1. Some keys need a table: Num Lock
// (77) and Pause (127) share scan code 69 and differ in the extended flag alone. Codes 0 and 7 lie
// below the offset, where an unsigned subtraction would wrap to a huge number, so they must give
// no code.
TEST(SurfaceKeys, XKeyCodesMapToScanCodesAndOutsidersToNone) {
  struct Case {
    uint32_t x;
    std::optional<ScanCode> want;
  } cases[] = {
      {9, ScanCode{1, false}},      // Escape
      {38, ScanCode{30, false}},    // A
      {96, ScanCode{88, false}},    // F12
      {77, ScanCode{69, true}},     // Num Lock
      {127, ScanCode{69, false}},   // Pause
      {104, ScanCode{28, true}},    // keypad Enter
      {105, ScanCode{29, true}},    // right Ctrl
      {114, ScanCode{77, true}},    // Right
      {133, ScanCode{91, true}},    // left Super
      {135, ScanCode{93, true}},    // Menu
      {191, ScanCode{100, false}},  // F13
      {201, ScanCode{110, false}},  // F23
      {202, ScanCode{118, false}},  // F24
      {125, ScanCode{89, false}},   // keypad equals
      {129, ScanCode{126, false}},  // keypad comma
      {97, ScanCode{115, false}},   // Ro
      {101, ScanCode{112, false}},  // Katakana/Hiragana
      {130, ScanCode{114, false}},  // Hangul
      {132, ScanCode{125, false}},  // Yen
      {124, ScanCode{94, true}},    // Power
      {0, std::nullopt},
      {7, std::nullopt},
      {255, std::nullopt},
      {100000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanCodeForXKey(c.x), c.want) << c.x;
  // Keypad digits count as the ordinary digit keys, while keypad operators have no shared key.
  // That is why the operators reach the content as raw keys.
  EXPECT_EQ(KeyForKeyval(GDK_KEY_KP_7), platform::key::Digit(7));
  EXPECT_EQ(KeyForKeyval(GDK_KEY_KP_Add), platform::key::kNone);
  EXPECT_EQ(KeyForKeyval(GDK_KEY_KP_Multiply), platform::key::kNone);
  EXPECT_EQ(KeyForKeyval(0xffffff), platform::key::kNone);
  EXPECT_EQ(ModsOfState(GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK), 1 | 4 | 8);
  EXPECT_FALSE(NotchScroll(GDK_SCROLL_SMOOTH, 3));
  EXPECT_FALSE(NotchScroll(99, 3));
  EXPECT_EQ(ButtonOfGdk(12), -1);
}

// ---- Events put through GTK's own dispatch ----

GdkDevice* Pointer() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

// Takes over the event: gdk_event_free also drops the event's reference on its window, so callers
// store a window they have referenced with g_object_ref. An event made by hand has no device, so
// the seat's pointer is filled in first. The handlers run inside gtk_main_do_event, so the log can
// be read as soon as this returns.
void Dispatch(GdkEvent* e) {
  gdk_event_set_device(e, Pointer());
  gdk_event_set_source_device(e, Pointer());
  gtk_main_do_event(e);
  gdk_event_free(e);
}

void Touch(Surface* s, GdkEventType type, int finger, double x, double y, bool first, guint32 time) {
  GdkEvent* e = gdk_event_new(type);
  e->touch.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(s->widget())));
  e->touch.x = x;
  e->touch.y = y;
  e->touch.time = time;
  // The sequence serves here as the identity of a contact. Finger numbers start above 0 so that
  // the pointer is not null, and the same number must be used from the begin to the end of a
  // touch.
  e->touch.sequence = reinterpret_cast<GdkEventSequence*>(static_cast<uintptr_t>(finger));
  e->touch.emulating_pointer = first;
  Dispatch(e);
}

void SmoothScroll(Surface* s, double dx, double dy, bool stop) {
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(s->widget())));
  e->scroll.direction = GDK_SCROLL_SMOOTH;
  e->scroll.x = 20;
  e->scroll.y = 30;
  e->scroll.delta_x = dx;
  e->scroll.delta_y = dy;
  e->scroll.is_stop = stop;
  Dispatch(e);
}

TEST_F(SurfaceInput, SmoothScrollingIsPreciseWithPhases) {
  Surface* s = m_.s();
  SmoothScroll(s, 0, 0.5, false);
  SmoothScroll(s, 0.25, 0, false);
  SmoothScroll(s, 0, 0, true);
  auto sc = m_.h->Of(ek::kScroll);
  ASSERT_EQ(sc.size(), 3u);
  // Deltas are in notches of 99: 0.5 gives 49.5 and 0.25 gives 24.75. The phase follows the course
  // of the gesture: 1 for the first event, 2 for the next and 3 for the stop, which carries no
  // movement.
  struct Want {
    double dx, dy;
    platform::ScrollPhase phase;
  } want[] = {{0, 49.5, 1}, {24.75, 0, 2}, {0, 0, 3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(sc[i].Precise) << i;
    EXPECT_DOUBLE_EQ(sc[i].DX, want[i].dx) << i;
    EXPECT_DOUBLE_EQ(sc[i].DY, want[i].dy) << i;
    EXPECT_EQ(sc[i].Phase, want[i].phase) << i;
  }
}

// Returns a new reference, which the caller must place in an event: freeing the event gives it
// back. Key and focus events are addressed to the toplevel, and GTK passes them on to the widget
// that has the focus.
GdkWindow* TopWindow(Surface* s) {
  return GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(s->widget()))));
}

void WithKeyboard(GdkEvent* e) {
  GdkDevice* kb = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  gdk_event_set_device(e, kb);
  gdk_event_set_source_device(e, kb);
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// The key code is given by the caller, so a test can send a key that the server's keyboard mapping
// may not contain. The modifier state stays 0.
void PressKeyAt(Surface* s, GdkEventType type, KeySym sym, guint16 x_keycode) {
  GdkEvent* e = gdk_event_new(type);
  e->key.window = TopWindow(s);
  e->key.keyval = static_cast<guint>(sym);
  e->key.hardware_keycode = x_keycode;
  WithKeyboard(e);
}

void PressKey(Surface* s, GdkEventType type, KeySym sym) {
  PressKeyAt(s, type, sym, static_cast<guint16>(XKeysymToKeycode(X(), sym)));
}

void ChangeFocus(Surface* s, bool in) {
  GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
  e->focus_change.window = TopWindow(s);
  e->focus_change.in = in;
  WithKeyboard(e);
}

// A key whose release went to another window after the focus left is not
// still down when it is pressed again.
TEST_F(SurfaceInput, AKeyPressedAgainAfterTheFocusCameBackIsNoRepeat) {
  Surface* s = m_.s();
  // The steps build on each other and no release is sent between them, so the key counts as down
  // from one to the next. Losing the focus has to forget it; otherwise the third press would be
  // marked as a repeat.
  struct Step {
    const char* name;
    bool refocus_first;
    bool repeat;
  } steps[] = {
      {"first press", false, false},
      {"held", false, true},
      {"after the focus came back", true, false},
      {"held again", false, true},
  };
  for (const Step& st : steps) {
    m_.h->log.clear();
    if (st.refocus_first) {
      ChangeFocus(s, false);
      ChangeFocus(s, true);
      ASSERT_EQ(m_.h->Of(ek::kFocusLost).size(), 1u);
    }
    PressKey(s, GDK_KEY_PRESS, XK_a);
    auto downs = m_.h->Of(ek::kKeyDown);
    ASSERT_EQ(downs.size(), 1u) << st.name;
    EXPECT_EQ(downs[0].Key, 50) << st.name;
    EXPECT_EQ(downs[0].Repeat, st.repeat) << st.name;
  }
  PressKey(s, GDK_KEY_RELEASE, XK_a);
}

// Keys without a logical key reach the content only through their code.
TEST_F(SurfaceInput, KeysKnownOnlyByTheirPositionArriveAsRawKeys) {
  Surface* s = m_.s();
  struct Case {
    const char* name;
    KeySym sym;
    guint16 x_keycode;
    platform::KeyCode code;
  } cases[] = {
      {"F13", XK_F13, 191, 104},
      {"F24", XK_F24, 202, 115},
      {"keypad equals", XK_KP_Equal, 125, 103},
      {"Yen", XK_yen, 132, 137},
  };
  for (const Case& c : cases) {
    m_.h->log.clear();
    PressKeyAt(s, GDK_KEY_PRESS, c.sym, c.x_keycode);
    PressKeyAt(s, GDK_KEY_RELEASE, c.sym, c.x_keycode);
    std::vector<platform::SurfaceEvent> in;
    for (const auto& e : m_.h->log) {
      // Keeps the four kinds of key event and leaves out any text the key types, so one press and
      // one release must give exactly two entries.
      if (e.Kind == ek::kKeyDown || e.Kind == ek::kKeyUp || e.Kind == ek::kRawKeyDown || e.Kind == ek::kRawKeyUp) {
        in.push_back(e);
      }
    }
    ASSERT_EQ(in.size(), 2u) << c.name;
    EXPECT_EQ(in[0].Kind, ek::kRawKeyDown) << c.name;
    EXPECT_EQ(in[1].Kind, ek::kRawKeyUp) << c.name;
    EXPECT_EQ(in[0].Code, c.code) << c.name;
    EXPECT_EQ(in[1].Code, c.code) << c.name;
  }
}

TEST_F(SurfaceInput, TouchContactsAndTheirGestures) {
  Surface* s = m_.s();
  struct Case {
    const char* name;
    bool leave_to_system;
    double move;  // how far the finger travels before it lifts
    std::vector<platform::SurfaceEventKind> contacts;
    bool pointer_press;  // a tap becomes a press
    bool scrolls;
  } cases[] = {
      {"tap", false, 0, {ek::kFingerDown, ek::kFingerUp}, true, false},
      {"pan", false, 60, {ek::kFingerDown, ek::kFingerMove, ek::kFingerUp}, false, true},
      {"left to the system", true, 60, {ek::kFingerDown, ek::kFingerMove, ek::kFingerUp}, false, false},
  };
  guint32 t = 1000;
  int finger = 1;
  for (const Case& c : cases) {
    m_.h->log.clear();
    // Answering the drag area query with true leaves the touch to the system. The content still
    // hears of the contact itself, but the surface makes neither a press nor a scroll of it. In
    // the other rows a still finger becomes a press and one that travels 60 pixels a scroll.
    m_.h->on_event = [&c](const platform::SurfaceEvent& e) {
      return e.Kind == ek::kDragAreaQuery && c.leave_to_system;
    };
    // Moves the clock of the events five seconds on, so that a tap does not join an earlier one as
    // a double click; the press of a tap must have a click count of 1. The event times are set by
    // hand, so nothing has to wait.
    t += 5000;
    Touch(s, GDK_TOUCH_BEGIN, finger, 40, 40, true, t);
    if (c.move != 0) Touch(s, GDK_TOUCH_UPDATE, finger, 40, 40 + c.move, false, t + 50);
    Touch(s, GDK_TOUCH_END, finger, 40, 40 + c.move, false, t + 100);
    ++finger;
    std::vector<platform::SurfaceEventKind> contacts;
    bool press = false, scroll = false;
    for (const auto& e : m_.h->log) {
      // Relies on the finger events having neighbouring values from kFingerDown to kFingerCancel.
      if (e.Kind >= ek::kFingerDown && e.Kind <= ek::kFingerCancel) {
        contacts.push_back(e.Kind);
        EXPECT_NE(e.ID, 0u);
      }
      if (e.Kind == ek::kPointerDown) {
        press = true;
        EXPECT_EQ(e.Pointer, 2) << c.name;
        EXPECT_EQ(e.Clicks, 1) << c.name;
      }
      if (e.Kind == ek::kScroll) scroll = true;
    }
    EXPECT_EQ(contacts, c.contacts) << c.name;
    EXPECT_EQ(press, c.pointer_press) << c.name;
    EXPECT_EQ(scroll, c.scrolls) << c.name;
    ASSERT_FALSE(m_.h->Of(ek::kDragAreaQuery).empty()) << c.name;
  }
  // The handler refers to an entry of the local table, which is gone when TearDown closes the
  // window and more events may come.
  m_.h->on_event = nullptr;
}

TEST(SurfaceButtons, AWindowClosedOnTheFocusAPressGivesHearsNoPress) {
  Made m = Make(SurfaceWindow(300, 200));
  ShowPainted(m);
  Surface* s = m.s();
  // The press finds the surface without the keyboard focus and takes it.
  gtk_window_set_focus(m.g()->gtk_window(), nullptr);
  ASSERT_FALSE(gtk_widget_has_focus(s->widget()));
  // What reached the content after it closed the window, but for the focus
  // that leaves with it.
  std::vector<int> after;
  bool closing = false;
  m.h->on_closed = [&] { m.w.reset(); };
  // The press makes the surface take the focus, and the content closes the window from inside that
  // focus event. on_closed then destroys the surface while its button handler is still waiting for
  // the focus call to return. The handler must notice this and send no press. The lambda stays
  // valid because the recorder outlives the window.
  m.h->on_event = [&](const platform::SurfaceEvent& e) {
    if (closing && e.Kind != ek::kFocusLost) after.push_back(e.Kind);
    if (e.Kind == ek::kFocusGained && !closing) {
      closing = true;
      m.w->Close();
    }
    return false;
  };
  GdkEvent* e = gdk_event_new(GDK_BUTTON_PRESS);
  e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(s->widget())));
  e->button.button = 1;
  e->button.x = 40;
  e->button.y = 40;
  e->button.time = 900000;
  Dispatch(e);
  EXPECT_TRUE(closing);
  EXPECT_FALSE(m.w);
  EXPECT_EQ(after, std::vector<int>{});
}

TEST(SurfaceTouch, AWindowClosedByATouchEventHearsNoMoreOfTheTouch) {
  // The content may close its window on any event of a tap, and the closed
  // window's owner drop it at once.
  const platform::SurfaceEventKind closers[] = {ek::kFingerDown, ek::kFingerUp, ek::kPointerDown};
  guint32 t = 500000;
  for (platform::SurfaceEventKind closer : closers) {
    Made m = Make(SurfaceWindow(300, 200));
    ShowPainted(m);
    Surface* s = m.s();
    bool closing = false;
    // What reached the content after it closed the window; the focus that
    // leaves with the window is no part of the touch.
    std::vector<int> after;
    m.h->on_closed = [&] { m.w.reset(); };
    m.h->on_event = [&](const platform::SurfaceEvent& e) {
      if (closing && e.Kind != ek::kFocusLost) after.push_back(e.Kind);
      if (e.Kind == closer && !closing) {
        closing = true;
        m.w->Close();
      }
      return false;
    };
    t += 5000;
    Touch(s, GDK_TOUCH_BEGIN, 7, 40, 40, true, t);
    // When the content closed on the finger going down, the surface no longer exists, and Touch
    // reads the widget through it. The end is therefore sent only while the window is still there.
    if (m.w) Touch(s, GDK_TOUCH_END, 7, 40, 40, false, t + 50);
    EXPECT_TRUE(closing) << int(closer);
    EXPECT_FALSE(m.w) << int(closer);
    EXPECT_EQ(after, std::vector<int>{}) << int(closer);
    EXPECT_EQ(m.h->Count("Closed"), 1) << int(closer);
  }
}

// ---- Cursors ----

TEST_F(SurfaceInput, CursorsShowWhileThePointerIsOverTheSurface) {
  int n = platform::drawnCursorSize(
      static_cast<int>(gdk_display_get_default_cursor_size(gdk_display_get_default())));
  // Sizes and hot spots follow from the display's cursor size, with whole-number division: for a
  // drawn size of 24 the plus has its hot spot at 12 and the two zoom cursors at 13 × 24 / 32 = 9.
  struct Case {
    platform::Cursor value;
    int size;  // 0: a theme cursor of any size
    int hot;
    bool blank;
  } cases[] = {
      {platform::kCursorPlus, n, n / 2, false},
      {platform::kCursorZoomIn, n, 13 * n / 32, false},
      {platform::kCursorZoomOut, n, 13 * n / 32, false},
      {22, 0, 0, true},
      {2, 0, 0, false},
  };
  for (const Case& c : cases) {
    m_.s()->SetCursor(c.value);
    XFixesCursorImage* img = nullptr;
    // Each turn frees the image of the turn before and reads a new one; the last stays for the
    // failure message and is freed after it. A blank cursor has zero alpha in each pixel. A theme
    // cursor may have any size, so it is known by having visible pixels and a hot spot other than
    // that of the drawn plus.
    bool ok = Pump([&] {
      if (img) XFree(img);
      img = XFixesGetCursorImage(X());
      if (!img) return false;
      bool all_clear = true;
      for (int i = 0; i < img->width * img->height; ++i) all_clear = all_clear && (img->pixels[i] >> 24) == 0;
      if (c.blank) return all_clear;
      if (c.size) return img->width == c.size && img->xhot == c.hot && img->yhot == c.hot;
      return !all_clear && img->xhot != static_cast<unsigned short>(n / 2);
    }, std::chrono::seconds(3));
    EXPECT_TRUE(ok) << int(c.value) << " shows " << (img ? img->width : 0) << " hot " << (img ? img->xhot : 0);
    if (img) XFree(img);
  }
  m_.s()->SetCursor(0);
}

// ---- Data drags ----

TEST(SurfaceDrags, URIListsGiveTheLocalPathsOfFileURLsOnly) {
  // The row with a NUL byte passes its length, 11, because a plain literal would end at the NUL
  // and read as a valid "/a". A URL with a query or a fragment is left out whole, while an escaped
  // question mark (%3F) belongs to the name. The scheme and the host localhost match in any case;
  // another host gives no local path.
  struct Case {
    std::string list;
    std::vector<std::string> files;
  } cases[] = {
      {"file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n", {"/tmp/a.txt", "/tmp/b c.txt"}},
      {"# a comment\nhttp://example.com/x\nfile:///ok\n", {"/ok"}},
      {"file://remote-host/x\nfile:///%ZZ\nfile:\n\n", {}},
      {std::string("file:///a\0b", 11), {}},
      {"", {}},
      // A query or a fragment is no part of the file's name.
      {"file:///tmp/a.txt?x=1\nfile:///tmp/b.txt#top\nfile:///tmp/c%3F.txt\n", {"/tmp/c?.txt"}},
      {"FILE:///up\r\nfile://LOCALHOST/tmp/x\r\n", {"/up", "/tmp/x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FilesOfURIList(c.list), c.files) << c.list;
}

TEST(SurfaceDrags, ADragBetweenTwoWindowsCarriesTheDataThroughXdnd) {
  Made from = Make(SurfaceWindow(40, 300)), to = Make(SurfaceWindow(400, 300));
  ShowPainted(from);
  ShowPainted(to);
  Surface* src = from.s();
  std::optional<transfer::Result> done;
  from.h->on_event = [&](const platform::SurfaceEvent& e) {
    if (e.Kind != ek::kPointerDown) return false;
    platform::DragRequest r;
    r.Data = transfer::TextData("dragged text");
    r.Operations = transfer::kCopy;
    r.Session = "session-1";
    r.X = e.X;
    r.Y = e.Y;
    r.Preview = Solid(8, 8, 0xff00ff00);
    r.Width = r.Height = 8;
    r.Done = [&](const transfer::Result& res) { done = res; };
    // The drag starts from inside the press event, while the button is down. Starting it takes the
    // pointer away from that press.
    src->StartDataDrag(r);
    return true;
  };
  std::string dropped_text, dropped_session;
  int overs = 0;
  // The target has to name an operation and the formats it wants while the drag is over it; the
  // data itself is read at the drop. The drop event gets its own answer, which decides the
  // operation reported back to the source through Done.
  to.h->on_event = [&](const platform::SurfaceEvent& e) {
    if (e.Kind == ek::kDataDragOver && e.Drag) {
      overs++;
      EXPECT_NE(std::find(e.Drag->Offer.Formats.begin(), e.Drag->Offer.Formats.end(), "text/plain"),
                e.Drag->Offer.Formats.end());
      e.Drag->Operation = transfer::kCopy;
      e.Drag->Formats = {"text/plain"};
      return true;
    }
    if (e.Kind == ek::kDataDrop && e.Drag) {
      if (auto t = e.Drag->Data.Read("text/plain")) dropped_text = *t;
      dropped_session = e.Drag->Session;
      e.Drag->Operation = transfer::kCopy;
      return true;
    }
    return false;
  };
  auto [fx, fy] = Centre(from);
  auto [tx, ty] = Centre(to);
  DragPointer(fx, fy, tx, ty);
  // Has to stop the test when no result came, because the checks below read through the optional.
  ASSERT_TRUE(Pump([&] { return done.has_value(); }));
  EXPECT_GT(overs, 0);
  EXPECT_EQ(dropped_text, "dragged text");
  EXPECT_EQ(dropped_session, "session-1");
  EXPECT_EQ(done->Operation, transfer::kCopy);
  EXPECT_FALSE(done->Canceled);
  // The drag takes the pointer from the press that started it; the content
  // knows, and hears the drag's own end rather than a cancelled press.
  EXPECT_TRUE(from.h->Of(ek::kPressCancelled).empty());
  from.w->Close();
  to.w->Close();
}

// A drop from a source that is no surface of ours: the record holds the data
// read at the drop and leaves its resolution to the framework, which replaces
// the data of a record already marked resolved by that of its own drag.
TEST(SurfaceDrags, ADropFromAForeignSourceKeepsItsDataForTheFramework) {
  GtkWidget* from = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(from), 160, 120);
  gtk_window_move(GTK_WINDOW(from), 40, 300);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(from), box);
  // The large one is one byte over what is taken from another program.
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/plain"), 0, 0},
                              {const_cast<gchar*>("text/uri-list"), 0, 1},
                              {const_cast<gchar*>("application/x-large"), 0, 2}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 3, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint info, guint, gpointer) {
                     const std::string bytes = info == 0   ? "foreign text"
                                               : info == 1 ? "file:///tmp/a%20b%C3%A9.txt\r\n"
                                                           : std::string((size_t{64} << 20) + 1, 'x');
                     // The 8 is the number of bits in a unit, so the length that follows counts
                     // bytes. The info number of the target entry chooses the data: 0 the text, 1
                     // the file list and 2 the block of 64 MiB plus one byte.
                     gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                                            reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
                   }),
                   nullptr);
  gtk_widget_show_all(from);
  ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(from) != FALSE; }));
  Settle(std::chrono::milliseconds(200));
  Made to = Make(SurfaceWindow(400, 300));
  ShowPainted(to);
  // The start values are the opposite of what is expected: resolved is true and the session is not
  // empty. A drop that never reached the handler therefore cannot pass the checks at the end.
  bool dropped = false, resolved = true;
  std::string text, session = "unset";
  std::vector<std::string> files, formats;
  to.h->on_event = [&](const platform::SurfaceEvent& e) {
    if (!e.Drag || (e.Kind != ek::kDataDragOver && e.Kind != ek::kDataDrop)) return false;
    e.Drag->Operation = transfer::kCopy;
    e.Drag->Formats = {"text/plain", "application/x-large"};
    if (e.Kind == ek::kDataDrop) {
      dropped = true;
      resolved = e.Drag->Resolved;
      session = e.Drag->Session;
      if (auto t = e.Drag->Data.Read("text/plain")) text = *t;
      formats = e.Drag->Data.Formats();
      files = e.Files;
    }
    return true;
  };
  gint fx = 0, fy = 0;
  gdk_window_get_origin(gtk_widget_get_window(box), &fx, &fy);
  fx += gtk_widget_get_allocated_width(box) / 2;
  fy += gtk_widget_get_allocated_height(box) / 2;
  auto [tx, ty] = Centre(to);
  DragPointer(fx, fy, tx, ty);
  EXPECT_TRUE(Pump([&] { return dropped; }));
  EXPECT_EQ(text, "foreign text");
  // The content asked for the text and the large format. The large one is missing because it is
  // over the limit, and the file list is there although it was not asked for, since the event's
  // Files come from it. The escapes in its URL decode to a space and the two UTF-8 bytes of é.
  EXPECT_EQ(formats, (std::vector<std::string>{"text/plain", "text/uri-list"}));
  EXPECT_EQ(files, std::vector<std::string>{"/tmp/a b\xc3\xa9.txt"});
  EXPECT_EQ(session, "");
  EXPECT_FALSE(resolved) << "a record marked resolved loses the dropped data in the framework";
  to.w->Close();
  gtk_widget_destroy(from);
  Settle(std::chrono::milliseconds(200));
}

TEST(SurfaceDrags, EscapeEndsADragAsEscaped) {
  Made from = Make(SurfaceWindow(40, 300));
  ShowPainted(from);
  Surface* src = from.s();
  std::optional<transfer::Result> done;
  from.h->on_event = [&](const platform::SurfaceEvent& e) {
    if (e.Kind != ek::kPointerDown) return false;
    platform::DragRequest r;
    r.Data = transfer::TextData("never dropped");
    r.Operations = transfer::kCopy;
    r.Done = [&](const transfer::Result& res) { done = res; };
    src->StartDataDrag(r);
    return true;
  };
  auto [fx, fy] = Centre(from);
  Xdo({"mousemove", std::to_string(fx), std::to_string(fy)});
  Settle(std::chrono::milliseconds(200));
  Xdo({"mousedown", "1"});
  Settle(std::chrono::milliseconds(200));
  Xdo({"mousemove", std::to_string(fx + 30), std::to_string(fy + 30)});
  Settle(std::chrono::milliseconds(200));
  Xdo({"key", "Escape"});
  ASSERT_TRUE(Pump([&] { return done.has_value(); }));
  // The button is released after the drag has ended, so it is Escape that ended it and not a drop.
  // It must still be released, since the server would keep it down for the tests that follow.
  Xdo({"mouseup", "1"});
  EXPECT_TRUE(done->Canceled);
  EXPECT_TRUE(done->Escaped);
  EXPECT_EQ(done->Operation, transfer::kNone);
  Settle(std::chrono::milliseconds(200));
  from.w->Close();
}

}  // namespace
}  // namespace vesk::gtk
