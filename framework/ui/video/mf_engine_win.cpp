// The Windows playback engine: the system's Media Foundation media engine
// decoding on a Direct3D 11 device of its own, each new frame copied on the
// GPU into one of three shared textures that the UI's renderer opens by NT
// handle. Pixels reach the CPU only through a picture's read-back.
//
// The media engine's interfaces are not in the cross compiler's headers, so
// they are called by method-table slot; procedures are looked up by name.
//
// THREAD-SAFETY: EventNotify arrives on Media Foundation's threads and the
// first-picture timer on a timer thread; both touch only the fields under mu
// and call the wake callback outside it. Frame, transport and Close come from
// the UI thread (Close also from the discard clean-up); read-back from any
// renderer. Every access to a ring texture holds its keyed mutex.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <objbase.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "framework/base/error.h"
#include "framework/base/redact.h"
#include "framework/internal/gpu/d3d11/device/device.h"
#include "framework/internal/media/media.h"
#include "framework/internal/scene/image.h"
#include "framework/internal/windows/com_win.h"
#include "framework/ui/video/sniff/container.h"

namespace vesk::ui::video {

// open.h declares newEngine; it pulls in the UI, which this file does without.
struct engineOptions;
Result<std::shared_ptr<media::Engine>> newEngine(const std::string& name, const std::string& url,
                                                 std::optional<std::span<const uint8_t>> data,
                                                 const engineOptions& o);

namespace {

using windows::comCall;
using windows::hresultOf;

// ---- the interfaces, by slot ----

// IMFAttributes
constexpr size_t kAttrSetUINT32 = 21, kAttrSetUnknown = 27;
// IMFDXGIDeviceManager
constexpr size_t kManagerResetDevice = 7;
// IMFMediaEngineClassFactory
constexpr size_t kFactoryCreateInstance = 3;
// IMFMediaEngine
constexpr size_t kSetSource = 6, kIsSeeking = 15, kGetCurrentTime = 16, kSetCurrentTime = 17, kGetDuration = 19,
                 kIsPaused = 20, kSetDefaultPlaybackRate = 22, kSetPlaybackRate = 24, kPlay = 32, kPause = 33,
                 kSetMuted = 35, kSetVolume = 37, kHasVideo = 38, kGetNativeVideoSize = 40, kShutdown = 42,
                 kTransferVideoFrame = 43, kOnVideoStreamTick = 44;
// IMFMediaEngineEx
constexpr size_t kSetSourceFromByteStream = 45, kFrameStep = 51;

constexpr GUID kCLSIDMediaEngineClassFactory = {
    0xb44392da, 0x499b, 0x446b, {0xa4, 0xcb, 0x00, 0x5f, 0xea, 0xd0, 0xe6, 0xd5}};
constexpr GUID kIIDMediaEngineClassFactory = {
    0x4d645ace, 0x26aa, 0x4688, {0x9b, 0xe1, 0xdf, 0x35, 0x16, 0x99, 0x0b, 0x93}};
constexpr GUID kIIDMediaEngineNotify = {0xfee7c112, 0xe776, 0x42b5, {0x9b, 0xbf, 0x00, 0x48, 0x52, 0x4e, 0x2b, 0xd5}};
constexpr GUID kIIDMediaEngineEx = {0x83015ead, 0xb1e6, 0x40d0, {0xa9, 0x8a, 0x37, 0x14, 0x5f, 0xfe, 0x1a, 0xd1}};
constexpr GUID kIIDMultithread = {0x9b7e4e00, 0x342c, 0x4106, {0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0}};
constexpr GUID kEngineCallback = {0xc60381b8, 0x83a4, 0x41f8, {0xa3, 0xd0, 0xde, 0x05, 0x07, 0x68, 0x49, 0xa9}};
constexpr GUID kEngineDXGIManager = {0x065702da, 0x1094, 0x486d, {0x86, 0x17, 0xee, 0x7c, 0xc4, 0xee, 0x46, 0x48}};
constexpr GUID kEngineOutputFormat = {0x5066893c, 0x8cf9, 0x42bc, {0x8b, 0x8a, 0x47, 0x22, 0x12, 0xe5, 0x27, 0x26}};

constexpr uint32_t kFormatBGRA = 87;  // DXGI_FORMAT_B8G8R8A8_UNORM
// AcquireSync reports a timeout with this positive value, which failed() takes for success, so
// both callers test for it separately.
constexpr DWORD kWaitTimeout = 258;
// One frame at 60 Hz, in nanoseconds. Frame's caller gets it through Interval, and pollFirst uses
// it as its delay, whatever the video's own frame rate is.
constexpr int64_t kPeriodNs = 16'666'666;

// Events of the media engine.
enum : DWORD {
  kEvError = 5,
  kEvLoadedMetadata = 10,
  kEvLoadedData = 11,
  kEvWaiting = 12,
  kEvPlaying = 13,
  kEvCanPlay = 14,
  kEvSeeked = 17,
  kEvEnded = 19,
  kEvDurationChange = 21,
  kEvFrameStepCompleted = 1007,
};

// Only the sign bit marks a failure, so S_FALSE and other positive codes pass as success. Code
// that needs S_OK itself must compare with it.
bool failed(HRESULT hr) { return hr < 0; }
std::string hex(HRESULT hr) { return fmt::format("{:#x}", static_cast<uint32_t>(hr)); }

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
// release relies on this, because it runs in Close and again in the destructor.
template <class T>
void freeCOM(T*& p) {
  if (p) windows::release(p);
  p = nullptr;
}

// Methods that pass or return doubles travel in floating-point registers, so
// they are called through a typed pointer of their slot.
using getDoubleFn = double(STDMETHODCALLTYPE*)(void*);
using setDoubleFn = HRESULT(STDMETHODCALLTYPE*)(void*, double);
// The first word of a COM object points to its method table, and slot indexes that table. The
// object must be live and the slot must really have this signature, as nothing checks either.
double callGetDouble(void* obj, size_t slot) {
  auto fn = reinterpret_cast<getDoubleFn>((*static_cast<void* const* const*>(obj))[slot]);
  return fn(obj);
}
HRESULT callSetDouble(void* obj, size_t slot, double v) {
  auto fn = reinterpret_cast<setDoubleFn>((*static_cast<void* const* const*>(obj))[slot]);
  return fn(obj, v);
}
// Each argument is passed as one pointer-sized integer, so callers cast pointers and must not pass
// doubles this way.
HRESULT call(void* obj, size_t slot, std::initializer_list<uintptr_t> args = {}) {
  return hresultOf(comCall(obj, slot, args));
}
// A BOOL fills just the low 32 bits of the return register. The upper half is unspecified and is
// masked off before the test.
bool callBool(void* obj, size_t slot) { return (comCall(obj, slot) & 0xFFFFFFFF) != 0; }

// ---- procedures ----

using MFStartupFn = HRESULT(WINAPI*)(ULONG, DWORD);
using MFCreateDXGIDeviceManagerFn = HRESULT(WINAPI*)(UINT*, void**);
using MFCreateAttributesFn = HRESULT(WINAPI*)(void**, UINT32);
using MFCreateMFByteStreamOnStreamFn = HRESULT(WINAPI*)(IStream*, void**);
using CoInitializeExFn = HRESULT(WINAPI*)(void*, DWORD);
using CoCreateInstanceFn = HRESULT(WINAPI*)(const GUID&, void*, DWORD, const GUID&, void**);
using CoTaskMemAllocFn = void*(WINAPI*)(SIZE_T);
using CoTaskMemFreeFn = void(WINAPI*)(void*);
using SysAllocStringFn = wchar_t*(WINAPI*)(const wchar_t*);
using SysFreeStringFn = void(WINAPI*)(wchar_t*);
using SHCreateMemStreamFn = IStream*(WINAPI*)(const BYTE*, UINT);

struct mfProcs {
  MFStartupFn startup = nullptr;
  MFCreateDXGIDeviceManagerFn createManager = nullptr;
  MFCreateAttributesFn createAttributes = nullptr;
  MFCreateMFByteStreamOnStreamFn byteStream = nullptr;
  CoInitializeExFn coInit = nullptr;
  CoCreateInstanceFn coCreate = nullptr;
  CoTaskMemAllocFn taskAlloc = nullptr;
  CoTaskMemFreeFn taskFree = nullptr;
  SysAllocStringFn sysAlloc = nullptr;
  SysFreeStringFn sysFree = nullptr;
  SHCreateMemStreamFn memStream = nullptr;
};

// The set-up failures wrap it, so that the player window can tell "no
// framework here" from a video that cannot be played.
Error noMediaFramework() {
  return Error(ErrorCode::kUnsupported, "video: the system has no media framework that plays video");
}
Error wrapNoFramework(const std::string& detail) {
  const Error base = noMediaFramework();
  return Error::WithText(base, base.Message() + ": " + detail);
}

// The DLLs come from the system directory only, never from the search path.
HMODULE systemLibrary(const wchar_t* file) {
  std::wstring path = gpu::d3d11::device::SystemDir() + L"\\" + file;
  return LoadLibraryExW(path.c_str(), nullptr, 0);
}

template <class F>
F lookUp(HMODULE m, const char* name, std::string& missing) {
  // The null test covers a DLL that did not load. GetProcAddress with a null module would search
  // the program itself instead.
  FARPROC p = m ? GetProcAddress(m, name) : nullptr;
  // Keeps the first missing name, so one error text results however many look-ups fail after it.
  if (!p && missing.empty()) missing = fmt::format("{} is missing", name);
  return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

// The procedures may be called only when err is empty; after a failed look-up some of them are
// null.
struct loadResult {
  mfProcs procs;
  std::optional<Error> err;
};

// The static local runs the look-ups and MFStartup once, even with several threads calling, and
// keeps the outcome. A failure is remembered too and is not tried again in this process.
const loadResult& loadMediaFoundation() {
  static const loadResult result = [] {
    loadResult r;
    // The module handles are not freed, so the procedure pointers taken from them stay valid until
    // the process ends.
    HMODULE mfplat = systemLibrary(L"mfplat.dll");
    HMODULE ole32 = systemLibrary(L"ole32.dll");
    HMODULE oleaut32 = systemLibrary(L"oleaut32.dll");
    HMODULE shlwapi = systemLibrary(L"shlwapi.dll");
    std::string missing;
    auto& p = r.procs;
    p.startup = lookUp<MFStartupFn>(mfplat, "MFStartup", missing);
    p.createManager = lookUp<MFCreateDXGIDeviceManagerFn>(mfplat, "MFCreateDXGIDeviceManager", missing);
    p.createAttributes = lookUp<MFCreateAttributesFn>(mfplat, "MFCreateAttributes", missing);
    p.byteStream = lookUp<MFCreateMFByteStreamOnStreamFn>(mfplat, "MFCreateMFByteStreamOnStream", missing);
    p.coInit = lookUp<CoInitializeExFn>(ole32, "CoInitializeEx", missing);
    p.coCreate = lookUp<CoCreateInstanceFn>(ole32, "CoCreateInstance", missing);
    p.taskAlloc = lookUp<CoTaskMemAllocFn>(ole32, "CoTaskMemAlloc", missing);
    p.taskFree = lookUp<CoTaskMemFreeFn>(ole32, "CoTaskMemFree", missing);
    p.sysAlloc = lookUp<SysAllocStringFn>(oleaut32, "SysAllocString", missing);
    p.sysFree = lookUp<SysFreeStringFn>(oleaut32, "SysFreeString", missing);
    p.memStream = lookUp<SHCreateMemStreamFn>(shlwapi, "SHCreateMemStream", missing);
    if (!missing.empty()) {
      r.err = wrapNoFramework(missing);
      return r;
    }
    const HRESULT hr = p.startup(0x20070, 0);
    if (failed(hr)) r.err = wrapNoFramework("MFStartup: " + hex(hr));
    // Media Foundation is never shut down: other engines may still use it.
    return r;
  }();
  return result;
}

// A BSTR of |s|, freed when it goes.
struct bstr {
  wchar_t* p = nullptr;
  // Needs a successful loadMediaFoundation, since sysAlloc is called without a null test.
  // newEngine checks the load error before any bstr is made.
  explicit bstr(const std::string& s) {
    const std::u16string w = windows::u16(s);
    p = loadMediaFoundation().procs.sysAlloc(windows::wptr(w));
  }
  ~bstr() {
    if (p) loadMediaFoundation().procs.sysFree(p);
  }
  bstr(const bstr&) = delete;
  bstr& operator=(const bstr&) = delete;
};

// Incremented before use, so the first texture gets 1 and 0 is never handed out at the start.
std::atomic<uint64_t> nativeIDs{0};

class mfEngine;

// The table the callback objects reach their engine through; the object
// holds only the id, so a late callback for a released engine finds nothing.
std::mutex enginesMu;
// The map is allocated once and not destroyed, so a callback that arrives during process exit
// still finds a valid table. It holds weak pointers and so keeps no engine alive. Hold enginesMu
// for every access.
std::unordered_map<uint64_t, std::weak_ptr<mfEngine>>& engines() {
  static auto* m = new std::unordered_map<uint64_t, std::weak_ptr<mfEngine>>();
  return *m;
}
std::atomic<uint64_t> engineIDs{0};

// Laid out as a COM object: the method table pointer must come first, because Media Foundation
// reads it from the first word. The id behind it is what notifyEvent uses to find the engine.
struct notifyBlock {
  const void* const* vtbl;
  uint64_t id;
};
static_assert(sizeof(notifyBlock) == 16);

// One slot of the ring. A null tex means the slot is empty; w and h are the size the texture was
// made with, which transfer compares with the next frame.
struct sharedFrame {
  ID3D11Texture2D* tex = nullptr;
  IDXGIKeyedMutex* mutex = nullptr;
  std::shared_ptr<scene::Surface> surface;
  int w = 0, h = 0;
};

// Locks nest in one direction: readMu may be held while mu or enginesMu is taken, but readMu must
// not be taken under either of them. mu is not recursive, and the media engine is called without
// it because its events take it.
class mfEngine final : public media::Engine, public std::enable_shared_from_this<mfEngine> {
 public:
  uint64_t id = 0;
  void* engine = nullptr;
  void* ex = nullptr;
  notifyBlock* notify = nullptr;
  ID3D11Device* dev = nullptr;
  ID3D11DeviceContext* ctx = nullptr;
  void* manager = nullptr;
  void* mt = nullptr;
  ID3D11Texture2D* staging = nullptr;
  int stagingW = 0, stagingH = 0;
  // A new frame goes to the slot after the shown one, so the two most recently shown pictures keep
  // their textures untouched.
  std::array<sharedFrame, 3> ring;
  // Index of the current picture in ring; -1 until the first successful copy.
  int shown = -1;
  int w = 0, h = 0;
  // True once a fresh frame has been taken since the last seek. It tells Frame whether a paused
  // seek still lacks its picture.
  bool pictured = false;
  // Set when a paused seek came to rest away from its target. The seek is repeated as soon as the
  // running frame step completes.
  bool reseek = false;
  // Repeated seeks made for one call of Seek, at most three, so a target the engine cannot hit
  // exactly does not loop for ever.
  int resought = 0;
  // Serialises read-backs from renderers: one staging texture.
  std::mutex readMu;

  std::mutex mu;
  // Guarded by mu.
  std::function<void()> wake;
  media::State state = media::StateOpening;
  std::optional<Error> err;
  bool loop = false;
  media::Duration seekTo{0};
  // The zero time means that no seek is under way. Until the seeked event clears it, Position
  // reports seekTo.
  media::Time seekSince{};
  // landed and stepped carry events from Media Foundation's threads to the next Frame; polling is
  // true while a first-picture timer is outstanding; closed is never reset.
  bool landed = false, stepped = false, loaded = false, polling = false, closed = false;

  ~mfEngine() override { release(); }

  // Records the event under mu and then wakes the UI, which picks the change up through Frame or
  // State. Events not listed return early and cause no wake-up.
  void event(DWORD ev, DWORD_PTR p1, DWORD p2) {
    std::function<void()> fn;
    {
      std::lock_guard l(mu);
      switch (ev) {
        case kEvError:
          state = media::StateFailed;
          err = Error(fmt::format("video: Media Foundation could not play the video (error {}, {:#x})",
                                  static_cast<uint64_t>(p1), static_cast<uint32_t>(p2)));
          break;
        case kEvLoadedMetadata:
        case kEvDurationChange:
          // Nothing is stored, as Duration asks the media engine directly, but the break still
          // leads to the wake call.
          break;
        case kEvLoadedData:
          loaded = true;
          break;
        case kEvWaiting:
          // A stall counts only after the first picture. While opening, the state stays as it is,
          // and it becomes ready in Frame, not through the playing or can-play events.
          if (state == media::StateReady) state = media::StateBuffering;
          break;
        case kEvPlaying:
        case kEvCanPlay:
          if (state == media::StateBuffering) state = media::StateReady;
          break;
        case kEvSeeked:
          seekSince = {};
          landed = true;
          break;
        case kEvEnded:
          if (!loop) state = media::StateEnded;
          break;
        case kEvFrameStepCompleted:
          stepped = true;
          break;
        default:
          return;
      }
      // Copied so that it can be called after mu is released. Called under mu, a wake function
      // that asks for the state would deadlock.
      fn = wake;
    }
    if (fn) fn();
  }

  // ---- media::Engine ----

  Status Close() override {
    {
      // closed is set before anything is torn down, so a read-back that gets readMu after this
      // sees it and gives up. A second Close returns here.
      std::lock_guard l(mu);
      if (closed) return {};
      closed = true;
      wake = nullptr;
    }
    // Shut down first, while the callback block still exists: the engine's threads may use the
    // block until this call, and release frees it. mu is not held here, since event takes it.
    if (engine) call(engine, kShutdown);
    // A renderer may be reading a ring texture back right now.
    std::lock_guard rl(readMu);
    release();
    return {};
  }

  media::Duration Duration() override {
    if (isClosed() || !engine) return media::Duration(0);
    return media::FromSeconds(callGetDouble(engine, kGetDuration));
  }

  // One step of playback on the UI thread: ask for a frame, finish a landed seek, copy a fresh
  // frame into the next slot, then return the current picture. ok with fresh false means the same
  // picture as before.
  media::FrameResult Frame(media::Time) override {
    media::FrameResult out;
    if (isClosed() || !engine) return out;
    LONGLONG pts = 0;
    // The tick answers S_FALSE, which is also a success code, when no new frame is due. Hence the
    // comparison with S_OK rather than a test with failed().
    const bool fresh = call(engine, kOnVideoStreamTick, {reinterpret_cast<uintptr_t>(&pts)}) == S_OK;
    media::Duration target;
    bool step, land;
    {
      // A snapshot, so that the media engine calls below run without mu.
      std::lock_guard l(mu);
      target = seekTo;
      step = stepped;
      land = landed;
    }
    // If the engine still reports seeking and has no frame, landed stays set and the next Frame
    // looks again.
    if (land && (fresh || !callBool(engine, kIsSeeking))) {
      {
        std::lock_guard l(mu);
        landed = false;
      }
      // A paused engine may give no frame after a seek, which would leave the old picture up.
      // Stepping one frame makes it produce one.
      if (!fresh && !pictured && ex && callBool(engine, kIsPaused)) {
        const double now = callGetDouble(engine, kGetCurrentTime);
        const double want = static_cast<double>(target.count()) / 1e9;
        // For a target of 5.000 s and a position of 4.960 s the gap of 0.040 exceeds 0.001, so the
        // seek is repeated after the step. At 5.0005 s the gap is 0.0005 and the stepped frame is
        // shown as it is.
        if (resought < 3 && std::fabs(now - want) > 0.001) {
          reseek = true;
          resought++;
        }
        {
          // Both the field and the local copy are cleared before the step starts, so an earlier
          // step's completion cannot be taken for this one's.
          std::lock_guard l(mu);
          stepped = false;
        }
        step = false;
        call(ex, kFrameStep, {TRUE});
      }
    }
    bool isNew = false;
    // While a repeat is pending, a fresh frame is not copied, as it belongs to the wrong position;
    // the previous picture stays up.
    if (reseek) {
      if (step) {
        reseek = false;
        // Uses seek rather than Seek, which would reset resought and so defeat the limit of three.
        seek(target);
      }
    } else if (fresh) {
      pictured = true;
      DWORD cx = 0, cy = 0;
      call(engine, kGetNativeVideoSize, {reinterpret_cast<uintptr_t>(&cx), reinterpret_cast<uintptr_t>(&cy)});
      if (cx > 0 && cy > 0) {
        // From -1 this gives slot 0, then 1, 2 and 0 again.
        const int slot = (shown + 1) % 3;
        // shown, w and h move on only after a successful copy. After a failure the last good
        // picture is returned again.
        if (transfer(slot, static_cast<int>(cx), static_cast<int>(cy))) {
          shown = slot;
          w = static_cast<int>(cx);
          h = static_cast<int>(cy);
          isNew = true;
          std::lock_guard l(mu);
          // The first copied picture is what turns opening into ready.
          if (state == media::StateOpening) state = media::StateReady;
        }
      }
    }
    // There is nothing to show yet, so the caller gets ok false and a timer may be set to wake it
    // again.
    if (shown < 0) {
      pollFirst();
      return out;
    }
    const sharedFrame& f = ring[static_cast<size_t>(shown)];
    out.ok = true;
    out.fresh = isNew;
    out.picture.Surface = f.surface;
    out.picture.W = f.w;
    out.picture.H = f.h;
    // A picture can outlive the engine. The weak pointer keeps the picture from holding the engine
    // alive, and a read-back after the engine has gone yields nothing.
    std::weak_ptr<mfEngine> weak = weak_from_this();
    const int slot = shown;
    out.picture.RGBA = [weak, slot](std::vector<uint8_t> buf) -> std::optional<std::vector<uint8_t>> {
      auto self = weak.lock();
      if (!self) return std::nullopt;
      return self->readBack(slot, std::move(buf));
    };
    return out;
  }

  media::Duration Interval() override { return media::Duration(kPeriodNs); }

  void Pause() override {
    if (!isClosed() && engine) call(engine, kPause);
  }

  void Play() override {
    {
      // An ended video counts as ready again before playback starts. mu is released before the
      // engine is called.
      std::lock_guard l(mu);
      if (closed || !engine) return;
      if (state == media::StateEnded) state = media::StateReady;
    }
    call(engine, kPlay);
  }

  // While a seek runs, the target is reported instead of the engine's clock. After a seek from 2 s
  // to 10 s this returns 10 s at once, with no jump back in between.
  media::Duration Position() override {
    if (isClosed() || !engine) return media::Duration(0);
    {
      std::lock_guard l(mu);
      if (seekSince != media::Time{}) return seekTo;
    }
    return media::FromSeconds(callGetDouble(engine, kGetCurrentTime));
  }

  // A seek from outside drops any pending repeat and starts a new count; the work itself is done
  // by seek, which Frame also uses.
  void Seek(media::Duration d) override {
    if (isClosed() || !engine) return;
    reseek = false;
    resought = 0;
    seek(d);
  }

  void SetLoop(bool on) override {
    std::lock_guard l(mu);
    loop = on;
  }

  void SetMuted(bool on) override {
    if (!isClosed() && engine) call(engine, kSetMuted, {on ? 1u : 0u});
  }

  // The default rate is set along with the current one, so the two do not drift apart.
  void SetRate(double r) override {
    if (isClosed() || !engine) return;
    callSetDouble(engine, kSetDefaultPlaybackRate, r);
    callSetDouble(engine, kSetPlaybackRate, r);
  }

  void SetVolume(double v) override {
    if (!isClosed() && engine) callSetDouble(engine, kSetVolume, v);
  }

  // fn is called on Media Foundation's threads and on a timer thread, without mu held. It may call
  // into the engine but must not assume the UI thread. With an empty function pollFirst sets no
  // timer.
  void SetWake(std::function<void()> fn) override {
    std::lock_guard l(mu);
    wake = std::move(fn);
  }

  // The size of the last copied frame, and 0 by 0 until there is one.
  std::pair<int64_t, int64_t> Size() override { return {w, h}; }

  // Nothing clears err, so once playback has failed every later call returns the failure.
  std::pair<media::State, Status> State() override {
    std::lock_guard l(mu);
    if (err) return {state, Fail(*err)};
    return {state, {}};
  }

  // ---- internals ----

  bool isClosed() {
    std::lock_guard l(mu);
    return closed;
  }

  void seek(media::Duration d) {
    {
      // The fields are set before the engine is told to seek. The seeked event can arrive on
      // another thread straight after that call, and clearing landed later would lose it.
      std::lock_guard l(mu);
      if (state == media::StateEnded) state = media::StateReady;
      seekTo = d;
      seekSince = std::chrono::steady_clock::now();
      landed = false;
    }
    pictured = false;
    const int64_t ns = d.count();
    // Whole seconds and the remainder are converted separately: 1,500,000,000 ns gives 1 + 0.5 =
    // 1.5. A single conversion would round counts above 2^53 ns, about 104 days.
    const double secs = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
    callSetDouble(engine, kSetCurrentTime, secs);
  }

  // No event handled here announces the first picture, so once data is loaded the UI is woken one
  // period later to call Frame again. This repeats, one timer at a time, until the state leaves
  // opening.
  void pollFirst() {
    {
      std::lock_guard l(mu);
      if (polling || !loaded || state != media::StateOpening || !wake) return;
    }
    // A source with sound only never yields a picture, and polling for one would not end. The
    // engine is asked without mu, which is why polling is tested again below.
    if (!callBool(engine, kHasVideo)) return;
    {
      std::lock_guard l(mu);
      if (polling) return;
      polling = true;
    }
    // Owned by the timer callback, which deletes it; it is deleted here only if no timer could be
    // made. The local name hides the device context member.
    auto* ctx = new std::weak_ptr<mfEngine>(weak_from_this());
    PTP_TIMER timer = CreateThreadpoolTimer(&mfEngine::firstTimer, ctx, nullptr);
    if (!timer) {
      delete ctx;
      std::lock_guard l(mu);
      polling = false;
      return;
    }
    // Relative due times are negative, in 100 ns units.
    ULARGE_INTEGER due;
    // 16,666,666 / 100 gives 166,666 units, stored as -166,666 and split into the two halves of a
    // FILETIME.
    due.QuadPart = static_cast<ULONGLONG>(-(kPeriodNs / 100));
    FILETIME ft;
    ft.dwLowDateTime = due.LowPart;
    ft.dwHighDateTime = due.HighPart;
    SetThreadpoolTimer(timer, &ft, 0, 0);
  }

  // One shot: the timer closes itself, which its own callback may do.
  static void CALLBACK firstTimer(PTP_CALLBACK_INSTANCE, void* param, PTP_TIMER timer) {
    CloseThreadpoolTimer(timer);
    // Takes the weak pointer over, so it is freed on both ways out, including when the engine has
    // already gone.
    std::unique_ptr<std::weak_ptr<mfEngine>> ctx(static_cast<std::weak_ptr<mfEngine>*>(param));
    auto self = ctx->lock();
    if (!self) return;
    std::function<void()> fn;
    {
      std::lock_guard l(self->mu);
      // Cleared before the wake call, so that the Frame it leads to can set the next timer.
      self->polling = false;
      fn = self->wake;
    }
    if (fn) fn();
  }

  // Builds a texture with its keyed mutex and shared handle, and fills f only when every step has
  // worked. f must be empty on entry, because its pointers are overwritten without being released.
  bool newShared(sharedFrame& f, int width, int height) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = static_cast<UINT>(width);
    d.Height = static_cast<UINT>(height);
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = static_cast<DXGI_FORMAT>(kFormatBGRA);
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = 0x28;
    d.MiscFlags = 0x900;
    ID3D11Texture2D* tex = nullptr;
    if (failed(dev->CreateTexture2D(&d, nullptr, &tex)) || !tex) return false;
    IDXGIKeyedMutex* km = nullptr;
    IDXGIResource1* res = nullptr;
    HANDLE handle = nullptr;
    bool ok = !failed(tex->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&km))) && km;
    if (ok) {
      ok = !failed(tex->QueryInterface(__uuidof(IDXGIResource1), reinterpret_cast<void**>(&res))) && res;
    }
    if (ok) ok = !failed(res->CreateSharedHandle(nullptr, 0x80000001, nullptr, &handle)) && handle;
    // Needed only to create the handle, so it goes on success and failure alike.
    freeCOM(res);
    if (!ok) {
      freeCOM(km);
      freeCOM(tex);
      return false;
    }
    f.tex = tex;
    f.mutex = km;
    f.w = width;
    f.h = height;
    // The surface owns the handle: a bitmap may still show the picture after
    // the slot has been reused.
    auto* s = new scene::Surface();
    s->Format = 1;
    s->Native = reinterpret_cast<uint64_t>(handle);
    // A new number for each texture, even in a reused slot. Windows can give a closed handle's
    // value out again, so the handle alone does not identify a texture.
    s->NativeID = ++nativeIDs;
    // The handle is closed when the last picture or slot that shares the surface lets it go.
    f.surface = std::shared_ptr<scene::Surface>(s, [](scene::Surface* p) {
      if (p->Native) CloseHandle(reinterpret_cast<HANDLE>(p->Native));
      delete p;
    });
    return true;
  }

