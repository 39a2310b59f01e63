/*
 * Turns glyphs and keyed coverage masks into rectangles in two shared atlases, one byte per pixel
 * for plain coverage and four for coloured or subpixel images. A glyph request is quantised to a
 * scale and a horizontal position, looked up in a 256-slot table and then a full map, and drawn by
 * the engine or a callback when both miss. A request that finds no room returns an empty image and
 * records what it wanted; MakeRoom then evicts, grows and repacks from those totals, after which
 * callers ask again. Methods without the Locked suffix take the mutex, except TransientUses; the
 * Locked ones expect it held.
 */
#include "framework/internal/text/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/base/log.h"
#include "framework/internal/text/system.h"

namespace vesk::text {

namespace {

#if !defined(NDEBUG) || defined(ORVAN_SANITIZE)
// Switches on the re-entry test in systemMutex::lock; with false, lock goes straight to the
// underlying mutex.
constexpr bool kCheckMakers = true;
#else
constexpr bool kCheckMakers = false;
#endif

// The mutex whose mask maker the current thread is running, if any.
thread_local const systemMutex* tlsMaking = nullptr;

// These two values index atlas, full, want and wantSize alike.
constexpr int kMask = 0;
constexpr int kColor = 1;

// Subpixel images share the coloured atlas because they too need four bytes per pixel.
int classOf(const GlyphImage& g) { return g.Colored || g.Subpixel ? kColor : kMask; }

// Counts one extra column and row, the same way the want totals do, so both can be added up. A 9
// by 14 image counts as 10 * 15 = 150.
int64_t areaOf(const GlyphImage& g) {
  return (static_cast<int64_t>(g.W) + 1) * (static_cast<int64_t>(g.H) + 1);
}

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

}  // namespace

// mask() holds this mutex while it runs a maker, so the test must come before the lock call.
// Comparing with this leaves a maker free to use a different System.
void systemMutex::lock() {
  if (kCheckMakers && tlsMaking == this) {
    log::Print("vesk: a mask maker called back into the text System");
    std::abort();
  }
  mu_.lock();
}

// The previous value is saved so that a maker of one System may trigger a maker of another, and
// the outer mark returns when the inner one ends.
makingGuard::makingGuard(const systemMutex& m) : prev_(tlsMaking) { tlsMaking = &m; }
makingGuard::~makingGuard() { tlsMaking = prev_; }

// Hashes the font by address; the key's owning reference keeps that address from being reused
// while an entry exists. The shifts keep paired fields in separate bits before mixing.
size_t glyphKeyHash::operator()(const glyphKey& k) const {
  size_t h = std::hash<const void*>()(k.font.get());
  h = mix(h, k.id);
  h = mix(h, k.scale);
  h = mix(h, (static_cast<size_t>(k.subX) << 8) | k.shade);
  h = mix(h, (k.subpixel ? 1u : 0u) | (k.unhinted ? 2u : 0u));
  h = mix(h, (static_cast<size_t>(k.stroke) << 16) | k.shadow);
  return h;
}

size_t placeKeyHash::operator()(const placeKey& k) const {
  return mix(mix(std::hash<const void*>()(k.font.get()), k.scale), k.subpixel ? 1 : 0);
}

// The colour atlas starts at a single pixel, so it costs almost nothing until allocLocked grows it
// for the first image that needs it.
rasterState::rasterState() {
  atlas[kMask] = std::make_shared<scene::Atlas>(1, 256, 256);
  atlas[kColor] = std::make_shared<scene::Atlas>(4, 1, 1);
}

// Folds shades that a font does not tell apart, so that they share one cache entry. Shade 4 on a
// shaded font that does not thicken becomes 3; on an unshaded font it becomes 0.
Shade shadeFor(const Font& f, Shade s) {
  if (s == 4 && f.thickens) return 4;
  if (!f.shaded) return 0;
  if (s == 5) return 5;
  return s > 3 ? 3 : s;
}

// A collision only costs a slower lookup, since callers compare the full key before using a slot.
// Scale and shade are not hashed, so two sizes of one glyph at the same position displace each
// other.
uint8_t fastSlot(const Font* f, uint32_t id, uint8_t sub_x) {
  const auto addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f) / 16);
  const uint32_t h = (addr * 0x9E3779B1u) ^ (id * 40503u) ^ (static_cast<uint32_t>(sub_x) * 101u);
  return static_cast<uint8_t>(h ^ (h >> 8));
}

