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
  // Matches by address. An image found in neither Ops nor Effects yields an empty weak_ptr, which
  // collected() reads as already gone.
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

// The old texture and view are freed first, so a failure leaves nothing to fall back on. w and h
// are written only on success; gen and ver are left to the caller.
Status Renderer::newTexture(texture& t, int64_t tw, int64_t th, uint32_t format, const std::vector<uint8_t>& pix,
                            int64_t bpp) {
  free(t.srv);
  free(t.tex);
  // A buffer too short for the size must not be handed over, as creation would read past its end:
  // 4x4 at 4 bytes needs 64, so 63 bytes create the texture without contents.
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
        // Clamping from x0 and y0 turns an inverted box into an empty one, skipped below. In an
        // atlas 256 wide, -8 to 300 becomes 0 to 256, and 10 to 4 becomes 10 to 10.
        const int64_t x1 = std::clamp<int64_t>(r.Max.X, x0, t.w), y1 = std::clamp<int64_t>(r.Max.Y, y0, t.h);
        if (x1 <= x0 || y1 <= y0) continue;
        const Scissor box{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                          static_cast<int32_t>(y1)};
        // The source is the whole atlas, so the pitch stays a full row. At 256 wide and 4 bytes a
        // pixel, a box at (3, 2) starts at byte (2 * 256 + 3) * 4 = 2060.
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

Status Renderer::syncAtlas(texture& t, const std::shared_ptr<scene::Atlas>& atlas, uint32_t format) {
  if (atlas == nullptr) return Ok();
  // Generations count within one atlas only; no atlas has generation 0.
  if (t.atlas.lock() != atlas) t.gen = 0;
  RETURN_IF_ERROR(syncAtlas(t, atlas.get(), format));
  t.atlas = atlas;
  return Ok();
}

// Unlike newTexture it resets all of t, gen and ver included. rtv is filled only when target is
// set, and each failure gives back what the earlier steps made.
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

// Tries the image's canvas, then its video surface, then its own pixels; 0 means nothing to draw.
// Pixel textures are cached by image id: a new size makes a new texture, a new version rewrites
// the old one in place.
Object Renderer::imageView(const scene::Image& im) {
  if (im.Scene != nullptr) {
    // Drawn by drawCanvas before the build; none when it was not. A texture
    // of another size holds what the canvas was before it grew past the
    // device, not what it is now.
    auto it = canvases.find(im.ID());
    if (it == canvases.end() || it->second->t.w != im.W || it->second->t.h != im.H) return 0;
    return it->second->t.srv;
  }
  if (isVideo(im)) return video.surfaceView(*dc, im, p->frame);
  // Planes it carried before would still answer for its chroma.
  video.dropPlanes(*dc, im.ID());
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
    // newTexture has freed the old texture by the time it fails, so the entry goes too and the
    // next call starts afresh.
    if (!newTexture(it->second, tw, th, kFormatRGBA8, *pix, 4)) {
      images.erase(it);
      return 0;
    }
    it->second.ver = im.Version();
    if (img.Dropped) img.Dropped();
  } else if (it->second.ver != im.Version()) {
    // Without pixels the old contents stay on show and ver stays behind, so the next call tries
    // again.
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

// A key with image 0 matches nothing, not even itself. Of blur only these four fields count, so
// another one that changed the result of the passes would have to be added here.
bool imageBlurKey::matches(const imageBlurKey& o) const {
  return image != 0 && image == o.image && version == o.version && generation == o.generation && w == o.w &&
         h == o.h && blur.Area == o.blur.Area && blur.Down == o.blur.Down && blur.Sigma == o.blur.Sigma &&
         blur.Radius == o.blur.Radius;
}

void Renderer::freeTarget(renderTarget& t) {
  free(t.rtv);
  freeTexture(t.t);
}

// Slots go out in call order, and a slot's blur is reused only when its key fits the image now
// landing on it: if A and B filled slots 0 and 1 and B later comes before A, both are drawn again.
Object Renderer::blurImage(const scene::Image& im, const scene::Backdrop& bd) {
  if (im.W > maxTexture || im.H > maxTexture) return 0;
  const Object view = imageView(im);
  const scene::IPoint size = bd.Size();
  const int64_t tw = size.X, th = size.Y;
  if (view == 0 || tw < 1 || th < 1) return 0;

  // Only a texture this renderer wrote from the image's own pixels can tell
  // that the blur it already made is still true.
  const texture* from = nullptr;
  if (im.Scene != nullptr) {
    if (auto it = canvases.find(im.ID()); it != canvases.end()) from = &it->second->t;
  } else if (im.GPU == nullptr && im.Surface == nullptr) {
    if (auto it = images.find(im.ID()); it != images.end()) from = &it->second;
  }
  imageBlurKey key;
  // The key stays empty when the texture lags behind the image, as when imageView kept old pixels;
  // the blur is then drawn but not reused.
  if (from != nullptr && from->srv == view && from->ver == im.Version() && from->w == im.W && from->h == im.H) {
    key = imageBlurKey{im.ID(), from->ver, from->gen, from->w, from->h, bd};
  }

  if (used >= static_cast<int64_t>(blurred.size())) blurred.emplace_back();
  blurredTexture& slot = blurred[static_cast<size_t>(used)];
  used++;
  if (key.matches(slot.key)) return slot.target.t.srv;
  // Cleared before any drawing: the returns below may leave the slot without its picture, and it
  // must not match until the passes are done.
  slot.key = imageBlurKey{};

  for (renderTarget& t : blurTmp) {
    if (t.t.tex != 0 && t.t.w >= tw && t.t.h >= th) continue;
    // The scratch targets are shared by all slots and only grow, keeping the larger of each side:
    // 300x100 asked for 200x150 becomes 300x150.
    const int64_t nw = std::max(t.t.w, tw), nh = std::max(t.t.h, th);
    if (!newTarget(t.t, t.rtv, nw, nh, true)) return 0;
  }
  if (slot.target.t.tex == 0 || slot.target.t.w != tw || slot.target.t.h != th) {
    if (!newTarget(slot.target.t, slot.target.rtv, tw, th, true)) return 0;
  }

  // A texture still bound for reading cannot serve as a render target, so slots 0 to 4 are emptied
  // before a target is set.
  const Object none[5] = {0, 0, 0, 0, 0};
  dc->PSSetShaderResources(0, none, 5);
  dc->OMSetBlendState(0);
  dc->RSSetState(raster);
  dc->IASetPrimitiveTopology(kTriangleStrip);
  dc->IASetInputLayout(0);
  dc->VSSetShader(passVS);
  dc->PSSetConstantBuffers(1, passCB);
  if (bd.Radius != 0) {
    // The blur runs in direction (1, 0), then (0, 1). Two scratch targets are needed because a
    // pass cannot read the texture it writes.
    pass(downPS, view, blurTmp[0], tw, th, ImageDownPass(bd));
    pass(blurPS, blurTmp[0].t.srv, blurTmp[1], tw, th, ImageBlurPass(bd, 1, 0));
    pass(blurPS, blurTmp[1].t.srv, slot.target, tw, th, ImageBlurPass(bd, 0, 1));
  } else {
    pass(downPS, view, slot.target, tw, th, ImageDownPass(bd));
  }
  slot.key = key;
  return slot.target.t.srv;
}

// Has to run before readBackdrop, which takes the sizes of grab and the backdrop targets for
// granted. Textures that already fit are kept.
Status Renderer::fitBackdrop(const Builder& builder) {
  int64_t a = 0, bh = 0, d = 0, c = 0;
  for (const scene::Backdrop& bd : builder.Backdrops) {
    const scene::IPoint size = bd.Size();
    a = std::max(a, size.X);
    bh = std::max(bh, size.Y);
    d = std::max(d, bd.Area.Dx());
    c = std::max(c, bd.Area.Dy());
  }
  // A quarter to spare, so that small changes of size keep the textures;
  // never past the device's largest side when the need itself fits.
  const auto grown = [this](int64_t need, int64_t have) {
    // With a largest side of 16384 and nothing yet, a need of 1000 gives 1250 and one of 15000
    // gives 16384. A need of 17000 stays 17000, leaving the failure to texture creation.
    return std::max({need, have, std::min<int64_t>(need + need / 4, maxTexture)});
  };
  if (grab.w < d || grab.h < c) {
    const int64_t gw = grown(d, grab.w), gh = grown(c, grab.h);
    Object noView = 0;
    RETURN_IF_ERROR(newTarget(grab, noView, gw, gh, false));
  }
  if (backdrop[0].t.w < a || backdrop[0].t.h < bh) {
    const int64_t tw = grown(a, backdrop[0].t.w), th = grown(bh, backdrop[0].t.h);
    for (renderTarget& t : backdrop) RETURN_IF_ERROR(newTarget(t.t, t.rtv, tw, th, true));
  }
  return Ok();
}

// The result ends in backdrop[0], with or without the blur passes. Shaders, blend state and render
// target are left changed, so the caller has to set its own again, and the triangle strip topology
// must already be bound.
void Renderer::readBackdrop(const scene::Backdrop& bd) {
  const Object none[5] = {0, 0, 0, 0, 0};
  dc->PSSetShaderResources(0, none, 5);
  Object res = dc->GetResource(drawing);
  const Scissor box{static_cast<int32_t>(bd.Area.Min.X), static_cast<int32_t>(bd.Area.Min.Y),
                    static_cast<int32_t>(bd.Area.Max.X), static_cast<int32_t>(bd.Area.Max.Y)};
  dc->CopySubresourceRegion(grab.tex, 0, 0, res, box);
  free(res);
  dc->OMSetBlendState(0);
  dc->IASetInputLayout(0);
  dc->VSSetShader(passVS);
  dc->PSSetConstantBuffers(1, passCB);
  const scene::IPoint size = bd.Size();
  pass(downPS, grab.srv, backdrop[0], size.X, size.Y, DownPass(bd));
  if (bd.Radius >= 1) {
    pass(blurPS, backdrop[0].t.srv, backdrop[1], size.X, size.Y, BlurPass(bd, 1, 0));
    pass(blurPS, backdrop[1].t.srv, backdrop[0], size.X, size.Y, BlurPass(bd, 0, 1));
  }
}

// The viewport spans the whole target while the scissor keeps only tw by th, so a 300x150 scratch
// target used for 200x100 is written in its top left part alone.
void Renderer::pass(Object shader, Object source, const renderTarget& to, int64_t tw, int64_t th,
                    const PassConstants& c) {
  dc->UpdateSubresource(passCB, &c, 0);
  dc->OMSetRenderTargets(&to.rtv, 1);
  dc->RSSetViewports(static_cast<float>(to.t.w), static_cast<float>(to.t.h));
  dc->RSSetScissorRects(Scissor{0, 0, static_cast<int32_t>(tw), static_cast<int32_t>(th)});
  dc->PSSetShader(shader);
  dc->PSSetShaderResources(4, &source, 1);
  dc->DrawInstanced(4, 1, 0, 0);
  const Object none = 0;
  // Unbound at once, since the next pass may render into this very texture.
  dc->PSSetShaderResources(4, &none, 1);
}

bool Renderer::collected(const texture& t) { return t.source.expired(); }

void Renderer::freeTexture(texture& t) {
  free(t.srv);
  free(t.tex);
}

// Belongs after the frame's drawing: a Transient canvas whose texture was not stamped with this
// frame is freed at once. Other canvases go with their image, and image textures go when idle too
// long or when their image is gone.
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
  // Direct3D 11 defers the destruction of released objects; the flush makes it happen now rather
  // than with later work.
  if (any) dc->Flush();
}

}  // namespace vesk::gpu::d3d11
