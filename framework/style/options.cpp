/*
 * Packs style options into attributes and writes attributes into records. The builders put a value
 * into an Attr: an op, two 64-bit words and an optional counted payload. The op tells which unit
 * of the Record the value fills and how, by copying words, by a decoder, or by an evaluator for
 * bound options. States, bundles and s.When are put together from other attributes, and
 * decodeStatic raises Misuse for what may not stand inside them. Shadows and track lists are
 * shared through process-wide tables, which any thread may use.
 */
#include "framework/style/options.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "framework/base/misuse.h"
#include "framework/internal/gridlayout/gridlayout.h"

namespace vesk::style {

using styleattr::AdoptRef;
using styleattr::Bundle;
using styleattr::Compiled;
using styleattr::FreshJoiner;
using styleattr::Joiner;
using styleattr::MarkSet;
using styleattr::Payload;
using styleattr::PutWords;
using styleattr::Record;
using styleattr::Ref;
using styleattr::StoreAt;
using styleattr::UnitOff;

namespace {

// A float travels in the low 32 bits of a word. The 64-bit result lets callers shift it left by 32
// and pack a second float above it; bitsFloat drops the upper half again.
uint64_t floatBits(float v) { return std::bit_cast<uint32_t>(v); }
float bitsFloat(uint64_t a) { return std::bit_cast<float>(static_cast<uint32_t>(a)); }

// ---- Decoders ----

void writeEdges(Record& r, int first, uint64_t a, uint64_t b, bool logical) {
  // The floats come two to a word, low half first, in the order edges() packs them: Top and Right
  // in a, Bottom and Left in b.
  StoreAt(r, UnitOff(first), bitsFloat(a));
  StoreAt(r, UnitOff(first + 1), bitsFloat(a >> 32));
  StoreAt(r, UnitOff(first + 2), bitsFloat(b));
  StoreAt(r, UnitOff(first + 3), bitsFloat(b >> 32));
  // The fifth unit holds two flag bytes: edges given, and edges logical. All five units are
  // marked, so edges count as given together, zeros included.
  const uint8_t flags[2] = {1, static_cast<uint8_t>(logical ? 1 : 0)};
  StoreAt(r, UnitOff(first + 4), flags);
  for (int u = first; u <= first + 4; ++u) MarkSet(r, u);
}

// The op's Unit is the first of five: 8 to 12 for padding, 13 to 17 for margin, 59 to 63 for
// border widths.
void decodeEdges(Record& r, const Attr& a) { writeEdges(r, a.op->Unit, a.a, a.b, false); }
void decodeEdgesLogical(Record& r, const Attr& a) { writeEdges(r, a.op->Unit, a.a, a.b, true); }

// A uniform width given in a later layer overrides the per-edge widths of an
// earlier one, so it clears them and marks them given.
void decodeBorderWidth(Record& r, const Attr& a) {
  StoreAt(r, UnitOff(58), bitsFloat(a.a));
  MarkSet(r, 58);
  // These are the five units that writeEdges fills for kBordersOp and kBordersLogicalOp.
  for (int u = 59; u <= 63; ++u) {
    styleattr::Unset(r, u);
    MarkSet(r, u);
  }
}

// A uniform radius lives in unit 66 and separate corners in unit 67. This decoder and
// decodeCorners each clear the other's unit and mark both, so whichever runs last wins.
void decodeRadius(Record& r, const Attr& a) {
  StoreAt(r, UnitOff(66), bitsFloat(a.a));
  styleattr::Unset(r, 67);
  MarkSet(r, 66);
  MarkSet(r, 67);
}

void decodeCorners(Record& r, const Attr& a) {
  // Going through Round sets the corners' set flag; four values keep the order in which radius()
  // packed them.
  const Corners c =
      Round({bitsFloat(a.a), bitsFloat(a.a >> 32), bitsFloat(a.b), bitsFloat(a.b >> 32)});
  StoreAt(r, UnitOff(67), c);
  styleattr::Unset(r, 66);
  MarkSet(r, 66);
  MarkSet(r, 67);
}

void decodeShadow(Record& r, const Attr& a) {
  const auto* l = static_cast<const ShadowList*>(a.p.get());
  StoreAt(r, UnitOff(70), l->first);
  // For a single shadow rest is null. It is stored and marked all the same, so the further shadows
  // of an earlier layer do not survive beside the new first one.
  StoreAt(r, UnitOff(71), static_cast<const Payload*>(l->rest.get()));
  MarkSet(r, 70);
  MarkSet(r, 71);
}

void putTracks(Record& r, const Attr& a) {
  StoreAt(r, UnitOff(a.op->Unit), a.p.get());
  MarkSet(r, a.op->Unit);
}

void decodeOpacity(Record& r, const Attr& a) {
  float v = std::min(bitsFloat(a.a), 1.0f);
  v = std::max(v, 0.0f);
  // The true stored beside the number keeps opacity 0 different from a unit of zero bytes.
  StoreAt(r, UnitOff(73), Fraction{v, true, {}});
  MarkSet(r, 73);
}

void decodeY(Record& r, const Attr& a) {
  StoreAt(r, UnitOff(75), bitsFloat(a.a));
  MarkSet(r, 75);
}

void decodeScale(Record& r, const Attr& a) {
  float v = bitsFloat(a.a);
  // A stored scale is therefore never 0, and a unit of zeros cannot have come from this option.
  if (v == 0) v = 1e-6f;
  StoreAt(r, UnitOff(78), v);
  MarkSet(r, 78);
}

// ---- Evaluators of bound options ----

// Flag bits of a bound length's form word: the source yields a plain number
// (0x200), a 64-bit one (0x100).
constexpr uint64_t kPlainNumber = 0x200;
constexpr uint64_t kNumber64 = 0x100;

// Reads a bound length in the encoding Length uses. A source that yields a Length passes through
// unchanged, so 0 still means not given. A plain number of 0 or less becomes -1, the code for an
// explicit zero: a signal holding 0 gives a zero width, not a missing one.
float readLength(uint64_t form, const Payload* source) {
  // The low byte is the kind of source that Read expects; the flag bits lie above it.
  const uint64_t src = form & 0xff;
  if ((form & kPlainNumber) == 0) return styleattr::Read<Length>(src, source).v;
  const float n = (form & kNumber64) != 0
                      ? static_cast<float>(styleattr::Read<double>(src, source))
                      : styleattr::Read<float>(src, source);
  return n <= 0 ? -1 : n;
}

void evalLen(Record& r, const Attr& a) {
  const float v = readLength(a.a, a.p.get());
  // Not given: whatever an earlier layer stored in the unit stays.
  if (v == 0) return;
  StoreAt(r, a.op->Off, v);
  MarkSet(r, a.op->Unit);
}

// Marks the unit for false as well, so a source that turns false overrides an earlier true.
void evalBool(Record& r, const Attr& a) {
  StoreAt<uint8_t>(r, a.op->Off, styleattr::Read<bool>(a.a, a.p.get()) ? 1 : 0);
  MarkSet(r, a.op->Unit);
}

void evalColor(Record& r, const Attr& a) {
  const Color c = styleattr::Read<Color>(a.a, a.p.get());
  if (!c.IsSet()) return;
  StoreAt(r, a.op->Off, c);
  MarkSet(r, a.op->Unit);
}

// ---- The single-shadow cache ----

// 256 slots of counted records. A slot's low bit is a short lock held while a
// reader takes its reference or a writer swaps the record, so a record displaced
// by a writer is never freed under a reader that loaded it.
class ShadowCache {
 public:
  // The slot stays locked from lock() until the store below, which puts back the pointer with its
  // low bit clear. The reference must be taken before that store, or a writer could release the
  // record in between.
  Ref<const ShadowList> Find(size_t slot, const BoxShadow& s) {
    const ShadowList* l = lock(slot);
    Ref<const ShadowList> got;
    // A byte comparison can only err towards a miss: 0 and -0 differ here, and the caller then
    // builds a new record.
    if (l != nullptr && std::memcmp(&l->first, &s, sizeof s) == 0) got = Ref<const ShadowList>(l);
    slots_[slot].store(reinterpret_cast<uintptr_t>(l), std::memory_order_release);
    return got;
  }
  void Store(size_t slot, Ref<const ShadowList> l) {
    const ShadowList* old = lock(slot);
    // The slot takes over the caller's reference through leak(), and the same store releases the
    // lock.
    slots_[slot].store(reinterpret_cast<uintptr_t>(l.leak()), std::memory_order_release);
    // Dropped after the unlock, so freeing a record does not keep other threads spinning.
    if (old != nullptr) old->Release();
  }