  static void freeFrame(sharedFrame& f) {
    freeCOM(f.mutex);
    freeCOM(f.tex);
    // Drops the slot's share only; pictures already handed out keep the surface and its handle.
    f.surface.reset();
    f.w = f.h = 0;
  }

  // Copies the media engine's current frame into a slot. The texture is reused while the size
  // matches; when a video changes from 1280x720 to 1920x1080, each slot is rebuilt as its turn
  // comes.
  bool transfer(int slot, int width, int height) {
    sharedFrame& f = ring[static_cast<size_t>(slot)];
    if (!f.tex || f.w != width || f.h != height) {
      // A renderer may be reading an older picture of this slot back on its
      // own thread: the texture is swapped under the read-back's lock.
      std::lock_guard rl(readMu);
      freeFrame(f);
      // On failure the slot stays empty, and the next transfer to it tries again.
      if (!newShared(f, width, height)) return false;
    }
    // This runs on the UI thread, so the wait for a renderer still using the texture is limited to
    // 100 ms. A timeout costs this frame and nothing more.
    const HRESULT got = f.mutex->AcquireSync(0, 100);
    if (failed(got) || static_cast<DWORD>(got) == kWaitTimeout) return false;
    RECT dst{0, 0, width, height};
    const uint32_t border = 0xFF000000;
    // The null source rectangle takes the whole video frame, and dst stretches it over the whole
    // texture.
    const HRESULT hr = call(engine, kTransferVideoFrame,
                            {reinterpret_cast<uintptr_t>(f.tex), 0, reinterpret_cast<uintptr_t>(&dst),
                             reinterpret_cast<uintptr_t>(&border)});
    // Released before hr is looked at. Left held after a failed copy, the mutex would block the
    // renderers and later transfers.
    f.mutex->ReleaseSync(0);
    return !failed(hr);
  }

