// Video frames as shader views: a texture the video engine shares through a
// handle (guarded by a keyed mutex, held only during the frame that draws
// it), or the two planes of an NV12 frame in memory, written into a luma
// texture (R8) and a chroma texture (R8G8, half size rounded up).
//
// THREAD-SAFETY: the renderer thread's.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_VIDEO_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_VIDEO_H_

#include <cstdint>
#include <map>
#include <vector>

#include "framework/internal/gpu/d3d11/context.h"
#include "framework/internal/scene/image.h"

namespace vesk::gpu::d3d11 {

// How many frames a texture may go unused before a sweep gives it back.
inline constexpr uint64_t kIdleFrames = 240;
// The longest wait for a shared texture's keyed mutex.
inline constexpr uint32_t kSharedWaitMs = 100;

struct planeTexture {
  Object tex = 0;
  Object srv = 0;
};

struct videoPlanes {
  planeTexture luma, chroma;
  int64_t w = 0, h = 0;
  uint64_t ver = 0;
  uint64_t lastFrame = 0;
};

struct sharedTexture {
  Object tex = 0, srv = 0, mutex = 0;
  uint64_t lastFrame = 0;
};

// Whether |im| is drawn from its video surface.
bool isVideo(const scene::Image& im);

struct videoState {
  Object device1 = 0;
  std::map<uint64_t, sharedTexture> shared;  // by NativeID
  std::map<uint64_t, videoPlanes> planes;    // by image id
  std::vector<Object> acquired;              // keyed mutexes of this frame

  // The view to draw |im| with in frame |frame| (the luma view for planes);
  // 0 when the frame cannot be shown now.
  Object surfaceView(deviceContext& dc, const scene::Image& im, uint64_t frame);
  // The chroma view of an image's planes; 0 none.
  Object chromaView(uint64_t imageID) const;
  // Gives back the planes of an image that now carries its own pixels.
  void dropPlanes(deviceContext& dc, uint64_t imageID);
  Object sharedView(deviceContext& dc, const scene::Surface& s, uint64_t frame);
  // Gives back every keyed mutex this frame acquired.
  void releaseShared(deviceContext& dc);
  // Closes shared and plane textures unused for more than kIdleFrames, or
  // all of them (and device1) when |all|.
  void sweep(deviceContext& dc, uint64_t frame, bool all);
};

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_VIDEO_H_
