/*
 * Turns style attributes into records and combines records unit by unit. A constant bundle is
 * decoded on first use by an installed decoder, which must be in place by then, and the result is
 * published once through an atomic pointer. Merging copies ordinary units as bytes, while units
 * that point to nested records go through a Joiner. Records made by such joins must outlive the
 * record that points to them.
 */
#include "framework/internal/styleattr/attr.h"

#include <bit>

namespace vesk::styleattr {

namespace {

// Filled once before the style package makes its first bundle; read by every
// Resolved afterwards. A function-local static keeps initialisation order out of it.
std::atomic<ConstsDecoderFn>& decoderSlot() {
  static std::atomic<ConstsDecoderFn> slot{nullptr};
  return slot;
}

}  // namespace

// N is the capacity, not the count: three attributes sit in a constsBundle<4> with a span of
// length 3. The span points into the object itself, which works because payloads cannot be copied.
// The caller must pass at most N attributes.
template <size_t N>
class constsBundle final : public Bundle {
 public:
  explicit constsBundle(std::span<const Attr> consts) {
    for (size_t i = 0; i < consts.size(); ++i) inline_[i] = consts[i];
    Consts = std::span<const Attr>(inline_, consts.size());
  }

 private:
  Attr inline_[N];
};

// The release store pairs with the acquire load below, so a thread that sees the decoder also sees
// what was written before it was installed.
void SetConstsDecoder(ConstsDecoderFn fn) { decoderSlot().store(fn, std::memory_order_release); }
ConstsDecoderFn ConstsDecoder() { return decoderSlot().load(std::memory_order_acquire); }

bool IsConstant(const Attr& a) {
  if (a.op == nullptr) return true;
  switch (a.op->Kind) {
    case KindConst:
    case KindState:
      return true;
    case KindBundle:
      // Any part makes the bundle non-constant, even a part that is constant itself.
      return static_cast<const Bundle*>(a.p.get())->Parts.empty();
    default:
      return false;
  }
}

// Deleting the compiled record also frees the joined records in its list. This runs before owned_
// is destroyed, so the payloads kept there outlive the record.
Bundle::~Bundle() { delete style_.load(std::memory_order_acquire); }

Ref<const Bundle> Bundle::Constant(std::span<const Attr> consts) {
  const size_t n = consts.size();
  if (n <= 2) return AdoptRef<const Bundle>(new constsBundle<2>(consts));
  if (n <= 4) return AdoptRef<const Bundle>(new constsBundle<4>(consts));
  if (n <= 8) return AdoptRef<const Bundle>(new constsBundle<8>(consts));
  auto* b = new Bundle();
  b->owned_.assign(consts.begin(), consts.end());
  // The span must be taken after the vector is filled, since filling it can allocate new storage.
  b->Consts = b->owned_;
  return AdoptRef<const Bundle>(b);
}

Ref<const Bundle> Bundle::OfParts(std::vector<Attr> parts) {
  auto* b = new Bundle();
  b->Parts = std::move(parts);
  return AdoptRef<const Bundle>(b);
}

// Consts stays empty here; Resolved still finds the record because it looks at style_ first.
Ref<const Bundle> Bundle::OfCompiled(std::unique_ptr<Compiled> c, std::vector<Attr> keep) {
  auto* b = new Bundle();
  b->owned_ = std::move(keep);
  b->style_.store(c.release(), std::memory_order_release);
  return AdoptRef<const Bundle>(b);
}

const Record* Bundle::Resolved() const {
  if (Compiled* c = style_.load(std::memory_order_acquire)) return &c->r;
  if (Consts.empty()) return nullptr;
  auto c = std::make_unique<Compiled>();
  // Records joined during decoding land in the same Compiled, so they live and die with the record
  // that points to them.
  FreshJoiner j(&c->made);
  ConstsDecoder()(c->r, Consts, j);
  Compiled* expected = nullptr;
  // Several threads may decode at once, but one result is published and the losers free theirs on
  // return. The strong form is needed: a spurious failure would leave expected null, and it is
  // dereferenced below.
  if (style_.compare_exchange_strong(expected, c.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    return &c.release()->r;
  }
  // Another thread published first; every caller sees its record.
  return &expected->r;
}

void BindEval(Host& h, uint32_t node, uint32_t gen, const Attr& a) { h.BindEval(node, gen, a); }
void BindWhen(Host& h, uint32_t node, uint32_t gen, const Attr& a) { h.BindWhen(node, gen, a); }
void BindDynamic(Host& h, uint32_t node, uint32_t gen, const Attr& a) {
  h.BindDynamic(node, gen, a);
}

// With n = 12 this writes all of a and the first four bytes of b. A count of zero or less writes
// nothing but still marks the unit.
void putWordsSized(Record& r, const Attr& a, int n) {
  unsigned char words[16];
  std::memcpy(words, &a.a, 8);
  std::memcpy(words + 8, &a.b, 8);
  if (n > 16) n = 16;
  if (n > 0) std::memcpy(r.data + a.op->Off, words, static_cast<size_t>(n));
  MarkSet(r, a.op->Unit);
}

void PutWords(Record& r, const Attr& a) { putWordsSized(r, a, UnitWidth(a.op->Unit)); }

void copyUnit(Record& dst, const Record& src, int unit) {
  // memcpy must not be given overlapping ranges.
  if (&dst == &src) return;
  const UnitInfo& u = kUnitTable[unit];
  std::memcpy(dst.data + u.off, src.data + u.off, u.width);
}

void MergeOwn(Record& dst, const Record& src) {
  for (int w = 0; w < 3; ++w) {
    const uint64_t bits = src.set[w] & ~kJoinedUnits[w];
    // Each round clears the lowest set bit. Bit 3 of word 1 is unit 67.
    for (uint64_t m = bits; m != 0; m &= m - 1) copyUnit(dst, src, w * 64 + std::countr_zero(m));
    dst.set[w] |= bits;
  }
}

void Merge(Record& dst, const Record& src, Joiner& j) {
  MergeOwn(dst, src);
  for (int w = 0; w < 3; ++w) {
    const uint64_t bits = src.set[w] & kJoinedUnits[w];
    for (uint64_t m = bits; m != 0; m &= m - 1) {
      const int unit = w * 64 + std::countr_zero(m);
      // MergeOwn left the joined bits of dst alone, so this still tells whether dst had the unit
      // before the merge.
      const Record* earlier = IsSet(dst, unit) ? SubAt(dst, unit) : nullptr;
      StoreAt(dst, UnitOff(unit), j.Join(earlier, SubAt(src, unit)));
    }
    dst.set[w] |= bits;
  }
}

// For a pointer unit this compares addresses, so equal records at different addresses count as
// changed.
bool CopyChanged(Record& dst, const Record& src, int unit) {
  const UnitInfo& u = kUnitTable[unit];
  if (std::memcmp(dst.data + u.off, src.data + u.off, u.width) == 0) return false;
  std::memcpy(dst.data + u.off, src.data + u.off, u.width);
  return true;
}

void Unset(Record& r, int unit) {
  const UnitInfo& u = kUnitTable[unit];
  // Zeroing keeps the rule that an unset unit holds zero bytes, which byte comparisons such as
  // CopyChanged depend on.
  std::memset(r.data + u.off, 0, u.width);
  r.set[unit >> 6] &= ~(uint64_t{1} << (unit & 63));
}

void DropStates(Record& r) {
  for (int unit = 128; unit <= 138; ++unit) {
    if (IsSet(r, unit)) Unset(r, unit);
  }
}

std::pair<const Record*, bool> JoinTrivial(const Record* earlier, const Record* later) {
  // Tested first, so two null records give a null result that counts as done.
  if (later == nullptr) return {earlier, true};
  if (earlier == nullptr || earlier == later || SetsNothing(*earlier)) return {later, true};
  // An empty later state replaces the earlier one: an empty Hover clears it.
  if (SetsNothing(*later)) return {later, true};
  return {nullptr, false};
}

// Units set in both take the later value, because it is merged second. MergeOwn skips joined
// units, so states nested inside either record are not carried over.
const Record* FreshJoiner::Join(const Record* earlier, const Record* later) {
  if (auto [r, done] = JoinTrivial(earlier, later); done) return r;
  auto c = std::make_unique<Compiled>();
  MergeOwn(c->r, *earlier);
  MergeOwn(c->r, *later);
  // Taken before the move empties c. The address stays valid as the list grows, since the list
  // holds pointers.
  const Record* out = &c->r;
  keep_->push_back(std::move(c));
  return out;
}

namespace {
// Marks the unit even when the flag is off, so an explicit off differs from an option that was not
// given.
void decodeThemeRadius(Record& r, const Attr& a) {
  StoreAt<uint8_t>(r, UnitOff(29), a.a != 0 ? 1 : 0);
  MarkSet(r, 29);
}
}  // namespace

const Op kThemeRadius{"themeRadius", KindConst, 29, 0, UnitOff(29), decodeThemeRadius, nullptr,
                      nullptr};

Attr ThemeRadius(bool on) { return Attr{&kThemeRadius, on ? 1u : 0u, 0, nullptr}; }

}  // namespace vesk::styleattr
