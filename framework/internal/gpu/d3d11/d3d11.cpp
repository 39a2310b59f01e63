/*
 * Keeps one window's swap chain, its buffers and its background in step with the window, and gives
 * the GPU objects back in order. New borrows the shared device, ties the pacer's hooks to the
 * renderer and makes the constant buffers; the swap chain comes with the first resize. From then
 * on resize decides whether the buffers are kept or remade, buffers remakes them, and viewBuffers
 * makes the view that drawing needs. The window calls and the set of armed settle timers are
 * process-wide and shared by the renderers. The pacer's hooks point into the renderer, so Release
 * must run before its memory goes.
 */
#include "framework/internal/gpu/d3d11/d3d11.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace vesk::gpu::d3d11 {

namespace {

std::mutex& windowMu() {
  static std::mutex m;
  return m;
}
windowCalls& windowSub() {
  static windowCalls c;
  return c;
}

// The windows whose settle timer is armed; UI thread only.
std::map<uint64_t, bool>& settling() {
  static auto* m = new std::map<uint64_t, bool>;
  return *m;
}

// What renderers released during a blocked call aside leave behind: it stays
// alive for good, since the call still uses the swap chain and the device.
struct abandoned {
  std::shared_ptr<pacer> p;
  sharedDevice* dev = nullptr;
};
std::vector<abandoned>& kept() {
  static auto* v = new std::vector<abandoned>;
  return *v;
}

// The code is cast to unsigned so that a failure prints as 0x887a0001 and not as a negative
// number.
Error hrError(const char* what, int32_t hr) {
  return Error(fmt::format("d3d11: {}: {:#x}", what, static_cast<uint32_t>(hr)));
}

// The background colour as the swap chain and the clears take it: each
// channel scaled by alpha, opaque.
void backgroundFloats(scene::Color c, float out[4]) {
  // For R 255, G 51, B 0, A 51 the scale is 0.2 and the result is 0.2, 0.04, 0, 1.
  const float a = static_cast<float>(c.A) / 255.0f;
  out[0] = static_cast<float>(c.R) / 255.0f * a;
  out[1] = static_cast<float>(c.G) / 255.0f * a;
  out[2] = static_cast<float>(c.B) / 255.0f * a;
  out[3] = 1.0f;
}

}  // namespace

// The system's window calls (window_win.cpp, window_linux.cpp).
windowCalls systemWindowCalls();

void setWindowCalls(windowCalls c) {
  std::lock_guard<std::mutex> g(windowMu());
  windowSub() = std::move(c);
}

namespace {

// Returns a copy whose empty fields are filled with the system's calls. The lock covers just the
// copying, so the calls themselves run without it.
windowCalls currentWindowCalls() {
  windowCalls sys = systemWindowCalls();
  std::lock_guard<std::mutex> g(windowMu());
  windowCalls c = windowSub();
  if (!c.setTimer) c.setTimer = std::move(sys.setTimer);
  if (!c.killTimer) c.killTimer = std::move(sys.killTimer);
  if (!c.invalidate) c.invalidate = std::move(sys.invalidate);
  return c;
}

}  // namespace

void settleFired(uint64_t hwnd) {
  windowCalls c = currentWindowCalls();
  // A window timer repeats until it is killed, so it is stopped even for a window no longer in the
  // map; such a late tick then asks for no repaint.
  c.killTimer(hwnd, kSettleTimer);
  auto it = settling().find(hwnd);
  if (it == settling().end()) return;
  settling().erase(it);
  c.invalidate(hwnd);
}

