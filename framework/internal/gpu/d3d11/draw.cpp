// Frame drawing: the builder's batches become one instanced draw per batch
// and damage rectangle, with state bound only when it changes.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/internal/gpu/d3d11/d3d11.h"
#include "framework/internal/gpu/d3d11/effectcache.h"

namespace vesk::gpu::d3d11 {

namespace {

// The unsigned cast prints the familiar form: -2147024882 appears as 0x8007000e.
Error hrError(const char* what, int32_t hr) {
  return Error(fmt::format("d3d11: {}: {:#x}", what, static_cast<uint32_t>(hr)));
}

bool meets(const Scissor& a, const Scissor& b) { return !a.Intersect(b).Empty(); }

// The class table: the sets that have a pipeline of their own, in the order
// a wanted set is matched against them.
constexpr uint32_t kClassTable[] = {0x02, 0x40, 0x08, 0x0a, 0x10, 0x20, 0x12, 0x22, 0x04, 0x7e};
// The table entries with this bit, 0x20, 0x22 and 0x7e, are the dual ones, which keep the general
// blend states in pipeline.
constexpr uint32_t kSubpixel = 0x20;
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);  // E_OUTOFMEMORY

// The bytecode of an embedded class program, empty when there is none.
std::span<const uint8_t> embeddedClass(std::string_view name, uint32_t set) {
  for (const embeddedProgram& e : EmbeddedPrograms()) {
    if (e.name == name && e.classes == set) return e.code;
  }
  return {};
}

}  // namespace

// Leaves half as much room again so that a slowly growing scene does not make a new buffer each
// frame: 100 instances give 1024, 1000 give 1500. A return of 0 means the count cannot fit in a
// 32-bit byte width.
int64_t instanceCapacity(int64_t n) {
  // A larger count would wrap the byte width, and the buffer made would be
  // smaller than what is copied into it.
  constexpr int64_t most = std::numeric_limits<uint32_t>::max() / kInstanceBytes;
  if (n > most) return 0;
  return 3 * n < 2048 ? 1024 : std::min(3 * n / 2, most);
}

// Returns false when the target already shows this scene and nothing was drawn. Otherwise it syncs
// the atlases, draws changed canvases into their textures, builds the batches and draws them, over
// the whole target or only the damaged parts.
Result<bool> Renderer::drawFrame(const scene::Scene& s) {
  p->frame++;
  used = 0;
  // A destructor does the release because the function has many ways out, errors included.
  struct releasing {
    Renderer* r;
    ~releasing() { r->video.releaseShared(*r->dc); }
  } shared{this};
  RETURN_IF_ERROR(resize(s.Width, s.Height));
  // A new background spoils the pixels kept from the last frame, so the whole target is drawn
  // again.
  if (setBackground(s.Background)) p->held = false;
  bool held = false;
  std::vector<scene::IRect> damage;
  // Partial redraw clears single rectangles through ctx1; without it there is no diff and each
  // frame is drawn whole.
  if (ctx1 != 0) {
    const scene::DiffResult d = diff.Diff(s);
    damage.assign(d.damage.begin(), d.damage.end());
    // Damage is relative to the last frame, so it is of use only if the diff succeeded and the
    // target still holds that frame.
    held = d.ok && p->held;
    if (held && damage.empty()) {
      p->redrew = redrawn::kUnchanged;
      return false;
    }
  }
  RETURN_IF_ERROR(syncAtlas(mask, s.MaskAtlas, kFormatR8));
  RETURN_IF_ERROR(syncAtlas(color, s.ColorAtlas, kFormatRGBA8));
  // Set before the canvases are drawn: drawCanvas compares these addresses to see whether a canvas
  // shares the window's atlases.
  atlases[0] = s.MaskAtlas.get();
  atlases[1] = s.ColorAtlas.get();
  Status canvasStatus = Ok();
  s.EachCanvas([this, &canvasStatus](const std::shared_ptr<scene::Image>& im) {
    // The walk is not stopped from here, so after the first error the remaining canvases are
    // skipped and that error is kept.
    if (canvasStatus) canvasStatus = drawCanvas(im);
  });
  RETURN_IF_ERROR(canvasStatus);
  // Drawing a canvas leaves its own view here, so the window's is put back before the build.
  drawing = rtv;
  ASSIGN_OR_RETURN(const scene::Scene* built, buildScene(s, b));
  p->redrew = redrawn::kWhole;
  const Part* drawPart = nullptr;
  if (ctx1 != 0) {
    auto key = [this](int64_t i) { return batchKey(i); };
    // Adds the damage the scene diff cannot see, from batches whose pipeline key changed, such as
    // when a shader has become available.
    std::vector<scene::IRect> rects = pipelines.Damage(b, key, diff, std::move(damage), held);
    if (held) {
      const bool partial = part.Set(rects, s.Width, s.Height, [this, &s](std::vector<scene::IRect> r) {
        return diff.AddBackdrops(s, std::move(r));
      });
      if (partial) {
        // Nothing to draw, yet this scene and its keys still become the ones the next frame is
        // compared with.
        if (part.Rects.empty()) {
          p->redrew = redrawn::kUnchanged;
          diff.Remember(s);
          pipelines.Swap();
          return false;
        }
        p->redrew = redrawn::kPart;
        // The bounds let drawBuilt leave out batches that miss the damage even though their
        // scissor reaches it.
        b.BoundBatches(diff.Bounds());
        drawPart = &part;
      }
    }
  }
  // Cleared before drawing, so that a failure half way cannot leave the target counted as holding
  // a good frame.
  p->held = false;
  RETURN_IF_ERROR(drawBuilt(*built, b, rtv, drawPart));
  // Reached only after a successful draw; remembering a scene that was not drawn would hide its
  // changes from the next diff.
  if (ctx1 != 0) {
    diff.Remember(s);
    pipelines.Swap();
  }
  // An empty list goes with a whole redraw, a filled one with a partial redraw.
  p->dirty.clear();
  if (drawPart != nullptr) p->dirty = drawPart->Rects;
  p->w = static_cast<int32_t>(w);
  p->h = static_cast<int32_t>(h);
  return true;
}

