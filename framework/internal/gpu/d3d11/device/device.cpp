/*
 * Makes Direct3D 11 devices through the current Platform and shares one hardware device among
 * leases by counting them. Acquire goes through AcquireOnGPU, which reuses or makes the shared
 * record, and falls back to an unshared WARP device. New and NewForVideo use the same creation
 * path but hand over devices that are not counted. Dropping a record from current only stops new
 * leases from joining it; the device and context are released when its count reaches zero.
 */
#include "framework/internal/gpu/d3d11/device/device.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace vesk::gpu::d3d11::device {

struct sharedHardware {
  Handle device = 0;
  Handle context = 0;
  int64_t refs = 0;
};

namespace {

std::atomic<Platform*> substitute{nullptr};

// Guards current and every record's count.
std::mutex& lock() {
  static std::mutex m;
  return m;
}
sharedHardware* current = nullptr;

constexpr size_t kPreferenceBytes = 2048;

bool space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The adapter of the primary display (the one with an attached output at the
// desktop's origin), or 0 to let the system pick its default.
Handle displayAdapter(Platform& p) {
  if (std::optional<std::vector<uint8_t>> pref = p.GPUPreference(); pref && gpuPreferenceSet(*pref)) return 0;
  const Handle factory = p.NewFactory();
  if (factory == 0) return 0;
  Handle found = 0;
  for (uint32_t a = 0; found == 0; a++) {
    const Handle adapter = p.EnumAdapter(factory, a);
    if (adapter == 0) break;
    for (uint32_t o = 0;; o++) {
      OutputDesc d;
      const Output got = p.EnumOutput(adapter, o, &d);
      if (got == Output::kNone) break;
      // An output that exists but could not be described is skipped, not taken as the end of the
      // list.
      if (got == Output::kDescribed && d.attached && d.left == 0 && d.top == 0) {
        found = adapter;
        break;
      }
    }
    // The matching adapter keeps its reference, which create releases after using it.
    if (found == 0) p.Release(adapter);
  }
  p.Release(factory);
  return found;
}

Result<Made> create(uint32_t flags, std::initializer_list<uint32_t> drivers) {
  Platform& p = CurrentPlatform();
  RETURN_IF_ERROR(p.LoadCreate());
  flags |= kFlagBGRA;
  int32_t last = 0;
  for (const uint32_t driver : drivers) {
    Handle dev = 0, ctx = 0;
    if (driver == kDriverHardware) {
      if (const Handle adapter = displayAdapter(p); adapter != 0) {
        // A failure here is not the one reported: the default adapter may
        // still work.
        const int32_t hr = p.CreateDevice(adapter, kDriverUnknown, flags, &dev, &ctx);
        p.Release(adapter);
        if (hr >= 0) return Made{dev, ctx, false};
        dev = ctx = 0;
      }
    }
    const int32_t hr = p.CreateDevice(0, driver, flags, &dev, &ctx);
    if (hr >= 0) return Made{dev, ctx, driver == kDriverWARP};
    last = hr;
  }
  // The cast shows the code in its usual form: -2147467259 prints as 0x80004005. With several
  // drivers, the error is that of the last one tried.
  return Fail(Error(fmt::format("d3d11: cannot create a device: {:#x}", static_cast<uint32_t>(last))));
}

}  // namespace

Platform& CurrentPlatform() {
  Platform* p = substitute.load(std::memory_order_acquire);
  return p != nullptr ? *p : systemPlatform();
}

void SetPlatform(Platform* p) { substitute.store(p, std::memory_order_release); }

// Reads little-endian UTF-16 and splits it at semicolons; the first piece with the key decides.
// "A=1; GpuPreference=2;" gives true, "GpuPreference=0;" false. An odd last byte is ignored.
bool gpuPreferenceSet(std::span<const uint8_t> value) {
  if (value.size() > kPreferenceBytes) return false;
  std::u16string text;
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    const auto c = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
    // The stored text may carry its terminator; nothing after it counts.
    if (c == 0) break;
    text.push_back(c);
  }
  constexpr std::u16string_view key = u"GpuPreference=";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u';', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view piece(text.data() + start, end - start);
    while (!piece.empty() && space(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && space(piece.back())) piece.remove_suffix(1);
    if (piece.starts_with(key)) {
      piece.remove_prefix(key.size());
      return !piece.empty() && piece != u"0";
    }
    // When no semicolon was left, end is the text's size, so this steps past it and ends the loop.
    start = end + 1;
  }
  return false;
}

