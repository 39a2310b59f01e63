// Replay of unchanged ops: a build records per op the clip it was drawn under
// and the instances it made, and per instance how it was batched, so the next
// build copies those instances and rebuilds only the batches over them.
#include <algorithm>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

namespace {

// Multi-stop gradients keep their stops in Builder::Stops, which every build
// empties, so only ops whose instances depend on nothing else qualify.
bool Eligible(const scene::Op& op) {
  if (op.Kind == scene::kOpShadow) return true;
  if (op.Kind != scene::kOpFill && op.Kind != scene::kOpGlyphs) return false;
  return op.Paint < 4 || op.Paint > 9;
}

int64_t Size(const auto& v) { return static_cast<int64_t>(v.size()); }

}  // namespace

frameKey Builder::frameKey(const scene::Scene& s) const {
  gpu::frameKey k;
  k.classes = Classes;
  k.noClasses = NoClasses;
  k.opaque = Opaque;
  k.noCull = NoCull;
  k.generalFill = GeneralFill;
  k.noClipSkip = NoClipSkip;
  k.clipSkip = ClipSkip;
  k.noJoin = NoJoin;
  k.noFold = NoFold;
  k.noShareClips = NoShareClips;
  k.noShadowSplit = NoShadowSplit;
  k.noRingSplit = NoRingSplit;
  k.noCornerSplit = NoCornerSplit;
  k.splitCorners = static_cast<bool>(cutCorners);
  k.contClips = contClips;
  k.wide = Wide;
  k.generalClasses = GeneralClasses;
  k.width = s.Width;
  k.height = s.Height;
  k.mask = s.MaskAtlas.get();
  k.color = s.ColorAtlas.get();
  if (k.mask != nullptr) {
    k.maskW = k.mask->W();
    k.maskH = k.mask->H();
  }
  if (k.color != nullptr) {
    k.colorW = k.color->W();
    k.colorH = k.color->H();
  }
  k.gammaRatios = s.Text.GammaRatios;
  k.contrast = s.Text.Contrast;
  k.subpixelContrast = s.Text.SubpixelContrast;
  return k;
}

void Builder::startReplay(const scene::Scene& s) {
  rp.recording = Differ != nullptr && !NoReplay;
  if (!rp.recording) {
    rp.valid = false;
    rp.builtWithDiffer = false;
    Instances.clear();
    return;
  }
  const gpu::frameKey k = frameKey(s);
  rp.valid = rp.builtWithDiffer && Differ->Remembers() == rp.remembers + 1 &&
             rp.diffs < Differ->Diffs() && k == rp.key;
  if (rp.valid && Wide) rp.valid = Differ->Wide;
  rp.key = k;
  rp.diffs = Differ->Diffs();
  rp.remembers = Differ->Remembers();
  rp.builtWithDiffer = true;

  rp.last.swap(Instances);
  Instances.clear();
  rp.lastMeta.swap(rp.meta);
  rp.meta.clear();
  rp.lastOps.swap(rp.ops);
  rp.ops.clear();
  rp.lastPlan.swap(rp.plan);
  rp.plan.clear();
  rp.lastOpStart.assign(OpStart.begin(), OpStart.end());
}

std::pair<cullCache, bool> Builder::cachedPlan(int64_t j, const clip& c) const {
  if (!rp.valid || Differ == nullptr) return {};
  const scene::UnchangedResult u = Differ->Unchanged(j);
  if (!u.ok || u.index < 0 || u.index >= Size(rp.lastPlan)) return {};
  const cullCache& e = rp.lastPlan[static_cast<size_t>(u.index)];
  if (!e.ok || e.masked != c.masked || !(e.clip == clipCtx{c.rect, c.radii, c.scissor})) return {};
  return {e, true};
}

// Copies instances [s, e) of the last build and rebuilds their batches from
// runs of equal batching records.
void Builder::replayBatches(int64_t s, int64_t e, int64_t base) {
  rp.meta.resize(static_cast<size_t>(base));
  rp.meta.insert(rp.meta.end(), rp.lastMeta.begin() + s, rp.lastMeta.begin() + e);
  for (int64_t i = s; i < e;) {
    const instMeta& m = rp.lastMeta[static_cast<size_t>(i)];
    int64_t k = i + 1;
    while (k < e && rp.lastMeta[static_cast<size_t>(k)] == m) k++;
    // Copied run by run: the batch join reads the sizes of the instances of
    // the batch before, which are then still in the cache.
    Instances.insert(Instances.end(), rp.last.begin() + i, rp.last.begin() + k);
    preparedMask = m.mask;
    opaque = m.opaque;
    chroma = m.chroma;
    batchRun(base + (i - s), k - i, m.image, m.sc, m.cls, m.continuous);
    i = k;
  }
  opaque = false;
  chroma = 0;
}