// Brings the cached texture of one canvas up to date, keyed by the image's ID. A canvas without a
// scene, or with a side below 1 or above maxTexture, is passed over without an error.
Status Renderer::drawCanvas(const std::shared_ptr<scene::Image>& im) {
  if (im == nullptr || im->Scene == nullptr) return Ok();
  if (im->W > maxTexture || im->H > maxTexture || im->W < 1 || im->H < 1) return Ok();
  std::unique_ptr<canvasTexture>& slot = canvases[im->ID()];
  if (slot == nullptr) {
    slot = std::make_unique<canvasTexture>();
    slot->canvas = im;
    // Copied only when the slot is made, so a later change to the window builder's settings does
    // not reach this one.
    slot->b.NoClasses = b.NoClasses;
    slot->b.Classes = b.Classes;
  }
  canvasTexture& c = *slot;
  // Marked as used even when the texture is current and nothing is drawn.
  c.t.lastFrame = p->frame;
  if (c.t.tex != 0 && c.t.w == im->W && c.t.h == im->H && c.t.ver == im->Version()) return Ok();
  // A new version at the same size draws into the existing texture; only a new size makes another
  // target.
  if (c.t.tex == 0 || c.t.w != im->W || c.t.h != im->H) {
    RETURN_IF_ERROR(newTarget(c.t, c.rtv, im->W, im->H, true));
    c.t.lastFrame = p->frame;
  }
  scene::Scene& cs = *im->Scene;
  // The viewport and the frame constants come from the scene's size, so it has to equal the
  // texture's.
  cs.Width = im->W;
  cs.Height = im->H;
  // The canvas may sample atlases of its own; the window's atlas textures
  // are put back as they were however the canvas ends.
  const texture savedMask = mask, savedColor = color;
  struct restoring {
    Renderer* r;
    const texture& mask;
    const texture& color;
    ~restoring() {
      // Only a texture made for this canvas differs from the saved one. If the window's atlas was
      // used, the handles match and nothing is freed.
      if (r->mask.tex != mask.tex) r->freeTexture(r->mask);
      if (r->color.tex != color.tex) r->freeTexture(r->color);
      r->mask = mask;
      r->color = color;
    }
  } restore{this, savedMask, savedColor};
  if (cs.MaskAtlas != nullptr && cs.MaskAtlas.get() != atlases[0]) {
    // Starts from an empty record so that the sync makes a new texture and leaves the window's
    // alone.
    mask = texture{};
    RETURN_IF_ERROR(syncAtlas(mask, cs.MaskAtlas, kFormatR8));
  }
  if (cs.ColorAtlas != nullptr && cs.ColorAtlas.get() != atlases[1]) {
    color = texture{};
    RETURN_IF_ERROR(syncAtlas(color, cs.ColorAtlas, kFormatRGBA8));
  }
  RETURN_IF_ERROR(drawScene(cs, c.b, c.rtv));
  // Recorded last: a canvas that failed keeps its old version and is drawn again next time.
  c.t.ver = im->Version();
  c.t.gen = p->frame;
  return Ok();
}

