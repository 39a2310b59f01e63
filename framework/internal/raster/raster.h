// The CPU renderer: draws a scene into 32-bit premultiplied B, G, R, A pixels,
// in bands spread over a process-wide pool of worker threads.
//
// THREAD-SAFETY: a Renderer or Layer is used by one caller at a time; Render,
// Over and the one-shot Render return only when every band is drawn. The scene
// must not change while it is drawn.
#ifndef FRAMEWORK_INTERNAL_RASTER_RASTER_H_
#define FRAMEWORK_INTERNAL_RASTER_RASTER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/internal/scene/differ.h"
#include "framework/internal/scene/scene.h"

namespace vesk::raster {

// A render target: 4 bytes per pixel B, G, R, A premultiplied, row y at byte
// y * Stride. Pix either views memory the owner manages (a renderer's frame) or
// the image's own buffer (after Resize).
class Image {
 public:
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&&) = default;
  Image& operator=(Image&&) = default;

  int64_t W = 0;
  int64_t H = 0;
  int64_t Stride = 0;
  uint8_t* Pix = nullptr;  // H * Stride bytes.

  // Sets the size and makes Pix exactly 4 w h bytes of the image's own buffer,
  // keeping its contents when the capacity suffices, else a zeroed buffer.
  void Resize(int64_t w, int64_t h);
  // Views |pix| (at least 4 w h bytes) owned by someone else.
  void View(uint8_t* pix, int64_t w, int64_t h);
  // A packed copy of the pixels in the order R, G, B, A (still premultiplied).
  std::vector<uint8_t> RGBA() const;
  int64_t Len() const { return H * Stride; }

 private:
  std::vector<uint8_t> own_;
};

// Owner of a frame's memory: a page mapping from the operating system, or heap
// memory when mapping fails. The destructor releases what free() did not.
class pixels {
 public:
  pixels() = default;
  pixels(const pixels&) = delete;
  pixels& operator=(const pixels&) = delete;
  ~pixels() { free(); }

  uint8_t* b = nullptr;
  size_t n = 0;
  bool mapped = false;

  void free();

 private:
  friend std::unique_ptr<pixels> allocPixels(int64_t n);
  std::vector<uint8_t> heap_;
};

std::unique_ptr<pixels> allocPixels(int64_t n);

namespace internal {
// Page mapping of the platform: read-write, zeroed; null on failure.
void* MapPages(size_t n);
void UnmapPages(void* p, size_t n);
}  // namespace internal

class drawer;
struct canvasScratch;

// A persistent renderer owned by one window host: redraws only what changed.
class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws |s| into image and returns the rectangles redrawn (empty when nothing
  // changed). Both stay valid until the next call.
  std::span<const scene::IRect> Render(const scene::Scene& s);
  // The next Render redraws the whole frame.
  void Invalidate();
  // Frees the pixel memory and returns to the zero state.
  void Release();

  Image image;

  // Internal: draws the canvases |s| can show (also used by the one-shot Render).
  void drawCanvases(const scene::Scene& s);
  // Internal: the drawer, for the one-shot Render.
  drawer& d() { return *d_; }

 private:
  void resize(int64_t w, int64_t h);

  std::unique_ptr<pixels> mem_;
  std::unique_ptr<drawer> d_;
  scene::Differ diff_;
  std::vector<scene::IRect> damage_;
  std::unique_ptr<canvasScratch> canvas_;
};

// Draws the whole scene into the caller's image (which must be W x H with
// Stride 4 W) with a fresh renderer.
void Render(Image& target, const scene::Scene& s);

// Draws a scene over an existing image without clearing it.
class Layer {
 public:
  Layer();
  ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Draws |s| over |target| within the area [min, max).
  void Over(Image& target, const scene::Scene& s, scene::IPoint min, scene::IPoint max);

 private:
  std::unique_ptr<drawer> d_;
  scene::Differ diff_;
};

}  // namespace vesk::raster

#endif  // FRAMEWORK_INTERNAL_RASTER_RASTER_H_