bool keyScale(float scale, uint32_t& out) {
  // Rounds to the nearest 1/256: a scale of 1.5 gives 384.5 and so the key 384. The range test has
  // to precede the cast, because converting an out-of-range double to an integer is undefined.
  const double v = 256.0 * static_cast<double>(scale) + 0.5;
  // A NaN, infinite, negative or huge scale has no key: no image is drawn.
  if (!(scale > 0) || !(v < 4294967296.0)) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Maps the fraction of x to one of p.n positions within a pixel; callers add the whole part
// themselves. Only a result with ok set may be used.
placed placeWith(const placement& p, double x) {
  placed r;
  if (!std::isfinite(x)) return r;
  r.n = p.n;
  const double f = x - std::floor(x);
  if (p.round) {
    const auto k = static_cast<int64_t>(std::floor(f * static_cast<double>(p.n) + 0.5));
    // Rounding can reach the next whole pixel. With n = 4, x = 10.9 gives floor(3.6 + 0.5) = 4,
    // which becomes position 0 with a carry of 1, meaning 11.0.
    if (k >= p.n) {
      r.subX = 0;
      r.carry = 1;
    } else {
      r.subX = static_cast<uint8_t>(k);
    }
  } else {
    // Truncates instead: with n = 4, x = 10.9 gives position 3. The minimum is needed because f
    // can come out as exactly 1.0 when x is a tiny negative number.
    r.subX = static_cast<uint8_t>(std::min<int64_t>(static_cast<int64_t>(f * static_cast<double>(p.n)), p.n - 1));
  }
  r.ok = true;
  return r;
}

// ---- Placement ---------------------------------------------------------------

const placement& System::loadPlaceLocked(const placeKey& k) {
  // Asks the engine once per key and keeps the answer. The scale is rebuilt from the key, so every
  // caller with that key gets the same positions whatever its exact scale. The returned reference
  // is to lastPlace and changes with the next load.
  auto& rs = raster_;
  auto it = rs.places.find(k);
  if (it == rs.places.end()) {
    auto [n, round] = engineLocked().positions(*k.font, static_cast<float>(k.scale) / 256, k.subpixel);
    // At least one position; at most 256 so that an index fits its byte.
    placement p{std::clamp<int64_t>(n, 1, 256), round};
    it = rs.places.emplace(k, p).first;
  }
  rs.lastPlaceKey = k;
  rs.lastPlace = it->second;
  rs.hasLastPlace = true;
  return rs.lastPlace;
}

// Consecutive glyphs mostly share font and scale, so the last placement is tried before the map.
placed System::placeScaledLocked(const std::shared_ptr<Font>& f, uint32_t key_scale,
                                 bool subpixel, double x) {
  auto& rs = raster_;
  if (rs.hasLastPlace && rs.lastPlaceKey.font == f && rs.lastPlaceKey.scale == key_scale &&
      rs.lastPlaceKey.subpixel == subpixel)
    return placeWith(rs.lastPlace, x);
  return placeWith(loadPlaceLocked(placeKey{f, key_scale, subpixel}), x);
}

placed System::placeLocked(const std::shared_ptr<Font>& f, bool subpixel, float scale,
                           double x) {
  uint32_t ks = 0;
  if (!keyScale(scale, ks)) return {};
  return placeScaledLocked(f, ks, subpixel, x);
}

// Returns the x at which a glyph would really be placed, or x itself if it cannot be placed. With
// four positions, 10.9 becomes 11.0 when rounding and 10.75 when truncating.
float System::Origin(const std::shared_ptr<Font>& f, bool subpixel, float scale, float x) {
  std::lock_guard lock(mu_);
  if (!f) return x;
  const placed p = placeLocked(f, subpixel && raster_.subpixel, scale, x);
  if (!p.ok) return x;
  return static_cast<float>(std::floor(static_cast<double>(x)) + p.carry +
                            static_cast<double>(p.subX) / static_cast<double>(p.n));
}

float System::Baseline(float y) {
  std::lock_guard lock(mu_);
  return engineLocked().baseline(y);
}

// Also stores the engine's subpixel setting, which Origin, glyph and AppendGlyphs combine with
// their own argument. A change in the engine has no effect on them until this is called.
scene::TextParams System::TextParams() {
  std::lock_guard lock(mu_);
  auto [params, subpixel] = engineLocked().textParams();
  raster_.subpixel = subpixel;
  return params;
}

// ---- Glyph cache ---------------------------------------------------------------

namespace {

// Grows |a| to the first doubling (after |first| forced ones) at which
// |small|(w, h) is false, in one step: growing side by side would clear and
// copy the pixels at every size on the way.
template <class F>
void growWhile(scene::Atlas& a, int first, F small) {
  int64_t w = a.W(), h = a.H();
  int n = 0;
  // Doubles both sides up to the limit and returns false once both are there, which ends the loop
  // below even if the atlas is still too small. From 256 by 256, a need for 600 takes two
  // doublings, passed to Grow as one call.
  auto twice = [&] {
    if (w >= scene::kMaxAtlasSize && h >= scene::kMaxAtlasSize) return false;
    w = std::min(2 * w, scene::kMaxAtlasSize);
    h = std::min(2 * h, scene::kMaxAtlasSize);
    n++;
    return true;
  };
  for (int i = 0; i < first; i++) twice();
  while (small(w, h) && twice()) {
  }
  if (n > 0) a.Grow(n);
}

}  // namespace


scene::AllocResult System::allocLocked(int c, int64_t w, int64_t h) {
  auto& rs = raster_;
  scene::Atlas& a = *rs.atlas[static_cast<size_t>(c)];
  // Grows directly only while the version is 0; a later shortage is left to MakeRoom. A 30 by 40
  // image takes the 1 by 1 colour atlas to 64 by 64, or to 256 by 256 when subpixel text is on.
  if (a.Version() == 0) {
    const bool big = c == kColor && rs.subpixel;
    growWhile(a, 0, [&](int64_t W, int64_t H) {
      return W < w + 1 || H < h + 1 || (big && (W < 256 || H < 256));
    });
  }
  scene::AllocResult r = a.alloc(false, w, h);
  if (r.ok) return r;
  rs.full[static_cast<size_t>(c)] = true;
  // Areas add up over all refusals, while wantSize keeps the largest width and height, since
  // enough area alone does not ensure that one wide image fits.
  rs.want[static_cast<size_t>(c)] += (w + 1) * (h + 1);
  auto& ws = rs.wantSize[static_cast<size_t>(c)];
  ws.X = std::max<int64_t>(ws.X, w + 1);
  ws.Y = std::max<int64_t>(ws.Y, h + 1);
  // glyphMissLocked compares this count before and after drawing to tell a lack of room from a
  // glyph that has no image.
  rs.failed++;
  if (c == kMask) rs.glyphsOut = true;
  return r;
}

GlyphImage System::rasterizeLocked(const glyphKey& key, float scale, float offset) {
  engine& e = engineLocked();
  bitmap b;
  if (key.unhinted) {
    if (auto* u = dynamic_cast<unhinting*>(&e))
      b = u->unhintedGlyph(*key.font, key.id, scale, offset, key.shade, key.subpixel);
  } else {
    b = e.glyph(*key.font, key.id, scale, offset, key.shade, key.subpixel);
  }
  // A glyph without pixels, such as a space, ends here with an image that is not OK. The caller
  // still caches it, so it is not drawn again.
  if (b.w < 1 || b.w > 2048 || b.h < 1 || b.h > 2048) return {};
  const bool four = b.color || b.subpixel;
  const int64_t bpp = four ? 4 : 1;
  // The buffer must cover every row before it is copied: a 10 by 12 coloured bitmap needs 480
  // bytes.
  if (static_cast<int64_t>(b.pix.size()) < b.w * b.h * bpp) return {};
  const int c = four ? kColor : kMask;
  const scene::AllocResult room = allocLocked(c, b.w, b.h);
  if (!room.ok) return {};
  if (!raster_.atlas[static_cast<size_t>(c)]->Put(room.x, room.y, b.w, b.h, b.pix, b.w * bpp))
    return {};
  GlyphImage g;
  g.OK = true;
  g.Colored = b.color;
  g.Subpixel = b.subpixel;
  g.Thin = key.font->thin && !b.color;
  g.X = static_cast<uint16_t>(room.x);
  g.Y = static_cast<uint16_t>(room.y);
  g.W = static_cast<uint16_t>(b.w);
  g.H = static_cast<uint16_t>(b.h);
  g.Left = static_cast<float>(b.left);
  g.Top = static_cast<float>(b.top);
  return g;
}

GlyphImage System::glyphMissLocked(uint8_t slot, glyphKey key, int64_t n, float scale,
                                   const strokeRasterizer& r) {
  auto& rs = raster_;
  std::shared_ptr<atlasEntry> entry;
  if (auto it = rs.glyphs.find(key); it != rs.glyphs.end()) {
    entry = it->second;
  } else {
    // This key already failed for lack of room. Returning early avoids drawing it again, and
    // counting its area twice, until the frame records are cleared.
    if (rs.outGlyphs.count(key)) return {};
    const int64_t failed = rs.failed;
    const float offset = static_cast<float>(key.subX) / static_cast<float>(n);
    GlyphImage img;
    // An outline or shadow without a rasteriser to draw it has no image.
    if (key.stroke > 0) {
      // Strokes are in sixteenths: 24 means 1.5. The callback runs with the mutex held.
      if (r) img = r(*this, *key.font, key.id, key.shade, !key.unhinted, scale, offset,
                     static_cast<float>(key.stroke) * 0.0625f);
    } else if (key.shadow > 0) {
      // Shadows are stored one higher, so that 0 can mean none: 1 is a shadow of 0 and 17 one of
      // 1.0.
      if (r) img = r(*this, *key.font, key.id, key.shade, !key.unhinted, scale, offset,
                     static_cast<float>(key.shadow - 1) * 0.0625f);
    } else {
      img = rasterizeLocked(key, scale, offset);
    }
    // Only a lack of room is kept out of the cache; any other empty result is stored below, as
    // trying again would give the same.
    if (rs.failed != failed) {
      rs.outGlyphs.insert(std::move(key));
      return {};
    }
    entry = std::make_shared<atlasEntry>(atlasEntry{img, frame_});
    // The key is copied here, and must be before it is moved into the fast slot. Map and slot
    // share one entry, so a use noted through either is seen by makeRoomLocked.
    rs.glyphs.emplace(key, entry);
  }
  auto& fast = (*rs.glyphFast)[slot];
  fast.key = std::move(key);
  fast.entry = entry;
  entry->used = frame_;
  return entry->img;
}

GlyphImage System::glyph(const std::shared_ptr<Font>& f, uint32_t id, Shade shade,
                         bool subpixel, bool hinted, uint16_t stroke, uint16_t shadow,
                         const strokeRasterizer& r, float scale, float x) {
  std::lock_guard lock(mu_);
  if (!f) return {};
  auto& rs = raster_;
  engine& e = engineLocked();
  shade = shadeFor(*f, shade);
  const bool sub = subpixel && rs.subpixel;
  // An engine without the unhinting interface ignores the request, and both kinds then share one
  // entry.
  const bool unhinted = !hinted && dynamic_cast<unhinting*>(&e) != nullptr;
  uint32_t ks = 0;
  if (!keyScale(scale, ks)) return {};
  const placed p = placeScaledLocked(f, ks, sub, x);
  if (!p.ok) return {};
  if (!rs.glyphFast) rs.glyphFast = std::make_unique<std::array<glyphFastEntry, 256>>();
  glyphKey key{f, id, ks, p.subX, shade, sub, unhinted, stroke, shadow};
  const uint8_t slot = fastSlot(f.get(), id, p.subX);
  GlyphImage img;
  auto& fe = (*rs.glyphFast)[slot];
  if (fe.entry && fe.key == key) {
    fe.entry->used = frame_;
    img = fe.entry->img;
  } else {
    img = glyphMissLocked(slot, std::move(key), p.n, scale, r);
  }
  // Applied to the returned copy only: the carry is not part of the key, and the same cached image
  // serves x = 11.0 and a rounded-up 10.9.
  img.Left += p.carry;
  return img;
}

// Appends one quad per visible glyph image and returns the number of lines left out by the
// vertical clip. Clip edges are compared in layout units shifted by dx and dy, before scale, ox
// and oy apply.
int64_t System::AppendGlyphs(std::vector<scene::Glyph>& dst, const text::Layout& l,
                             Shade shade, bool subpixel, bool hinted, uint16_t wide, float dx,
                             float dy, float scale, float ox, float oy, float clip_top,
                             float clip_bottom, uint32_t color, float clip_left,
                             float clip_right) {
  std::lock_guard lock(mu_);
  auto& rs = raster_;
  engine& e = engineLocked();
  const bool sub = subpixel && rs.subpixel;
  const bool unhinted = !hinted && dynamic_cast<unhinting*>(&e) != nullptr;
  uint32_t ks = 0;
  const bool scaled = keyScale(scale, ks);
  if (!rs.glyphFast) rs.glyphFast = std::make_unique<std::array<glyphFastEntry, 256>>();
  scene::Color col{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                   static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 24)};

  int64_t skipped = 0;
  // The owning reference of the last glyph's font, found in the layout's list.
  const Font* last_raw = nullptr;
  const std::shared_ptr<Font>* last = nullptr;
  Shade last_shade = 0;
  for (const Line& line : l.Lines) {
    if (line.Y + dy > clip_bottom || line.Y + dy + line.Height < clip_top) {
      skipped++;
      continue;
    }
    if (!scaled) continue;
    const float base = e.baseline((dy + line.Baseline) * scale + oy);
    for (const text::Glyph& g : line.Glyphs) {
      if (g.Object || !g.Font) continue;
      // Far enough out that no outline reaches the clip.
      const float reach = 4 * std::fabs(g.Size) + std::fabs(g.Advance);
      const float gx = g.X + dx;
      if (gx + reach < clip_left || gx - reach > clip_right) continue;
      // The font list is searched only when the font changes, and the shade is folded at the same
      // time because it depends on the font alone.
      if (g.Font != last_raw) {
        last_raw = g.Font;
        last = nullptr;
        for (const auto& f : l.fonts)
          if (f.get() == g.Font) last = &f;
        if (last) last_shade = shadeFor(*g.Font, shade);
      }
      // A font the layout does not hold cannot be keyed safely.
      if (!last) continue;
      const double t = (static_cast<double>(g.X) + dx) * scale + ox;
      const placed p = placeScaledLocked(*last, ks, sub, t);
      if (!p.ok) continue;
      const uint8_t slot = fastSlot(g.Font, g.ID, p.subX);
      auto& fe = (*rs.glyphFast)[slot];
      GlyphImage img;
      // Compares field by field instead of building a glyphKey, which would copy an owning font
      // reference for every glyph.
      if (fe.entry && fe.key.font.get() == g.Font && fe.key.id == g.ID && fe.key.scale == ks &&
          fe.key.subX == p.subX && fe.key.shade == last_shade && fe.key.subpixel == sub &&
          fe.key.unhinted == unhinted && fe.key.stroke == 0 && fe.key.shadow == 0) {
        fe.entry->used = frame_;
        img = fe.entry->img;
      } else {
        img = glyphMissLocked(slot, glyphKey{*last, g.ID, ks, p.subX, last_shade, sub, unhinted, 0, 0},
                              p.n, scale, nullptr);
      }
      if (!img.OK) continue;
      float y = base;
      // Glyphs on the line's own baseline reuse the value computed once above; raised or lowered
      // ones get their own.
      if (g.Y != line.Baseline) y = e.baseline((dy + g.Y) * scale + oy);
      scene::Glyph q;
      // Whole pixels only: the fraction of t is already drawn into the image chosen by subX.
      q.X = static_cast<float>(std::floor(t)) + img.Left + p.carry;
      q.Y = y + img.Top;
      q.W = img.W;
      q.H = img.H;
      q.U = img.X;
      q.V = img.Y;
      q.UW = img.W;
      q.VH = img.H;
      q.Color = col;
      q.Wide = wide;
      q.Colored = img.Colored;
      q.Subpixel = img.Subpixel;
      q.Thin = img.Thin;
      dst.push_back(q);
    }
  }
  return skipped;
}

