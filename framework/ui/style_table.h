// The per-window style table: interns compiled style records so that equal
// records share one 32-bit id (22-bit index, 10-bit generation; 0 is the empty
// style), keeps records that bindings rewrite in place, sweeps unreferenced
// records away, joins state variants and caches merges, differences and
// state/direction resolution per id.
//
// Entry states: fresh (made by a binding or a layer merge, not findable), settled
// (survived one sweep), interned (findable by content), owned (rewritten in place
// by its one owner). A sweep frees every entry its visitor does not mark.
//
// Ownership: the table owns its entries, scratch records, canonical state records
// and joined records. An entry holds a reference to every payload its pointer and
// interface units point to, so payloads outlive the options that made them. The
// `joined` cache keys only canonical records, which the table owns until the next
// sweep clears the cache, so a freed address can never alias a cached key.
//
// THREAD-SAFETY: UI thread of its window only, except that construction takes a
// serial from a process-wide atomic counter.
#ifndef FRAMEWORK_UI_STYLE_TABLE_H_
#define FRAMEWORK_UI_STYLE_TABLE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/internal/styleattr/attr.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/lay_meta.h"

namespace vesk::ui {

inline constexpr uint32_t kStyleIndexMask = 0x3fffff;
inline constexpr uint32_t kStyleMaxEntries = 0x400000;

// Interaction state bits that select state variants.
inline constexpr uint16_t kStateHovered = 0x1, kStatePressed = 0x2, kStateFocused = 0x4,
                          kStateDisabled = 0x8, kStateChecked = 0x10, kStateFocusShown = 0x20,
                          kStateInvalid = 0x40, kStateFocusWithin = 0x80,
                          kStateGroupFocusWithin = 0x100, kStateGroupHovered = 0x200,
                          kStateGroupPressed = 0x400;

struct stylePair {
  uint32_t a = 0, b = 0, op = 0, id = 0;
};

// Entry states (`hashed`).
inline constexpr uint8_t kFresh = 0, kSettled = 1, kInterned = 2, kOwned = 3;

// Copies every unit of |units| whose bytes differ from |src| into |dst|; reports
// whether anything was copied. The set mask is left alone.
bool setUnits(cstyle& dst, const cstyle& src, const uint64_t units[3]);

class styleTable final : public styleattr::Joiner {
 public:
  styleTable();
  ~styleTable();
  styleTable(const styleTable&) = delete;
  styleTable& operator=(const styleTable&) = delete;

  // The id of an equal record, interning a copy if there is none. The record is
  // scratch: its state variants are made canonical in place.
  uint32_t internp(cstyle& rec);
  uint32_t find(cstyle& rec);
  uint32_t add(const cstyle& rec, uint32_t link);
  // A zeroed entry, not yet committed. Raises "ui: more than 4M distinct styles in
  // a window" when every index is taken, leaving the table unchanged.
  uint32_t reserve();
  uint32_t commit(uint32_t index, uint32_t link);
  void unreserve(uint32_t index);
  // A new entry that is not interned.
  uint32_t fresh(cstyle& rec);
  // Rewrites the owned entry |id| in place, or makes a new owned entry when |id|
  // is not a current owned entry.
  uint32_t own(uint32_t id, cstyle& rec);
  // Rewrites the owned entry |id| with |rec| under its next generation, so an id
  // handed out before never shows other content. Answers |prev| (entry left as
  // it was) when prev's entry already equals rec, and 0 when |id| is not a
  // current owned entry or its generation would wrap to 0.
  uint32_t renew(uint32_t id, cstyle& rec, uint32_t prev);

  using MarkFn = std::function<void(uint32_t id)>;
  // Frees every entry that |visit| does not mark through the function it gets.
  void sweep(const std::function<void(const MarkFn& mark)>& visit);
  bool due() const { return grown_ > next_; }

  // The Joiner of merges inside this table.
  const styleattr::Record* Join(const styleattr::Record* a, const styleattr::Record* b) override;
  void merge(cstyle& dst, const cstyle& src);
  uint32_t merged(uint32_t a, uint32_t b);
  uint32_t diff(uint32_t a, uint32_t b);
  // The style that applies for the interaction state and the writing direction.
  uint32_t resolve(uint32_t id, uint16_t flags, bool rtl);

  void canonStates(cstyle& rec);
  const cstyle* canonState(const cstyle* p);
  void keepState(const cstyle* p);