Status Renderer::drawScene(const scene::Scene& s, Builder& builder, Object targetView) {
  drawing = targetView;
  ASSIGN_OR_RETURN(const scene::Scene* built, buildScene(s, builder));
  return drawBuilt(*built, builder, targetView, nullptr);
}

// The callbacks and the building pointer are set just for the length of Build, which calls back to
// resolve images, blurs and chroma views. Stops and backdrop textures come afterwards because the
// build decides their sizes.
Result<const scene::Scene*> Renderer::buildScene(const scene::Scene& s, Builder& builder) {
  // Only the window's builder feeds the diff; a canvas build would mix its own contents into it.
  if (&builder == &b) builder.Differ = &diff;
  builder.BlurredImage = [this](const scene::Image& im, const scene::Backdrop& bd) { return blurImage(im, bd); };
  builder.Chroma = [this](const scene::Image& im) { return chromaView(im); };
  auto image = [this](const scene::Image& im) { return imageView(im); };
  // Has to come before the build and any pipeline lookup, which would otherwise find the shader of
  // a dead effect.
  forgetGoneEffects(s);
  building = &s;
  const scene::Scene& out = builder.Build(s, image);
  building = nullptr;
  builder.BlurredImage = nullptr;
  builder.Chroma = nullptr;
  RETURN_IF_ERROR(syncStops(builder));
  RETURN_IF_ERROR(fitBackdrop(builder));
  return &out;
}

