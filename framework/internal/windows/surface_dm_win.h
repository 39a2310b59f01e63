// The pan-and-zoom viewport of a surface: a DirectManipulation viewport that is
// never drawn, in manual-update mode, whose content transform becomes the
// surface's scroll and zoom events for touch-pad pans and pinches. While a
// gesture or its inertia lasts a ticker thread asks the UI thread, once per
// display frame, to update it.
//
// THREAD-SAFETY: UI thread only, except the ticker, which touches only its
// own stop record and the pending flag and posts through Backend::post.
// Lifetime: owned by its surface and closed at WM_DESTROY; the handler object
// lives on while DirectManipulation holds references and then does nothing.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DM_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DM_WIN_H_

#include <windows.h>
#include <directmanipulation.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/internal/windows/dm_tracker.h"

namespace vesk::windows {

class surface;
class dmViewport;

// The interaction handler interface, which the system headers here do not
// declare: IUnknown's three entries, then OnInteraction (0 begin, 100 end).
struct dmInteractionHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnInteraction(IDirectManipulationViewport2* viewport, int interaction) = 0;
};

// One COM object with the viewport and the interaction handler interfaces.
class dmHandler final : public IDirectManipulationViewportEventHandler,
                        public dmInteractionHandler {
 public:
  explicit dmHandler(dmViewport* d);
  // IUnknown, shared by both interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDirectManipulationViewportEventHandler
  HRESULT STDMETHODCALLTYPE OnViewportStatusChanged(IDirectManipulationViewport* viewport,
                                                    DIRECTMANIPULATION_STATUS current,
                                                    DIRECTMANIPULATION_STATUS previous) override;
  HRESULT STDMETHODCALLTYPE OnViewportUpdated(IDirectManipulationViewport* viewport) override;
  HRESULT STDMETHODCALLTYPE OnContentUpdated(IDirectManipulationViewport* viewport,
                                             IDirectManipulationContent* content) override;
  // dmInteractionHandler
  HRESULT STDMETHODCALLTYPE OnInteraction(IDirectManipulationViewport2* viewport, int interaction) override;

  dmViewport* d = nullptr;

 private:
  ~dmHandler();
  int32_t refs_ = 1;
};

// Handlers not yet released to zero, for tests.
int dmHandlersLive();

struct dmTicker {
  std::mutex mu;
  std::condition_variable cv;  // Paired with mu.
  bool stop = false;           // Guarded by mu.
  std::thread thread;
};

class dmViewport {
 public:
  // The viewport of |s|, or null when any setup step fails.
  static std::unique_ptr<dmViewport> create(surface* s);
  // A viewport with only an update manager (which it adopts), for driving the
  // gesture glue where the service makes no viewport.
  static std::unique_ptr<dmViewport> forTesting(surface* s, IDirectManipulationUpdateManager* update);
  ~dmViewport();

  void hitTest(uint16_t pointer_id);
  void resize(int32_t width, int32_t height);
  void close();

  void statusChanged(int current, int previous);
  void contentUpdated(IDirectManipulationContent* content);
  // The content's scale and offsets, read back after an update.
  void contentTransform(float scale, float x, float y);
  void interaction(int type);
  void tick();
  void updateNow();
  bool ticking() const { return stop_ != nullptr; }

  surface* s = nullptr;
  IDirectManipulationManager* manager = nullptr;
  IDirectManipulationUpdateManager* update = nullptr;
  IDirectManipulationViewport* viewport = nullptr;
  dmHandler* handler = nullptr;
  DWORD cookie = 0;
  dmTracker tracker;
  int32_t width = 1000, height = 1000;
  POINT at{};
  bool interacting = false, moving = false;

 private:
  explicit dmViewport(surface* owner) : s(owner) {}
  void scrollEnded();
  void stopTicker();
  std::unique_ptr<dmTicker> stop_;
  std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<dmViewport*> self_ = std::make_shared<dmViewport*>(this);
};

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SURFACE_DM_WIN_H_