  cstyle& take();
  void give();

  bool valid(uint32_t id) const;
  const cstyle& get(uint32_t id) const { return entry(id & kStyleIndexMask); }
  const layMeta& meta(uint32_t id) const { return meta_[id & kStyleIndexMask]; }
  stylePair& pair(uint32_t a, uint32_t b, uint32_t op);

  uint64_t serial() const { return serial_; }
  bool logical() const { return logical_; }
  // The row builder's base style, interned on first use; a sweep forgets it.
  uint32_t rowBase = 0;
  // Short all-constant option lists to their style ids (id + 1, 0 empty); made
  // on first use, cleared by every sweep.
  struct attrCacheEntry {
    uint8_t n = 0;
    uint32_t id = 0;
    const void* ops[6] = {};
    uint64_t a[6] = {}, b[6] = {};
    // Held, so a freed payload's address can never alias a cached list.
    styleattr::Ref<const styleattr::Payload> p[6];
  };
  std::unique_ptr<attrCacheEntry[]> attrCache;
  // The theme metrics the composition pair slots (op 1) hold for.
  float composedAt = 1, composedRadius = 0;
  // Clears every pair slot of |op|.
  void dropPairs(uint32_t op);
  size_t entries() const { return count_; }
  uint8_t stateOf(uint32_t id) const { return hashed_[id & kStyleIndexMask]; }
  size_t resolvedCount() const { return resolved_.size(); }
  size_t canonicalCount() const;

  static uint64_t hash(const cstyle& s);
  static bool equal(const cstyle& a, const cstyle& b);

  // A table that holds at most |limit| entries, for tests of exhaustion.
  static std::unique_ptr<styleTable> withLimitForTest(uint32_t limit);

 private:
  struct canonRec;
  // Open addressing from hash to (id + 1) of the newest entry with that hash.
  class idMap {
   public:
    uint32_t get(uint64_t h) const;
    void put(uint64_t h, uint32_t v);
    void clear();

   private:
    void grow();
    // Key and value side by side: a probe costs one cache line.
    struct slot {
      uint64_t key;
      uint32_t val;
    };
    std::vector<slot> slots_;
    size_t used_ = 0;
  };

  void updateMeta(uint32_t index);
  void holdPayloads(uint32_t index);
  void markLogical(const cstyle& s);

  uint64_t serial_;
  uint32_t limit_ = kStyleMaxEntries;
  std::vector<uint8_t> sweepLive_, sweepFree_;
  idMap ids_;
  std::vector<uint32_t> same_;
  // The entries, in chunks so that growing never moves a record: references
  // from get() stay valid while entries are added.
  static constexpr size_t kChunk = 256;
  using chunk = std::array<cstyle, kChunk>;
  cstyle& entry(size_t index) { return (*chunks_[index / kChunk])[index % kChunk]; }
  const cstyle& entry(size_t index) const { return (*chunks_[index / kChunk])[index % kChunk]; }
  void appendEntry();
  std::vector<std::unique_ptr<chunk>> chunks_;
  size_t count_ = 0;
  std::vector<layMeta> meta_;
  std::vector<uint64_t> hashes_;
  std::vector<uint8_t> hashed_;
  std::vector<uint16_t> gens_;
  std::vector<uint32_t> free_;
  std::vector<uint8_t> pinned_;
  // Per entry: the payloads its pointer units refer to.
  std::vector<std::vector<styleattr::Ref<const Payload>>> held_;
  int64_t grown_ = 0;
  int64_t next_ = 0;
  std::unordered_map<uint64_t, uint32_t> resolved_;
  bool logical_ = false;
  // Keyed by canonical records only (see the class comment).
  std::map<std::pair<const cstyle*, const cstyle*>, const cstyle*> joined_;
  std::vector<std::unique_ptr<canonRec>> joinedRecs_;
  std::unordered_map<uint64_t, std::vector<std::unique_ptr<canonRec>>> states_;
  // The addresses of the records in states_: records copied from entries point
  // only to these, and need no hashing to be made canonical.
  std::unordered_set<const cstyle*> canonical_;
  std::array<uint32_t, 4> recent_{};
  uint8_t turn_ = 0;
  std::array<stylePair, 256> pairs_{};
  std::vector<std::unique_ptr<cstyle>> scratch_;
  size_t taken_ = 0;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_STYLE_TABLE_H_
