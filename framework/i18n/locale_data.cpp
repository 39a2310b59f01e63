/*
 * Unpacks the compressed locale tables once and answers lookups from them. keyOf turns a locale
 * string into a cached LocaleKey, whose data index leads dataAt to the formatting strings of that
 * locale, merged with those of its parents. FirstWeekday and HourCycle use the same key but search
 * separate region tables. The tables and the merged records are not freed, so views and references
 * into them stay valid.
 */
#include "framework/i18n/locale_data.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "framework/base/log.h"
#include "framework/i18n/cldr_data.h"
#include "framework/i18n/pseudo.h"
#include "framework/i18n/tags.h"

namespace vesk::i18n {
namespace {

// Locale strings reach keyOf from outside, so its cache is bounded too: when full it is
// emptied and refilled (keys are small values and cheap to rebuild).
constexpr size_t kKeyCacheEntries = 1024;

struct Tables {
  std::string raw;                       // The inflated stream.
  std::vector<std::string_view> tags;    // Index 0 is the root "".
  std::vector<uint16_t> parents;         // Per locale.
  std::string_view records;              // 3 bytes each.
  std::vector<std::string_view> strings; // The pool.
  std::unique_ptr<std::atomic<LocaleData*>[]> data;
};

Tables* g_tables = nullptr;
std::once_flag g_tables_once;

// Returns an empty string and sets err on failure. The size must be known beforehand, as the
// output buffer is not grown.
std::string Inflate(std::span<const unsigned char> in, size_t size, std::string* err) {
  std::string out(size, '\0');
  z_stream z{};
  // Negative window bits mean raw deflate data, without a zlib header or checksum, and a 32 KB
  // window.
  if (inflateInit2(&z, -15) != Z_OK) {
    *err = "inflateInit2 failed";
    return {};
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  // The stream must end and also fill the buffer exactly; either check alone would let a wrong
  // length through.
  if (rc != Z_STREAM_END || z.total_out != size) {
    *err = z.msg ? z.msg : (rc == Z_STREAM_END ? "unexpected length" : "truncated stream");
    inflateEnd(&z);
    return {};
  }
  inflateEnd(&z);
  return out;
}

void Load() {
  auto* t = new Tables;
  std::string err;
  t->raw = Inflate(cldr::NumberTable(), cldr::NumberInflated(), &err);
  if (t->raw.empty()) {
    vesk::log::Printf("i18n: the formatting data does not inflate: {}", err);
    std::abort();
  }
  // Five sections lie end to end: tags, parents, records, string lengths and string bytes. The
  // views point into t->raw, which must not change afterwards.
  auto sec = cldr::NumberSections();
  std::string_view all(t->raw);
  std::string_view s0 = all.substr(0, sec[0]);
  std::string_view s1 = all.substr(sec[0], sec[1]);
  t->records = all.substr(sec[0] + sec[1], sec[2]);
  std::string_view s3 = all.substr(sec[0] + sec[1] + sec[2], sec[3]);
  std::string_view s4 = all.substr(sec[0] + sec[1] + sec[2] + sec[3], sec[4]);
  t->tags.push_back("");
  for (size_t p = 0; p <= s0.size();) {
    size_t q = s0.find(' ', p);
    if (q == std::string_view::npos) q = s0.size();
    t->tags.push_back(s0.substr(p, q - p));
    p = q + 1;
  }
  // Parents are 16-bit indexes, high byte first.
  for (size_t i = 0; i + 1 < s1.size(); i += 2)
    t->parents.push_back(static_cast<uint16_t>((static_cast<unsigned char>(s1[i]) << 8) | static_cast<unsigned char>(s1[i + 1])));
  // Strings have no separators; each length byte moves the offset to the next one, so a string
  // holds at most 255 bytes.
  size_t off = 0;
  for (unsigned char len : s3) {
    t->strings.push_back(s4.substr(off, len));
    off += len;
  }
  t->data = std::make_unique<std::atomic<LocaleData*>[]>(t->tags.size());
  // Set last, when the tables are complete; call_once makes them visible to the other threads.
  g_tables = t;
}

const Tables& T() {
  loadTables();
  return *g_tables;
}

struct KeyCache {
  std::shared_mutex mu;
  std::unordered_map<std::string, LocaleKey> map;  // Guarded by mu.
};
KeyCache& Keys() {
  // Not destroyed at exit, so late callers can still use the cache.
  static KeyCache* c = new KeyCache;
  return *c;
}

// Sunday is 0; -1 means an unknown name, which leaves the key's first day as it was.
int64_t DayOf(std::string_view v) {
  static constexpr std::string_view kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  for (int64_t i = 0; i < 7; ++i)
    if (kDays[i] == v) return i;
  return -1;
}

void readUnicodeExtension(std::string_view ext, LocaleKey* k) {
  std::vector<std::string_view> parts;
  for (size_t p = 0; p <= ext.size();) {
    size_t q = ext.find('-', p);
    if (q == std::string_view::npos) q = ext.size();
    parts.push_back(ext.substr(p, q - p));
    p = q + 1;
  }
  // Starts at 1 to pass over the part before the first key. Only two-letter parts count as keys,
  // and each takes the part after it as its value.
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    std::string_view key = parts[i], value = parts[i + 1];
    if (key.size() != 2) continue;
    if (key == "fw") {
      if (int64_t d = DayOf(value); d >= 0) k->firstDay = d;
    } else if (key == "hc") {
      if (value == "h11") k->hourCycle = 'K';
      else if (value == "h12") k->hourCycle = 'h';
      else if (value == "h23") k->hourCycle = 'H';
      else if (value == "h24") k->hourCycle = 'k';
    } else if (key == "nu") {
      k->latn = value == "latn";
    }
  }
}

// Builds a key without the cache. Candidates are tried from most to least specific along their
// fallback chains, and a locale that does not parse or is not found ends at English.
LocaleKey makeKey(std::string_view locale) {
  LocaleKey k;
  Tag tag;
  bool ok = parse(locale, &tag);
  if (ok) {
    readUnicodeExtension(tag.unicode_ext, &k);
    // The extension is read before the tag is replaced, so a pseudo locale uses English data but
    // keeps its own settings.
    if (IsPseudo(tag.text)) ok = parse("en", &tag);
  }
  std::string lookup = "en";
  if (ok) {
    std::string stripped = stripExtensions(tag.text);
    if (stripped != "und") lookup = std::move(stripped);
  }
  std::vector<std::string> cands;
  if (ok) {
    k.lang = tag.language;
    Confidence c;
    std::string region = tag.Region(&c);
    if (c != Confidence::kNone) k.region = region;
    std::string script = tag.Script(&c);
    // A script implied by the region can differ from the language's usual one, as Hant does for
    // zh-TW. Trying zh-Hant-TW first keeps the lookup from settling on data in the wrong script.
    if (tag.script.empty() && !script.empty() && script != LikelyScript(tag.language)) {
      std::string composed = tag.language + "-" + script;
      if (!tag.region.empty()) composed += "-" + tag.region;
      cands.push_back(composed);
    }
  }
  cands.push_back(lookup);
  for (const auto& cand : cands) {
    for (const auto& t : chain(cand)) {
      if (int64_t i = LocaleIndex(t); i >= 0) {
        k.data = i;
        if (k.lang.empty()) k.lang = "en";
        return k;
      }
    }
  }
  k.data = LocaleIndex("en");
  k.lang = "en";
  return k;
}

}  // namespace

void loadTables() { std::call_once(g_tables_once, Load); }

size_t LocaleCount() { return T().tags.size(); }

// The binary search needs the tags sorted. It skips the root at index 0, so "" gives -1.
int64_t LocaleIndex(std::string_view tag) {
  const auto& tags = T().tags;
  auto it = std::lower_bound(tags.begin() + 1, tags.end(), tag);
  if (it != tags.end() && *it == tag) return it - tags.begin();
  return -1;
}

// Builds the record on first use; index must be below LocaleCount().
const LocaleData& dataAt(size_t index) {
  const Tables& t = T();
  std::atomic<LocaleData*>& slot = t.data[index];
  if (LocaleData* d = slot.load(std::memory_order_acquire)) return *d;
  auto d = std::make_unique<LocaleData>();
  d->index = index;
  d->tag = t.tags[index];
  // Marks the slots already filled: the walk goes from the locale up to the root, and the first
  // value found wins, so a child overrides its parents.
  std::array<bool, kSlots> set{};
  auto first = cldr::NumberFirstRecord();
  for (size_t a = index;; a = t.parents[a]) {
    for (size_t r = first[a]; r < first[a + 1]; ++r) {
      const auto* p = reinterpret_cast<const unsigned char*>(t.records.data() + r * 3);
      // The upper 9 bits are the slot and the lower 15 the string: bytes 01 80 05 give slot 3 and
      // string 5.
      uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      size_t slot_no = v >> 15, str = v & 0x7fff;
      if (slot_no < kSlots && str < t.strings.size() && !set[slot_no]) {
        set[slot_no] = true;
        d->v[slot_no] = t.strings[str];
      }
    }
    if (a == 0) break;
  }
  LocaleData* expected = nullptr;
  LocaleData* mine = d.get();
  // Several threads may build the same record at once. The first to store it hands ownership to
  // the slot; the others drop their copy and use the winner's, which the failed exchange left in
  // expected.
  if (slot.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
    d.release();
    return *mine;
  }
  return *expected;
}

// Returns a copy, since a later clear of the full cache would leave a reference dangling.
LocaleKey keyOf(std::string_view locale) {
  KeyCache& c = Keys();
  std::string s(locale);
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.map.find(s); it != c.map.end()) return it->second;
  }
  // Done without the lock, so a slow parse does not hold up readers. If another thread added the
  // key meanwhile, try_emplace keeps that entry.
  LocaleKey k = makeKey(locale);
  std::unique_lock lock(c.mu);
  if (c.map.size() >= kKeyCacheEntries) c.map.clear();
  return c.map.try_emplace(std::move(s), std::move(k)).first->second;
}