  // Copies a slot's texture to the CPU as tightly packed RGBA, reusing buf where it is large
  // enough. Returns nothing if the engine is closed, the slot is empty or a Direct3D step fails.
  std::optional<std::vector<uint8_t>> readBack(int slot, std::vector<uint8_t> buf) {
    std::lock_guard rl(readMu);
    // Tested under readMu, which Close takes between setting closed and releasing. Either Close
    // waits for this read-back, or the read-back sees the flag before it touches a freed texture.
    if (isClosed()) return std::nullopt;
    sharedFrame& f = ring[static_cast<size_t>(slot)];
    if (!f.tex) return std::nullopt;
    // The staging texture is kept between calls and rebuilt when the size changes, because
    // CopyResource needs equal dimensions.
    if (!staging || stagingW != f.w || stagingH != f.h) {
      freeCOM(staging);
      D3D11_TEXTURE2D_DESC d{};
      d.Width = static_cast<UINT>(f.w);
      d.Height = static_cast<UINT>(f.h);
      d.MipLevels = 1;
      d.ArraySize = 1;
      d.Format = static_cast<DXGI_FORMAT>(kFormatBGRA);
      d.SampleDesc.Count = 1;
      d.Usage = D3D11_USAGE_STAGING;
      d.CPUAccessFlags = 0x20000;
      if (failed(dev->CreateTexture2D(&d, nullptr, &staging)) || !staging) {
        staging = nullptr;
        return std::nullopt;
      }
      stagingW = f.w;
      stagingH = f.h;
    }
    const HRESULT got = f.mutex->AcquireSync(0, 1000);
    if (failed(got) || static_cast<DWORD>(got) == kWaitTimeout) return std::nullopt;
    ctx->CopyResource(staging, f.tex);
    // Released as soon as the copy is queued, so other users of the texture do not wait for the
    // mapping below.
    f.mutex->ReleaseSync(0);
    D3D11_MAPPED_SUBRESOURCE m{};
    // With no flags set, Map blocks until the GPU has finished the copy.
    if (failed(ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) return std::nullopt;
    // Four bytes a pixel: 1920 x 1080 x 4 = 8,294,400 bytes.
    const size_t need = static_cast<size_t>(f.w) * static_cast<size_t>(f.h) * 4;
    // A buffer that is too small is replaced by an empty one, so that resize does not copy old
    // bytes across.
    if (buf.capacity() < need) buf = std::vector<uint8_t>();
    buf.resize(need);
    for (int y = 0; y < f.h; y++) {
      // The driver may pad rows, so the source advances by RowPitch and the packed destination by
      // four times the width.
      const auto* src = static_cast<const uint8_t*>(m.pData) + static_cast<size_t>(y) * m.RowPitch;
      uint8_t* dst = buf.data() + static_cast<size_t>(y) * static_cast<size_t>(f.w) * 4;
      for (int x = 0; x < f.w; x++) {
        // Swaps blue and red and makes the pixel opaque: the bytes 10, 20, 30, 0 become 30, 20,
        // 10, 255.
        dst[4 * x + 0] = src[4 * x + 2];
        dst[4 * x + 1] = src[4 * x + 1];
        dst[4 * x + 2] = src[4 * x + 0];
        dst[4 * x + 3] = 255;
      }
    }
    ctx->Unmap(staging, 0);
    return buf;
  }

  // May run more than once, as each pointer is nulled when it goes. If a media engine was created
  // it must already be shut down.
  void release() {
    freeCOM(ex);
    freeCOM(engine);
    {
      std::lock_guard l(enginesMu);
      engines().erase(id);
    }
    // Comes after the engine's own references are dropped, because the block is not counted and
    // the engine holds its plain address.
    if (notify) loadMediaFoundation().procs.taskFree(notify);
    notify = nullptr;
    for (auto& f : ring) freeFrame(f);
    freeCOM(staging);
    freeCOM(manager);
    freeCOM(mt);
    freeCOM(ctx);
    freeCOM(dev);
  }
};

// ---- the callback object ----

HRESULT STDMETHODCALLTYPE notifyQueryInterface(void* self, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  // The pointer is handed out without counting a reference, as the block keeps no count.
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kIIDMediaEngineNotify)) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// The block is freed by release, never by a count.
ULONG STDMETHODCALLTYPE notifyAddRef(void*) { return 1; }
ULONG STDMETHODCALLTYPE notifyRelease(void*) { return 1; }
HRESULT STDMETHODCALLTYPE notifyEvent(void* self, DWORD ev, DWORD_PTR p1, DWORD p2) {
  const uint64_t id = static_cast<notifyBlock*>(self)->id;
  // Declared outside the locked scope on purpose. If this is the last reference, letting it go
  // runs release, which takes enginesMu and would deadlock under the lock. It also keeps the
  // engine alive during event.
  std::shared_ptr<mfEngine> e;
  {
    std::lock_guard l(enginesMu);
    auto it = engines().find(id);
    if (it != engines().end()) e = it->second.lock();
  }
  if (e) e->event(ev, p1, p2);
  return S_OK;
}

