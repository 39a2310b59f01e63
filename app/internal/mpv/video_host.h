// The native child window that libmpv draws the video into (its `wid`).
//
// Underlay: the window lies under the parent's other children and the UI draws
// over it. Overlay: it lies on top and rounded holes are cut where UI panels must
// show through (SetCutoutsDIP). Positions are in device-independent pixels of the
// parent's client area.
//
// THREAD-SAFETY: New and Destroy are called on the UI thread that owns the parent.
// The other methods may be called from any thread; they copy what they need under
// mu_ and talk to the window system without it. Callbacks run on the host's own
// input task (X11) or in the window procedure on the UI thread (Windows), never
// with a lock held; OnMouseMove also comes from the cursor watcher, so it must be
// safe from another thread. After Destroy every method does nothing, and once it
// returns no callback starts.
//
// A callback may destroy the host (Destroy or the destructor): the callback
// returns into state that the task running it still shares, and that task ends
// right after. Destroy called from another thread waits for the input task and
// the watcher, so it must not hold a lock that a callback takes.
#ifndef APP_INTERNAL_MPV_VIDEO_HOST_H_
#define APP_INTERNAL_MPV_VIDEO_HOST_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/internal/mpv/snapshot.h"
#include "framework/base/error.h"

namespace orvan::mpv {

using vesk::Result;

struct HostCallbacks {
  bool Underlay = false;
  std::function<void()> OnClick;
  std::function<void()> OnDoubleClick;
  // When given, the cursor watcher runs.
  std::function<void()> OnMouseMove;
  std::function<void(int)> OnWheel;  // signed wheel delta, 120 per notch
};

// A hole in pixels relative to the video window; |ell| is the corner diameter.
struct PxCutout {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0, ell = 0;
  friend bool operator==(const PxCutout&, const PxCutout&) = default;
};

struct PxRect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const PxRect&, const PxRect&) = default;
};

// Rounds halves away from zero.
int RoundHalfAway(double v);
// DIP bounds to pixels; a width or height of 0 or less becomes 1.
PxRect BoundsToPixels(float x, float y, float w, float h, double scale);
// Holes relative to a window at (origin_x, origin_y); regions of 1 DIP or less
// and empty results are dropped.
std::vector<PxCutout> CutoutsToPixels(const std::vector<CutoutDIP>& cutouts, double scale, int origin_x,
                                      int origin_y);
// A DPI of 96 or more gives DPI / 96; anything else 1.
double ScaleFromDpi(int dpi);

struct CaptionCandidate {
  int left = 0, top = 0, bottom = 0;
  bool rect_known = false;
};
// Index of the caption-buttons window among the caption children: the tallest,
// ties to the one further right; the first when no rectangle was read; -1 for none.
int PickCaptionButtons(const std::vector<CaptionCandidate>& children);

// Turns button presses and releases into clicks: a double click yields a click
// for the first release, then the double click, and nothing for the second release.
class ClickRules {
 public:
  void Down() { suppress_next_up_ = false; }
  // True when the release counts as a click.
  bool Up() {
    bool suppressed = suppress_next_up_;
    suppress_next_up_ = false;
    return !suppressed;
  }
  void DoubleClick() { suppress_next_up_ = true; }

 private:
  bool suppress_next_up_ = false;
};

namespace internal {

// What a host shares with its input task, its watcher and the callbacks they run;
// whichever of them lets go last frees it.
struct HostState {
  HostState(int64_t parent_window, HostCallbacks callbacks)
      : parent(parent_window), underlay(callbacks.Underlay), cb(std::move(callbacks)) {}

  // Immutable after construction.
  const int64_t parent;
  const bool underlay;
  const HostCallbacks cb;

  mutable std::mutex mu;
  // Guarded by mu.
  int64_t window = 0;
  PxRect last;
  std::vector<PxCutout> last_cutouts;
  bool has_region = false;
  int last_mouse_x = 0, last_mouse_y = 0;
  bool has_last_mouse = false;
  ClickRules clicks;
  bool cursor_hidden = false;
  bool visible = false;
  bool destroyed = false;
  int geometry_calls = 0;
  int region_calls = 0;

  bool Destroyed() const {
    std::lock_guard lock(mu);
    return destroyed;
  }
};

}  // namespace internal

class VideoHost {
 public:
  // |parent| is the native player window (an X11 window id or an HWND).
  static Result<std::unique_ptr<VideoHost>> New(int64_t parent, HostCallbacks cb);
  ~VideoHost();
  VideoHost(const VideoHost&) = delete;
  VideoHost& operator=(const VideoHost&) = delete;

  // The video window for Player's WID; 0 after Destroy.
  int64_t WID() const;
  double Scale() const;
  bool Underlay() const { return st_->underlay; }
  void SetBoundsDIP(float x, float y, float w, float h);
  void SetCutoutsDIP(const std::vector<CutoutDIP>& cutouts);
  void SetVisible(bool visible);
  void SetCursorHidden(bool hidden);
  void Destroy();

  // Window-system calls that moved or resized the window, for tests.
  int GeometryCallsForTesting() const;
  // Window-system calls that changed the window's shape, for tests.
  int RegionCallsForTesting() const;
  std::vector<PxCutout> CutoutsForTesting() const;

  // The window-system half; it holds the shared state too.
  struct Impl;

 private:
  VideoHost(int64_t parent, HostCallbacks cb);

  // Records |cutouts| as the window's holes in pixels. Returns what the window's
  // shape must become, or nullopt when it stays as it is (no window, an
  // underlay, or the same holes).
  struct ShapeUpdate {
    int64_t window;
    PxRect size;
    std::vector<PxCutout> holes;
  };
  std::optional<ShapeUpdate> TakeCutouts(const std::vector<CutoutDIP>& cutouts);

  const std::shared_ptr<internal::HostState> st_;
  const std::shared_ptr<Impl> impl_;
};

// The DIP-to-pixel scale of a window.
double WindowScale(int64_t window);
// Hides or shows the framework's caption-buttons window of |window|.
void SetWindowControlsHidden(int64_t window, bool hidden);
bool IsCursorOverWindowControls(int64_t window);
// Asks the window system for a dark frame.
void ForceDarkWindowBackdrop(int64_t window);
// libmpv's X11 output puts its own X error handler in place while it runs and,
// when it ends, leaves Xlib's default one, which ends the process on any X
// error, such as a request on a window that vanished under a host. Puts the
// hosts' handler back once a player or its video output has ended; nothing
// before any host set it up, and nothing on Windows.
void ReclaimXErrorHandler();

}  // namespace orvan::mpv

#endif  // APP_INTERNAL_MPV_VIDEO_HOST_H_
