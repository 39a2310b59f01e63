/*
 * Stores the styles of a window as records under 32-bit ids and lets equal records share one. A
 * record that comes in through internp or find has its nested state records replaced by canonical
 * ones and is looked up by a hash of its bytes; own and renew instead manage entries that are
 * rewritten in place. merged and diff cache their results per pair of ids. An id stays usable
 * until renew replaces it or sweep frees its entry, which happens when it is neither pinned nor
 * marked by the visitor.
 */
#include "framework/ui/style_table.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "framework/base/misuse.h"
#include "framework/ui/style_diff.h"

namespace vesk::ui {

using styleattr::Record;
using styleattr::Ref;

// A nested or joined record, reached through unique_ptr so that its address holds while the lists
// around it grow. held keeps its payloads alive.
struct styleTable::canonRec {
  cstyle rec{};
  std::vector<Ref<const Payload>> held;
};

namespace {

std::atomic<uint64_t> serials{0};

constexpr uint64_t kP0 = 0xa0761d6478bd642f;
constexpr uint64_t kP1 = 0xe7037ed1a0b428db;

// Folds the 128-bit product into 64 bits by XOR of its halves: 2^63 times 4 is 2^65, whose halves
// are 2 and 0, giving 2.
uint64_t mum(uint64_t x, uint64_t y) {
  const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
  return static_cast<uint64_t>(p >> 64) ^ static_cast<uint64_t>(p);
}

// An id has the index in its low 22 bits and the generation in the top 10: 0x00C00005 is index 5,
// generation 3.
uint32_t gen(uint32_t id) { return id >> 22; }

// Pointer and interface fields: what an entry must keep alive.
template <typename F>
void eachPayload(const cstyle& s, F&& f) {
  // A payload field left out of this list would not be held, and its target could go while an
  // entry still points to it.
  for (const Payload* p : {s.Columns, s.Rows, s.Gradient, s.BorderGradient, s.Shadows, s.Transforms,
                           s.Transition, s.AutoRows, s.AutoColumns}) {
    if (p != nullptr) f(p);
  }
}

std::vector<Ref<const Payload>> holdsOf(const cstyle& s) {
  std::vector<Ref<const Payload>> held;
  eachPayload(s, [&](const Payload* p) { held.emplace_back(p); });
  return held;
}

// The joined units set in the record, lowest first.
template <typename F>
void eachJoined(const cstyle& s, F&& f) {
  // m is a copy of the set word, so f may replace nested pointers while the loop runs. m &= m - 1
  // drops the lowest bit; bit 3 of word 2 is unit 131.
  for (int w = 0; w < 3; ++w) {
    for (uint64_t m = s.set[w] & styleattr::kJoinedUnits[w]; m != 0; m &= m - 1) {
      f(w * 64 + std::countr_zero(m));
    }
  }
}

void setSub(cstyle& s, int unit, const cstyle* p) {
  styleattr::StoreAt(raw(s), styleattr::UnitOff(unit), raw(p));
}

bool nonZero(float x) { return !(x == 0); }

bool ownLogical(const cstyle& s) {
  return nonZero(s.Start.v) || nonZero(s.End.v) || s.Padding.logical || s.Margin.logical ||
         s.Borders.logical;
}

}  // namespace

// ---- Record operations ----

bool setUnits(cstyle& dst, const cstyle& src, const uint64_t units[3]) {
  bool changed = false;
  for (int w = 0; w < 3; ++w) {
    for (uint64_t m = units[w]; m != 0; m &= m - 1) {
      // With |= the copy runs for each unit, even after one has changed.
      changed |= styleattr::CopyChanged(raw(dst), raw(src), w * 64 + std::countr_zero(m));
    }
  }
  return changed;
}

bool cstyle::anyLogical() const {
  if (ownLogical(*this)) return true;
  // Units 128 to 138 hold nested records, which are checked one level deep.
  for (int unit = 128; unit <= 138; ++unit) {
    const cstyle* v = subAt(*this, unit);
    if (v != nullptr && ownLogical(*v)) return true;
  }
  return false;
}

// Pointers are hashed by address, so nested records have to be canonical first, or two equal
// styles would hash differently.
uint64_t styleTable::hash(const cstyle& s) {
  constexpr size_t kWords = sizeof(cstyle) / 8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
  auto word = [bytes](size_t i) {
    uint64_t w;
    std::memcpy(&w, bytes + i * 8, 8);
    return w;
  };
  // Eight independent lanes, word i into lane i mod 8, keep the loop free of a
  // long dependency chain.
  uint64_t l0 = 0, l1 = 0, l2 = 0, l3 = 0, l4 = 0, l5 = 0, l6 = 0, l7 = 0;
  size_t i = 0;
  for (; i + 8 <= kWords; i += 8) {
    // The rotation makes the position within a lane count: with XOR alone, swapping words 0 and 8
    // would not change the hash.
    l0 = std::rotl(l0, 7) ^ word(i);
    l1 = std::rotl(l1, 7) ^ word(i + 1);
    l2 = std::rotl(l2, 7) ^ word(i + 2);
    l3 = std::rotl(l3, 7) ^ word(i + 3);
    l4 = std::rotl(l4, 7) ^ word(i + 4);
    l5 = std::rotl(l5, 7) ^ word(i + 5);
    l6 = std::rotl(l6, 7) ^ word(i + 6);
    l7 = std::rotl(l7, 7) ^ word(i + 7);
  }
  uint64_t* lanes[8] = {&l0, &l1, &l2, &l3, &l4, &l5, &l6, &l7};
  for (size_t k = 0; i < kWords; ++i, ++k) *lanes[k] = std::rotl(*lanes[k], 7) ^ word(i);
  const uint64_t low = mum(l1 ^ kP1, l0 ^ kP0) ^ mum(l3 ^ kP1, l2 ^ kP0) ^ kP0;
  const uint64_t high = mum(l5 ^ kP1, l4 ^ kP0) ^ mum(l7 ^ kP1, l6 ^ kP0) ^ kP1;
  return mum(high, low);
}

// Strings are interned process-wide and filler bytes are always zero, so equality
// is one byte comparison.
bool styleTable::equal(const cstyle& a, const cstyle& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- idMap ----

uint32_t styleTable::idMap::get(uint64_t h) const {
  // 0 means a missing key, so stored values must not be 0; the table stores id + 1. The size is a
  // power of two, so the mask wraps the probe, and put leaves at least a quarter of the slots
  // empty, so the loop ends.
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i].val == 0) return 0;
    if (slots_[i].key == h) return slots_[i].val;
  }
}