// The order is the binary interface: the three IUnknown methods, then EventNotify in slot 3.
const void* const kNotifyTable[] = {
    reinterpret_cast<const void*>(&notifyQueryInterface),
    reinterpret_cast<const void*>(&notifyAddRef),
    reinterpret_cast<const void*>(&notifyRelease),
    reinterpret_cast<const void*>(&notifyEvent),
};

// Plays from memory through a byte stream, which needs the extended interface. SHCreateMemStream
// copies the bytes, so the caller's span need not outlive the call.
Status setData(mfEngine& e, std::span<const uint8_t> data) {
  const auto& p = loadMediaFoundation().procs;
  if (!e.ex) return Fail(wrapNoFramework("no IMFMediaEngineEx"));
  IStream* mem = p.memStream(data.data(), static_cast<UINT>(data.size()));
  if (!mem) return Fail(Error("video: out of memory"));
  void* stream = nullptr;
  HRESULT hr = p.byteStream(mem, &stream);
  if (failed(hr)) {
    freeCOM(mem);
    return Fail(Error("video: MFCreateMFByteStreamOnStream: " + hex(hr)));
  }
  // A memory stream has no file name, so the name derived from the bytes is passed in place of a
  // URL.
  bstr name(sniff::containerName(data));
  hr = call(e.ex, kSetSourceFromByteStream, {reinterpret_cast<uintptr_t>(stream), reinterpret_cast<uintptr_t>(name.p)});
  // Both local references are dropped whether or not the call worked; an engine that keeps the
  // stream holds a reference of its own.
  freeCOM(stream);
  freeCOM(mem);
  if (failed(hr)) return Fail(Error("video: cannot open the video: " + hex(hr)));
  return {};
}

}  // namespace

