// Pictures and offscreen canvases shared by reference between frames, scenes and
// renderers, and the video frames that can stand in for their pixels.
#ifndef FRAMEWORK_INTERNAL_SCENE_IMAGE_H_
#define FRAMEWORK_INTERNAL_SCENE_IMAGE_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vesk::scene {

struct Scene;

// A video frame's colour matrix m: the coefficient set is m % 3 (0 BT.601,
// 1 BT.709, 2 BT.2020); m < 3 is limited (video) range, 3 and above full range.
struct YUVMatrix {
  uint8_t m = 0;

  // Converts y, u, v in 0..1 into r, g, b in 0..1 (clamped).
  std::array<float, 3> YUVToRGB(float y, float u, float v) const;
};

struct Plane {
  std::vector<uint8_t> Pix;
  int64_t Stride = 0;  // Bytes per row.
};

// One video frame. Format 0: pixel planes in memory (NV12 when the second plane
// is not empty); format 1: a native shared GPU texture.
struct Surface {
  uint8_t Format = 0;
  YUVMatrix Matrix;
  std::array<Plane, 2> Planes;
  uint64_t Native = 0;    // Native handle of the shared texture (format 1).
  uint64_t NativeID = 0;  // Process-unique id of that texture, a GPU cache key.

  // Pixel planes with chroma in the second plane.
  bool IsNV12() const { return Format == 0 && !Planes[1].Pix.empty(); }
  // Both planes hold enough bytes for a w x h NV12 image: luma at least
  // w + (h - 1) x stride, chroma ((h + 1) / 2 - 1) x stride + 2 x ((w + 1) / 2).
  // Negative strides never fit. A CPU sample of a frame that fails this is
  // transparent.
  bool NV12Fits(int64_t w, int64_t h) const;
};

// A picture that already lives on the GPU; only the Direct3D 11 renderer uses it.
class GPUSource {
 public:
  virtual ~GPUSource() = default;
  virtual void* GPUTexture() = 0;
};

// The next value of the process-wide image id counter (the first is 1). Canvas
// images made by the painter take their ids from here as well. Any thread.
uint64_t NextImageID();

// A picture or an offscreen canvas. Shared through std::shared_ptr: ops, canvases
// and the damage code's remembered frames hold references, and identity is what
// they compare. The id is fixed at creation; the version starts at 1 and is
// raised by whoever changes the pixels, the size or the canvas scene.
//
// THREAD-SAFETY: changed on the UI thread only, between frames; renderers read it
// while they draw (the version is atomic so a read is never torn).
struct Image {
  // A picture of w x h premultiplied RGBA pixels, taking |pix| over.
  static std::shared_ptr<Image> Make(int64_t w, int64_t h, std::vector<uint8_t>&& pix);
  // An image with an id from the counter, version 1 and no pixels.
  Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  uint64_t ID() const { return id_; }
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }
  // Raises the version after a change of pixels, size or canvas scene.
  void BumpVersion() { version_.fetch_add(1, std::memory_order_acq_rel); }

  int64_t W = 0;
  int64_t H = 0;
  // W x H pixels, 4 bytes R, G, B, A each, premultiplied, rows packed (stride
  // 4 W). Empty while the pixels are released and for an undrawn canvas.
  std::vector<uint8_t> Pix;
  // An offscreen canvas: the scene drawn into Pix. Empty for a plain picture.
  // A canvas scene that shows the canvas itself holds a reference cycle; the
  // owner breaks it by resetting or dropping the scene when it lets go.
  std::shared_ptr<scene::Scene> Scene;
  // Canvas only: the version the pixels in Pix were drawn for.
  uint64_t PixVersion = 0;
  // Set by the painter on layer images it lets go of or redraws every frame.
  bool Transient = false;
  // Called by a reader that finds Pix empty; the result is stored in Pix.
  std::function<std::vector<uint8_t>()> Restore;
  // Installed with Restore; empties Pix again.
  std::function<void()> Dropped;
  std::shared_ptr<GPUSource> GPU;
  // A video frame; when set and sampled on the CPU it takes the place of Pix.
  std::shared_ptr<scene::Surface> Surface;

  // Pix holds exactly 4 W H bytes.
  bool HasPixels() const;

  // Whether every pixel is known to have alpha 255: true only while the
  // version is the one MarkOpaque or SetOpaque saw, so a change of pixels that
  // raises the version ends it. Canvases and video frames are never opaque.
  bool Opaque() const {
    return opaqueAt_ != 0 && opaqueAt_ == Version() && !Scene && !Surface && HasPixels();
  }
  // Scans the alpha of Pix and records the result for the current version.
  // Returns Opaque().
  bool MarkOpaque();
  // Records, for the current version, that the maker knows every alpha is 255.
  void SetOpaque() { opaqueAt_ = Version(); }

 private:
  uint64_t id_;
  std::atomic<uint64_t> version_{1};
  uint64_t opaqueAt_ = 0;  // The version whose pixels are all opaque; 0: unknown.
};

// A picture in memory as decoders hand it over: bounds, row stride and pixels in
// one of a few layouts.
struct Picture {
  // 16-bit samples are stored high byte first, as PNG files hold them.
  enum class Format : uint8_t {
    kRGBAPremul,      // 4 bytes per pixel, premultiplied alpha.
    kRGBAStraight,    // 4 bytes per pixel, straight alpha.
    kGray,            // 1 byte per pixel, opaque.
    kRGBA16Straight,  // 8 bytes per pixel, straight alpha.
    kGray16,          // 2 bytes per pixel, opaque.
    kAlpha,           // 1 byte per pixel: coverage of white.
    kCMYK,            // 4 bytes per pixel of ink, 0 none and 255 full.
  };
  Format format = Format::kRGBAPremul;
  int64_t min_x = 0;
  int64_t min_y = 0;
  int64_t max_x = 0;
  int64_t max_y = 0;
  int64_t stride = 0;  // Bytes per row.
  // Pixel (x, y) starts at (y - min_y) * stride + (x - min_x) * bytes per pixel.
  std::vector<uint8_t> pix;
};

// A new image of the picture. A premultiplied RGBA picture whose bounds start at
// (0, 0) with a packed stride hands its buffer over without a copy; any other is
// copied (and converted) into a new buffer. Rows that the picture's buffer does
// not hold come out transparent.
std::shared_ptr<Image> NewImage(Picture&& picture);
// Always copies (and converts) into a new buffer.
std::shared_ptr<Image> NewImage(const Picture& picture);

// Bytes per pixel of a layout.
int64_t BytesPerPixel(Picture::Format f);

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_IMAGE_H_