// ---- Frames and room -------------------------------------------------------------

void System::clearFrameLocked() {
  // Forgetting the refused keys is what lets them be tried again after MakeRoom or in a new frame.
  auto& rs = raster_;
  rs.full = {};
  rs.want = {};
  rs.wantSize = {};
  rs.glyphsOut = false;
  rs.outGlyphs.clear();
  rs.outMasks.clear();
}

void System::BeginFrame() {
  std::lock_guard lock(mu_);
  auto& rs = raster_;
  // Atlas cells and map entries of transient masks go together, so that no entry points at a cell
  // given to something else.
  rs.atlas[kMask]->DropTransient();
  rs.transient.clear();
  clearFrameLocked();
  rs.rooms = 0;
}

bool System::Full() {
  std::lock_guard lock(mu_);
  return raster_.full[kMask] || raster_.full[kColor];
}

bool System::MaskFull() {
  std::lock_guard lock(mu_);
  return raster_.full[kMask];
}

// Set by glyphs refused in the one-byte atlas; a refused mask sets MaskFull but not this.
bool System::GlyphsLeftOut() {
  std::lock_guard lock(mu_);
  return raster_.glyphsOut;
}

std::shared_ptr<scene::Atlas> System::MaskAtlas() {
  std::lock_guard lock(mu_);
  return raster_.atlas[kMask];
}

