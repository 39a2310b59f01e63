// The Direct3D 11 renderer of one window: its swap chain (on the window, or
// shown through DirectComposition), the buffers that follow the window's
// size, the background colour, the clearing of the target and the order in
// which everything is let go. Presenting and pacing are the pacer's
// (present.h), which this record owns and drives.
//
// While the user drags the window edge the buffers carry slack (three
// buffers a quarter plus 64 pixels larger each way, but no larger than the
// device's largest texture), so that most steps need no new buffers; a
// settle timer repaints 1 s after the last change and a frame at least
// 500 ms after it trims them to the window's size again.
//
// The window's timer, its invalidation and the resize call are process-wide
// values, so that all of this runs against substitutes.
//
// THREAD-SAFETY: every member runs on the UI thread.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_D3D11_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_D3D11_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/gpu/damage.h"
#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/d3d11/context.h"
#include "framework/internal/gpu/d3d11/present.h"
#include "framework/internal/gpu/d3d11/shared.h"
#include "framework/internal/gpu/d3d11/video.h"
#include "framework/internal/scene/differ.h"
#include "framework/internal/scene/scene.h"

namespace vesk::gpu::d3d11 {

inline constexpr uint32_t kSettleTimer = 28025;
inline constexpr uint32_t kSettleMs = 1000;
// A frame this long after the last size change trims the buffers.
inline constexpr int64_t kSettleTrim = 500'000'000;
// How long Release waits for a call running on another thread.
inline constexpr int64_t kAsideWait = 2'000'000'000;
// The size of one instance in the instance buffer.
inline constexpr uint32_t kInstanceBytes = 224;
static_assert(sizeof(Instance) == kInstanceBytes);

// The instances an instance buffer for |n| holds: at least 1024, else half
// again of the need, but no more than a 32-bit byte width takes; 0 when |n|
// itself does not fit.
int64_t instanceCapacity(int64_t n);

// The window calls of the settle timer.
struct windowCalls {
  // SetTimer with the shared callback, which calls settleFired.
  std::function<void(uint64_t hwnd, uint32_t id, uint32_t ms)> setTimer;
  std::function<void(uint64_t hwnd, uint32_t id)> killTimer;
  // InvalidateRect of the whole window without erasing.
  std::function<void(uint64_t hwnd)> invalidate;
};
void setWindowCalls(windowCalls c);  // empty fields are the system's
// The shared settle-timer callback, on the UI thread.
void settleFired(uint64_t hwnd);

inline constexpr uint32_t kFormatRGBA8 = 28;  // DXGI_FORMAT_R8G8B8A8_UNORM
// Image textures unused for longer than this many frames are given back.
inline constexpr uint64_t kImageIdleFrames = 240;

// One GPU texture of a renderer with its view and bookkeeping.
struct texture {
  Object tex = 0, srv = 0;
  int64_t w = 0, h = 0;
  uint64_t gen = 0;  // atlases: the generation it was made for
  uint64_t ver = 0;  // the source's version last uploaded
  uint64_t lastFrame = 0;
  // The image it was made from; not kept alive by the texture.
  std::weak_ptr<const scene::Image> source;
  // The atlas it was made for; not kept alive by the texture.
  std::weak_ptr<const scene::Atlas> atlas;
};

// A canvas image's render target and the builder that draws its scene.
struct canvasTexture {
  texture t;
  Object rtv = 0;
  Builder b;
  std::weak_ptr<const scene::Image> canvas;
};

// A texture drawn into, with its render-target view.
struct renderTarget {
  texture t;
  Object rtv = 0;
};

// What a blurred copy of an image was made from: the image, the version and
// generation of its texture, that texture's size and the blur. One with no
// image never matches.
struct imageBlurKey {
  uint64_t image = 0, version = 0, generation = 0;
  int64_t w = 0, h = 0;
  scene::Backdrop blur;
  bool matches(const imageBlurKey& o) const;
};

// A slot of the blurred images, reused by position frame after frame.
struct blurredTexture {
  renderTarget target;
  imageBlurKey key;
};

class Renderer {
 public:
  // The renderer of window |hwnd|, on the shared device; no swap chain until
  // the first frame. |uncapped| is the process-wide setting.
  static Result<std::unique_ptr<Renderer>> New(uint64_t hwnd, bool composed, bool uncapped);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  Status Render(const scene::Scene& s);
  void Release();
  void SetPost(std::function<void(std::function<void()>)> post);
  bool Ready(std::function<void()> wake);
  void SkipFrame();
  std::string FrameInfo() const;
  // True when the device is WARP.
  bool Software() const { return warp; }
  // Gives back the textures of images that are gone.
  void TrimIdleImages();

  // Drawing's steps on the swap chain.
  Status resize(int64_t w, int64_t h);
  Status buffers(int64_t w, int64_t h, int64_t bw, int64_t bh, uint32_t count);
  Status viewBuffers(int64_t w, int64_t h, int64_t bw, int64_t bh);
  Status setSourceSize(int64_t width, int64_t height);
  bool setBackground(scene::Color c);
  void clearWhole(Object targetView, const scene::Scene& s, const float colour[4]);
  void armSettle();
  // Draws one frame on the back buffer; false when it was unchanged and
  // nothing was drawn.
  Result<bool> drawFrame(const scene::Scene& s);
  Result<const scene::Scene*> buildScene(const scene::Scene& s, Builder& builder);
  // Draws the built batches into |target|, all of them or only where they
  // meet |part|'s rectangles.
  Status drawBuilt(const scene::Scene& s, Builder& builder, Object target, const Part* part);
  struct pipe {
    Object vs = 0, ps = 0, blend = 0;
    bool operator==(const pipe&) const = default;
  };
  pipe pipeline(const Batch& b);
  classPipe* classPipeFor(uint32_t set);
  uint64_t batchKey(int64_t index);
  void bindState(const scene::Scene& s, Object backdropView);
  Status bindShader(const Batch& b, Object backdropView);
  Status syncStops(Builder& builder);
  // Drops the pixel shaders of gone effects whose address an effect of |s|
  // now has.
  void forgetGoneEffects(const scene::Scene& s);