void styleTable::idMap::put(uint64_t h, uint32_t v) {
  // 1024 slots take 768 keys, and the next put doubles them. The first put allocates here too.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i].val == 0) {
      slots_[i] = {h, v};
      ++used_;
      return;
    }
    if (slots_[i].key == h) {
      // This is how find makes a new entry the head of a chain of equal hashes.
      slots_[i].val = v;
      return;
    }
  }
}

void styleTable::idMap::grow() {
  std::vector<slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, slot{0, 0});
  used_ = 0;
  for (const slot& s : old) {
    if (s.val != 0) put(s.key, s.val);
  }
}

void styleTable::idMap::clear() {
  std::fill(slots_.begin(), slots_.end(), slot{0, 0});
  used_ = 0;
}

// ---- The table ----

styleTable::styleTable() : serial_(serials.fetch_add(1, std::memory_order_relaxed) + 1) {
  // Entry 0 is the default style. It is pinned, so a sweep keeps it, and interned under the value
  // 1, which is id 0 plus 1.
  appendEntry();
  meta_.emplace_back();
  same_.push_back(0);
  hashes_.push_back(hash(entry(0)));
  hashed_.push_back(kInterned);
  gens_.push_back(0);
  pinned_.push_back(1);
  held_.emplace_back();
  ids_.put(hashes_[0], 1);
}

styleTable::~styleTable() = default;