 private:
  // Spins until it changes an unlocked value into the same value with the low bit set, then
  // returns the pointer. An empty slot goes from 0 to 1 and returns null. Acquire pairs with the
  // release stores above, so the record's contents are visible. Records need an even address,
  // which leaves the low bit free.
  const ShadowList* lock(size_t slot) {
    uintptr_t v = slots_[slot].load(std::memory_order_relaxed);
    for (;;) {
      if ((v & 1) == 0 &&
          slots_[slot].compare_exchange_weak(v, v | 1, std::memory_order_acquire)) {
        return reinterpret_cast<const ShadowList*>(v);
      }
      // Expects the slot to be unlocked. If it is still held, its real value has the low bit set,
      // so the exchange fails and the loop goes round again.
      v = slots_[slot].load(std::memory_order_relaxed) & ~uintptr_t{1};
    }
  }
  std::atomic<uintptr_t> slots_[256] = {};
};

ShadowCache& shadowCache() {
  static ShadowCache c;
  return c;
}

// The hash only picks a slot; Find compares the whole shadow, so a collision costs a new record
// and displaces the old one but cannot return the wrong shadow. Two threads that miss together
// each build an equal record, and the later store stays.
Ref<const ShadowList> internShadow(const BoxShadow& s) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  const uint32_t h = bits(s.X) * 0x9E3779B1u ^ bits(s.Y) * 0x85EBCA77u ^ bits(s.Blur) * 0xC2B2AE3Du ^
                     bits(s.Spread) * 0x27D4EB2Fu ^ (uint32_t{s.Color.R} << 24) ^
                     (uint32_t{s.Color.G} << 16) ^ (uint32_t{s.Color.B} << 8) ^ s.Color.A;
  const size_t slot = (h ^ (h >> 16)) & 0xff;
  if (auto hit = shadowCache().Find(slot, s)) return hit;
  auto l = AdoptRef(new ShadowList(s, nullptr));
  // Passing l by value adds a reference for the slot; the caller keeps its own.
  shadowCache().Store(slot, l);
  return l;
}

// ---- The track-list table ----

// Weak references by key: an entry whose record died is replaced, and a dying
// record removes only its own entry (see forgetTracks).
struct TrackTable {
  std::mutex mu;
  // Guarded by mu.
  std::map<std::string, const TrackListData*> byKey;
};

TrackTable& trackTable() {
  static TrackTable t;
  return t;
}

// Spells out the repeat mode and five fields of each track, in order, so lists share a record only
// when all of these match. fmt prints floating-point numbers in the shortest form that reads back
// exactly, so nearly equal sizes stay apart.
std::string trackKey(TrackRepeat repeat, const std::vector<Track>& tracks) {
  std::string key = fmt::format("r{}:", static_cast<int>(repeat));
  for (const Track& t : tracks) {
    fmt::format_to(std::back_inserter(key), "{},{},{},{},{};", static_cast<int>(t.kind),
                   t.minContent, t.v, t.min, t.max);
  }
  return key;
}

std::string describe(const Attr& a) {
  switch (a.op->Kind) {
    case styleattr::KindBound:
      return fmt::format("s.{} given a function, signal or memo", a.op->Name);
    case styleattr::KindUI:
      return fmt::format("ui.{}", a.op->Name);
    case styleattr::KindBundle:
      return "a bundle of attributes that change";
    default:
      return fmt::format("s.{}", a.op->Name);
  }
}

// The batch decoder that installDecoder registers. Sized ops are copied directly; the rest go
// through decodeStatic with no state name, so states are accepted here.
void decodeConsts(Record& r, std::span<const Attr> attrs, Joiner& j) {
  for (const Attr& a : attrs) {
    if (a.op == nullptr) continue;
    if (a.op->WordSize > 0) {
      styleattr::putWordsSized(r, a, a.op->WordSize);
    } else {
      decodeStatic(r, a, "", j);
    }
  }
}

}  // namespace

