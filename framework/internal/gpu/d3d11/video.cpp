/*
 * Turns the video surface of an image into views the renderer can sample, keeping the textures
 * between frames. surfaceView picks the path: a surface with a native handle is opened once and
 * its keyed mutex taken for the frame, while planes in memory are uploaded when the image's
 * version changes. The mutexes taken collect in acquired, so releaseShared has to follow the
 * frame's drawing. sweep then frees by age, and with all set it must come after releaseShared,
 * because acquired still names mutexes it would release.
 */
#include "framework/internal/gpu/d3d11/video.h"

#include <algorithm>
#include <limits>

namespace vesk::gpu::d3d11 {

namespace {

void freePlane(deviceContext& dc, planeTexture& p) {
  if (p.srv != 0) dc.Release(p.srv);
  if (p.tex != 0) dc.Release(p.tex);
  // Zeroed handles make a second call do nothing, which surfaceView relies on when it frees a pair
  // of planes only partly made.
  p = planeTexture{};
}

void freePlanes(deviceContext& dc, videoPlanes& v) {
  freePlane(dc, v.luma);
  freePlane(dc, v.chroma);
}

// Makes a texture of one byte-sized format and writes the plane into it.
bool planeTextureOf(deviceContext& dc, planeTexture& out, int64_t w, int64_t h, uint32_t format,
                    const scene::Plane& plane) {
  // Checked before the casts below, which would cut a width of 2^32 + 64 down to 64.
  if (w <= 0 || h <= 0 || w > std::numeric_limits<uint32_t>::max() || h > std::numeric_limits<uint32_t>::max() ||
      plane.Stride <= 0 || plane.Stride > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  if (dc.CreateTexture2D(static_cast<uint32_t>(w), static_cast<uint32_t>(h), format, kBindShaderResource, nullptr,
                         0, &out.tex) < 0) {
    out.tex = 0;
    return false;
  }
  if (dc.CreateShaderResourceView(out.tex, &out.srv) < 0) {
    out.srv = 0;
    freePlane(dc, out);
    return false;
  }
  dc.UpdateSubresource(out.tex, plane.Pix.data(), static_cast<uint32_t>(plane.Stride));
  return true;
}

void freeShared(deviceContext& dc, sharedTexture& t) {
  if (t.mutex != 0) dc.Release(t.mutex);
  if (t.srv != 0) dc.Release(t.srv);
  if (t.tex != 0) dc.Release(t.tex);
  t = sharedTexture{};
}

}  // namespace

bool isVideo(const scene::Image& im) {
  if (im.Surface == nullptr) return false;
  return im.Surface->Native != 0 || im.Surface->IsNV12();
}

Object videoState::surfaceView(deviceContext& dc, const scene::Image& im, uint64_t frame) {
  const scene::Surface& s = *im.Surface;
  if (s.Native != 0) return sharedView(dc, s, frame);
  const uint64_t ver = im.Version();
  // The planes come from the decoder: a short plane or a bad stride would
  // be read past its end by the upload, so such a frame is not drawn.
  if (!s.NV12Fits(im.W, im.H)) return 0;
  auto it = planes.find(im.ID());
  if (it != planes.end() && (it->second.chroma.tex == 0 || it->second.w != im.W || it->second.h != im.H)) {
    freePlanes(dc, it->second);
    planes.erase(it);
    it = planes.end();
  }
  if (it == planes.end()) {
    videoPlanes v;
    v.w = im.W;
    v.h = im.H;
    if (!planeTextureOf(dc, v.luma, im.W, im.H, kFormatR8, s.Planes[0]) ||
        !planeTextureOf(dc, v.chroma, (im.W + 1) / 2, (im.H + 1) / 2, kFormatR8G8, s.Planes[1])) {
      freePlanes(dc, v);
      return 0;
    }
    v.ver = ver;
    it = planes.emplace(im.ID(), v).first;
  } else if (it->second.ver != ver) {
    dc.UpdateSubresource(it->second.luma.tex, s.Planes[0].Pix.data(), static_cast<uint32_t>(s.Planes[0].Stride));
    dc.UpdateSubresource(it->second.chroma.tex, s.Planes[1].Pix.data(), static_cast<uint32_t>(s.Planes[1].Stride));
    it->second.ver = ver;
  }
  // A frame refused by NV12Fits returns before this stamp, so an image whose frames stop fitting
  // ages out in sweep.
  it->second.lastFrame = frame;
  return it->second.luma.srv;
}

Object videoState::chromaView(uint64_t imageID) const {
  auto it = planes.find(imageID);
  return it == planes.end() ? 0 : it->second.chroma.srv;
}

void videoState::dropPlanes(deviceContext& dc, uint64_t imageID) {
  auto it = planes.find(imageID);
  if (it == planes.end()) return;
  freePlanes(dc, it->second);
  planes.erase(it);
}

Object videoState::sharedView(deviceContext& dc, const scene::Surface& s, uint64_t frame) {
  auto it = shared.find(s.NativeID);
  if (it == shared.end()) {
    if (device1 == 0 && dc.Device1(&device1) < 0) {
      device1 = 0;
      return 0;
    }
    sharedTexture t;
    if (dc.OpenSharedResource1(device1, s.Native, &t.tex) < 0) return 0;
    // The entry is stored only once texture, mutex and view all exist; after a failure the next
    // call opens the handle again.
    if (dc.KeyedMutex(t.tex, &t.mutex) < 0 || dc.CreateShaderResourceView(t.tex, &t.srv) < 0) {
      freeShared(dc, t);
      return 0;
    }
    it = shared.emplace(s.NativeID, t).first;
  }
  sharedTexture& t = it->second;
  // An image drawn twice in a frame takes its mutex once. lastFrame alone would not do, as it
  // still equals frame after releaseShared has given the mutex back.
  if (t.lastFrame == frame && std::find(acquired.begin(), acquired.end(), t.mutex) != acquired.end()) return t.srv;
  const int32_t hr = dc.AcquireSync(t.mutex, 0, kSharedWaitMs);
  // A timeout is not a negative status, so hr < 0 alone would take it for success.
  if (hr < 0 || hr == kWaitTimeout) return 0;
  acquired.push_back(t.mutex);
  t.lastFrame = frame;
  return t.srv;
}

void videoState::releaseShared(deviceContext& dc) {
  for (Object m : acquired) dc.ReleaseSync(m, 0);
  acquired.clear();
}

void videoState::sweep(deviceContext& dc, uint64_t frame, bool all) {
  for (auto it = shared.begin(); it != shared.end();) {
    // Last used in frame 1, a texture is kept at 241 (240 idle) and freed at 242. The difference
    // is unsigned: a frame older than lastFrame would wrap and free it.
    if (all || frame - it->second.lastFrame > kIdleFrames) {
      freeShared(dc, it->second);
      it = shared.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = planes.begin(); it != planes.end();) {
    if (all || frame - it->second.lastFrame > kIdleFrames) {
      freePlanes(dc, it->second);
      it = planes.erase(it);
    } else {
      ++it;
    }
  }
  if (all && device1 != 0) {
    dc.Release(device1);
    device1 = 0;
  }
}

}  // namespace vesk::gpu::d3d11
