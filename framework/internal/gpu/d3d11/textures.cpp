// The GPU copies of what a window's scene samples: its atlases and images,
// and the ageing by which unused ones are given back.
#include <fmt/format.h>

#include <algorithm>

#include "framework/internal/gpu/d3d11/d3d11.h"

namespace vesk::gpu::d3d11 {

namespace {

Error hrError(const std::string& what, int32_t hr) {
  return Error(fmt::format("d3d11: {}: {:#x}", what, static_cast<uint32_t>(hr)));
}

// The scene's own reference to |im|, so that its texture can tell when the
// image is gone without keeping it alive.
std::weak_ptr<const scene::Image> findImage(const scene::Scene* s, const scene::Image& im) {
  if (s == nullptr) return {};
  for (const scene::Op& op : s->Ops) {
    if (op.Image.get() == &im) return op.Image;
  }
  for (const scene::EffectOp& e : s->Effects) {
    for (const std::shared_ptr<scene::Image>& i : e.Images) {
      if (i.get() == &im) return i;
    }
  }
  return {};
}

}  // namespace

Status Renderer::newTexture(texture& t, int64_t tw, int64_t th, uint32_t format, const std::vector<uint8_t>& pix,
                            int64_t bpp) {
  free(t.srv);
  free(t.tex);
  const bool whole = static_cast<int64_t>(pix.size()) >= tw * th * bpp;
  if (int32_t hr = dc->CreateTexture2D(static_cast<uint32_t>(tw), static_cast<uint32_t>(th), format,
                                       kBindShaderResource, whole ? pix.data() : nullptr,
                                       static_cast<uint32_t>(tw * bpp), &t.tex);
      hr < 0) {
    t.tex = 0;
    return Fail(hrError(fmt::format("cannot create a {}x{} texture", tw, th), hr));
  }
  if (int32_t hr = dc->CreateShaderResourceView(t.tex, &t.srv); hr < 0) {
    t.srv = 0;
    free(t.tex);
    return Fail(hrError("cannot create a texture view", hr));
  }
  t.w = tw;
  t.h = th;
  return Ok();
}

Status Renderer::syncAtlas(texture& t, const scene::Atlas* atlas, uint32_t format) {
  if (atlas == nullptr) return Ok();
  const int64_t bpp = atlas->BPP();
  const uint32_t pitch = static_cast<uint32_t>(atlas->W() * bpp);
  if (t.tex != 0 && t.gen == atlas->Gen() && t.w == atlas->W() && t.h == atlas->H()) {
    const scene::AtlasChanges ch = atlas->Changes(t.gen, t.ver);
    const std::vector<uint8_t>& pix = atlas->Pix();
    if (ch.all) {
      dc->UpdateSubresource(t.tex, pix.data(), pitch);
    } else {
      for (const scene::IRect& r : ch.rects) {
        // Boxes outside the atlas would read past its pixels.
        const int64_t x0 = std::clamp<int64_t>(r.Min.X, 0, t.w), y0 = std::clamp<int64_t>(r.Min.Y, 0, t.h);
        const int64_t x1 = std::clamp<int64_t>(r.Max.X, x0, t.w), y1 = std::clamp<int64_t>(r.Max.Y, y0, t.h);
        if (x1 <= x0 || y1 <= y0) continue;
        const Scissor box{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                          static_cast<int32_t>(y1)};
        dc->UpdateSubresourceBox(t.tex, box, pix.data() + (y0 * t.w + x0) * bpp, pitch);
      }
    }
  } else {
    RETURN_IF_ERROR(newTexture(t, atlas->W(), atlas->H(), format, atlas->Pix(), bpp));
    t.gen = atlas->Gen();
  }
  t.ver = atlas->Version();
  return Ok();
}

Status Renderer::newTarget(texture& t, Object& rtv, int64_t tw, int64_t th, bool target) {
  free(rtv);
  free(t.srv);
  free(t.tex);
  t = texture{};
  const uint32_t bind = kBindShaderResource | (target ? kBindRenderTarget : 0);
  if (int32_t hr = dc->CreateTexture2D(static_cast<uint32_t>(tw), static_cast<uint32_t>(th), kFormatBGRA8, bind,
                                       nullptr, 0, &t.tex);
      hr < 0) {
    t.tex = 0;
    return Fail(hrError(fmt::format("cannot create a {}x{} backdrop texture", tw, th), hr));
  }
  if (int32_t hr = dc->CreateShaderResourceView(t.tex, &t.srv); hr < 0) {
    t.srv = 0;
    free(t.tex);
    return Fail(hrError("cannot create a backdrop texture view", hr));
  }
  if (target) {
    if (int32_t hr = dc->CreateRenderTargetView(t.tex, &rtv); hr < 0) {
      rtv = 0;
      free(t.srv);
      free(t.tex);
      return Fail(hrError("cannot create a backdrop render target", hr));
    }
  }
  t.w = tw;
  t.h = th;
  return Ok();
}

void Renderer::freeCanvas(canvasTexture& c) {
  free(c.rtv);
  freeTexture(c.t);
  c.b.Release();
}

Object Renderer::imageView(const scene::Image& im) {
  if (im.Scene != nullptr) {
    // Drawn by drawCanvas before the build; none when it was not.
    auto it = canvases.find(im.ID());
    return it == canvases.end() ? 0 : it->second->t.srv;
  }
  if (isVideo(im)) return video.surfaceView(*dc, im, p->frame);
  auto [tw, th] = TextureSize(im.W, im.H, maxTexture);
  if (tw < 1 || th < 1) return 0;
  // TexturePixels brings back pixels the image dropped; the image is the
  // scene's, which the hook only hands over as const.
  auto& img = const_cast<scene::Image&>(im);
  auto it = images.find(im.ID());
  if (it == images.end() || it->second.w != tw || it->second.h != th) {
    std::optional<std::vector<uint8_t>> pix = TexturePixels(img, tw, th);
    if (!pix) {
      // No pixels at the new size: an image without any shows nothing, one
      // that had a texture keeps it.
      if (it == images.end()) return 0;
      it->second.lastFrame = p->frame;
      return it->second.srv;
    }
    if (it == images.end()) {
      texture t;
      t.source = findImage(building, im);
      it = images.emplace(im.ID(), std::move(t)).first;
    }
    if (!newTexture(it->second, tw, th, kFormatRGBA8, *pix, 4)) {
      images.erase(it);
      return 0;
    }
    it->second.ver = im.Version();
    if (img.Dropped) img.Dropped();
  } else if (it->second.ver != im.Version()) {
    if (std::optional<std::vector<uint8_t>> pix = TexturePixels(img, tw, th); pix) {
      dc->UpdateSubresource(it->second.tex, pix->data(), static_cast<uint32_t>(tw * 4));
      it->second.ver = im.Version();
      if (img.Dropped) img.Dropped();
    }
  }
  it->second.lastFrame = p->frame;
  return it->second.srv;
}

Object Renderer::chromaView(const scene::Image& im) { return video.chromaView(im.ID()); }

bool Renderer::collected(const texture& t) { return t.source.expired(); }

void Renderer::freeTexture(texture& t) {
  free(t.srv);
  free(t.tex);
}

void Renderer::sweep() {
  for (auto it = images.begin(); it != images.end();) {
    if (p->frame - it->second.lastFrame > kImageIdleFrames || collected(it->second)) {
      freeTexture(it->second);
      it = images.erase(it);
    } else {
      ++it;
    }
  }
  video.sweep(*dc, p->frame, false);
  for (auto it = canvases.begin(); it != canvases.end();) {
    std::shared_ptr<const scene::Image> im = it->second->canvas.lock();
    if (im == nullptr || (im->Transient && it->second->t.lastFrame != p->frame)) {
      freeCanvas(*it->second);
      it = canvases.erase(it);
    } else {
      ++it;
    }
  }
}

void Renderer::TrimIdleImages() {
  bool any = false;
  for (auto it = images.begin(); it != images.end();) {
    if (collected(it->second)) {
      freeTexture(it->second);
      it = images.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  if (any) dc->Flush();
}

}  // namespace vesk::gpu::d3d11
