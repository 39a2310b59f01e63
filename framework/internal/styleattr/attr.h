// The encoding shared by the style options and the UI engine: one option is an
// Attr of four words pointing at a static Op; the engine compiles lists of them
// into records of 146 numbered units plus a three-word set mask.
//
// This package sees a compiled style as raw storage (Record) reached through the
// unit table; ui::cstyle is the typed view of the same bytes and checks at compile
// time that its fields sit where the table says.
//
// THREAD-SAFETY: Attr and the payloads it refers to are immutable and may be made
// and dropped on any thread (their counts are atomic). A Bundle's lazily resolved
// record is published once with a compare-and-swap. Everything that writes a Record
// works on records owned by the caller.
#ifndef FRAMEWORK_INTERNAL_STYLEATTR_ATTR_H_
#define FRAMEWORK_INTERNAL_STYLEATTR_ATTR_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/reactive/memo.h"
#include "framework/internal/reactive/signal.h"

namespace vesk::styleattr {

// ---- Payloads: immutable, shared, atomically counted ----

// Base of everything an Attr or a record's pointer unit refers to. Starts with one
// reference, taken over by AdoptRef.
class Payload {
 public:
  Payload() = default;
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Adds a reference unless the count already reached zero (the payload is being
  // destroyed); for tables that hold payloads weakly.
  bool TryAddRef() const noexcept {
    uint32_t n = refs_.load(std::memory_order_relaxed);
    while (n != 0) {
      if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }
  // For tests of sharing; a racy snapshot otherwise.
  uint32_t RefCountForTest() const { return refs_.load(std::memory_order_relaxed); }

 protected:
  virtual ~Payload() = default;

 private:
  mutable std::atomic<uint32_t> refs_{1};
};

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Adds a reference to |p|.
  explicit Ref(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <typename U>
  Ref(const Ref<U>& o) : p_(o.get()) {
    if (p_) p_->AddRef();
  }
  template <typename U>
  Ref(Ref<U>&& o) noexcept : p_(o.leak()) {}
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* leak() { return std::exchange(p_, nullptr); }
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }

 private:
  T* p_ = nullptr;
};

// Takes over the first reference of a new payload.
template <typename T>
Ref<T> AdoptRef(T* p) {
  return Ref<T>::Adopt(p);
}

// ---- The unit table ----

inline constexpr int kUnits = 146;

enum class UnitClass : uint8_t { Value, Pointer, String, Interface, Sub };

struct UnitInfo {
  uint32_t off = 0;
  uint8_t width = 0;
  UnitClass cls = UnitClass::Value;
};

namespace internal {
struct Slot {
  int16_t unit;
  uint8_t width;
  UnitClass cls;
};
inline constexpr Slot kSlots[] = {
#define VESK_UNIT(n, path, w, c) {n, w, UnitClass::c},
#define VESK_PAD(w) {-1, w, UnitClass::Value},
#include "framework/internal/styleattr/units.inc"
#undef VESK_UNIT
#undef VESK_PAD
};

constexpr uint32_t dataSize() {
  uint32_t off = 0;
  for (const auto& s : kSlots) off += s.width;
  return off;
}

constexpr std::array<UnitInfo, kUnits> makeUnits() {
  std::array<UnitInfo, kUnits> u{};
  uint32_t off = 0;
  for (const auto& s : kSlots) {
    if (s.unit >= 0) u[s.unit] = {off, s.width, s.cls};
    off += s.width;
  }
  return u;
}

// Units appear once each, in ascending order, and every slot is aligned to the
// widest scalar it can hold.
constexpr bool slotsWellFormed() {
  int next = 0;
  uint32_t off = 0;
  for (const auto& s : kSlots) {
    if (s.unit >= 0) {
      if (s.unit != next) return false;
      ++next;
      uint32_t align = s.width >= 8 && s.width % 8 == 0 && s.cls != UnitClass::Value ? 8
                       : s.width % 4 == 0                                            ? 4
                       : s.width % 2 == 0                                            ? 2
                                                                                      : 1;
      if (s.cls == UnitClass::Value && (s.width == 12 || s.width == 2)) align = 1;
      if (off % align != 0) return false;
    }
    off += s.width;
  }
  return next == kUnits;
}
}  // namespace internal

inline constexpr uint32_t kDataSize = internal::dataSize();
inline constexpr std::array<UnitInfo, kUnits> kUnitTable = internal::makeUnits();
static_assert(internal::slotsWellFormed(), "the unit slots must list units 0..145 in order");
static_assert(kDataSize % 8 == 0, "the set mask must start on a word");

constexpr uint32_t UnitOff(int unit) { return kUnitTable[unit].off; }
constexpr uint8_t UnitWidth(int unit) { return kUnitTable[unit].width; }

// The compiled style as raw storage: the unit bytes, then the set mask (bit u of
// word u/64: unit u was given). An unset unit holds zero bytes.
struct alignas(8) Record {
  unsigned char data[kDataSize];
  uint64_t set[3];
};

// Units 128-138, 140 and 141: state variants, Enter and Exit.
inline constexpr std::array<uint64_t, 3> kJoinedUnits = {0, 0, 0x37FF};

constexpr bool IsSet(const Record& r, int unit) { return (r.set[unit >> 6] >> (unit & 63)) & 1; }
constexpr void MarkSet(Record& r, int unit) { r.set[unit >> 6] |= uint64_t{1} << (unit & 63); }
inline bool SetsNothing(const Record& r) { return (r.set[0] | r.set[1] | r.set[2]) == 0; }

// Typed access to the bytes at a unit's storage (or any offset).
template <typename T>
T LoadAt(const Record& r, uint32_t off) {
  T v;
  std::memcpy(&v, r.data + off, sizeof(T));
  return v;
}
template <typename T>
void StoreAt(Record& r, uint32_t off, const T& v) {
  std::memcpy(r.data + off, &v, sizeof(T));
}
inline const Record* SubAt(const Record& r, int unit) {
  return LoadAt<const Record*>(r, UnitOff(unit));
}

// ---- Options ----

enum Kind : uint8_t {
  KindConst = 0,
  KindBundle = 1,
  KindState = 2,
  KindBound = 3,
  KindWhen = 4,
  KindDynamic = 5,
  KindUI = 6,
};

inline constexpr uint64_t SrcFunc = 1;
inline constexpr uint64_t SrcSignal = 2;
inline constexpr uint64_t SrcMemo = 3;

struct Attr;
class Host;
class Joiner;

using DecodeFn = void (*)(Record&, const Attr&);
using EvalFn = void (*)(Record&, const Attr&);
using BindFn = void (*)(Host&, uint32_t node, uint32_t gen, const Attr&);

// The static descriptor of one option in one form; compared by address.
struct Op {
  std::string_view Name;
  uint8_t Kind = KindConst;
  uint8_t Unit = 0;
  uint8_t WordSize = 0;
  uint32_t Off = 0;
  DecodeFn Decode = nullptr;
  EvalFn Eval = nullptr;
  BindFn Bind = nullptr;
};

// One style option. A null op is the empty attribute, which everything skips.
struct Attr {
  const Op* op = nullptr;
  uint64_t a = 0;
  uint64_t b = 0;
  Ref<const Payload> p;