// ---- Op records ----

#define VESK_OP(Name, unit, size) \
  const Op k##Name##Op{#Name, styleattr::KindConst, unit, size, UnitOff(unit), PutWords, nullptr, nullptr};
// The word size of 0 is what sends decodeStatic to the op's decoder instead of the plain copy.
#define VESK_OP_DECODE(Name, unit, fn) \
  const Op k##Name##Op{#Name, styleattr::KindConst, unit, 0, UnitOff(unit), fn, nullptr, nullptr};
// Bound ops have an evaluator but no decoder, so decodeStatic refuses them.
#define VESK_OP_BOUND(Name, unit, eval)                                                  \
  const Op k##Name##Bound{#Name, styleattr::KindBound, unit, 0, UnitOff(unit), nullptr, eval, \
                          styleattr::BindEval};

// The numbers are the unit in the record and the bytes to copy. The size must match the stored
// type: 12 is sizeof(Color), for example.
VESK_OP(Direction, 0, 1)
VESK_OP(Width, 2, 4)
VESK_OP_BOUND(Width, 2, evalLen)
VESK_OP(Height, 3, 4)
VESK_OP(MinWidth, 4, 4)
VESK_OP(MinHeight, 5, 4)
VESK_OP(MaxWidth, 6, 4)
VESK_OP(MaxHeight, 7, 4)
VESK_OP_DECODE(Padding, 8, decodeEdges)
const Op kPaddingLogicalOp{"Padding", styleattr::KindConst, 8, 0, UnitOff(8), decodeEdgesLogical,
                           nullptr, nullptr};