bool Builder::recordOp(int64_t j, const scene::Op& op, const clip& top) {
  if (!Eligible(op) || top.masked) return false;
  const clipCtx ctx{top.rect, top.radii, top.scissor};
  if (j >= 0 && j < Size(rp.ops)) {
    rp.ops[static_cast<size_t>(j)].ok = true;
    rp.ops[static_cast<size_t>(j)].clip = ctx;
  }
  if (!rp.valid) return false;
  const scene::UnchangedResult u = Differ->Unchanged(j);
  const int64_t p = u.index;
  if (!u.ok || p < 0 || p + 1 >= Size(rp.lastOps) || p + 1 >= Size(rp.lastOpStart)) return false;
  const opRecord& rec = rp.lastOps[static_cast<size_t>(p)];
  if (!rec.ok || !(rec.clip == ctx)) return false;
  const int64_t s = rp.lastOpStart[static_cast<size_t>(p)];
  const int64_t e = rp.lastOpStart[static_cast<size_t>(p + 1)];
  // Records of a build always agree; these guard against a torn one.
  if (s < 0 || s > e || e > Size(rp.last) || e > Size(rp.lastMeta)) return false;
  replayBatches(s, e, Size(Instances));
  OpaqueCores += rp.lastOps[static_cast<size_t>(p + 1)].cores - rec.cores;
  Replayed++;
  return true;
}

// A run may cross clip pushes and pops: they make no instances, and they are
// carried out here as in a fresh build, so each op of the run is still
// checked against the clip it is drawn under. A push that needs a mask ends
// the run before it, as its slot is taken only by the op-by-op path.
int64_t Builder::replayRun(const scene::Scene& s, int64_t j) {
  const scene::UnchangedResult u0 = Differ->Unchanged(j);
  const int64_t p = u0.index;
  if (!u0.ok || p < 0 || p + 1 >= Size(rp.lastOps)) return 0;
  const int64_t n = Size(s.Ops);
  const int64_t limit = std::min(Size(rp.last), Size(rp.lastMeta));
  if (p >= Size(rp.lastOpStart)) return 0;
  const int64_t st = rp.lastOpStart[static_cast<size_t>(p)];
  // Records of a build always agree; these guard against a torn one, before
  // any push or pop of the run is carried out.
  if (st < 0 || st > limit) return 0;
  int64_t i = 0, drawn = 0, e = st;
  bool moved = false;
  runClips.clear();
  while (j + i < n && p + i + 1 < Size(rp.lastOps) && p + i + 1 < Size(rp.lastOpStart)) {
    const scene::UnchangedResult u = Differ->Unchanged(j + i);
    if (!u.ok || u.index != p + i) break;
    const int64_t next = rp.lastOpStart[static_cast<size_t>(p + i + 1)];
    if (next < e || next > limit) break;
    if (static_cast<size_t>(j + i) < culled.size() && culled[static_cast<size_t>(j + i)]) break;
    const scene::Op& op = s.Ops[static_cast<size_t>(j + i)];
    if (op.Kind == scene::kOpPushClip) {
      if (clip* planned = plannedPush(j + i)) {
        if (planned->masked) break;
        stack.push_back(std::move(*planned));
      } else {
        clip rec = pushed(s, stack.back(), op, j + i);
        if (rec.masked) break;
        stack.push_back(std::move(rec));
      }
      clipShapes.push_back(stack.back().shape);
      runClips.push_back(clipCtx{});
      moved = true;
      e = next;
      i++;
      continue;
    }
    if (op.Kind == scene::kOpPopClip) {
      if (stack.size() > 1) {
        stack.pop_back();
        clipShapes.pop_back();
      }
      runClips.push_back(clipCtx{});
      moved = true;
      e = next;
      i++;
      continue;
    }
    const clip& top = stack.back();
    if (top.masked || !Eligible(op)) break;
    const clipCtx ctx{top.rect, top.radii, top.scissor};
    const opRecord& rec = rp.lastOps[static_cast<size_t>(p + i)];
    if (!rec.ok || !(rec.clip == ctx)) break;
    runClips.push_back(ctx);
    e = next;
    i++;
    drawn++;
  }
  // Pushes and pops already carried out belong to the run, however short.
  if (i < 2 && !moved) return 0;
  const int32_t g = rp.lastOps[static_cast<size_t>(p)].cores;
  const int64_t base = Size(Instances);
  for (int64_t k = 0; k < i; k++) {
    const clipCtx& ctx = runClips[static_cast<size_t>(k)];
    const scene::Op& op = s.Ops[static_cast<size_t>(j + k)];
    const bool draws = op.Kind != scene::kOpPushClip && op.Kind != scene::kOpPopClip;
    OpStart.push_back(static_cast<int32_t>(base + rp.lastOpStart[static_cast<size_t>(p + k)] - st));
    rp.ops.push_back(opRecord{draws, draws ? ctx : clipCtx{},
                              static_cast<int32_t>(OpaqueCores + rp.lastOps[static_cast<size_t>(p + k)].cores - g)});
  }
  replayBatches(st, e, base);
  OpaqueCores += rp.lastOps[static_cast<size_t>(p + i)].cores - g;
  Replayed += drawn;
  return i;
}

}  // namespace vesk::gpu