int64_t FirstWeekday(std::string_view locale) {
  LocaleKey k = keyOf(locale);
  // An explicit setting in the locale beats the region's entry; then come "001", the world, and
  // finally 1, Monday.
  if (k.firstDay != -1) return k.firstDay;
  auto table = cldr::FirstDays();
  auto find = [&](std::string_view r) -> const cldr::WeekEntry* {
    auto it = std::lower_bound(table.begin(), table.end(), r,
                               [](const cldr::WeekEntry& e, std::string_view x) { return std::string_view(e.region) < x; });
    return it != table.end() && it->region == r ? &*it : nullptr;
  };
  const cldr::WeekEntry* e = find(k.region.empty() ? "001" : k.region);
  if (!e) e = find("001");
  return e ? e->day : 1;
}

// Takes the symbol from the locale's extension if set, else from language and region, the region
// alone, "001", and at last 'H'. The table must be sorted by key for the binary search.
int64_t HourCycle(std::string_view locale) {
  LocaleKey k = keyOf(locale);
  char sym = k.hourCycle;
  if (!sym) {
    auto table = cldr::HourCycles();
    auto find = [&](std::string_view r) -> const cldr::HourEntry* {
      auto it = std::lower_bound(table.begin(), table.end(), r,
                                 [](const cldr::HourEntry& e, std::string_view x) { return std::string_view(e.key) < x; });
      return it != table.end() && it->key == r ? &*it : nullptr;
    };
    const cldr::HourEntry* e = nullptr;
    if (!k.region.empty()) {
      e = find(k.lang + "-" + k.region);
      if (!e) e = find(k.region);
    }
    if (!e) e = find("001");
    sym = e ? e->symbol : 'H';
  }
  // 'h' counts 1 to 12 and 'K' 0 to 11, so both are 12-hour clocks.
  return sym == 'h' || sym == 'K' ? 12 : 24;
}

}  // namespace vesk::i18n