void styleTable::appendEntry() {
  // Records live in chunks that do not move when the table grows, so references to entries stay
  // good.
  if (count_ % kChunk == 0) chunks_.push_back(std::make_unique<chunk>());
  ++count_;
}

std::unique_ptr<styleTable> styleTable::withLimitForTest(uint32_t limit) {
  auto t = std::make_unique<styleTable>();
  t->limit_ = limit;
  return t;
}

size_t styleTable::canonicalCount() const {
  size_t n = 0;
  for (const auto& [h, l] : states_) n += l.size();
  return n;
}

bool styleTable::valid(uint32_t id) const {
  const uint32_t index = id & kStyleIndexMask;
  // Freeing a slot raises its generation, so older ids no longer match. With 10 bits the
  // generation repeats after 1024 steps.
  return index < count_ && (gens_[index] & 0x3ff) == gen(id);
}

void styleTable::markLogical(const cstyle& s) {
  if (!logical_ && s.anyLogical()) logical_ = true;
}

void styleTable::updateMeta(uint32_t index) { meta_[index] = computeMeta(entry(index)); }

void styleTable::holdPayloads(uint32_t index) { held_[index] = holdsOf(entry(index)); }

// First step of adding: the caller fills entry(index), then calls commit for an id or unreserve to
// hand the slot back. Freed slots are reused first. The per-entry arrays grow together, so that
// one index fits them all.
uint32_t styleTable::reserve() {
  if (!free_.empty()) {
    const uint32_t index = free_.back();
    free_.pop_back();
    return index;
  }
  if (static_cast<uint32_t>(count_) >= limit_) {
    throw Misuse("ui: more than 4M distinct styles in a window");
  }
  appendEntry();
  meta_.emplace_back();
  same_.push_back(0);
  hashes_.push_back(0);
  hashed_.push_back(kFresh);
  gens_.push_back(0);
  pinned_.push_back(0);
  held_.emplace_back();
  return static_cast<uint32_t>(count_ - 1);
}

// The derived data is computed here, so the entry must be complete before the call. Callers that
// want a mark other than kFresh set it afterwards.
uint32_t styleTable::commit(uint32_t index, uint32_t link) {
  markLogical(entry(index));
  updateMeta(index);
  holdPayloads(index);
  same_[index] = link;
  pinned_[index] = 0;
  hashed_[index] = kFresh;
  ++grown_;
  return index | static_cast<uint32_t>(gens_[index] & 0x3ff) << 22;
}

// The generation is not raised, as no id was handed out for this reservation.
void styleTable::unreserve(uint32_t index) {
  entry(index) = cstyle{};
  meta_[index] = layMeta{};
  held_[index].clear();
  free_.push_back(index);
}

uint32_t styleTable::add(const cstyle& rec, uint32_t link) {
  const uint32_t index = reserve();
  entry(index) = rec;
  return commit(index, link);
}

// The record stays out of ids_, so two calls with equal records give two ids.
uint32_t styleTable::fresh(cstyle& rec) {
  canonStates(rec);
  return add(rec, 0);
}

uint32_t styleTable::find(cstyle& rec) {
  canonStates(rec);
  const uint64_t h = hash(rec);
  const uint32_t head = ids_.get(h);
  // ids_ and same_ hold id + 1, and 0 ends the chain. Different records can share a hash, so each
  // one is compared in full.
  for (uint32_t c = head; c != 0;) {
    const uint32_t index = (c - 1) & kStyleIndexMask;
    if (equal(rec, entry(index))) return c - 1;
    c = same_[index];
  }
  // The new entry links to the old head and takes its place. add marks it kFresh, so the hash and
  // the interned mark are written after it.
  const uint32_t id = add(rec, head);
  ids_.put(h, id + 1);
  hashes_[id & kStyleIndexMask] = h;
  hashed_[id & kStyleIndexMask] = kInterned;
  return id;
}