// Builds the engine in order: device, device manager, callback block, attributes, media engine,
// source. The shared pointer owns each part as it is made, so an early return frees them through
// release.
Result<std::shared_ptr<media::Engine>> newEngine(const std::string& name, const std::string& url,
                                                 std::optional<std::span<const uint8_t>> data, const engineOptions&) {
  // Empty bytes would reach the memory stream as a source of nothing.
  if (data && data->empty()) return Fail(Error("video: there are no bytes to play"));
  const auto& loaded = loadMediaFoundation();
  if (loaded.err) return Fail(*loaded.err);
  const auto& p = loaded.procs;
  // coCreate needs COM on this thread. The result is not tested, because a thread already set up
  // answers S_FALSE or RPC_E_CHANGED_MODE and can still create objects.
  p.coInit(nullptr, COINIT_APARTMENTTHREADED);

  auto e = std::make_shared<mfEngine>();
  e->id = ++engineIDs;
  auto made = gpu::d3d11::device::NewForVideo();
  if (!made) return Fail(wrapNoFramework(made.error().Message()));
  e->dev = reinterpret_cast<ID3D11Device*>(made->Device);
  e->ctx = reinterpret_cast<ID3D11DeviceContext*>(made->Context);
  // Media Foundation decodes on this device from its own threads while read-backs use its context,
  // which Direct3D does not guard by itself.
  if (void* mt = windows::queryInterface(e->dev, kIIDMultithread)) {
    e->mt = mt;
    call(mt, 5, {TRUE});  // ID3D10Multithread::SetMultithreadProtected
  }
  // The manager issues this token and accepts a device only together with it.
  UINT token = 0;
  HRESULT hr = p.createManager(&token, &e->manager);
  if (failed(hr)) return Fail(Error("video: MFCreateDXGIDeviceManager: " + hex(hr)));
  hr = call(e->manager, kManagerResetDevice, {reinterpret_cast<uintptr_t>(e->dev), token});
  if (failed(hr)) return Fail(Error("video: IMFDXGIDeviceManager.ResetDevice: " + hex(hr)));

  e->notify = static_cast<notifyBlock*>(p.taskAlloc(sizeof(notifyBlock)));
  if (!e->notify) return Fail(Error("video: out of memory"));
  // The memory comes raw, so both fields are set by hand. The block must be complete and the
  // engine in the table before the media engine exists, as events sent earlier would find nothing.
  e->notify->vtbl = kNotifyTable;
  e->notify->id = e->id;
  {
    std::lock_guard l(enginesMu);
    engines()[e->id] = e;
  }

  void* attrs = nullptr;
  hr = p.createAttributes(&attrs, 3);
  if (failed(hr)) return Fail(Error("video: MFCreateAttributes: " + hex(hr)));
  call(attrs, kAttrSetUnknown, {reinterpret_cast<uintptr_t>(&kEngineCallback), reinterpret_cast<uintptr_t>(e->notify)});
  call(attrs, kAttrSetUnknown, {reinterpret_cast<uintptr_t>(&kEngineDXGIManager), reinterpret_cast<uintptr_t>(e->manager)});
  // Must match the format newShared gives the ring textures, which receive the frames.
  call(attrs, kAttrSetUINT32, {reinterpret_cast<uintptr_t>(&kEngineOutputFormat), kFormatBGRA});

  void* factory = nullptr;
  hr = p.coCreate(kCLSIDMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER, kIIDMediaEngineClassFactory,
                  &factory);
  if (failed(hr)) {
    freeCOM(attrs);
    // Reported as a missing framework, unlike a failure of CreateInstance below, which is a plain
    // error.
    return Fail(wrapNoFramework("no media engine: " + hex(hr)));
  }
  hr = call(factory, kFactoryCreateInstance, {0, reinterpret_cast<uintptr_t>(attrs), reinterpret_cast<uintptr_t>(&e->engine)});
  freeCOM(factory);
  freeCOM(attrs);
  if (failed(hr)) {
    // Keeps release from using whatever a failed call may have left in the pointer.
    e->engine = nullptr;
    return Fail(Error("video: IMFMediaEngineClassFactory.CreateInstance: " + hex(hr)));
  }
  // May be null. Playing from a URL then still works, Frame skips its frame step, and setData
  // refuses.
  e->ex = windows::queryInterface(e->engine, kIIDMediaEngineEx);

  // From here a failure shuts the media engine down before it is released: it
  // holds the callback block that release frees, and its threads may call it
  // until it is shut down.
  Status opened = Ok();
  if (data) {
    opened = setData(*e, *data);
  } else {
    // Without a URL the name itself is the source: the name clip.mp4 with an empty url opens
    // clip.mp4. Loading goes on after SetSource returns, so a later failure arrives as an error
    // event and shows in State.
    bstr src(url.empty() ? name : url);
    hr = call(e->engine, kSetSource, {reinterpret_cast<uintptr_t>(src.p)});
    if (failed(hr)) opened = Fail(Error(RedactSecrets(fmt::format("video: cannot open {}: {}", name, hex(hr)))));
  }
  if (!opened) {
    call(e->engine, kShutdown);
    return Fail(opened.error());
  }
  return std::shared_ptr<media::Engine>(std::move(e));
}

}  // namespace vesk::ui::video