// Uploads the instances, clears, then walks the batches in order, binding only what differs from
// the last one. A null drawPart draws the whole scene, and an empty list of rectangles draws
// nothing.
Status Renderer::drawBuilt(const scene::Scene& s, Builder& builder, Object targetView, const Part* drawPart) {
  drawing = targetView;
  if (drawPart != nullptr && drawPart->Rects.empty()) return Ok();
  std::vector<Scissor> damage;
  if (drawPart != nullptr) {
    damage = drawPart->Rects;
  } else {
    damage.push_back(Scissor{0, 0, static_cast<int32_t>(std::min<int64_t>(s.Width, INT32_MAX)),
                             static_cast<int32_t>(std::min<int64_t>(s.Height, INT32_MAX))});
  }
  const std::vector<Batch>& batches = builder.Batches;
  // Bounds are trusted only when there is one for each batch; otherwise the scissor alone decides.
  const bool bounded = builder.batchBounds.size() == batches.size();
  const auto boundsOf = [&](size_t i) {
    return bounded ? batches[i].Scissor.Intersect(builder.batchBounds[i]) : batches[i].Scissor;
  };
  // The upload and the draw loop must share this test: a batch that passed only the second would
  // draw instances that were not copied.
  const auto draws = [&](size_t i) {
    if (batches[i].Count == 0) return false;
    const Scissor bb = boundsOf(i);
    return std::any_of(damage.begin(), damage.end(), [&](const Scissor& d) { return meets(bb, d); });
  };

  const int64_t n = static_cast<int64_t>(builder.Instances.size());
  if (n > 0) {
    if (instCap < n) {
      free(instBuf);
      const int64_t c = instanceCapacity(n);
      if (c == 0) {
        // Zero capacity makes the next call create a buffer again and not map one that is gone.
        instCap = 0;
        return Fail(hrError("cannot create the instance buffer", kOutOfMemory));
      }
      bufferDesc d;
      d.ByteWidth = static_cast<uint32_t>(c * kInstanceBytes);
      d.Usage = kUsageDynamic;
      d.BindFlags = kBindVertexBuffer;
      d.CPUAccessFlags = kCPUAccessWrite;
      if (int32_t hr = dc->CreateBuffer(d, &instBuf); hr < 0) {
        instBuf = 0;
        instCap = 0;
        return Fail(hrError("cannot create the instance buffer", hr));
      }
      instCap = c;
    }
    void* mapped = nullptr;
    if (int32_t hr = dc->Map(instBuf, &mapped); hr < 0) return Fail(hrError("cannot map the instance buffer", hr));
    auto* dst = static_cast<Instance*>(mapped);
    const Instance* src = builder.Instances.data();
    if (drawPart == nullptr) {
      std::memcpy(dst, src, static_cast<size_t>(n) * kInstanceBytes);
    } else {
      // Only what will draw, in runs of batches that follow one another.
      int64_t runStart = -1, runEnd = -1;
      const auto flush = [&] {
        if (runStart >= 0 && runEnd > runStart) {
          // Instances keep their index from the builder's list, gaps included, so each batch's
          // Start stays right.
          std::memcpy(dst + runStart, src + runStart, static_cast<size_t>(runEnd - runStart) * kInstanceBytes);
        }
        runStart = runEnd = -1;
      };
      for (size_t i = 0; i < batches.size(); i++) {
        if (!draws(i)) continue;
        const Batch& bt = batches[i];
        // Clamped so that a batch reaching past the list cannot make the copy read outside it.
        const int64_t start = std::clamp<int64_t>(bt.Start, 0, n);
        const int64_t end = std::clamp<int64_t>(bt.Start + bt.Count, start, n);
        // Neighbouring batches join into one copy: 0 to 10, 10 to 25 and 40 to 50 become the runs
        // 0 to 25 and 40 to 50.
        if (start != runEnd) flush();
        if (runStart < 0) runStart = start;
        runEnd = end;
      }
      // The last run has no following batch to end it.
      flush();
    }
    dc->Unmap(instBuf);
  }

  const float frameCB[4] = {static_cast<float>(s.Width), static_cast<float>(s.Height), 0, 0};
  dc->UpdateSubresource(cbuf, frameCB, 0);
  dc->OMSetRenderTargets(&targetView, 1);
  // The clear colour is premultiplied by alpha: red 255 with alpha 128 clears to about 0.5 in both
  // channels.
  const float a = static_cast<float>(s.Clear.A) / 255.0f;
  const float clear[4] = {static_cast<float>(s.Clear.R) / 255.0f * a, static_cast<float>(s.Clear.G) / 255.0f * a,
                          static_cast<float>(s.Clear.B) / 255.0f * a, a};
  if (drawPart != nullptr) {
    dc->ClearView(ctx1, targetView, clear, damage.data(), static_cast<uint32_t>(damage.size()));
  } else {
    clearWhole(targetView, s, clear);
  }

  // Only drawing to the window is timed; canvases get no query.
  frameQuery* q = targetView == rtv ? p->cost.begin(*dc) : nullptr;
  struct ending {
    Renderer* r;
    frameQuery* q;
    // Closes the query on an early error return as well.
    ~ending() {
      if (q != nullptr) r->p->cost.end(*r->dc, q, r->now());
    }
  } end{this, q};

  dc->RSSetState(raster);
  dc->IASetPrimitiveTopology(kTriangleStrip);
  bindState(s, 0);

  // Mirrors what bindState has just set. The variables below must follow each later binding, or a
  // needed change would be skipped.
  pipe bound{vs, ps, blend};
  uint64_t boundImage = 0;
  // Needed beside boundMask because 0, no mask, is a real value that has to be bound the first
  // time too.
  bool maskSet = false;
  uint64_t boundMask = 0;
  // An empty rectangle equals no cut that gets drawn, so the first draw sets its scissor.
  Scissor lastScissor{0, 0, 0, 0};
  bool effectTextures = false;
  for (size_t i = 0; i < batches.size(); i++) {
    if (!draws(i)) continue;
    const Batch& bt = batches[i];
    const pipe want = pipeline(bt);
    // An effect whose shader could not be made has 0 here, and its batches are left out.
    if (want.ps == 0) continue;
    Object backdropView = 0;
    if (bt.Backdrop != 0) {
      // A backdrop the build did not list, or one of no pixels, has nothing
      // to read: the batch is left out rather than drawn over a stale one.
      if (bt.Backdrop < 0 || bt.Backdrop > static_cast<int64_t>(builder.Backdrops.size())) continue;
      // Backdrops are numbered from 1, as 0 means none: number 1 is element 0.
      const scene::Backdrop& bd = builder.Backdrops[static_cast<size_t>(bt.Backdrop - 1)];
      const scene::IPoint size = bd.Size();
      if (size.X < 1 || size.Y < 1 || size.X > backdrop[0].t.w || size.Y > backdrop[0].t.h ||
          bd.Area.Dx() > grab.w || bd.Area.Dy() > grab.h) {
        continue;
      }
      // Reads what the batches before this one have drawn, so it has to happen here, in batch
      // order.
      readBackdrop(bd);
      backdropView = backdrop[0].t.srv;
      bindState(s, backdropView);
      // The passes changed what was bound.
      bound = pipe{vs, ps, blend};
      boundImage = 0;
      maskSet = false;
      lastScissor = Scissor{0, 0, 0, 0};
    }
    if (want.vs != bound.vs) dc->VSSetShader(want.vs);
    if (want.ps != bound.ps) dc->PSSetShader(want.ps);
    if (want.blend != bound.blend) dc->OMSetBlendState(want.blend);
    bound = want;
    // A batch without an image leaves the slot and boundImage alone, so the sequence A, none, A
    // binds A once.
    if (bt.Image != 0 && bt.Image != boundImage) {
      dc->PSSetShaderResources(2, &bt.Image, 1);
      if (bt.Chroma != 0) dc->PSSetShaderResources(11, &bt.Chroma, 1);
      boundImage = bt.Image;
    }
    if (!maskSet || bt.ClipMask != boundMask) {
      dc->PSSetShaderResources(5, &bt.ClipMask, 1);
      maskSet = true;
      boundMask = bt.ClipMask;
    }
    if (bt.Shader != nullptr) {
      RETURN_IF_ERROR(bindShader(bt, backdropView));
      effectTextures = true;
    }
    for (const Scissor& d : damage) {
      const Scissor cut = d.Intersect(bt.Scissor);
      if (cut.Empty()) continue;
      if (!(cut == lastScissor)) {
        dc->RSSetScissorRects(cut);
        lastScissor = cut;
      }
      // Four vertices of a strip make one rectangle for each instance.
      dc->DrawInstanced(4, static_cast<uint32_t>(bt.Count), 0, static_cast<uint32_t>(bt.Start));
    }
  }
  // Direct3D does not let a texture be read and rendered to at once, so the effect slots 6 to 9
  // are emptied before one of these textures becomes a target.
  if (effectTextures) {
    const Object none[4] = {0, 0, 0, 0};
    dc->PSSetShaderResources(6, none, 4);
  }
  return Ok();
}