uint32_t styleTable::internp(cstyle& rec) {
  // Ask for all of the record's lines at once, so that their loads overlap
  // instead of the hash waiting for them one after another.
  for (size_t off = 0; off < sizeof(cstyle); off += 64) {
    __builtin_prefetch(reinterpret_cast<const char*>(&rec) + off);
  }
  // The last four results are tried before hashing. rec is not canonical yet, so a nested record
  // at another address misses here and is settled in find.
  for (uint32_t slot : recent_) {
    if (slot == 0) continue;
    const cstyle& e = entry((slot - 1) & kStyleIndexMask);
    // The set masks tell most records apart before the full comparison.
    if (std::memcmp(e.set, rec.set, sizeof e.set) == 0 && equal(e, rec)) return slot - 1;
  }
  const uint32_t id = find(rec);
  recent_[turn_ & 3] = id + 1;
  ++turn_;
  return id;
}

// Keeps one entry that is rewritten under the same id. An id that is 0, out of date or not owned
// gets a new entry instead, so interned records are not changed.
uint32_t styleTable::own(uint32_t id, cstyle& rec) {
  const uint32_t index = id & kStyleIndexMask;
  if (id != 0 && valid(id) && hashed_[index] == kOwned) {
    cstyle& e = entry(index);
    // Without joined units there are no nested records to make canonical, and with equal set words
    // it is enough to copy the given units.
    const bool no_joined = (rec.set[0] & styleattr::kJoinedUnits[0]) == 0 &&
                           (rec.set[1] & styleattr::kJoinedUnits[1]) == 0 &&
                           (rec.set[2] & styleattr::kJoinedUnits[2]) == 0;
    if (no_joined && std::memcmp(e.set, rec.set, sizeof e.set) == 0) {
      if (!setUnits(e, rec, rec.set)) return id;
      if (!logical_ && ownLogical(e)) logical_ = true;
      updateMeta(index);
      holdPayloads(index);
      return id;
    }
    if (equal(e, rec)) return id;
    canonStates(rec);
    e = rec;
    markLogical(e);
    updateMeta(index);
    holdPayloads(index);
    return id;
  }
  const uint32_t fid = fresh(rec);
  hashed_[fid & kStyleIndexMask] = kOwned;
  return fid;
}

// Rewrites an owned entry and gives it a new id, so results cached under the old id are not found
// for the new contents. Returns 0, with the entry untouched, when it cannot do so.
uint32_t styleTable::renew(uint32_t id, cstyle& rec, uint32_t prev) {
  const uint32_t index = id & kStyleIndexMask;
  if (id == 0 || !valid(id) || hashed_[index] != kOwned) return 0;
  // After generation 1023 the ids would start to repeat, so renewal stops there.
  if (((gens_[index] + 1) & 0x3ff) == 0) return 0;
  canonStates(rec);
  // If prev already holds this record, its id is returned and the owned entry keeps its contents.
  // The nested records must be canonical by now, as equal compares their addresses.
  if (prev != 0 && valid(prev) && equal(get(prev), rec)) return prev;
  entry(index) = rec;
  markLogical(rec);
  updateMeta(index);
  holdPayloads(index);
  gens_[index] = (gens_[index] + 1) & 0x3ff;
  return index | static_cast<uint32_t>(gens_[index]) << 22;
}

// ---- States and joins ----

const cstyle* styleTable::canonState(const cstyle* p) {
  if (canonical_.contains(p)) return p;
  const uint64_t h = hash(*p);
  auto& l = states_[h];
  for (const auto& c : l) {
    if (&c->rec == p || equal(c->rec, *p)) return &c->rec;
  }
  auto c = std::make_unique<canonRec>();
  c->rec = *p;
  c->held = holdsOf(c->rec);
  canonical_.insert(&c->rec);
  l.push_back(std::move(c));
  return &l.back()->rec;
}

void styleTable::canonStates(cstyle& rec) {
  eachJoined(rec, [&](int unit) {
    if (const cstyle* p = subAt(rec, unit)) setSub(rec, unit, canonState(p));
  });
}