// Margin starts at 13 because padding takes 8 to 12; its own five units end at 17, just before
// Gap.
VESK_OP_DECODE(Margin, 13, decodeEdges)
const Op kMarginLogicalOp{"Margin", styleattr::KindConst, 13, 0, UnitOff(13), decodeEdgesLogical,
                          nullptr, nullptr};
VESK_OP(Gap, 18, 4)
VESK_OP(GapX, 19, 4)
VESK_OP(GapY, 20, 4)
VESK_OP(Wrap, 21, 1)
VESK_OP(Grow, 23, 4)
VESK_OP(NoShrink, 24, 1)
VESK_OP(Basis, 25, 4)
VESK_OP(Shrink, 26, 4)
VESK_OP(AspectRatio, 30, 4)
VESK_OP(Align, 31, 1)
VESK_OP(Justify, 32, 1)
VESK_OP(AlignSelf, 33, 1)
VESK_OP_DECODE(Columns, 35, putTracks)
VESK_OP(Position, 43, 1)
VESK_OP(Top, 44, 4)
VESK_OP(Right, 45, 4)
VESK_OP(Bottom, 46, 4)
VESK_OP(Left, 47, 4)
VESK_OP(Overflow, 52, 1)
VESK_OP(Invisible, 56, 1)
VESK_OP_BOUND(Invisible, 56, evalBool)
VESK_OP(Background, 57, 12)
VESK_OP_BOUND(Background, 57, evalColor)
VESK_OP_DECODE(BorderWidth, 58, decodeBorderWidth)
const Op kBordersOp{"BorderWidth", styleattr::KindConst, 59, 0, UnitOff(59), decodeEdges, nullptr,
                    nullptr};
const Op kBordersLogicalOp{"BorderWidth", styleattr::KindConst, 59, 0, UnitOff(59),
                           decodeEdgesLogical, nullptr, nullptr};
VESK_OP(BorderColor, 65, 12)
VESK_OP_DECODE(Radius, 66, decodeRadius)
const Op kCornersOp{"Radius", styleattr::KindConst, 67, 0, UnitOff(67), decodeCorners, nullptr,
                    nullptr};
VESK_OP_DECODE(Shadow, 70, decodeShadow)
VESK_OP_DECODE(Opacity, 73, decodeOpacity)
VESK_OP_DECODE(Y, 75, decodeY)
VESK_OP_DECODE(Scale, 78, decodeScale)
VESK_OP(Cursor, 93, 1)
VESK_OP(FontSize, 96, 4)
VESK_OP(FontWeight, 97, 8)
VESK_OP(TextAlign, 99, 1)
VESK_OP(TextColor, 100, 12)
VESK_OP_BOUND(TextColor, 100, evalColor)
VESK_OP(LineHeight, 101, 4)
VESK_OP(LetterSpacing, 102, 4)
VESK_OP(MaxLines, 103, 8)
VESK_OP(NoWrap, 104, 1)
VESK_OP(SingleLine, 105, 1)
VESK_OP(Underline, 106, 1)