// Shaders are cached by the effect's address, which a new effect may receive after an old one is
// destroyed. The weak owner tells them apart: if it has expired, the cached shader belonged to the
// old effect and is freed.
void Renderer::forgetGoneEffects(const scene::Scene& s) {
  for (const scene::EffectOp& e : s.Effects) {
    const scene::Effect* fx = e.Effect.get();
    if (fx == nullptr) continue;
    auto [owner, fresh] = effectOwners.try_emplace(fx, e.Effect);
    // A live owner at this address is this very effect.
    if (fresh || !owner->second.expired()) continue;
    owner->second = e.Effect;
    if (auto it = effects.find(fx); it != effects.end()) {
      free(it->second);
      effects.erase(it);
    }
  }
}

// Picks the shaders and blend state of a batch: the effect's own shader first, then a class
// program, and last the general shaders, which also serve when a class program could not be made.
Renderer::pipe Renderer::pipeline(const Batch& bt) {
  Object bl = bt.Hole ? holeBlend : blend;
  if (bt.Effect != nullptr) {
    auto it = effects.find(bt.Effect);
    if (it == effects.end()) {
      Object made = 0;
      auto create = [this](std::span<const uint8_t> code) {
        Object o = 0;
        const int32_t hr = dc->CreatePixelShader(code, &o);
        return std::pair<uint64_t, int32_t>{hr < 0 ? 0 : o, hr};
      };
      Result<uint64_t> ps = makeEffectShader(*bt.Effect, create);
      if (ps) made = *ps;
      // A failure is stored as 0, so a broken effect is not compiled again for each batch and
      // frame.
      it = effects.emplace(bt.Effect, made).first;
    }
    return pipe{vs, it->second, bl};
  }
  const uint32_t set = bt.Classes();
  if ((set & 1) == 0 && set < 128 && classes != nullptr) {
    // A null slot has not been looked up yet; a slot whose ps is 0 was tried and failed.
    classPipe* cp = (*classes)[set] != nullptr ? (*classes)[set].get() : classPipeFor(set);
    if (cp != nullptr && cp->ps != 0) {
      if (!cp->dual) bl = bt.Hole ? overHoleBlend : overBlend;
      return pipe{cp->vs, cp->ps, bl};
    }
  }
  return pipe{vs, ps, bl};
}

