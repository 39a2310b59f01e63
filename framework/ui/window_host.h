// The window host: joins one UI engine to one window's content connection. It
// turns surface events into engine work, answers the engine's requests to its
// window and presents each painted scene on the CPU with the software renderer.
//
// THREAD-SAFETY: everything runs on the window's UI thread. Timer expiries (of
// after and of the idle timer) run on the process timer thread and only post
// back through the connection; the posted function reaches the host through a
// weak reference and does nothing once the host detached. requestFrame may also
// come from another thread (an engine's reactions run on the thread that set
// their signal): it is posted to the UI thread the same way.
#ifndef FRAMEWORK_UI_WINDOW_HOST_H_
#define FRAMEWORK_UI_WINDOW_HOST_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "framework/base/timer.h"
#include "framework/internal/platform/platform.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/surface/conn.h"
#include "framework/ui/engine.h"
#include "framework/ui/host.h"
#include "framework/ui/layout.h"

namespace vesk::ui {

// A GPU renderer of one window. Optional capabilities are the classes below,
// found with dynamic_cast.
class gpuRenderer {
 public:
  virtual ~gpuRenderer() = default;
  virtual Status Render(const scene::Scene& s) = 0;
  virtual void Release() = 0;
};
// Kept detached while the surface parks it, attached again to the next surface.
class renewableRenderer {
 public:
  virtual ~renewableRenderer() = default;
  virtual Status Attach(const platform::SurfaceNative& native) = 0;
  virtual void Detach() = 0;
};
class softwareRenderer {
 public:
  virtual ~softwareRenderer() = default;
  virtual bool Software() = 0;  // runs on a software device
};
class timingOutRenderer {
 public:
  virtual ~timingOutRenderer() = default;
  virtual bool TimedOut() = 0;  // the failed render timed out
};
class postingRenderer {
 public:
  virtual ~postingRenderer() = default;
  virtual void SetPost(std::function<void(std::function<void()>)> post) = 0;
};
class skippingRenderer {
 public:
  virtual ~skippingRenderer() = default;
  virtual void SkipFrame() = 0;
};
class deferringRenderer {
 public:
  virtual ~deferringRenderer() = default;
  virtual bool Deferred() = 0;
};
class occludedRenderer {
 public:
  virtual ~occludedRenderer() = default;
  virtual void SetOccluded(bool occluded) = 0;
};
class invalidator {
 public:
  virtual ~invalidator() = default;
  virtual void Invalidate() = 0;
};
class wideRenderer {
 public:
  virtual ~wideRenderer() = default;
  // Switches wide-gamut output; answers whether it is on now.
  virtual bool SetWide(bool on) = 0;
};
class idleImageTrimmer {
 public:
  virtual ~idleImageTrimmer() = default;
  virtual void TrimIdleImages() = 0;
};
class frameInfoRenderer {
 public:
  virtual ~frameInfoRenderer() = default;
  virtual std::string FrameInfo() = 0;
};

using gpuMaker = std::function<Result<std::unique_ptr<gpuRenderer>>(const platform::SurfaceNative&)>;
// Prepares the shared GPU device for |surface|: true when it is ready; otherwise
// |ready|, when set, is called from the preparing task once it is.
using gpuPreparer = std::function<bool(platform::Surface* surface, std::function<void()> ready)>;

// The renderer constructor (on this system it makes none and fails not) and the
// device preparation hook (unset here). Tests replace them.
gpuMaker& newGPU();
gpuPreparer& prepareGPU();
Result<std::unique_ptr<gpuRenderer>> newGPURenderer(const platform::SurfaceNative& native);

// Wide colour costs nothing until the first wide colour is painted: then the
// package publishes its wide step once, and every host runs it on its scenes.
// Any thread may enable; the record is published and read atomically.
struct wideFuncs {
  bool (*host)(class windowHost& h, const scene::Scene& s, Time now);
  uint16_t (*paint)(Painter& p, const style::Color* fill, const style::Color* second,
                    const style::Color* border);
  void (*copy)(Painter& p, size_t firstOp, size_t glyphs);
};
const wideFuncs* wideEnabled();

// How long after its last present a window gives back its idle memory.
inline constexpr std::chrono::seconds kIdleAfter{2};

class windowHost : public host,
                   public clipboardAccess,
                   public windowStateHost,
                   public prepareAccessHost,
                   public framePathHost,
                   public localeHost,
                   public refreshHost,
                   public frameAheadHost,
                   public pipSurfaceHost,
                   public titleBarHost,
                   public windowControlHost,
                   public primarySelectionHost,
                   public windowSurfaceHost,
                   public std::enable_shared_from_this<windowHost> {
 public:
  explicit windowHost(std::shared_ptr<surface::Conn> c);
  ~windowHost() override;
  windowHost(const windowHost&) = delete;
  windowHost& operator=(const windowHost&) = delete;

  // host
  clipboardAccess& clipboard() override { return *this; }
  Time now() override { return Clock::now(); }
  bool popupMenu(float x, float y, const platform::Menu& menu, std::function<void(int64_t)> chosen) override;
  void post(std::function<void()> fn) override;
  void present(const scene::Scene& s) override;
  void requestFrame() override;
  void setCursor(int shape) override;
  void setTextInput(const textInputState& state) override;
  void updateAccessibility(const AccessTree& tree) override;
  std::function<void()> wakeAt(Time at, std::function<void()> fired) override;
  // primarySelectionHost: the surface's own, when it keeps one.
  platform::PrimarySelectionSurface* primarySelection() override;
  platform::Surface* windowSurface() override { return detached || !conn ? nullptr : conn->Surface; }

  // clipboardAccess: the connection's clipboard; without one reads are empty and
  // writes go nowhere.
  std::string read() override;
  void write(const std::string& text) override;

  bool occluded() override;
  void prepareAccess(AccessTree& tree) override;
  std::string framePath() override;
  std::string locale() override;

  // Display pacing (window_pacing.cpp): the surface's refresh rate and told
  // rate, frame-ahead, the CPU refresh wait and held frame requests.
  float refreshRate() override;
  void setFrameRate(float fps) override;
  bool frameAhead() override;
  // After the CPU renderer presented, or a CPU frame presented nothing.
  void refreshPresented();
  // A paced frame request at |t|: true when it is held back.
  bool waitDisplay(Time t);
  // On the UI thread once the waiter lets a held request go.
  void displayReady();
  // A request that is drawn ends any wait; answers the time to draw it with.
  Time unholdDisplay(Time t);
  void stopDisplayWait();
  std::shared_ptr<struct displayWait> dwait;
  platform::PictureInPictureSurface* pipSurface() override;
  // The connection's title bar in pixels and its window moves; a callback the
  // window did not set gives zeros or does nothing.
  TitleBar titleBar() override;
  void watchTitleBar(std::function<void()> changed) override;
  void startDrag() override;
  void titleBarDoubleClicked() override;

  // Starts a timer; when it fires, |fn| runs on the UI thread unless the host
  // detached meanwhile. Without a post function |fn| never runs. Answers the
  // cancel function.
  std::function<void()> after(std::chrono::nanoseconds d, std::function<void()> fn);
  bool event(const platform::SurfaceEvent& ev);
  std::tuple<int64_t, int64_t, std::string> capture();
  void detach();
  void mount();

  // Maps a surface frame clock (seconds) onto |at|'s clock while the two agree.
  Time frameTime(Time at, double surfaceSeconds);
  bool holds();
  void readSize();
  void readFont();
  void readPreferences();
  void readDirection();
  void armIdle(std::chrono::nanoseconds d);
  void idle();
  void ready();
  void skipped();
  void tellOccluded();
  // The connection's Fit: lays the content out now when something changed;
  // false when detached, inside a frame, before the first scene or idle.
  bool fitNow();

  // The GPU road: choosing, making and dropping the window's renderer.
  void gpuCheck();
  bool render(const scene::Scene& s);
  void makeGPU();
  void retryLater();
  std::unique_ptr<gpuRenderer> attachParked(const platform::SurfaceNative& native);
  bool waitGPU();
  void gpuReady();
  bool preparesGPU();
  void releaseGPU();
  // Turns the renderer's wide output on while scenes with wide colours came in
  // the last two seconds and the surface shows a wide gamut; answers the state.
  bool useWide(const scene::Scene& s, Time at);

  std::shared_ptr<surface::Conn> conn;
  std::unique_ptr<engine> e;
  std::unique_ptr<fitter> fit;  // only when the connection sizes to its content
  std::unique_ptr<gpuRenderer> gpu;
  bool gpuTried = false;
  Time gpuSince{};
  bool onGPU = false;
  bool degraded = false;
  std::unique_ptr<gpuRenderer> parked;
  bool gpuWaiting = false;
  bool gpuAsked = false;
  Time retryAt{};  // the epoch: no retry due
  std::chrono::nanoseconds backoff{0};
  bool wide = false;
  Time wideUntil{};
  raster::Renderer soft;
  const scene::Scene* last = nullptr;
  bool framing = false;
  bool unshown = false;
  bool deferred = false;
  uint64_t presents = 0;
  bool held = false;
  bool inputDue = false;
  bool shown = false;
  bool renewed = false;
  bool readyPosted = false;
  bool detached = false;
  // A frame request of another thread is on its way to the UI thread.
  std::atomic<bool> framePosted{false};
  std::map<uint64_t, DelayedCall> timers;
  uint64_t timerSeq = 0;
  std::function<void()> view;
  scene::Color bg;
  double frameClock0 = 0;
  Time frameOrigin{};
  Time lastFrameAt{};
  Time lastPresent{};
  DelayedCall idleTimer;
  Time idleAt{};
  bool idleArmed = false;
  std::shared_ptr<std::function<bool(const platform::SurfaceEvent&)>> retained;
  // How deep this host is in its own connection events.
  int eventDepth = 0;
};

// The platform's preferences as the engine takes them: an accent only when the
// platform gives one (alpha above 0), made opaque; a text scale of 0 or less is 1.
Preferences preferencesFrom(const platform::Preferences& p);

// Builds the host and engine for |view| on |conn| and installs the connection's
// callbacks; the view is mounted by the posted mount or the first event.
std::shared_ptr<windowHost> attachContent(const std::shared_ptr<surface::Conn>& conn, std::function<void()> view);

// Resolves the text system's fonts on a background task, so that the first
// frame does not wait for them.
void preloadFonts();

// The connection of the current context's window; null when its engine is not
// on a window host.
surface::Conn* currentConn();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_WINDOW_HOST_H_