  // Textures.
  Status newTexture(texture& t, int64_t tw, int64_t th, uint32_t format, const std::vector<uint8_t>& pix, int64_t bpp);
  Status syncAtlas(texture& t, const scene::Atlas* atlas, uint32_t format);
  // The same for the atlas a scene holds, which the texture may not have
  // been made for: another atlas object can share its generation and size.
  Status syncAtlas(texture& t, const std::shared_ptr<scene::Atlas>& atlas, uint32_t format);
  Status newTarget(texture& t, Object& rtv, int64_t tw, int64_t th, bool target);
  Status drawCanvas(const std::shared_ptr<scene::Image>& im);
  Status drawScene(const scene::Scene& s, Builder& builder, Object targetView);
  void freeCanvas(canvasTexture& c);
  Object imageView(const scene::Image& im);
  // A view of the blurred, shrunk area |bd| of |im|; 0 when it cannot be had.
  Object blurImage(const scene::Image& im, const scene::Backdrop& bd);
  // Grows the grab and backdrop textures for the builder's backdrops.
  Status fitBackdrop(const Builder& builder);
  // Computes the backdrop |bd| of what is drawn so far into backdrop[0].
  void readBackdrop(const scene::Backdrop& bd);
  // One pass of |shader| over |source| into the first w x h texels of |to|.
  void pass(Object shader, Object source, const renderTarget& to, int64_t tw, int64_t th, const PassConstants& c);
  Object chromaView(const scene::Image& im);
  void sweep();
  static bool collected(const texture& t);
  void freeTexture(texture& t);
  void freeTarget(renderTarget& t);

  uint64_t hwnd = 0;
  sharedDevice* dev = nullptr;
  deviceContext* dc = nullptr;
  Object ctx1 = 0, factory = 0;
  bool warp = false;
  int32_t maxTexture = 8192;
  bool composed = false;
  Object swapChain = 0, swapChain2 = 0;
  Object dcomp = 0, target = 0, visual = 0;
  Object rtv = 0;
  // The view drawing goes to; cleared when the buffers are unbound.
  Object drawing = 0;
  int64_t w = 0, h = 0, bw = 0, bh = 0;
  bool unscaled = false;
  int64_t resizedAt = 0;
  scene::Color bg;
  bool bgSet = false;
  Object cbuf = 0, passCB = 0;
  Object passVS = 0, downPS = 0, blurPS = 0;

  // Drawing: the shared device's shaders and states, the instance buffer,
  // the stops texture, the effect uniforms and the effects' pixel shaders.
  Object vs = 0, ps = 0, layout = 0;
  Object blend = 0, holeBlend = 0, overBlend = 0, overHoleBlend = 0;
  Object raster = 0, samp = 0;
  std::array<std::unique_ptr<classPipe>, 128>* classes = nullptr;
  bool compileClasses = false;
  Object instBuf = 0;
  int64_t instCap = 0;
  Object stops = 0, stopsView = 0, stopsSRV = 0;
  int64_t stopsRows = 0;
  Object shaderCB = 0;
  int64_t shaderCBSize = 0;
  std::unordered_map<const scene::Effect*, Object> effects;
  // The effect each entry of effects was made for: an address alone does not
  // tell a gone effect from one made later where it lived.
  std::unordered_map<const scene::Effect*, std::weak_ptr<const scene::Effect>> effectOwners;
  // The atlas textures (views bound to slots 0 and 1), the images' textures
  // by image id and the video planes and shared textures.
  texture mask, color;
  std::unordered_map<uint64_t, texture> images;
  std::unordered_map<uint64_t, std::unique_ptr<canvasTexture>> canvases;
  // The copy of the drawn area under an effect, the two targets its backdrop
  // is shrunk and blurred in (the result in the first), the blurred images'
  // slots with the count used this frame, and the image blurs' temporaries.
  // All of them only grow.
  texture grab;
  std::array<renderTarget, 2> backdrop;
  std::vector<blurredTexture> blurred;
  int64_t used = 0;
  std::array<renderTarget, 2> blurTmp;
  // The frame's own atlases, which canvases compare theirs with.
  const scene::Atlas* atlases[2] = {nullptr, nullptr};
  videoState video;
  // The scene being built, where new image textures find their image.
  const scene::Scene* building = nullptr;
  Builder b;
  scene::Differ diff;
  Pipelines pipelines;
  Part part;
  // Presenting and pacing; also holds resizing, held, gaveUp, uncapped and
  // tearing, which both halves read.
  std::shared_ptr<pacer> p;
  // The clock, in ns.
  std::function<int64_t()> now;

 private:
  Renderer() = default;
  Status init();
  void useDevice(sharedDevice* d);
  void dropDevice();
  uint32_t swapChainFlags() const;
  Status makeSwapChain(uint32_t count, int64_t bufW, int64_t bufH);
  Status composeSwapChain(swapChainDesc d);
  void resizeAside(int64_t w, int64_t h, int64_t bw, int64_t bh, uint32_t count);
  void unbindBuffers();
  void disarmSettle();
  void free(Object& o);

  bool released_ = false;
};

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_D3D11_H_