Result<std::unique_ptr<Renderer>> Renderer::New(uint64_t hwnd, bool composed, bool uncapped) {
  if (hwnd == 0) return Fail(Error("d3d11: no window"));
  std::unique_ptr<Renderer> r(new Renderer);
  r->hwnd = hwnd;
  r->composed = composed;
  r->now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  Result<sharedDevice*> d = acquireDevice();
  if (!d) {
    // No device is held yet, so the destructor's Release is turned off.
    r->released_ = true;
    return Fail(d.error());
  }
  r->useDevice(*d);

  Renderer* self = r.get();
  pacer::hooks h;
  // The hooks hold a bare pointer to the renderer, which is why Release calls clearForRelease
  // before that pointer goes stale. The clock hook reads the member at each call, so a clock put
  // in later reaches the pacer too.
  h.draw = [self](const scene::Scene& s) { return self->drawFrame(s); };
  h.replaced = [self] { return self->dev != nullptr && replaced(self->dev); };
  h.now = [self] { return self->now(); };
  h.sweep = [self] { self->sweep(); };
  h.partText = [self] { return self->part.String(); };
  h.summary = [self] { return self->b.Summary(); };
  h.invalidate = [self] { currentWindowCalls().invalidate(self->hwnd); };
  r->p = std::make_shared<pacer>(std::move(h), *r->dc, 0, 0, r->ctx1 != 0);
  r->p->uncapped = uncapped;
  if (Status st = r->init(); !st) {
    r->Release();
    return Fail(st.error());
  }
  return r;
}

Renderer::~Renderer() { Release(); }

// Copies the handles without taking references: they stay the shared device's, and dropDevice just
// zeroes them.
void Renderer::useDevice(sharedDevice* d) {
  dev = d;
  dc = d->dc.get();
  ctx1 = d->ctx1;
  factory = d->factory;
  warp = d->warp;
  maxTexture = d->maxTexture;
  vs = d->vs;
  ps = d->ps;
  layout = d->layout;
  blend = d->blend;
  holeBlend = d->holeBlend;
  overBlend = d->overBlend;
  overHoleBlend = d->overHoleBlend;
  raster = d->raster;
  passVS = d->passVS;
  downPS = d->downPS;
  blurPS = d->blurPS;
  samp = d->samp;
  classes = &d->classes;
  compileClasses = d->compileClasses;
}

void Renderer::dropDevice() {
  if (dev == nullptr) return;
  sharedDevice* d = dev;
  dev = nullptr;
  dc = nullptr;
  ctx1 = factory = 0;
  warp = false;
  vs = ps = layout = blend = holeBlend = overBlend = overHoleBlend = raster = samp = 0;
  passVS = downPS = blurPS = 0;
  classes = nullptr;
  releaseDevice(d);
}

Status Renderer::init() {
  diff.Reach = 2;
  b.Classes = true;
  // Tearing needs uncapped presenting on a swap chain made for the window itself; makeSwapChain
  // may still take it back.
  p->tearing = p->uncapped && !composed && tearingSupported(factory);
  bufferDesc d;
  d.ByteWidth = 16;
  d.Usage = kUsageDefault;
  d.BindFlags = kBindConstantBuffer;
  if (dc->CreateBuffer(d, &cbuf) < 0) {
    cbuf = 0;
    return Fail(Error("d3d11: cannot create the constant buffer"));
  }
  d.ByteWidth = sizeof(PassConstants);
  if (dc->CreateBuffer(d, &passCB) < 0) {
    passCB = 0;
    return Fail(Error("d3d11: cannot create the constant buffer of passes"));
  }
  return Ok();
}

void Renderer::free(Object& o) {
  if (o == 0) return;
  dc->Release(o);
  o = 0;
}

Status Renderer::Render(const scene::Scene& s) { return p->Render(s); }
void Renderer::SetPost(std::function<void(std::function<void()>)> post) { p->SetPost(std::move(post)); }
bool Renderer::Ready(std::function<void()> wake) { return p->Ready(std::move(wake)); }
void Renderer::SkipFrame() { p->SkipFrame(); }
std::string Renderer::FrameInfo() const { return p->FrameInfo(); }

// Follows the window at the least cost. The first call creates the swap chain at the exact size.
// An unchanged size trims the slack once 500 ms have passed since the last change, a change inside
// the slack moves just the source size, and a larger one remakes the buffers with new slack.
Status Renderer::resize(int64_t width, int64_t height) {
  if (swapChain == 0) return buffers(width, height, width, height, 2);
  if (width == w && height == h) {
    if (p->resizing && now() - resizedAt >= kSettleTrim) {
      p->resizing = false;
      return buffers(width, height, width, height, 2);
    }
    return Ok();
  }
  // Without the second interface there is no source size to set, so the buffers follow each change
  // exactly and no timer is armed.
  if (swapChain2 == 0) return buffers(width, height, width, height, 2);
  resizedAt = now();
  armSettle();
  if (p->resizing && width <= bw && height <= bh) {
    RETURN_IF_ERROR(setSourceSize(width, height));
    w = width;
    h = height;
    return Ok();
  }
  p->resizing = true;
  // The slack ends at the device's largest texture, which the swap chain's
  // buffers cannot pass; a window larger than that still gets its own size.
  const auto slack = [this](int64_t n) {
    // 801 gives 801 + 200 + 64 = 1065. A limit of 1000 cuts that to 1000, and with a limit of 700
    // the outer max keeps 801.
    return std::max(n, std::min(n + n / 4 + 64, static_cast<int64_t>(maxTexture)));
  };
  return buffers(width, height, slack(width), slack(height), 3);
}