#define VESK_STATE_OP(Name, unit) \
  const Op k##Name##Op{#Name, styleattr::KindState, unit, 0, UnitOff(unit), nullptr, nullptr, nullptr};
VESK_STATE_OP(Hover, 128)
VESK_STATE_OP(Pressed, 129)
VESK_STATE_OP(Focused, 130)
VESK_STATE_OP(Checked, 133)
VESK_STATE_OP(Enter, 140)
VESK_STATE_OP(Exit, 141)

const Op kOfOp{"Of", styleattr::KindBundle, 0, 0, 0, nullptr, nullptr, nullptr};
// When and Dynamic have a bind function but no unit or decoder, so decodeStatic treats them as not
// constant.
const Op kWhenOp{"When", styleattr::KindWhen, 0, 0, 0, nullptr, nullptr, styleattr::BindWhen};
const Op kDynamicOp{"Dynamic", styleattr::KindDynamic, 0, 0, 0, nullptr, nullptr,
                    styleattr::BindDynamic};

#undef VESK_OP
#undef VESK_OP_DECODE
#undef VESK_OP_BOUND
#undef VESK_STATE_OP

// ---- Values ----

std::pair<float, bool> Length::Resolve(float basis) const {
  // One float encodes several cases: above 0 is a length, -1 an explicit zero, the range down to
  // -1000000 a negative offset, and from there on a percentage; anything else, 0 included, is not
  // given. So -100020 resolves to -20, and -1000050 with a basis of 200 to 50 × 200 / 100 = 100.
  if (v > 0) return {v, true};
  if (v == -1) return {0, true};
  if (v > -1000000 && v <= -100000) return {v + 100000, true};
  if (v <= -1000000) {
    // With a basis of 1e30 or more, or NaN, a percentage has nothing to refer to and counts as not
    // given.
    if (basis < 1e30f) return {(-1000000 - v) * basis / 100, true};
    return {0, false};
  }
  return {0, false};
}

// Negative percentages become 0, which is still a percentage and resolves to 0. Near a million a
// float moves in steps of 1/16, so 33.3 is kept as 33.3125.
Length Percent(float p) { return Length(-1000000.0f - std::max(p, 0.0f)); }

// Follows the CSS shorthand: Pad({1, 2, 3}) gives top 1, right and left 2, bottom 3. Values after
// the fourth are ignored, and an empty list still counts as set.
Edges Pad(std::initializer_list<float> values) {
  const float* v = values.begin();
  Edges e;
  e.set = true;
  switch (values.size()) {
    case 0:
      break;
    case 1:
      e.Top = e.Right = e.Bottom = e.Left = v[0];
      break;
    case 2:
      e.Top = e.Bottom = v[0];
      e.Right = e.Left = v[1];
      break;
    case 3:
      e.Top = v[0];
      e.Right = e.Left = v[1];
      e.Bottom = v[2];
      break;
    default:
      e.Top = v[0];
      e.Right = v[1];
      e.Bottom = v[2];
      e.Left = v[3];
  }
  return e;
}

// Two values go to opposite corners: Round({4, 8}) gives 4 to top left and bottom right, 8 to the
// other two. Values after the fourth are ignored.
Corners Round(std::initializer_list<float> values) {
  const float* v = values.begin();
  Corners c;
  c.set = true;
  switch (values.size()) {
    case 0:
      break;
    case 1:
      c.TopLeft = c.TopRight = c.BottomRight = c.BottomLeft = v[0];
      break;
    case 2:
      c.TopLeft = c.BottomRight = v[0];
      c.TopRight = c.BottomLeft = v[1];
      break;
    case 3:
      c.TopLeft = v[0];
      c.TopRight = c.BottomLeft = v[1];
      c.BottomRight = v[2];
      break;
    default:
      c.TopLeft = v[0];
      c.TopRight = v[1];
      c.BottomRight = v[2];
      c.BottomLeft = v[3];
  }
  return c;
}

