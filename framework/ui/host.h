// What the UI engine asks of its window. The window host implements it; tests use
// the test host in framework/ui/testing/. Optional capabilities are separate
// abstract classes the engine finds on the host with dynamic_cast.
//
// THREAD-SAFETY: every method runs on the UI thread except post, which any thread
// may call.
#ifndef FRAMEWORK_UI_HOST_H_
#define FRAMEWORK_UI_HOST_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/internal/platform/access.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/scene/scene.h"

namespace vesk::platform {
class PictureInPictureSurface;
}

namespace vesk::ui {

// Every engine time comes from this one steady clock, so a wall-clock step can
// never make a timer look due early or late.
using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// The platform clipboard as the engine sees it.
class clipboardAccess {
 public:
  virtual ~clipboardAccess() = default;
  virtual std::string read() = 0;
  virtual void write(const std::string& text) = 0;
};

// The text-input state handed to the platform input method.
using textInputState = platform::TextInputState;

// The accessibility tree sent to the platform.
using AccessNode = platform::AccessNode;
using AccessTree = platform::AccessTree;

// The title bar as the engine works with it: the host reports it in pixels,
// the engine divides by its zoom.
struct TitleBar {
  float Height = 0, Left = 0, Right = 0, Bottom = 0, ControlsLeft = 0, ControlsRight = 0;
  friend bool operator==(const TitleBar&, const TitleBar&) = default;
};

class host {
 public:
  virtual ~host() = default;
  virtual clipboardAccess& clipboard() = 0;
  virtual Time now() = 0;
  // Hands |menu| to the window's native popup at (x, y) in zoomed window
  // pixels. The popup shows later; a choice comes back through |chosen| with the
  // entry's ID, a dismissal calls nothing. Answers false, keeping nothing, when
  // the window offers no popup menus.
  virtual bool popupMenu(float x, float y, const platform::Menu& menu,
                         std::function<void(int64_t)> chosen) = 0;
  // Queues |fn| to run later on the UI thread. Any thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual void present(const scene::Scene& s) = 0;
  virtual void requestFrame() = 0;
  virtual void setCursor(int cursor) = 0;
  virtual void setTextInput(const textInputState& state) = 0;
  virtual void updateAccessibility(const AccessTree& tree) = 0;
  // Asks for a wake-up at |at|: |fired| runs on the UI thread once it is due (a
  // system timer may fire a little early). Answers a function that cancels it.
  virtual std::function<void()> wakeAt(Time at, std::function<void()> fired) = 0;
};

// The host can take the next frame request while a frame runs.
class frameAheadHost {
 public:
  virtual ~frameAheadHost() = default;
  virtual bool frameAhead() = 0;
};

// The host reports window state.
class windowStateHost {
 public:
  virtual ~windowStateHost() = default;
  virtual bool occluded() = 0;
};

// Last edit of an accessibility tree before it is sent.
class prepareAccessHost {
 public:
  virtual ~prepareAccessHost() = default;
  virtual void prepareAccess(AccessTree& tree) = 0;
};

// Announcements when no accessibility client listens.
class heardHost {
 public:
  virtual ~heardHost() = default;
  virtual void heard(const std::string& text) = 0;
};

// How the window draws ("drawn on the CPU", ...), for the slow-frame log.
class framePathHost {
 public:
  virtual ~framePathHost() = default;
  virtual std::string framePath() = 0;
};

// The display's refresh as the window's surface reports it.
class refreshHost {
 public:
  virtual ~refreshHost() = default;
  // Frames a second; 0 when unknown.
  virtual float refreshRate() = 0;
  // The rate the surface may run at; 0 lifts any cap.
  virtual void setFrameRate(float fps) = 0;
};

// The window surface's picture-in-picture capability, when it has one.
class pipSurfaceHost {
 public:
  virtual ~pipSurfaceHost() = default;
  virtual platform::PictureInPictureSurface* pipSurface() = 0;
};

// The window keeps a title-bar area for its caption buttons.
class titleBarHost {
 public:
  virtual ~titleBarHost() = default;
  virtual TitleBar titleBar() = 0;
  // |changed| runs on the UI thread whenever the geometry changes.
  virtual void watchTitleBar(std::function<void()> changed) = 0;
};

// A host that draws into a platform surface, whose optional capabilities the
// engine may look for.
class windowSurfaceHost {
 public:
  virtual ~windowSurfaceHost() = default;
  virtual platform::Surface* windowSurface() = 0;
};

// The window can be moved by the content and knows its title-bar double click.
class windowControlHost {
 public:
  virtual ~windowControlHost() = default;
  // Begins moving the window with the pressed button.
  virtual void startDrag() = 0;
  virtual void titleBarDoubleClicked() = 0;
};

// The window's surface keeps a primary selection; null when it has none (the
// Windows surface).
class primarySelectionHost {
 public:
  virtual ~primarySelectionHost() = default;
  virtual platform::PrimarySelectionSurface* primarySelection() = 0;
};

class localeHost {
 public:
  virtual ~localeHost() = default;
  virtual std::string locale() = 0;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_HOST_H_