// ResizeBuffers cannot add or remove these flags, so creation and resizing both take them from
// here.
uint32_t Renderer::swapChainFlags() const {
  if (p->uncapped) return p->tearing ? kSwapChainAllowTearing : 0;
  return kSwapChainWaitable;
}

Status Renderer::buffers(int64_t width, int64_t height, int64_t bufW, int64_t bufH, uint32_t count) {
  // DXGI refuses to resize while a view of a back buffer is alive, so the old view goes first.
  free(rtv);
  p->held = false;
  if (p->uncapped && count < 3) count = 3;
  if (swapChain != 0) {
    if (p->uncapped) unbindBuffers();
    // The frame ends here with ErrResizing; the view is made later, once the call running aside
    // has finished.
    if (p->gaveUp) {
      resizeAside(width, height, bufW, bufH, count);
      return Fail(ErrResizing());
    }
    // Format 0 keeps the format the swap chain was made with.
    const int32_t hr = resizeCall()(swapChain, count, static_cast<uint32_t>(bufW), static_cast<uint32_t>(bufH), 0,
                                    swapChainFlags());
    if (hr < 0) return Fail(hrError("cannot resize the swap chain", hr));
  } else {
    RETURN_IF_ERROR(makeSwapChain(count, bufW, bufH));
  }
  return viewBuffers(width, height, bufW, bufH);
}

Status Renderer::makeSwapChain(uint32_t count, int64_t bufW, int64_t bufH) {
  swapChainDesc d;
  d.Width = static_cast<uint32_t>(bufW);
  d.Height = static_cast<uint32_t>(bufH);
  d.Format = kFormatBGRA8;
  d.BufferUsage = kUsageRenderTargetOutput;
  d.BufferCount = count;
  d.SwapEffect = kSwapEffectFlipSequential;
  d.AlphaMode = kAlphaUnspecified;
  d.Flags = swapChainFlags();
  if (composed) {
    RETURN_IF_ERROR(composeSwapChain(d));
  } else {
    int32_t hr = 0;
    // Tries unscaled, then stretched, and if both fail while tearing was asked for, both again
    // without it: four creations at most.
    for (int attempt = 0; attempt < 2; attempt++) {
      d.Scaling = kScalingNone;
      hr = dc->CreateSwapChainForHwnd(factory, hwnd, d, &swapChain);
      unscaled = hr >= 0;
      if (hr < 0) {
        d.Scaling = kScalingStretch;
        hr = dc->CreateSwapChainForHwnd(factory, hwnd, d, &swapChain);
      }
      if (hr >= 0 || !p->tearing) break;
      // Tearing is given up silently: the swap chain matters more.
      p->tearing = false;
      d.Flags = swapChainFlags();
    }
    if (hr < 0) {
      swapChain = 0;
      return Fail(hrError("cannot create the swap chain", hr));
    }
    dc->MakeWindowAssociation(factory, hwnd, kNoAltEnter);
  }
  // Zero is a valid state here, in which resize carries no slack.
  if (dc->SwapChain2(swapChain, &swapChain2) < 0) swapChain2 = 0;
  Handle waitable = 0;
  if (swapChain2 != 0 && (d.Flags & kSwapChainWaitable) != 0) {
    // At most one frame is queued, and the waitable object signals when the next may begin.
    dc->SetMaximumFrameLatency(swapChain2, 1);
    waitable = dc->FrameLatencyWaitableObject(swapChain2);
  }
  p->setSwapChain(swapChain, waitable);
  return Ok();
}