// Takes the first table entry that contains all bits of the set. 0x0a passes over 0x02, 0x40 and
// 0x08 and gets its own entry; 0x18 fits only the last, 0x7e.
classPipe* Renderer::classPipeFor(uint32_t set) {
  auto& table = *classes;
  for (const uint32_t entry : kClassTable) {
    if ((entry & set) != set) continue;
    if (table[entry] == nullptr) {
      auto cp = std::make_unique<classPipe>();
      cp->dual = (entry & kSubpixel) != 0;
      Bytes vsCode, psCode;
      if (compileClasses) {
        if (Result<std::pair<Bytes, Bytes>> c = compileClass(entry, compile); c) {
          vsCode = std::move(c->first);
          psCode = std::move(c->second);
        }
      } else {
        const std::span<const uint8_t> v = embeddedClass("classvs", entry), f = embeddedClass("classps", entry);
        vsCode.assign(v.begin(), v.end());
        psCode.assign(f.begin(), f.end());
      }
      // With either program missing the pipe stays empty, and pipeline falls back to the general
      // shaders.
      if (!vsCode.empty() && !psCode.empty()) {
        if (dc->CreateVertexShader(vsCode, &cp->vs) < 0) {
          cp->vs = 0;
        } else if (dc->CreatePixelShader(psCode, &cp->ps) < 0) {
          cp->ps = 0;
          // The pair is kept whole or not at all, so the vertex shader goes when the pixel shader
          // fails.
          free(cp->vs);
        }
      }
      // Stored even when empty, so that a failed entry is not compiled again.
      table[entry] = std::move(cp);
    }
    if (entry != set) {
      // The asked set shares the entry's shaders; only the entry's own slot
      // owns them.
      auto alias = std::make_unique<classPipe>(*table[entry]);
      alias->borrowed = true;
      table[set] = std::move(alias);
    }
    return table[set].get();
  }
  table[set] = std::make_unique<classPipe>();
  return table[set].get();
}

// Joins the pixel shader and the hole flag in one number: handle 21 gives 42, or 43 for a hole. An
// index outside the batches gives 0. Asking for a key may create the shader.
uint64_t Renderer::batchKey(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(b.Batches.size())) return 0;
  const Batch& bt = b.Batches[static_cast<size_t>(index)];
  const pipe pp = pipeline(bt);
  return pp.ps * 2 + (bt.Hole ? 1 : 0);
}

// Sets everything a batch relies on, because the passes that read a backdrop leave other state
// behind. Image slot 2 is emptied, which matches drawBuilt resetting boundImage to 0.
void Renderer::bindState(const scene::Scene& s, Object backdropView) {
  dc->OMSetRenderTargets(&drawing, 1);
  dc->RSSetViewports(static_cast<float>(s.Width), static_cast<float>(s.Height));
  dc->OMSetBlendState(blend);
  dc->IASetInputLayout(layout);
  dc->IASetVertexBuffers(instBuf, kInstanceBytes);
  dc->VSSetShader(vs);
  dc->VSSetConstantBuffers(0, cbuf);
  dc->PSSetShader(ps);
  dc->PSSetSamplers(0, samp);
  const Object views[4] = {mask.srv, color.srv, 0, backdropView};
  dc->PSSetShaderResources(0, views, 4);
  dc->PSSetShaderResources(10, &stopsSRV, 1);
}