void styleTable::keepState(const cstyle* p) {
  if (p == nullptr) return;
  auto& l = states_[hash(*p)];
  for (const auto& c : l) {
    if (&c->rec == p) return;
  }
  // Not owned here: keep an equal canonical record instead. The sweep repoints
  // its entries at that record (see sweep).
  (void)canonState(p);
}

const Record* styleTable::Join(const Record* a, const Record* b) {
  if (auto [r, done] = styleattr::JoinTrivial(a, b); done) return r;
  // Key by canonical records: they stay put until the sweep that clears the cache.
  const cstyle* ca = canonState(typed(a));
  const cstyle* cb = canonState(typed(b));
  // The order of the pair matters, since b is merged into a copy of a. The null inserted here is
  // filled in below.
  auto [it, inserted] = joined_.try_emplace({ca, cb}, nullptr);
  if (!inserted) return raw(it->second);
  auto j = std::make_unique<canonRec>();
  j->rec = *ca;
  styleattr::MergeOwn(raw(j->rec), raw(*cb));
  j->held = holdsOf(j->rec);
  it->second = &j->rec;
  // joinedRecs_ owns the result, so the pointer lasts until the next sweep, or longer if a live
  // entry uses it then.
  joinedRecs_.push_back(std::move(j));
  return raw(it->second);
}

void styleTable::merge(cstyle& dst, const cstyle& src) { styleattr::Merge(raw(dst), raw(src), *this); }

// ---- Scratch and pair caches ----

cstyle& styleTable::take() {
  // Works as a stack: give releases the record taken last, so each take needs one give, in reverse
  // order. Taking another record leaves earlier references good.
  if (taken_ == scratch_.size()) scratch_.push_back(std::make_unique<cstyle>());
  cstyle& s = *scratch_[taken_++];
  s = cstyle{};
  return s;
}

void styleTable::give() { --taken_; }

void styleTable::dropPairs(uint32_t op) {
  for (stylePair& p : pairs_) {
    if (p.op == op) p = {};
  }
}

stylePair& styleTable::pair(uint32_t a, uint32_t b, uint32_t op) {
  static constexpr uint32_t kSalt[3] = {0, 0xc2, 0x85};
  // The top 8 bits of the mix pick one of 256 slots, and the salt moves the same ids elsewhere for
  // another op, which must be 0 to 2. A different pair on the same slot replaces the old one.
  const uint32_t slot = (((a * 0x9e3779b1u) ^ (b * 0x85ebca77u)) >> 24) ^ kSalt[op];
  stylePair& p = pairs_[slot & 0xff];
  if (p.a != a || p.b != b || p.op != op) p = {a, b, op, 0};
  return p;
}

uint32_t styleTable::merged(uint32_t a, uint32_t b) {
  stylePair& p = pair(a, b, 0);
  if (p.id != 0) return p.id - 1;
  cstyle& s = take();
  s = get(a);
  merge(s, get(b));
  const uint32_t id = internp(s);
  give();
  // internp may have moved nothing, but take no reference across it.
  pair(a, b, 0).id = id + 1;
  return id;
}

uint32_t styleTable::diff(uint32_t a, uint32_t b) {
  stylePair& p = pair(a, b, 2);
  // Stored plus 1, so that no difference is 1 and 0 still means not worked out; 0x5 is stored as
  // 6.
  if (p.id == 0) p.id = styleDiff(get(a), get(b)) + 1;
  return p.id - 1;
}

// ---- The sweep ----