TrackListData::~TrackListData() { internal::forgetTracks(key_, this); }

// Equal lists get the same record for as long as someone holds it. An empty list gives an empty
// TrackList, which tracksOf turns into no attribute.
TrackList makeTrackList(TrackRepeat repeat, const std::vector<Track>& tracks) {
  gridlayout::Link();
  if (tracks.empty()) return TrackList();
  std::string key = trackKey(repeat, tracks);
  TrackTable& t = trackTable();
  // The lookup only adds references under the lock, so no record dies (and runs
  // its clean-up, which takes the lock) while it is held.
  std::lock_guard lock(t.mu);
  auto it = t.byKey.find(key);
  // TryAddRef fails for a record whose last reference is gone but whose destructor has not yet
  // reached the table; it is then replaced below.
  if (it != t.byKey.end() && it->second->TryAddRef()) {
    return TrackList(AdoptRef(it->second));
  }
  auto* d = new TrackListData(key, tracks, repeat);
  // The table keeps a bare pointer and no reference; the record's first reference goes to the
  // caller.
  t.byKey[std::move(key)] = d;
  return TrackList(AdoptRef<const TrackListData>(d));
}

namespace internal {

void forgetTracks(const std::string& key, const TrackListData* dying) {
  TrackTable& t = trackTable();
  std::lock_guard lock(t.mu);
  auto it = t.byKey.find(key);
  // By now makeTrackList may have put a new record under the same key, and erasing by key alone
  // would drop that live one.
  if (it != t.byKey.end() && it->second == dying) t.byKey.erase(it);
}

[[noreturn]] void fail(const std::string& text) { throw Misuse(text); }

void installDecoder() {
  // A function-local static is initialized once, with concurrent callers waiting, so every builder
  // may call this freely.
  static const bool installed = [] {
    styleattr::SetConstsDecoder(decodeConsts);
    return true;
  }();
  (void)installed;
}

// A plain 0 means an explicit zero, so it becomes -1; negative numbers do too, as they would
// otherwise read as offset or percentage codes.
Attr lenOf(const Op& op, float v) {
  if (v <= 0) v = -1;
  return Attr{&op, floatBits(v), 0, nullptr};
}
Attr lenOf(const Op& op, Length v) {
  // An Attr without an op means no attribute, and the decoders skip it.
  if (v.v == 0) return Attr{};
  return Attr{&op, floatBits(v.v), 0, nullptr};
}
Attr offsetOf(const Op& op, float v) {
  if (v == 0) {
    v = -1;
  } else if (v < 0) {
    // An offset of -20 is stored as -100020. The cap keeps the lowest result at -999999, just
    // above where percentages begin.
    v = -100000 - std::min(-v, 899999.0f);
  }
  return Attr{&op, floatBits(v), 0, nullptr};
}
Attr offsetOf(const Op& op, Length v) { return lenOf(op, v); }
Attr numOf(const Op& op, float v) { return Attr{&op, floatBits(v), 0, nullptr}; }
Attr intOf(const Op& op, int64_t v) { return Attr{&op, static_cast<uint64_t>(v), 0, nullptr}; }
Attr weightOf(const Op& op, int64_t v) {
  if (v == 0) return Attr{};
  return Attr{&op, static_cast<uint64_t>(v), 0, nullptr};
}
// False still makes an attribute, so it can override an earlier true; byteOf treats 0 as not
// given.
Attr boolOf(const Op& op, bool v) { return Attr{&op, v ? 1u : 0u, 0, nullptr}; }
Attr byteOf(const Op& op, uint8_t v) {
  if (v == 0) return Attr{};
  return Attr{&op, v, 0, nullptr};
}

std::pair<uint64_t, uint64_t> colorWords(const Color& c) {
  // Color takes 12 of these 16 bytes. Clearing the words first leaves the last four zero, so equal
  // colours give equal words.
  uint64_t w[2] = {0, 0};
  std::memcpy(w, &c, sizeof c);
  return {w[0], w[1]};
}

Attr colorOf(const Op& op, const Color& c) {
  if (!c.IsSet()) return Attr{};
  auto [a, b] = colorWords(c);
  return Attr{&op, a, b, nullptr};
}

Attr tracksOf(const Op& op, const TrackList& l) {
  if (!l) return Attr{};
  return Attr{&op, 0, 0, Ref<const Payload>(l.data())};
}

// Compiles the attributes at once into a record of their own. Passing the op's name makes
// decodeStatic reject nested states and bound options with a message that names this state.
Attr state(const Op& op, std::span<const Attr> attrs) {
  installDecoder();
  auto c = std::make_unique<Compiled>();
  FreshJoiner j(&c->made);
  for (const Attr& a : attrs) decodeStatic(c->r, a, op.Name, j);
  // Keeping the attributes beside the record also keeps alive the shadow and track payloads whose
  // bare pointers the decoders stored.
  return Attr{&op, 0, 0, Bundle::OfCompiled(std::move(c), {attrs.begin(), attrs.end()})};
}

Attr of(std::span<const Attr> attrs) {
  size_t n = 0;
  bool constant = true;
  for (const Attr& a : attrs) {
    if (a.op == nullptr) continue;
    ++n;
    if (constant && !styleattr::IsConstant(a)) constant = false;
  }
  if (n == 0) return Attr{};
  // A lone attribute is returned unwrapped and keeps its kind, which is why when() has to handle
  // constants and states as well as bundles.
  if (n == 1) {
    for (const Attr& a : attrs) {
      if (a.op != nullptr) return a;
    }
  }
  std::vector<Attr> kept;
  kept.reserve(n);
  for (const Attr& a : attrs) {
    if (a.op != nullptr) kept.push_back(a);
  }
  if (constant) {
    installDecoder();
    return Attr{&kOfOp, 0, 0, Bundle::Constant(kept)};
  }
  return Attr{&kOfOp, 0, 0, Bundle::OfParts(std::move(kept))};
}

Attr when(uint64_t form, Ref<const Payload> cond, std::span<const Attr> attrs) {
  installDecoder();
  const Attr a = of(attrs);
  Ref<const Bundle> then;
  auto misplaced = [](const Attr& x) {
    fail("style: " + describe(x) + " inside s.When: its attributes are constants");
  };
  if (a.op == nullptr) {
    // An empty list becomes an empty record, so the WhenRecord gets a bundle in this case too.
    then = Bundle::OfCompiled(std::make_unique<Compiled>(), {});
  } else {
    switch (a.op->Kind) {
      case styleattr::KindConst:
      case styleattr::KindState: {
        auto c = std::make_unique<Compiled>();
        FreshJoiner j(&c->made);
        // Decoded with no state name, so a state is allowed inside s.When.
        decodeStatic(c->r, a, "", j);
        then = Bundle::OfCompiled(std::move(c), {a});
        break;
      }
      case styleattr::KindBundle: {
        auto b = Ref<const Bundle>(static_cast<const Bundle*>(a.p.get()));
        if (b->Parts.empty()) {
          then = std::move(b);
          break;
        }
        // One changing attribute makes the whole bundle keep its parts, so this looks for the
        // offender and names it in the error.
        for (const Attr& part : b->Parts) {
          if (!styleattr::IsConstant(part)) misplaced(part);
        }
        then = std::move(b);
        break;
      }
      default:
        misplaced(a);
    }
  }
  return Attr{&kWhenOp, 0, 0,
              AdoptRef<const Payload>(new styleattr::WhenRecord(form, std::move(cond), std::move(then)))};
}

Attr edges(const Op& physical, const Op& logical, const Edges& e) {
  const uint64_t a = floatBits(e.Top) | floatBits(e.Right) << 32;
  const uint64_t b = floatBits(e.Bottom) | floatBits(e.Left) << 32;
  // The four floats fill both words, so the choice of op carries the logical flag; its decoder
  // writes that flag into the record.
  return Attr{e.logical ? &logical : &physical, a, b, nullptr};
}

Attr borderWidth(float w) { return Attr{&kBorderWidthOp, floatBits(w), 0, nullptr}; }

Attr radius(std::span<const float> v) {
  // One value keeps the uniform op and unit 66; two or more are expanded by Round and stored as
  // corners in unit 67.
  if (v.size() == 1) return Attr{&kRadiusOp, floatBits(v[0]), 0, nullptr};
  Corners c;
  switch (v.size()) {
    case 2:
      c = Round({v[0], v[1]});
      break;
    case 3:
      c = Round({v[0], v[1], v[2]});
      break;
    default:
      c = Round({v[0], v[1], v[2], v[3]});
  }
  return Attr{&kCornersOp, floatBits(c.TopLeft) | floatBits(c.TopRight) << 32,
              floatBits(c.BottomRight) | floatBits(c.BottomLeft) << 32, nullptr};
}

Attr shadow(const BoxShadow& first, std::span<const BoxShadow> more) {
  // Single shadows go through the cache and can share a record; longer lists get a new one on each
  // call.
  if (more.empty()) return Attr{&kShadowOp, 0, 0, internShadow(first)};
  auto rest = AdoptRef(new ShadowRest({more.begin(), more.end()}));
  return Attr{&kShadowOp, 0, 0, AdoptRef<const Payload>(new ShadowList(first, std::move(rest)))};
}

Attr shadowList(std::span<const BoxShadow> list) {
  // An empty list still gives an attribute, holding a default shadow, so it replaces the shadows
  // of an earlier layer.
  if (list.empty()) return shadow(BoxShadow{}, {});
  return shadow(list[0], list.subspan(1));
}

}  // namespace internal