Status Renderer::bindShader(const Batch& bt, Object backdropView) {
  const scene::ShaderLayout* lay = bt.Effect != nullptr ? bt.Effect->Shader.get() : nullptr;
  if (lay != nullptr && lay->Size > 0) {
    // Pack drops words at negative offsets and bytes past the end, which a
    // layout from an effect's description may hold.
    const std::vector<uint8_t> bytes = lay->Pack(bt.Uniforms);
    // One buffer serves all effects and only grows, so a smaller layout uses the front of a larger
    // buffer.
    if (shaderCBSize < lay->Size) {
      free(shaderCB);
      shaderCBSize = 0;
      bufferDesc d;
      d.ByteWidth = static_cast<uint32_t>(lay->Size);
      d.Usage = kUsageDynamic;
      d.BindFlags = kBindConstantBuffer;
      d.CPUAccessFlags = kCPUAccessWrite;
      if (int32_t hr = dc->CreateBuffer(d, &shaderCB); hr < 0) {
        shaderCB = 0;
        return Fail(hrError("cannot create the constant buffer of shaders", hr));
      }
      // Noted only once the buffer exists; after a failure the size stays 0 and the next batch
      // tries again.
      shaderCBSize = lay->Size;
    }
    void* mapped = nullptr;
    if (int32_t hr = dc->Map(shaderCB, &mapped); hr < 0) {
      return Fail(hrError("cannot map the constant buffer of shaders", hr));
    }
    std::memcpy(mapped, bytes.data(), bytes.size());
    dc->Unmap(shaderCB);
    dc->PSSetConstantBuffers(2, shaderCB);
  }
  Object views[4] = {bt.Textures[0], bt.Textures[1], bt.Textures[2], bt.Textures[3]};
  // The backdrop takes the place of the third texture, which the shader reads from slot 8.
  if (bt.Backdrop != 0) views[2] = backdropView;
  dc->PSSetShaderResources(6, views, 4);
  return Ok();
}

// Puts the builder's stops in a texture 1024 texels wide, four floats to a texel. 5000 floats are
// 1250 texels, so 2 rows and 8192 floats with padding.
Status Renderer::syncStops(Builder& builder) {
  // Cleared first, so that a scene without stops, or a failure below, does not bind the view of an
  // earlier scene.
  stopsSRV = 0;
  std::vector<float>& f = builder.Stops;
  const int64_t n = static_cast<int64_t>(f.size());
  if (n <= 3) return Ok();
  const int64_t texels = n / 4;
  const int64_t rows = (texels + 1023) / 1024;
  const size_t need = static_cast<size_t>(1024 * rows * 4);
  // The texture reads whole rows; the padding stays out of the list.
  std::vector<float> padded(need, 0.0f);
  // Floats that do not fill a texel can fall off the end: 4099 floats give 1024 texels in one row,
  // and the last 3 are not copied.
  std::copy(f.begin(), f.begin() + std::min<int64_t>(n, static_cast<int64_t>(need)), padded.begin());
  // The width is fixed, so an equal row count means the texture fits and only its contents change.
  if (stops != 0 && stopsRows == rows) {
    dc->UpdateSubresource(stops, padded.data(), 1024 * 16);
  } else {
    free(stopsView);
    free(stops);
    // Zero until both texture and view exist, so a failure makes the next call start afresh.
    stopsRows = 0;
    if (int32_t hr = dc->CreateTexture2D(1024, static_cast<uint32_t>(rows), kFormatRGBA32F, kBindShaderResource,
                                         padded.data(), 1024 * 16, &stops);
        hr < 0) {
      stops = 0;
      return Fail(Error(fmt::format("d3d11: cannot create a {}x{} texture: {:#x}", 1024, rows, static_cast<uint32_t>(hr))));
    }
    if (int32_t hr = dc->CreateShaderResourceView(stops, &stopsView); hr < 0) {
      stopsView = 0;
      free(stops);
      return Fail(hrError("cannot create a texture view", hr));
    }
    stopsRows = rows;
  }
  stopsSRV = stopsView;
  return Ok();
}

}  // namespace vesk::gpu::d3d11
