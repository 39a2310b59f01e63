/*
 * Makes, shares and frees the Direct3D device that renderers draw on, counted by references.
 * acquireDevice and the background task started by Prepare both build it through newWindowDevice,
 * newSharedDevice and init, and the last dropRef frees it. A finished preparation holds one
 * reference, which the next acquireDevice takes over and gives back once its caller has its own.
 * sharedMu guards the current device and the counts, prepareMu the preparation. acquireDevice
 * waits out a running preparation before it locks sharedMu, because the task needs that lock to
 * finish.
 */
#include "framework/internal/gpu/d3d11/shared.h"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/base/background.h"
#include "framework/internal/gpu/d3d11/effectcache.h"

namespace vesk::gpu::d3d11 {

// The system's device context over a device (context_win.cpp; none on
// other systems).
std::unique_ptr<deviceContext> systemContext(device::Handle dev, device::Handle ctx);
bool systemRemoved(const sharedDevice& d);

namespace {

std::mutex& callsMu() {
  static std::mutex m;
  return m;
}
sharedCalls& callsRef() {
  static sharedCalls c;
  return c;
}

// Copies the values under callsMu and fills the unset fields with the system's. Callers run the
// functions from their copy without the lock, so a slow device creation does not hold up
// setSharedCalls, and calls() can be used again further down, as newSharedDevice and init do.
sharedCalls calls() {
  sharedCalls c;
  {
    std::lock_guard<std::mutex> g(callsMu());
    c = callsRef();
  }
  if (!c.acquire) c.acquire = device::Acquire;
  if (!c.acquireOnGPU) c.acquireOnGPU = device::AcquireOnGPU;
  if (!c.removed) c.removed = systemRemoved;
  if (!c.context) c.context = systemContext;
  if (!c.shaderSource) c.shaderSource = [](shaders& s) { return shaderCode(s, compile); };
  if (!c.protect) c.protect = device::ProtectContext;
  return c;
}

bool partialFromEnv() {
  static const bool on = partialOn(std::getenv("VESK_PARTIAL"));
  return on;
}

std::mutex sharedMu;
sharedDevice* shared = nullptr;  // Guarded by sharedMu.

// The preparation: prepareMu guards all below.
std::mutex prepareMu;
std::condition_variable prepareCv;
// Owns one reference while not nullptr; acquireDevice moves it out.
sharedDevice* prepared = nullptr;
// True from the start of the task until its result is stored. It keeps a second Prepare from
// starting another task and makes acquireDevice wait on prepareCv.
bool preparing = false;
std::vector<std::function<void()>> prepareWaiters;

Result<sharedDevice*> newWindowDevice(Result<device::Lease> l) {
  if (!l) return Fail(l.error());
  // The handles are read before the call, since the lease itself is moved into it.
  const device::Handle dev = l->Device, ctx = l->Context;
  const bool warp = l->Software;
  return newSharedDevice(dev, ctx, warp, std::move(*l));
}

// Called with sharedMu held.
void dropRef(sharedDevice* d) {
  if (--d->refs > 0) return;
  // The device may have been superseded while renderers still held it; then shared points to a
  // newer one and must stay.
  if (shared == d) shared = nullptr;
  d->free();
  delete d;
}

// Makes a device with no lock held, then publishes it as the current one with a single reference,
// the preparation's. After a failure keep stays nullptr, and the waiters are still called.
void prepareTask() {
  const sharedCalls c = calls();
  Result<sharedDevice*> made = newWindowDevice(c.acquire());
  sharedDevice* keep = nullptr;
  if (made) {
    std::lock_guard<std::mutex> g(sharedMu);
    if (shared != nullptr) {
      // A renderer acquired one meanwhile.
      (*made)->refs = 1;
      dropRef(*made);
    } else {
      shared = *made;
      shared->refs = 1;
      keep = shared;
    }
  }
  std::vector<std::function<void()>> waiters;
  {
    // sharedMu is free again here, so the two locks never nest. The result is stored in the same
    // locked step that clears preparing, so a woken acquireDevice sees it.
    std::lock_guard<std::mutex> g(prepareMu);
    prepared = keep;
    waiters.swap(prepareWaiters);
    preparing = false;
  }
  prepareCv.notify_all();
  // Runs without a lock and after preparing was cleared, so a waiter may call Prepare or
  // acquireDevice itself.
  for (auto& fn : waiters) fn();
}

// In the order of the bytes and fields arrays in init, which index it for the error text.
constexpr const char* kShaderNames[] = {"vertex", "pixel", "pass vertex", "down", "blur"};

}  // namespace

bool partialOn(const char* value) { return value == nullptr || std::strcmp(value, "0") != 0; }

void setSharedCalls(sharedCalls c) {
  std::lock_guard<std::mutex> g(callsMu());
  callsRef() = std::move(c);
}

sharedDevice* currentDevice() {
  std::lock_guard<std::mutex> g(sharedMu);
  return shared;
}

sharedDevice* preparedDevice() {
  std::lock_guard<std::mutex> g(prepareMu);
  return prepared;
}

Status sharedDevice::init(bool partial) {
  const sharedCalls c = calls();
  if (!lease || lease->Software) c.protect(device);
  Object dxgi = 0;
  if (dc->DXGIDevice(&dxgi) < 0) return Fail(Error("d3d11: no DXGI device"));
  // Gives the interface back on every return from init. The adapter's releaser is declared later
  // and so runs first; only the factory outlives init.
  struct releaser {
    deviceContext& dc;
    Object& o;
    ~releaser() {
      if (o != 0) dc.Release(o);
      o = 0;
    }
  } dxgiGone{*dc, dxgi};
  dc->SetMaximumFrameLatency1();
  // Optional: without this context ctx1 stays 0 and init goes on.
  if (partial && dc->Context1(&ctx1) < 0) ctx1 = 0;
  Object adapter = 0;
  if (dc->Adapter(dxgi, &adapter) < 0) return Fail(Error("d3d11: no adapter"));
  releaser adapterGone{*dc, adapter};
  if (dc->Factory2(adapter, &factory) < 0) {
    // Zeroed because free releases every field that is not 0.
    factory = 0;
    return Fail(Error("d3d11: DXGI 1.2 is required"));
  }
  shaders code;
  RETURN_IF_ERROR(c.shaderSource(code));
  compileClasses = !EmbeddedMatch();
  const Bytes* bytes[] = {&code.vs, &code.ps, &code.passVS, &code.down, &code.blur};
  Object* fields[] = {&vs, &ps, &passVS, &downPS, &blurPS};
  for (int i = 0; i < 5; i++) {
    const bool vertex = i == 0 || i == 2;
    // Starts as a failure, so that empty bytecode ends in the same error as a refused creation.
    int32_t hr = -1;
    if (!bytes[i]->empty()) hr = vertex ? dc->CreateVertexShader(*bytes[i], fields[i]) : dc->CreatePixelShader(*bytes[i], fields[i]);
    if (hr < 0) {
      *fields[i] = 0;
      return Fail(Error(fmt::format("d3d11: cannot create the {} shader", kShaderNames[i])));
    }
  }
  static const std::pair<const char*, uint32_t> kElements[14] = {
      {"RECT", 0},   {"RADII", 0},  {"INNER", 0}, {"COLOR", 0},     {"COLOR", 1},     {"COLOR", 2},
      {"GRAD", 0},   {"UV", 0},     {"CLIP", 0},  {"CLIPR", 0},     {"PARAMS", 0},    {"TRANSFORM", 0},
      {"TRANSFORM", 1}, {"TRANSFORM", 2}};
  inputElement el[14];
  for (uint32_t i = 0; i < 14; i++) {
    // An instance is 14 vectors of four floats, 16 bytes each and 224 in all. The last one, i =
    // 13, starts at 16 * 13 = 208.
    el[i] = inputElement{kElements[i].first, kElements[i].second, kFormatRGBA32F, 0, 16 * i, kPerInstance, 1};
  }
  if (dc->CreateInputLayout(el, 14, code.vs, &layout) < 0) {
    layout = 0;
    return Fail(Error("d3d11: cannot create the input layout"));
  }
  struct blendRow {
    Object* field;
    uint32_t src, dst, srcA, dstA;
    const char* err;
  };
  // The first two rows scale the target by the pixel shader's second output, with one factor per
  // color channel; the over rows use the single alpha of the first output. The hole rows add no
  // color and only take away: a source alpha of 0.25 in overHoleBlend leaves 0.75 of the target.
  const blendRow rows[] = {
      {&blend, kBlendOne, kBlendInvSrc1Color, kBlendOne, kBlendInvSrc1Alpha, "d3d11: cannot create the blend state"},
      {&holeBlend, kBlendZero, kBlendInvSrc1Color, kBlendZero, kBlendInvSrc1Alpha,
       "d3d11: cannot create the blend state of holes"},
      {&overBlend, kBlendOne, kBlendInvSrcAlpha, kBlendOne, kBlendInvSrcAlpha,
       "d3d11: cannot create the blend state of one color"},
      {&overHoleBlend, kBlendZero, kBlendInvSrcAlpha, kBlendZero, kBlendInvSrcAlpha,
       "d3d11: cannot create the blend state of holes of one color"},
  };
  for (const blendRow& r : rows) {
    blendDesc d;
    // Only the first target blends; the others are ignored but still given
    // valid factors and operations, which zeroed entries are not.
    for (renderTargetBlend& t : d.RenderTarget) {
      t = renderTargetBlend{1, r.src, r.dst, kBlendOpAdd, r.srcA, r.dstA, kBlendOpAdd, 0xF};
    }
    if (dc->CreateBlendState(d, r.field) < 0) {
      *r.field = 0;
      return Fail(Error(r.err));
    }
  }
  rasterizerDesc rd;
  rd.FillMode = kFillSolid;
  rd.CullMode = kCullNone;
  rd.DepthClipEnable = 1;
  rd.ScissorEnable = 1;
  if (dc->CreateRasterizerState(rd, &raster) < 0) {
    raster = 0;
    return Fail(Error("d3d11: cannot create the rasterizer state"));
  }
  samplerDesc sd;
  sd.Filter = kFilterLinear;
  sd.AddressU = sd.AddressV = sd.AddressW = kAddressClamp;
  sd.ComparisonFunc = kComparisonNever;
  sd.MaxLOD = std::numeric_limits<float>::max();
  if (dc->CreateSamplerState(sd, &samp) < 0) {
    samp = 0;
    return Fail(Error("d3d11: cannot create the sampler"));
  }
  maxTexture = dc->GetFeatureLevel() >= kFeatureLevel11 ? 16384 : 8192;
  return Ok();
}

void sharedDevice::free() {
  if (dc != nullptr) {
    if (ctx != 0) {
      // Unbinds everything first, so that the context holds no reference to the objects released
      // below.
      dc->ClearState();
      dc->Flush();
    }
    for (std::unique_ptr<classPipe>& p : classes) {
      if (p == nullptr) continue;
      // Only the record goes; releasing borrowed shaders would take away a reference that the
      // table entry owns.
      if (p->borrowed) {
        p.reset();
        continue;
      }
      if (p->vs != 0) dc->Release(p->vs);
      if (p->ps != 0) dc->Release(p->ps);
      p.reset();
    }
    for (Object* o : {&samp, &raster, &overHoleBlend, &overBlend, &holeBlend, &blend, &layout, &blurPS, &downPS,
                      &passVS, &ps, &vs, &factory, &ctx1}) {
      if (*o != 0) dc->Release(*o);
      *o = 0;
    }
  }
  if (lease) {
    // Comes after the objects made on the device. It is also reached when no device context could
    // be made, so the lease goes back in that case too.
    lease->Release();
    lease.reset();
  }
  // A private device (no lease) is not made here.
  device = ctx = 0;
  dc.reset();
}

Result<sharedDevice*> newSharedDevice(device::Handle dev, device::Handle ctx, bool warp,
                                      std::optional<device::Lease> lease) {
  // From now on custom shaders start compiling their effects at once.
  InstallPrecompileEffect();
  auto d = std::make_unique<sharedDevice>();
  d->device = dev;
  d->ctx = ctx;
  d->warp = warp;
  d->lease = std::move(lease);
  d->dc = calls().context(dev, ctx);
  if (d->dc == nullptr) {
    d->free();
    return Fail(Error("d3d11: no device context"));
  }
  // The fields are plain handles that deleting the struct would not release, so each failure has
  // to call free.
  if (Status st = d->init(partialFromEnv() && calls().partial); !st) {
    d->free();
    return Fail(st.error());
  }
  return d.release();
}

bool Prepare(std::function<void()> ready) {
  {
    std::lock_guard<std::mutex> g(sharedMu);
    if (shared != nullptr) return true;
  }
  std::vector<std::function<void()>> unprepared;
  {
    std::lock_guard<std::mutex> g(prepareMu);
    if (prepared != nullptr) return true;
    if (ready) prepareWaiters.push_back(std::move(ready));
    if (preparing) return false;
    preparing = true;
    try {
      // Started with prepareMu held: the task needs that lock to store its result, so it cannot
      // finish before this call has left the block.
      runInBackground(prepareTask);
      return false;
    } catch (const std::system_error&) {
      // No task: the preparation failed at once, and its waiters hear of it
      // as of any failed one, or they would wait for good.
      preparing = false;
      unprepared.swap(prepareWaiters);
    }
  }
  for (auto& fn : unprepared) fn();
  return false;
}

Result<sharedDevice*> acquireDevice() {
  sharedDevice* was = nullptr;
  {
    std::unique_lock<std::mutex> l(prepareMu);
    prepareCv.wait(l, [] { return !preparing; });
    was = prepared;
    prepared = nullptr;
  }
  const sharedCalls c = calls();
  // Held while a device is made, so that two renderers arriving together share one instead of
  // making two.
  std::lock_guard<std::mutex> g(sharedMu);
  // The prepared reference goes back on every way out; the caller's own
  // reference keeps the device.
  struct giveBack {
    sharedDevice* d;
    ~giveBack() {
      if (d != nullptr) dropRef(d);
    }
  } back{was};
  if (shared != nullptr && (c.removed(*shared) || (shared->lease && shared->lease->Replaced()))) {
    if (shared->lease) shared->lease->Invalidate();
    // Only the pointer is dropped. Renderers on the old device keep it alive with their
    // references, and the last of them frees it.
    shared = nullptr;
  }
  if (shared != nullptr && shared->warp) {
    // A failure is ignored: shared stays on the WARP device and the next acquisition tries again.
    if (Result<sharedDevice*> hw = newWindowDevice(c.acquireOnGPU()); hw) {
      shared = *hw;
      // Held by nobody yet: the reference below is its first.
    }
  }
  if (shared == nullptr) {
    ASSIGN_OR_RETURN(sharedDevice * d, newWindowDevice(c.acquire()));
    shared = d;
  }
  // A device made above starts at 0 and gets 1 here. A prepared one goes from 1 to 2, and back to
  // 1 when the preparation's reference is dropped on return.
  shared->refs++;
  return shared;
}

void releaseDevice(sharedDevice* d) {
  if (d == nullptr) return;
  std::lock_guard<std::mutex> g(sharedMu);
  dropRef(d);
}

bool replaced(const sharedDevice* d) {
  std::lock_guard<std::mutex> g(sharedMu);
  // Compared by address first; the lease is looked at only for the current device.
  if (d != shared) return true;
  return d->lease && d->lease->Replaced();
}

}  // namespace vesk::gpu::d3d11