void styleTable::sweep(const std::function<void(const MarkFn& mark)>& visit) {
  const size_t n = count_;
  rowBase = 0;
  attrCache.reset();
  sweepLive_.assign(pinned_.begin(), pinned_.end());
  visit([this, n](uint32_t id) {
    const uint32_t index = id & kStyleIndexMask;
    // An out of date id must not keep the newer record in its slot alive.
    if (index < n && (gens_[index] & 0x3ff) == gen(id)) sweepLive_[index] = 1;
  });

  auto live = [this, n](uint32_t id) {
    const uint32_t index = id & kStyleIndexMask;
    return index < n && (gens_[index] & 0x3ff) == gen(id) && sweepLive_[index];
  };
  for (auto it = resolved_.begin(); it != resolved_.end();) {
    // The key carries the source style's id in 32 bits from bit 17 up. The row goes if either the
    // source or the result is dead.
    const auto source = static_cast<uint32_t>((it->first >> 17) & 0xffffffff);
    if (live(source) && live(it->second)) {
      ++it;
    } else {
      it = resolved_.erase(it);
    }
  }

  sweepFree_.assign(n, 0);
  // Slots already free are noted, so that they are not listed twice and their generation is not
  // raised again.
  for (uint32_t i : free_) sweepFree_[i] = 1;

  ids_.clear();
  joined_.clear();
  std::unordered_map<const cstyle*, size_t> joinedAt;
  for (size_t k = 0; k < joinedRecs_.size(); ++k) joinedAt.emplace(&joinedRecs_[k]->rec, k);
  // The old records must outlive the loop below, because entries still point to them and hash
  // reads through those pointers.
  auto old_states = std::move(states_);
  states_.clear();
  recent_ = {};
  pairs_ = {};

  for (uint32_t i = 0; i < n; ++i) {
    if (sweepFree_[i]) continue;
    if (!sweepLive_[i]) {
      entry(i) = cstyle{};
      meta_[i] = layMeta{};
      held_[i].clear();
      gens_[i] = (gens_[i] + 1) & 0x3ff;
      free_.push_back(i);
      continue;
    }
    // Keep the records this entry points to: canonical ones move to the new
    // `states`; a joined record committed before it was made canonical is adopted
    // the same way, and anything else is copied into a canonical record.
    eachJoined(entry(i), [&](int unit) {
      const cstyle* p = subAt(entry(i), unit);
      if (p == nullptr) return;
      const uint64_t h = hash(*p);
      if (auto old = old_states.find(h); old != old_states.end()) {
        for (auto& c : old->second) {
          // c is null when an earlier entry has already moved this record; the search of the new
          // states below then finds it.
          if (c && &c->rec == p) {
            states_[h].push_back(std::move(c));
            return;
          }
        }
      }
      for (auto& l : states_[h]) {
        if (&l->rec == p) return;
      }
      if (auto j = joinedAt.find(p); j != joinedAt.end() && joinedRecs_[j->second]) {
        // This moves the owner, not the record, so the entry's pointer stays right.
        states_[h].push_back(std::move(joinedRecs_[j->second]));
        return;
      }
      // The pointer changes here, so this has to come before a settled entry is hashed below.
      setSub(entry(i), unit, canonState(p));
    });
    const uint32_t idv = (i | static_cast<uint32_t>(gens_[i] & 0x3ff) << 22) + 1;
    switch (hashed_[i]) {
      case kFresh:
        // A fresh entry has to live through two sweeps to be interned: the first settles it, the
        // second hashes it. Owned entries take the default branch and stay out of ids_.
        hashed_[i] = kSettled;
        same_[i] = 0;
        break;
      case kSettled:
        hashes_[i] = hash(entry(i));
        hashed_[i] = kInterned;
        [[fallthrough]];
      case kInterned:
        // Chains are rebuilt in index order, so the highest index with a given hash ends up as the
        // head.
        same_[i] = ids_.get(hashes_[i]);
        ids_.put(hashes_[i], idv);
        break;
      default:
        same_[i] = 0;
    }
  }
  // Canonical records no live entry points to go now, and so do all joins.
  old_states.clear();
  joinedRecs_.clear();
  canonical_.clear();
  for (const auto& [h, l] : states_) {
    for (const auto& c : l) canonical_.insert(&c->rec);
  }
  grown_ = 0;
  next_ = 4096;
  size_t count = 0;
  // next_ becomes the number of live entries, but at least 4096: 500 live give 4096, 10000 give
  // 10000.
  for (uint32_t i = 0; i < n; ++i) count += sweepLive_[i] && !sweepFree_[i];
  if (static_cast<int64_t>(count) > next_) next_ = static_cast<int64_t>(count);
}

}  // namespace vesk::ui