// Each object is stored in its member once it exists, so after a failure halfway Release still
// finds what was made.
Status Renderer::composeSwapChain(swapChainDesc d) {
  if (std::string why = dc->CompositionMissing(); !why.empty()) {
    return Fail(Error("d3d11: no DirectComposition: " + why));
  }
  Object dxgi = 0;
  if (dc->DXGIDevice(&dxgi) < 0 || dxgi == 0) return Fail(Error("d3d11: no DXGI device"));
  int32_t hr = dc->CreateCompositionDevice(dxgi, &dcomp);
  dc->Release(dxgi);
  if (hr < 0) {
    dcomp = 0;
    return Fail(hrError("cannot create the DirectComposition device", hr));
  }
  d.SwapEffect = kSwapEffectFlipSequential;
  d.AlphaMode = kAlphaPremultiplied;
  // A swap chain for composition accepts no scaling but stretch.
  d.Scaling = kScalingStretch;
  if (hr = dc->CreateSwapChainForComposition(factory, d, &swapChain); hr < 0) {
    swapChain = 0;
    return Fail(hrError("cannot create the swap chain for composition", hr));
  }
  if (hr = dc->CreateTargetForHwnd(dcomp, hwnd, true, &target); hr < 0) {
    target = 0;
    return Fail(hrError("cannot compose the window", hr));
  }
  if (hr = dc->CreateVisual(dcomp, &visual); hr < 0) {
    visual = 0;
    return Fail(hrError("cannot create the visual", hr));
  }
  if (hr = dc->SetContent(visual, swapChain); hr < 0) return Fail(hrError("cannot show the swap chain in the visual", hr));
  if (hr = dc->SetRoot(target, visual); hr < 0) return Fail(hrError("cannot show the visual on the window", hr));
  if (hr = dc->Commit(dcomp); hr < 0) return Fail(hrError("cannot commit the composition", hr));
  return Ok();
}

void Renderer::resizeAside(int64_t width, int64_t height, int64_t bufW, int64_t bufH, uint32_t count) {
  // The function run aside may outlive the renderer, so all it needs is copied into locals first.
  const resizeFn call = resizeCall();
  const Object sc = swapChain;
  const uint32_t flags = swapChainFlags();
  // The handler runs on the UI thread only while this renderer's call is
  // the current one, which Release ends before the renderer goes.
  p->goAside(
      "ResizeBuffers",
      [call, sc, count, bufW, bufH, flags] {
        return call(sc, count, static_cast<uint32_t>(bufW), static_cast<uint32_t>(bufH), 0, flags);
      },
      [this, width, height, bufW, bufH](int32_t hr) -> Status {
        if (hr < 0) return Fail(hrError("cannot resize the swap chain", hr));
        return viewBuffers(width, height, bufW, bufH);
      });
}

void Renderer::unbindBuffers() {
  // A bound view keeps its buffer referenced, and the context defers destruction until it is
  // flushed, so both steps must come before ResizeBuffers.
  dc->OMSetRenderTargets(nullptr, 0);
  drawing = 0;
  dc->Flush();
}

Status Renderer::viewBuffers(int64_t width, int64_t height, int64_t bufW, int64_t bufH) {
  // The new buffer size first: an unscaled swap chain shows all of it.
  bw = bufW;
  bh = bufH;
  RETURN_IF_ERROR(setSourceSize(width, height));
  Object tex = 0;
  if (int32_t hr = dc->GetBuffer(swapChain, &tex); hr < 0) return Fail(hrError("no back buffer", hr));
  const int32_t hr = dc->CreateRenderTargetView(tex, &rtv);
  dc->Release(tex);
  if (hr < 0) {
    rtv = 0;
    return Fail(hrError("cannot create the render target view", hr));
  }
  w = width;
  h = height;
  return Ok();
}

Status Renderer::setSourceSize(int64_t width, int64_t height) {
  if (swapChain2 == 0 || composed) return Ok();
  // An unscaled swap chain takes the whole buffer as its source: a 900x700 window in 1065x814
  // buffers sets 1065x814. A stretched one takes the window's size, or the slack would be squeezed
  // into view.
  const bool whole = composed || unscaled;
  const int64_t sw = whole ? bw : width, sh = whole ? bh : height;
  if (int32_t hr = dc->SetSourceSize(swapChain2, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh)); hr < 0) {
    return Fail(hrError("cannot set the swap chain's source size", hr));
  }
  return Ok();
}