Attr Of(std::span<const Attr> attrs) { return internal::of(attrs); }

// Writes one attribute into dst. s is the name of the state being compiled, or empty at the top
// level; inside a state only properties and constant bundles of properties are accepted. Calls run
// in list order, so a later attribute overwrites an earlier one in the same unit.
void decodeStatic(Record& dst, const Attr& a, std::string_view s, Joiner& j) {
  if (a.op == nullptr) return;
  const std::string in = s.empty() ? std::string() : fmt::format(" inside s.{}", s);
  switch (a.op->Kind) {
    case styleattr::KindConst:
      if (a.op->WordSize > 0) {
        styleattr::putWordsSized(dst, a, a.op->WordSize);
      } else {
        a.op->Decode(dst, a);
      }
      return;
    case styleattr::KindBundle: {
      const auto* b = static_cast<const Bundle*>(a.p.get());
      const Record* r = b->Resolved();
      if (!s.empty()) {
        if (r != nullptr) {
          for (int w = 0; w < 3; ++w) {
            // Looks for units that hold states, Enter or Exit, since those cannot nest in another
            // state.
            if (r->set[w] & styleattr::kJoinedUnits[w]) {
              internal::fail(fmt::format(
                  "style: a bundle with states, Enter or Exit given to s.{}: the attributes of a "
                  "state are properties",
                  s));
            }
          }
        }
        if (!b->Parts.empty()) {
          internal::fail("style: a bundle of attributes that change" + in +
                         ": the attributes of a state, Enter or Exit are constants");
        }
      }
      if (r != nullptr) styleattr::Merge(dst, *r, j);
      return;
    }
    case styleattr::KindState: {
      if (!s.empty()) {
        internal::fail(fmt::format("style: s.{}{}: the attributes of a state, Enter or Exit are "
                                   "properties, not states",
                                   a.op->Name, in));
      }
      const int unit = a.op->Unit;
      // A state given twice is joined with what dst already holds, so a second s.Hover adds to the
      // first instead of dropping it.
      const Record* cur = styleattr::IsSet(dst, unit) ? styleattr::SubAt(dst, unit) : nullptr;
      const Record* st = static_cast<const Bundle*>(a.p.get())->Style();
      StoreAt(dst, UnitOff(unit), j.Join(cur, st));
      MarkSet(dst, unit);
      return;
    }
    // Bound, UI, When and Dynamic attributes have no fixed value to write, so both paths throw;
    // only the message depends on s.
    default: {
      std::string d = a.op->Kind == styleattr::KindBound
                          ? fmt::format("s.{} given a function, signal or memo", a.op->Name)
                      : a.op->Kind == styleattr::KindUI ? fmt::format("ui.{}", a.op->Name)
                                                        : fmt::format("s.{}", a.op->Name);
      if (!s.empty()) {
        internal::fail("style: " + d + in + ": the attributes of a state, Enter or Exit are constants");
      }
      internal::fail("style: " + d + " is not a constant");
    }
  }
}

}  // namespace vesk::style