std::shared_ptr<scene::Atlas> System::ColorAtlas() {
  std::lock_guard lock(mu_);
  return raster_.atlas[kColor];
}

void System::MakeRoom() {
  std::lock_guard lock(mu_);
  auto& rs = raster_;
  // Counted first, because a second call in the same frame makes makeRoomLocked force an extra
  // doubling. The wants are cleared only after they are used. Images handed out earlier from a
  // repacked atlas may have moved and must be requested again.
  rs.rooms++;
  for (int c : {kMask, kColor})
    if (rs.full[static_cast<size_t>(c)]) makeRoomLocked(c);
  clearFrameLocked();
}

void System::makeRoomLocked(int c) {
  auto& rs = raster_;
  scene::Atlas& a = *rs.atlas[static_cast<size_t>(c)];
  int64_t want = rs.want[static_cast<size_t>(c)];
  const scene::IPoint want_size = rs.wantSize[static_cast<size_t>(c)];

  // Transient masks are dropped; persistent ones not used this frame go.
  std::vector<uint64_t> kept_masks;
  if (c == kMask) {
    // Transient masks lose their cells here, so their area is added to what the next pass will ask
    // for.
    for (const auto& [k, img] : rs.transient) want += areaOf(img);
    rs.transient.clear();
    a.DropTransient();
    for (auto it = rs.masks.begin(); it != rs.masks.end();) {
      if (it->second.used == frame_) {
        kept_masks.push_back(it->first);
        ++it;
      } else {
        it = rs.masks.erase(it);
      }
    }
  }

  // Clamped at 0, since the unsigned subtraction would wrap in the first frames and evict
  // everything.
  uint64_t horizon = frame_ >= kGlyphHorizon ? frame_ - kGlyphHorizon : 0;
  int64_t sum = want;
  for (uint64_t k : kept_masks) sum += areaOf(rs.masks[k].img);
  for (const auto& [k, e] : rs.glyphs)
    if (e->img.OK && classOf(e->img) == c && e->used >= horizon) sum += areaOf(e->img);
  const int64_t room = std::max<int64_t>(4194304 / a.BPP(), a.W() * a.H());
  // Recently used glyphs stay only if twice the total area fits the budget, 4194304 / 4 = 1048576
  // pixels for the colour atlas, or the present size if larger. Otherwise only glyphs used in this
  // frame stay.
  if (2 * sum > room) horizon = frame_;

  std::vector<atlasEntry*> listed;
  for (auto it = rs.glyphs.begin(); it != rs.glyphs.end();) {
    const atlasEntry& e = *it->second;
    // Entries without an image take no atlas space and are left alone.
    if (e.img.OK && classOf(e.img) == c) {
      if (e.used < horizon) {
        it = rs.glyphs.erase(it);
        continue;
      }
      listed.push_back(it->second.get());
    }
    ++it;
  }
  for (uint64_t k : kept_masks) listed.push_back(&rs.masks[k]);

  int64_t needed = want;
  for (const atlasEntry* e : listed) needed += areaOf(e->img);
  // Aims for at most half full: 40000 needed pixels ask for 80000, more than 256 * 256 = 65536, so
  // the atlas goes to 512 by 512. The size test also fits the widest and tallest refused image.
  growWhile(a, rs.rooms > 1 ? 1 : 0, [&](int64_t W, int64_t H) {
    return W * H < 2 * needed || W < want_size.X || H < want_size.Y;
  });

  std::vector<scene::IRect> rects;
  rects.reserve(listed.size());
  for (const atlasEntry* e : listed)
    rects.push_back(scene::IRect::Of(e->img.X, e->img.Y, e->img.X + e->img.W, e->img.Y + e->img.H));
  // Every cached reference to an entry's place is stale from here on.
  rs.glyphFast.reset();
  rs.hasLastPlace = false;
  rs.lastPlaceKey = {};
  const scene::RepackResult moved = a.Repack(rects);
  if (moved.ok) {
    // Corners come back in the order of the rectangles, which is that of listed; nothing may be
    // added to or removed from listed in between.
    for (size_t i = 0; i < listed.size(); ++i) {
      listed[i]->img.X = static_cast<uint16_t>(moved.corners[i].X);
      listed[i]->img.Y = static_cast<uint16_t>(moved.corners[i].Y);
    }
    return;
  }
  // Without a packing no old position holds, so all entries with pixels in this atlas go and are
  // drawn anew on request.
  a.Reset();
  for (auto it = rs.glyphs.begin(); it != rs.glyphs.end();) {
    if (it->second->img.OK && classOf(it->second->img) == c)
      it = rs.glyphs.erase(it);
    else
      ++it;
  }
  if (c == kMask) rs.masks.clear();
}