bool Renderer::setBackground(scene::Color c) {
  if (composed || swapChain == 0) return false;
  if (bgSet && bg == c) return false;
  bg = c;
  bgSet = true;
  float f[4];
  backgroundFloats(c, f);
  dc->SetBackgroundColor(swapChain, f);
  return true;
}

// When an opaque scene is smaller than an unscaled back buffer, the slack beyond it must show the
// background. With ClearView two strips are filled; without it the whole view is cleared to the
// background instead of |colour|.
void Renderer::clearWhole(Object targetView, const scene::Scene& s, const float colour[4]) {
  const bool outside =
      targetView == rtv && unscaled && s.Background.A == 255 && (s.Width < bw || s.Height < bh);
  float back[4];
  backgroundFloats(s.Background, back);
  dc->ClearRenderTargetView(targetView, outside && ctx1 == 0 ? back : colour);
  if (!outside || ctx1 == 0) return;
  Scissor strips[2];
  uint32_t n = 0;
  const auto i32 = [](int64_t v) { return static_cast<int32_t>(v); };
  if (s.Width < bw) strips[n++] = Scissor{i32(s.Width), 0, i32(bw), i32(bh)};
  // Ends at the scene's width so that the strips do not overlap: 801x600 in 1065x814 gives
  // (801,0)-(1065,814) and (0,600)-(801,814).
  if (s.Height < bh) strips[n++] = Scissor{0, i32(s.Height), i32(std::min(bw, s.Width)), i32(bh)};
  dc->ClearView(ctx1, targetView, back, strips, n);
}

void Renderer::armSettle() {
  settling()[hwnd] = true;
  // Setting a timer again under the same window and id restarts it, so the second counts from the
  // last change.
  currentWindowCalls().setTimer(hwnd, kSettleTimer, kSettleMs);
}

void Renderer::disarmSettle() {
  auto it = settling().find(hwnd);
  if (it == settling().end()) return;
  settling().erase(it);
  currentWindowCalls().killTimer(hwnd, kSettleTimer);
}

void Renderer::Release() {
  if (released_) return;
  released_ = true;
  if (p != nullptr) {
    p->stopDisplayWaiter();
    if (!p->forgetAside(kAsideWait)) {
      // Nothing posted later may reach back into this renderer.
      p->clearForRelease();
      disarmSettle();
      // releaseDevice is not called on this path, so the renderer's hold on the device stays along
      // with the pacer.
      kept().push_back(abandoned{std::move(p), dev});
      dev = nullptr;
      dc = nullptr;
      return;
    }
    p->clearForRelease();
    // The pacer lets go of the latency object and the cost queries.
    p.reset();
  }
  b.Release();
  disarmSettle();
  if (dc != nullptr) {
    // Unbinds everything and flushes, so that the context keeps none of the objects below alive.
    dc->ClearState();
    dc->Flush();
    for (auto& [id, t] : images) freeTexture(t);
    images.clear();
    video.releaseShared(*dc);
    video.sweep(*dc, 0, true);
    freeTexture(mask);
    freeTexture(color);
    for (auto& [id, c] : canvases) freeCanvas(*c);
    canvases.clear();
    freeTexture(grab);
    for (renderTarget* t : {&backdrop[0], &backdrop[1], &blurTmp[0], &blurTmp[1]}) freeTarget(*t);
    for (blurredTexture& bt : blurred) freeTarget(bt.target);
    blurred.clear();
    used = 0;
    for (auto& [effect, shader] : effects) free(shader);
    effects.clear();
    effectOwners.clear();
    free(shaderCB);
    shaderCBSize = 0;
    free(stopsView);
    free(stops);
    stopsSRV = 0;
    free(visual);
    free(target);
    free(dcomp);
    free(rtv);
    free(swapChain2);
    free(swapChain);
    free(instBuf);
    instCap = 0;
    free(cbuf);
    free(passCB);
  }
  // Comes last, because the releases above go through the device's context.
  dropDevice();
}

}  // namespace vesk::gpu::d3d11