void ProtectContext(Handle device) {
  if (device != 0) CurrentPlatform().Protect(device);
}

Result<Made> New() { return create(0, {kDriverHardware, kDriverWARP}); }

Result<Made> NewForVideo() {
  // WARP with video is tried before hardware without it.
  if (Result<Made> m = create(kFlagVideo, {kDriverHardware, kDriverWARP}); m) return m;
  return create(0, {kDriverHardware, kDriverWARP});
}

Result<Lease> AcquireOnGPU() {
  Platform& p = CurrentPlatform();
  std::lock_guard<std::mutex> g(lock());
  // A removed device stops being current; its leases still hold it.
  if (current != nullptr && p.RemovedReason(current->device) < 0) current = nullptr;
  if (current == nullptr) {
    // A failure returns with current still null, so the next call tries again.
    ASSIGN_OR_RETURN(const Made m, create(0, {kDriverHardware}));
    p.Protect(m.Device);
    // The count starts at zero because the line below adds this first lease, as it does for later
    // ones.
    current = new sharedHardware{m.Device, m.Context, 0};
  }
  current->refs++;
  Lease l;
  l.Device = current->device;
  l.Context = current->context;
  l.Software = false;
  l.hardware_ = current;
  return l;
}

Result<Lease> AcquireWARP() {
  ASSIGN_OR_RETURN(const Made m, create(0, {kDriverWARP}));
  Lease l;
  l.Device = m.Device;
  l.Context = m.Context;
  l.Software = true;
  return l;
}

Result<Lease> Acquire() {
  if (Result<Lease> l = AcquireOnGPU(); l) return l;
  return AcquireWARP();
}

int64_t currentLeases() {
  std::lock_guard<std::mutex> g(lock());
  return current != nullptr ? current->refs : -1;
}

Lease::Lease(Lease&& o) noexcept
    : Device(std::exchange(o.Device, 0)),
      Context(std::exchange(o.Context, 0)),
      Software(o.Software),
      hardware_(std::exchange(o.hardware_, nullptr)) {}

Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    // Gives back the lease held so far before its fields are overwritten, or its count would never
    // drop.
    Release();
    Device = std::exchange(o.Device, 0);
    Context = std::exchange(o.Context, 0);
    Software = o.Software;
    hardware_ = std::exchange(o.hardware_, nullptr);
  }
  return *this;
}

Lease::~Lease() { Release(); }

void Lease::Invalidate() {
  if (hardware_ == nullptr) return;
  std::lock_guard<std::mutex> g(lock());
  if (current == hardware_) current = nullptr;
}

bool Lease::Replaced() const {
  if (hardware_ == nullptr) return false;
  std::lock_guard<std::mutex> g(lock());
  // This lease's count keeps its record allocated, so a new record cannot have the same address.
  return current != hardware_;
}

void Lease::Release() {
  // The lease object is its holder's alone; only the shared record needs the
  // lock.
  if (Device == 0) return;
  Handle dev = 0, ctx = 0;
  {
    std::lock_guard<std::mutex> g(lock());
    dev = std::exchange(Device, 0);
    ctx = std::exchange(Context, 0);
    // A WARP lease has no record, so its own handles go straight to the release below.
    if (sharedHardware* h = std::exchange(hardware_, nullptr); h != nullptr) {
      // The record goes with its last lease.
      if (--h->refs > 0) return;
      // After Invalidate or a device removal, current may already be a newer record, which must
      // stay.
      if (current == h) current = nullptr;
      dev = h->device;
      ctx = h->context;
      delete h;
    }
  }
  // Runs after the lock is dropped, so other threads need not wait for the device's teardown.
  Platform& p = CurrentPlatform();
  p.Release(ctx);
  p.Release(dev);
}

}  // namespace vesk::gpu::d3d11::device
