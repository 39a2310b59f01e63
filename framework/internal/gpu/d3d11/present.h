// When a window may start a frame, how a drawn frame is presented and when
// the host hears that the next one may begin.
//
// Display-paced ("capped"): a frame is fast when 0.75 × the refresh period is
// greater than its estimated cost. A fast frame the swap chain can take is
// presented at once with sync interval 0 and the host waits for the next
// composition; a slow one is presented with sync interval 1 and the host may
// go on at once. A frame the swap chain cannot take yet waits in the back
// buffer until the latency object signals. An unchanged frame presents
// nothing and holds the host back by about one period.
//
// The system's present, refresh period, compose wait and flush are
// process-wide values (see waiter.h for the last two), so that this runs
// against substitutes where Direct3D is absent.
//
// THREAD-SAFETY: every member runs on the UI thread; completions reach it
// through the host's post function and hold the pacer by a weak reference.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_PRESENT_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_PRESENT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/gpu/d3d11/context.h"
#include "framework/internal/gpu/d3d11/latency.h"
#include "framework/internal/gpu/d3d11/waiter.h"
#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu::d3d11 {

// The fixed errors, compared by identity (==) by the renderer's users.
const Error& ErrDeviceReplaced();
const Error& ErrNoRoom();
const Error& ErrResizing();

inline constexpr uint32_t kPresentDoNotWait = 0x8;
inline constexpr uint32_t kPresentAllowTearing = 0x200;
inline constexpr int32_t kInvalidCall = static_cast<int32_t>(0x887A0001u);
inline constexpr int32_t kWasStillDrawing = static_cast<int32_t>(0x887A000Au);
inline constexpr int32_t kOccluded = 0x087A0001;
// Bounds of the wait after an unchanged or skipped frame.
inline constexpr int64_t kIdleLeast = 16'666'666;
inline constexpr int64_t kIdleMost = 66'666'664;
inline constexpr uint64_t kSweepFrames = 120;
// How long a frame may be held back before its present goes aside.
inline constexpr int64_t kHoldLimit = 100'000'000;
// A refused no-wait present is tried again this often within a period.
inline constexpr int64_t kRetryEvery = 1'000'000;

// The layout of DXGI_PRESENT_PARAMETERS.
struct presentParameters {
  uint32_t DirtyRectsCount = 0;
  const Scissor* DirtyRects = nullptr;
  const void* ScrollRect = nullptr;
  const void* ScrollOffset = nullptr;
};

// Present1 with |params|, or Present without.
using presentFn = std::function<int32_t(Object swapChain, uint32_t sync, uint32_t flags,
                                        const presentParameters* params)>;
void setPresentCall(presentFn fn);  // nullptr restores the system's
presentFn presentCall();
// IDXGISwapChain::ResizeBuffers (count, width, height, format, flags).
using resizeFn = std::function<int32_t(Object swapChain, uint32_t count, uint32_t w, uint32_t h, uint32_t format,
                                       uint32_t flags)>;
void setResizeCall(resizeFn fn);  // nullptr restores the system's
resizeFn resizeCall();
// The display's refresh period in ns; 0 unknown.
void setPeriodCall(std::function<int64_t()> fn);
std::function<int64_t()> periodCall();
// Whether the DXGI factory (an IDXGIFactory2 as a number) lets presents
// tear; never where there is no DXGI.
bool tearingSupported(Object factory);
// 1e9 × den ÷ num, truncated; 0 when either is 0.
int64_t periodOf(uint32_t numerator, uint32_t denominator);

// How drawFrame left the frame.
enum class redrawn : int8_t { kWhole = 0, kPart = 1, kUnchanged = 2 };

// The pacing half of a window's renderer.
class pacer : public std::enable_shared_from_this<pacer> {
 public:
  // What the renderer's other halves do for it.
  struct hooks {
    // Draws the scene; false when nothing changed. Sets redrew and dirty.
    std::function<Result<bool>(const scene::Scene&)> draw;
    // True when the shared device was made again.
    std::function<bool()> replaced;
    std::function<void()> sweep;
    // The damage's and the builder's descriptions, for FrameInfo.
    std::function<std::string()> partText;
    std::function<std::string()> summary;
    // The clock, in ns, and a sleep on it.
    std::function<int64_t()> now;
    std::function<void(int64_t)> sleep;
    // Asks the window for a frame (InvalidateRect) when a call aside ended
    // and the host was not waiting.
    std::function<void()> invalidate;
  };

  pacer(hooks h, deviceContext& dc, Object swapChain, Handle latencyObject, bool swapChain1);
  ~pacer();

  Status Render(const scene::Scene& s);
  void SetPost(std::function<void(std::function<void()>)> post);
  bool Ready(std::function<void()> wake);
  void SkipFrame();
  std::string FrameInfo() const;

  // Set by drawing.
  redrawn redrew = redrawn::kWhole;
  std::vector<Scissor> dirty;
  uint64_t frame = 0;
  uint64_t swept = 0;
  int32_t w = 0, h = 0;

  bool uncapped = false;
  bool tearing = false;
  bool resizing = false;
  bool gaveUp = false;
  bool noWaitRefused = false;
  int refused = 0;
  bool unpresented = false;
  std::string aside;  // a call running on another thread
  int64_t heldAt = 0;
  bool readingPeriod = false;
  bool held = false;
  bool pending = false;
  bool refreshing = false;
  frameCost cost;
  latency lat;

  uint32_t presentFlags(uint32_t sync) const;
  bool fast() const;

  // The swap chain once the first frame made it, and its waitable object
  // (0 none), which the pacer's latency then owns.
  void setSwapChain(Object swapChain, Handle latencyObject);
  // Runs |call| on another thread; |handler| gets its result on the UI
  // thread unless the renderer was released meanwhile.
  void goAside(std::string name, std::function<int32_t()> call, std::function<Status(int32_t)> handler);
  // Forgets a call aside and waits up to |ns| for it to end; false when it
  // did not (it may still use the swap chain and the device).
  bool forgetAside(int64_t ns);
  // Drops the pending state, the host's wake function and the given-up mark.
  void clearForRelease();
  void stopDisplayWaiter();

 private:
  struct refresher;

  Status present(uint32_t sync);
  Status show(uint32_t sync);
  Status showSoon(uint32_t sync);
  Status holdFrame(Status st);
  bool presentHeld();
  void presentAside();
  void readPeriodAside();
  void presentPending();
  void woke();
  void waitShown();
  void waitComposed();
  void awaitDisplay(int64_t least, int64_t most);
  void refreshed();
  std::function<void()> later(void (pacer::*op)());

  hooks h_;
  deviceContext& dc_;
  Object swapChain_;
  bool ctx1_;
  std::function<void(std::function<void()>)> post_;
  std::function<void()> presentLater_, wakeLater_, refreshedLater_, awaitLater_;
  std::function<void()> wake_;
  std::shared_ptr<refresher> refresher_;
  std::optional<Error> failed_;
  presentParameters params_;
  bool putOff_ = false;
  bool recovering_ = false;
  std::string afterAside_, asideDone_;
  // Stands for the running call aside; a completion for another one is old.
  struct asideSignal;
  std::shared_ptr<asideSignal> asideEnded_;
};

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_PRESENT_H_
