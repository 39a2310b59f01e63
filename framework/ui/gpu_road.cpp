// The window host's choice between the GPU and the CPU: making renderers,
// falling back when they fail, and trying the hardware again with a back-off.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "framework/base/log.h"
#include "framework/internal/widecolor/widecolor.h"
#include "framework/ui/window_host.h"

namespace vesk::ui {

namespace {

// Only the exact text "0" turns the GPU off; an unset or empty variable leaves it on.
bool gpuOff() {
  const char* v = std::getenv("VESK_GPU");
  return v && std::strcmp(v, "0") == 0;
}

bool noHandles(const platform::SurfaceNative& n) {
  return n.HWND == 0 && n.View == 0 && n.Layer == 0 && n.Widget == 0 && n.Canvas == 0 && n.Window == 0 &&
         n.DMABUF == nullptr;
}

// The wait doubles from 1 s up to the cap: 1, 2, 4, 8, 16, 30, 30.
constexpr std::chrono::seconds kLeastBackoff{1}, kMostBackoff{30};
constexpr std::chrono::seconds kLongLived{60};

}  // namespace

Result<std::unique_ptr<gpuRenderer>> newGPURenderer(const platform::SurfaceNative& native) {
  // The Direct3D 11 renderer exists only on Windows; here every window draws on the CPU.
  (void)native;
  // An empty pointer is a success, not an error, so makeGPU returns quietly without logging or
  // planning a retry.
  return std::unique_ptr<gpuRenderer>();
}

// Returns a reference so that the maker can be replaced. The static is built on first use, so it
// does not depend on initialization order between source files.
gpuMaker& newGPU() {
  static gpuMaker make = newGPURenderer;
  return make;
}

gpuPreparer& prepareGPU() {
  static gpuPreparer prepare;
  return prepare;
}

namespace {
// Null until the first wide colour is made, so callers of wideEnabled can skip the wide step
// altogether before that.
std::atomic<const wideFuncs*> wideRecord{nullptr};
bool hostWide(windowHost& h, const scene::Scene& s, Time now) { return h.useWide(s, now); }
constexpr wideFuncs kWide{hostWide, wideColors, copyWide};
}  // namespace

void enableWide() { wideRecord.store(&kWide, std::memory_order_release); }

namespace {
// The registry enables the wide step once the first wide colour is made.
struct uiWideHook final : widecolor::Hook {
  void EnableWide() override { enableWide(); }
};
uiWideHook wideHook;
// The comma expression is there to run Register during static initialization. wideHook must stay
// declared above it, so that it is constructed first.
const bool wideHookRegistered = (widecolor::Register(&wideHook), true);
}  // namespace

const wideFuncs* wideEnabled() { return wideRecord.load(std::memory_order_acquire); }

bool windowHost::useWide(const scene::Scene& s, Time at) {
  auto* wr = dynamic_cast<wideRenderer*>(gpu.get());
  if (!wr) return false;
  // Wide mode outlasts the last wide scene by two seconds, so content that comes and goes does not
  // switch the renderer back and forth. A wide scene at 10 s keeps it wanted until just before 12
  // s.
  if (!s.Wide.empty()) wideUntil = at + std::chrono::seconds(2);
  bool want = at < wideUntil;
  if (want) {
    auto* ws = conn && conn->Surface ? dynamic_cast<platform::WideGamutSurface*>(conn->Surface) : nullptr;
    want = ws && ws->WideGamut();
  }
  // Keeps what the renderer reports, not what was asked; if the two differ, the next call asks
  // again.
  if (want != wide) wide = wr->SetWide(want);
  return wide;
}

bool windowHost::preparesGPU() { return prepareGPU() && conn && conn->Post && !gpuOff(); }

void windowHost::tellOccluded() {
  auto* o = dynamic_cast<occludedRenderer*>(gpu.get());
  if (!o) return;
  bool occ = false;
  if (shown && conn && conn->Surface) {
    auto* s = dynamic_cast<platform::OccludableSurface*>(conn->Surface);
    occ = s && s->Occluded();
  }
  o->SetOccluded(occ);
}

void windowHost::releaseGPU() {
  if (gpu) gpu->Release();
  gpu.reset();
}

void windowHost::gpuCheck() {
  // A zero retryAt means that no retry is planned.
  bool due = retryAt != Time{} && !(now() < retryAt);
  if (waitGPU()) return;
  if (!gpuTried) {
    makeGPU();
  } else if (gpu && due && degraded) {
    releaseGPU();
    makeGPU();
  } else if (!gpu && due) {
    makeGPU();
  }
}

bool windowHost::render(const scene::Scene& s) {
  // The first failure gets one new renderer and a second go at the same scene. A second failure,
  // or a timeout at once, gives up and plans a retry; the loop also ends when makeGPU leaves gpu
  // empty.
  for (int attempt = 0; gpu; attempt++) {
    Status st = gpu->Render(s);
    if (st) return true;
    log::Printf("vesk: drawing without the GPU: {}", st.error());
    auto* t = dynamic_cast<timingOutRenderer*>(gpu.get());
    bool timedOut = t && t->TimedOut();
    // This and the timeout are read before releaseGPU, which destroys the renderer that t points
    // into.
    bool longLived = now() - gpuSince > kLongLived;
    releaseGPU();
    // A renderer that lasted over a minute counts as a fresh start, so the next wait is 1 s again.
    if (longLived) backoff = std::chrono::nanoseconds(0);
    if (timedOut || attempt > 0) {
      retryLater();
      return false;
    }
    makeGPU();
  }
  return false;
}

void windowHost::retryLater() {
  backoff = std::clamp<std::chrono::nanoseconds>(backoff * 2, kLeastBackoff, kMostBackoff);
  retryAt = now() + backoff;
}

void windowHost::makeGPU() {
  bool tried = gpuTried;
  gpuTried = true;
  retryAt = Time{};
  if (!conn || !conn->Surface) return;
  platform::SurfaceNative native = conn->Surface->Native();
  if (gpuOff() || noHandles(native)) return;
  std::unique_ptr<gpuRenderer> r = attachParked(native);
  if (!r) {
    auto made = newGPU() ? newGPU()(native) : Result<std::unique_ptr<gpuRenderer>>();
    if (!made) {
      log::Printf("vesk: drawing without the GPU: {}", made.error());
      // Only a replacement is retried; an error on the very first try leaves the window on the
      // CPU.
      if (tried) retryLater();
      return;
    }
    r = std::move(*made);
  }
  if (!r) return;
  auto* sw = dynamic_cast<softwareRenderer*>(r.get());
  bool software = sw && sw->Software();
  if (tried) {
    // onGPU records whether the first renderer was hardware, so software counts as degraded only
    // for a window that had better. The messages appear on a change of state, not on every retry.
    if (onGPU && software) {
      if (!degraded) log::Printf("vesk: drawing in software until the GPU is back");
      degraded = true;
      retryLater();
    } else {
      if (degraded) log::Printf("vesk: drawing with the GPU again");
      degraded = false;
    }
  } else {
    onGPU = !software;
  }
  gpu = std::move(r);
  gpuSince = now();
  // The new renderer has not been told to go wide, so useWide must ask it again.
  wide = false;
  tellOccluded();
  if (auto* p = dynamic_cast<postingRenderer*>(gpu.get()); p && conn->Post) p->SetPost(conn->Post);
}

std::unique_ptr<gpuRenderer> windowHost::attachParked(const platform::SurfaceNative& native) {
  if (!parked) return nullptr;
  // Taken out whatever happens next, so a parked renderer gets one attempt; on failure makeGPU
  // makes a new one.
  std::unique_ptr<gpuRenderer> r = std::move(parked);
  auto* rn = dynamic_cast<renewableRenderer*>(r.get());
  Status st = rn ? rn->Attach(native) : Status(Fail(Error("the renderer cannot attach")));
  if (!st) {
    log::Printf("vesk: making the GPU renderer again: {}", st.error());
    r->Release();
    return nullptr;
  }
  if (auto* inv = dynamic_cast<invalidator*>(r.get())) inv->Invalidate();
  return r;
}

bool windowHost::waitGPU() {
  // The preparer is asked once per window; later calls only report whether its answer is still
  // awaited.
  if (gpuWaiting || gpuAsked) return gpuWaiting;
  gpuAsked = true;
  if (!preparesGPU()) return false;
  platform::SurfaceNative native = conn->Surface->Native();
  if (noHandles(native) || native.Composed) return false;
  // The window may be gone when the preparer finishes, so the callback holds it weakly and locks
  // it only inside the posted task.
  std::weak_ptr<windowHost> weak = weak_from_this();
  auto poster = conn->Post;
  bool ready = prepareGPU()(conn->Surface, [weak, poster] {
    poster([weak] {
      if (auto h = weak.lock()) h->gpuReady();
    });
  });
  if (!ready) {
    gpuWaiting = true;
    return true;
  }
  return false;
}

// Ends the wait, so the next gpuCheck may make the renderer, and marks everything for paint so
// that the window is drawn again.
void windowHost::gpuReady() {
  gpuWaiting = false;
  // An engine that closed itself has no nodes left to repaint.
  if (!detached && e && !e->closed) e->markAll(kDirtyPaint);
}

}  // namespace vesk::ui