  bool empty() const { return op == nullptr; }
};
static_assert(sizeof(Attr) == 4 * sizeof(void*), "an Attr is four words");

// Whether the engine can decode the attribute at once: kinds 0 and 2, and
// bundles without changing parts.
bool IsConstant(const Attr& a);

// A record with the records that joins made while decoding into it; the joined
// records live exactly as long as the record that points to them.
struct Compiled {
  Record r{};
  std::vector<std::unique_ptr<Compiled>> made;
};

class Joiner {
 public:
  virtual const Record* Join(const Record* earlier, const Record* later) = 0;

 protected:
  ~Joiner() = default;
};

// Joins outside any table: every non-trivial join makes a new record, kept in the
// list it was given.
class FreshJoiner final : public Joiner {
 public:
  explicit FreshJoiner(std::vector<std::unique_ptr<Compiled>>* keep) : keep_(keep) {}
  const Record* Join(const Record* earlier, const Record* later) override;

 private:
  std::vector<std::unique_ptr<Compiled>>* keep_;
};

// The engine's side of bound options (kinds 3 to 6).
class Host {
 public:
  virtual void BindDynamic(uint32_t node, uint32_t gen, const Attr& a) = 0;
  virtual void BindEval(uint32_t node, uint32_t gen, const Attr& a) = 0;
  virtual void BindWhen(uint32_t node, uint32_t gen, const Attr& a) = 0;