// Leaves the atlases untouched: the old cells are reclaimed when makeRoomLocked next repacks, as
// it lists only entries still in the maps.
void System::dropGlyphsLocked() {
  auto& rs = raster_;
  rs.glyphs.clear();
  rs.outGlyphs.clear();
  rs.glyphFast.reset();
  rs.places.clear();
  rs.hasLastPlace = false;
  rs.lastPlaceKey = {};
}

// ---- Masks ------------------------------------------------------------------------

void System::ageMasksLocked() {
  for (auto it = raster_.recent.begin(); it != raster_.recent.end();) {
    // Signed: a mask that recurs in frame 0 is recorded as frame −1.
    if (static_cast<int64_t>(frame_ - it->second) >= static_cast<int64_t>(kMaskRecurFrames))
      it = raster_.recent.erase(it);
    else
      ++it;
  }
}

// A mask seen for the first time gets a transient cell; one that returns in a later frame gets a
// lasting one. Drawn in frame 7, it is recorded in recent as 7; asked for in frame 8, it counts as
// recurring and moves to masks.
GlyphImage System::mask(uint64_t key, const maskMaker& make, bool report, int64_t w_hint,
                        int64_t h_hint) {
  std::lock_guard lock(mu_);
  auto& rs = raster_;
  if (auto it = rs.masks.find(key); it != rs.masks.end()) {
    it->second.used = frame_;
    return it->second.img;
  }
  if (auto it = rs.transient.find(key); it != rs.transient.end()) {
    rs.transientUses.fetch_add(1, std::memory_order_relaxed);
    return it->second;
  }
  if (rs.outMasks.count(key)) return {};
  const auto rec = rs.recent.find(key);
  const bool recurs = rec != rs.recent.end() && rec->second != frame_;
  // A recurring mask is recorded as seen one frame back, so that if it is refused now, another try
  // in this same frame still counts as recurring.
  const uint64_t seen = recurs ? frame_ - 1 : frame_;
  scene::Atlas& a = *rs.atlas[kMask];
  bool transient = !recurs;
  auto place = [&](int64_t w, int64_t h) {
    if (a.Version() == 0) {
      growWhile(a, 0, [&](int64_t W, int64_t H) { return W < w + 1 || H < h + 1; });
    }
    transient = !recurs;
    if (!recurs) return a.alloc(true, w, h);
    scene::AllocResult r = a.alloc(false, w, h);
    // Once room has been made in this frame, a recurring mask settles for a transient cell rather
    // than being refused again.
    if (!r.ok && rs.rooms > 0) {
      r = a.alloc(true, w, h);
      transient = true;
    }
    return r;
  };
  auto refuse = [&](int64_t w, int64_t h) {
    rs.recent[key] = seen;
    // Without report the refusal leaves no request for room, and the key may be tried again in
    // this frame.
    if (report) {
      rs.full[kMask] = true;
      rs.want[kMask] += (w + 1) * (h + 1);
      rs.wantSize[kMask].X = std::max<int64_t>(rs.wantSize[kMask].X, w + 1);
      rs.wantSize[kMask].Y = std::max<int64_t>(rs.wantSize[kMask].Y, h + 1);
      rs.failed++;
      rs.outMasks.insert(key);
    }
    return GlyphImage{};
  };
  // A mask larger than the largest atlas never fits: asking for room would
  // only grow and repack the atlas every frame.
  auto tooLarge = [](int64_t w, int64_t h) { return w + 1 > scene::kMaxAtlasSize || h + 1 > scene::kMaxAtlasSize; };
  scene::AllocResult room;
  bool placed = false;
  if (w_hint > 0 && h_hint > 0 && !tooLarge(w_hint, h_hint)) {
    // No room, no pixels: a full atlas is made room for and the mask drawn
    // again on the next pass anyway.
    room = place(w_hint, h_hint);
    if (!room.ok) return refuse(w_hint, h_hint);
    placed = true;
  }
  maskPixels m;
  if (make) {
    // The maker runs with the mutex held; the guard marks this thread so that lock can detect a
    // call back into the same System.
    makingGuard making(mu_);
    m = make();
  }
  if (m.w <= 0 || m.h <= 0) return {};
  if (tooLarge(m.w, m.h)) {
    rs.recent[key] = seen;
    return {};
  }
  const std::span<const uint8_t> pix = m.view.empty() ? std::span<const uint8_t>(m.pix) : m.view;
  // A short buffer is handled as no pixels: no room.
  if (static_cast<int64_t>(pix.size()) < m.w * m.h) {
    // The cell from the hint is used only if the maker delivered exactly that size.
    room = {};
  } else if (!placed || m.w != w_hint || m.h != h_hint) {
    room = place(m.w, m.h);
  }
  if (room.ok && a.Put(room.x, room.y, m.w, m.h, pix, m.w)) {
    GlyphImage g;
    g.OK = true;
    g.X = static_cast<uint16_t>(room.x);
    g.Y = static_cast<uint16_t>(room.y);
    g.W = static_cast<uint16_t>(m.w);
    g.H = static_cast<uint16_t>(m.h);
    if (transient) {
      rs.transient[key] = g;
      rs.recent[key] = seen;
      rs.transientUses.fetch_add(1, std::memory_order_relaxed);
    } else {
      // From now on the entry's used frame tells its age, so the recurrence record is no longer
      // needed.
      rs.recent.erase(key);
      rs.masks[key] = atlasEntry{g, frame_};
    }
    return g;
  }
  return refuse(m.w, m.h);
}

// Takes back this frame's use of the given masks. makeRoomLocked will then drop them, while the
// record in recent makes a new request count as recurring.
void System::Unkeep(std::span<const uint64_t> keys) {
  std::lock_guard lock(mu_);
  for (uint64_t k : keys) {
    auto it = raster_.masks.find(k);
    if (it == raster_.masks.end() || it->second.used != frame_) continue;
    it->second.used = frame_ - 1;
    raster_.recent[k] = frame_ - 1;
  }
}

// Reads an atomic without the mutex, so it does not wait for other calls; relaxed order suffices
// for a plain count.
uint64_t System::TransientUses() const {
  return raster_.transientUses.load(std::memory_order_relaxed);
}

}  // namespace vesk::text