 protected:
  ~Host() = default;
};

void BindEval(Host& h, uint32_t node, uint32_t gen, const Attr& a);
void BindWhen(Host& h, uint32_t node, uint32_t gen, const Attr& a);
void BindDynamic(Host& h, uint32_t node, uint32_t gen, const Attr& a);

// Several attributes behind one Attr, in one of three shapes: constant (Consts,
// resolved lazily), parts (Parts; never resolved) or compiled (Style given).
class Bundle : public Payload {
 public:
  // A constant bundle over a copy of |consts|; up to eight live in one allocation.
  static Ref<const Bundle> Constant(std::span<const Attr> consts);
  static Ref<const Bundle> OfParts(std::vector<Attr> parts);
  // A compiled bundle; |keep| holds what the record's pointers refer to.
  static Ref<const Bundle> OfCompiled(std::unique_ptr<Compiled> c, std::vector<Attr> keep);

  // The compiled record; null until resolved, and always null for a parts bundle.
  const Record* Style() const {
    Compiled* c = style_.load(std::memory_order_acquire);
    return c ? &c->r : nullptr;
  }
  // The record of a constant bundle, decoded on first use; every caller on every
  // thread sees the same record. Null for a parts bundle.
  const Record* Resolved() const;

  std::span<const Attr> Consts;
  std::vector<Attr> Parts;
  // The style table's memo: table serial << 32 | style id.
  mutable std::atomic<uint64_t> Cache{0};

 protected:
  Bundle() = default;
  ~Bundle() override;

 private:
  mutable std::atomic<Compiled*> style_{nullptr};
  std::vector<Attr> owned_;  // Consts beyond eight, or what a compiled record refers to.
};

// The condition of When and the bundle that applies while it holds.
struct WhenRecord final : Payload {
  WhenRecord(uint64_t src, Ref<const Payload> cond, Ref<const Bundle> then)
      : Src(src), Cond(std::move(cond)), Then(std::move(then)) {}
  uint64_t Src;
  Ref<const Payload> Cond;
  Ref<const Bundle> Then;
};

// ---- Sources of bound options ----

template <typename T>
struct FuncSource final : Payload {
  explicit FuncSource(std::function<T()> f) : fn(std::move(f)) {}
  std::function<T()> fn;
};
template <typename T>
struct SignalSource final : Payload {
  explicit SignalSource(reactive::Signal<T> s) : sig(std::move(s)) {}
  reactive::Signal<T> sig;
};
template <typename T>
struct MemoSource final : Payload {
  explicit MemoSource(reactive::Memo<T> m) : memo(std::move(m)) {}
  reactive::Memo<T> memo;
};

// The current value of a bound source by its form: the function's result, the
// signal's tracked read, or (any other form) the memo's Get.
template <typename T>
T Read(uint64_t form, const Payload* source) {
  if (form == SrcFunc) return static_cast<const FuncSource<T>*>(source)->fn();
  if (form == SrcSignal) return static_cast<const SignalSource<T>*>(source)->sig.Get();
  return static_cast<const MemoSource<T>*>(source)->memo.Get();
}

// ---- Writing and combining records ----

// Writes the first |n| bytes of the little-endian pair (a, b) at op.Off and marks
// op.Unit.
void putWordsSized(Record& r, const Attr& a, int n);
// putWordsSized with the unit's width: the Decode of options with a WordSize.
void PutWords(Record& r, const Attr& a);

// Copies every non-joined unit set in |src| and adds its non-joined bits.
void MergeOwn(Record& dst, const Record& src);
// MergeOwn, then the joined units through |j|.
void Merge(Record& dst, const Record& src, Joiner& j);
void copyUnit(Record& dst, const Record& src, int unit);
// Copies the unit unless its bytes are already equal; reports whether it copied.
// The set mask is left alone.
bool CopyChanged(Record& dst, const Record& src, int unit);
void Unset(Record& r, int unit);
// Clears the eleven interaction states; Enter and Exit stay.
void DropStates(Record& r);

// The answers of a join that need no new record; done is false otherwise.
std::pair<const Record*, bool> JoinTrivial(const Record* earlier, const Record* later);

// The "themeRadius" marker: a = 1 sets the flag.
extern const Op kThemeRadius;
Attr ThemeRadius(bool on);

// The consts decoder: decodes constant attributes into a zeroed record. Installed
// by the style package before it makes its first bundle.
using ConstsDecoderFn = void (*)(Record&, std::span<const Attr>, Joiner&);
void SetConstsDecoder(ConstsDecoderFn fn);
ConstsDecoderFn ConstsDecoder();

}  // namespace vesk::styleattr

#endif  // FRAMEWORK_INTERNAL_STYLEATTR_ATTR_H_
