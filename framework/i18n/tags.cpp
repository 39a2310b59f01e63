/*
 * Turns locale strings into canonical tags and answers questions about them. parse does the main
 * work: it cuts the POSIX parts, lets ICU canonicalise the rest, fills a Tag and checks that the
 * text reads back as itself. Normalize caches that text, first per thread and then for the
 * process, and Parent and chain climb from it. Match and Direction call parse directly, and Match
 * keeps its own cache of answers. Both process-wide caches stop growing at a fixed size and are
 * never freed, so threads still running at exit can use them.
 */
#include "framework/i18n/tags.h"

#include <unicode/localebuilder.h>
#include <unicode/localematcher.h>
#include <unicode/locid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "framework/base/str_util.h"
#include "framework/i18n/cldr_data.h"
#include "framework/i18n/thread_cache.h"

namespace vesk::i18n {
namespace {

constexpr size_t kNormalizeStores = 256;
constexpr size_t kMatchEntries = 256;

// The comparison is exact, so the caller lowers the case first. Modifiers that name no script,
// such as euro, give nullptr and are ignored.
const char* ScriptOfModifier(std::string_view m) {
  static constexpr std::pair<const char*, const char*> kModifiers[] = {
      {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"arabic", "Arab"}, {"devanagari", "Deva"}, {"hebrew", "Hebr"}};
  for (const auto& [name, script] : kModifiers)
    if (m == name) return script;
  return nullptr;
}

constexpr const char* kRtlScripts[] = {
    "Adlm", "Arab", "Aran", "Armi", "Avst", "Chrs", "Cprt", "Elym", "Hatr", "Hebr", "Hung", "Khar",
    "Lydi", "Mand", "Mani", "Mend", "Merc", "Mero", "Narb", "Nbat", "Nkoo", "Orkh", "Ougr", "Palm",
    "Phli", "Phlp", "Phnx", "Prti", "Rohg", "Samr", "Sarb", "Sogd", "Sogo", "Syrc", "Thaa", "Yezi"};

// ICU's CLDR aliases rename two languages that BCP 47 still registers under their own
// codes (tl to fil, sh to sr-Latn). Catalog file names and plural keys use the
// registered codes, so those two are kept as written.
constexpr std::pair<const char*, const char*> kKeptLanguages[] = {{"tl", "fil"}, {"sh", "sr"}};

// An empty result stands for failure, and FromIcu relies on that.
std::string Text(const icu::Locale& l) {
  UErrorCode e = U_ZERO_ERROR;
  std::string s = l.toLanguageTag<std::string>(e);
  return U_FAILURE(e) ? std::string() : s;
}

// Fills |tag| from an ICU locale; false when ICU cannot write it as a tag.
bool FromIcu(const icu::Locale& l, Tag* tag) {
  tag->text = Text(l);
  if (tag->text.empty()) return false;
  tag->language = l.getLanguage();
  if (tag->language.empty()) tag->language = "und";
  tag->script = l.getScript();
  tag->region = l.getCountry();
  tag->unicode_ext.clear();
  // Subtags after the private-use singleton x are private and may read like a u
  // extension (de-x-u-fw-sun); the u extension, if any, comes before them.
  std::string_view t = tag->text;
  if (size_t x = t.find("-x-"); x != std::string_view::npos) t = t.substr(0, x);
  size_t p = t.find("-u-");
  if (p != std::string_view::npos) {
    // Finds the end of the extension, which is the next one-character subtag or the end of the
    // text. In en-u-nu-latn the u is at 3 and the scan starts at 5; the dash at 7 leads to a
    // four-letter subtag ending at 12, so the result is u-nu-latn.
    size_t start = p + 1, end = start + 2;
    for (;;) {
      size_t dash = t.find('-', end);
      if (dash == std::string_view::npos) { end = t.size(); break; }
      size_t next = t.find('-', dash + 1);
      size_t len = (next == std::string_view::npos ? t.size() : next) - dash - 1;
      if (len == 1) { end = dash; break; }
      end = next == std::string_view::npos ? t.size() : next;
      if (next == std::string_view::npos) break;
    }
    tag->unicode_ext = std::string(t.substr(start, end - start));
  }
  return true;
}

// |l| with its language, script, region and variants only; the root when ICU
// cannot build that.
icu::Locale WithoutExtensions(const icu::Locale& l) {
  UErrorCode e = U_ZERO_ERROR;
  icu::LocaleBuilder b;
  b.setLanguage(l.getLanguage()).setScript(l.getScript()).setRegion(l.getCountry()).setVariant(l.getVariant());
  icu::Locale r = b.build(e);
  return U_FAILURE(e) ? icu::Locale::getRoot() : r;
}

struct Likely {
  std::string script, region;
};

// Infers the missing script and region from the language and whatever else is written; variants
// and extensions play no part. Any ICU failure gives two empty strings.
Likely LikelyOf(const Tag& tag) {
  UErrorCode e = U_ZERO_ERROR;
  icu::Locale l(tag.language.c_str(), tag.region.empty() ? nullptr : tag.region.c_str());
  if (!tag.script.empty()) {
    icu::LocaleBuilder b;
    b.setLanguage(tag.language).setScript(tag.script).setRegion(tag.region);
    l = b.build(e);
    if (U_FAILURE(e)) return {};
  }
  icu::Locale max(l);
  max.addLikelySubtags(e);
  if (U_FAILURE(e)) return {};
  Likely r{max.getScript(), max.getCountry()};
  // ZZ and Zzzz are the codes for an unknown region and script, so callers get them as empty, the
  // same as no answer.
  if (r.region == "ZZ") r.region.clear();
  if (r.script == "Zzzz") r.script.clear();
  return r;
}

// Parses and canonicalises one BCP 47 tag. |out| is written only on success.
bool ParseIcu(std::string_view text, icu::Locale* out) {
  UErrorCode e = U_ZERO_ERROR;
  std::string s(text);
  int32_t parsed = 0;
  icu::Locale l = icu::Locale::forLanguageTag(s, e);
  (void)parsed;
  if (U_FAILURE(e) || l.isBogus()) return false;
  // Saved before canonicalize, which may rename the language and add a script.
  std::string before = l.getLanguage();
  std::string before_script = l.getScript();
  icu::Locale c(l);
  c.canonicalize(e);
  if (U_FAILURE(e) || c.isBogus()) return false;
  for (const auto& [kept, renamed] : kKeptLanguages) {
    if (before == kept && std::strcmp(c.getLanguage(), renamed) == 0) {
      icu::LocaleBuilder b;
      b.setLocale(c).setLanguage(kept);
      // The alias turns sh into sr-Latn. Latn is removed only when the input had no script, so sh
      // comes back as sh and not sh-Latn.
      if (before_script.empty()) b.setScript("");
      icu::Locale k = b.build(e);
      if (U_SUCCESS(e)) c = k;
      // A failed rebuild leaves the canonicalised locale in place, and its error must not reach
      // the next round.
      e = U_ZERO_ERROR;
    }
  }
  *out = c;
  return true;
}

// The Normalize cache: filled by at most kNormalizeStores stores, never emptied.
struct NormalizeCache {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::string> map;  // Guarded by mu.
  // Counts attempts to store, not entries: two threads that miss on the same text both use one up,
  // so the map may end smaller than the limit.
  std::atomic<size_t> stores{0};
};
NormalizeCache& Normalized() {
  static NormalizeCache* c = new NormalizeCache;
  return *c;
}

// Maps an encoded pair of lists to the answer of Match, where "" records that nothing matched.
struct MatchCache {
  std::mutex mu;
  std::unordered_map<std::string, std::string> map;  // Guarded by mu.
};
MatchCache& Matches() {
  static MatchCache* c = new MatchCache;
  return *c;
}

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. Zero still writes one byte.
void Leb128(std::string& out, size_t n) {
  do {
    unsigned char b = n & 0x7f;
    n >>= 7;
    if (n) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (n);
}
// Counts and lengths go before the text, so different lists cannot give the same key: {"ab"} and
// {"a", "b"} differ in the first byte.
void EncodeList(std::string& out, const std::vector<std::string>& list) {
  Leb128(out, list.size());
  for (const auto& s : list) {
    Leb128(out, s.size());
    out += s;
  }
}

// Built once and shared. It has no supported locales of its own and serves only to measure the
// distance between two given locales.
const icu::LocaleMatcher& DistanceMatcher() {
  static const icu::LocaleMatcher* m = [] {
    UErrorCode e = U_ZERO_ERROR;
    icu::LocaleMatcher::Builder b;
    return new icu::LocaleMatcher(b.build(e));
  }();
  return *m;
}

}  // namespace

Confidence ConfidenceOfDistance(int distance) {
  if (distance <= 0) return Confidence::kExact;
  if (distance <= kHighDistance) return Confidence::kHigh;
  if (distance < kNoneDistance) return Confidence::kLow;
  return Confidence::kNone;
}

std::string Tag::Script(Confidence* c) const {
  if (!script.empty()) {
    *c = Confidence::kExact;
    return script;
  }
  Likely l = LikelyOf(*this);
  *c = l.script.empty() ? Confidence::kNone : Confidence::kHigh;
  return l.script;
}

std::string Tag::Region(Confidence* c) const {
  if (!region.empty()) {
    *c = Confidence::kExact;
    return region;
  }
  // A written script takes part in the guess, as LikelyOf sees the whole tag.
  Likely l = LikelyOf(*this);
  *c = l.region.empty() ? Confidence::kNone : Confidence::kHigh;
  return l.region;
}

// When this returns false |tag| may already be partly filled, so callers must not read it.
bool parse(std::string_view text, Tag* tag) {
  text = TrimAsciiSpace(text);
  std::string_view modifier;
  // The modifier is cut off before the encoding, so sr_RS.UTF-8@latin yields both latin and sr_RS.
  if (size_t at = text.find('@'); at != std::string_view::npos) {
    modifier = text.substr(at + 1);
    text = text.substr(0, at);
  }
  if (size_t dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  if (text.empty() || text == "C" || text == "POSIX") return false;
  std::string s(text);
  std::replace(s.begin(), s.end(), '_', '-');
  icu::Locale l;
  if (!ParseIcu(s, &l)) return false;
  if (!FromIcu(l, tag)) return false;
  // ICU writes some tags it then refuses or reads differently: an extension whose
  // only subtag is "true" loses it ("en-h-true" becomes "en-h", not a tag). The
  // canonical text must read back as itself, so such a tag keeps its language,
  // script, region and variants and drops the extensions.
  if (icu::Locale again; !ParseIcu(tag->text, &again) || Text(again) != tag->text) {
    if (!FromIcu(WithoutExtensions(l), tag)) return false;
  }
  // Only the bare root is refused. A tag such as und-US passes, which is why the next step tests
  // the language again.
  if (tag->text == "und") return false;
  // Applies the script named by the modifier: sr@cyrillic has no region, so RS is inferred and the
  // result is sr-Cyrl-RS. The tag is rebuilt from language, script and region alone; if ICU
  // refuses that, the tag stays as parsed.
  if (const char* script = ScriptOfModifier(AsciiLower(modifier)); script && tag->language != "und") {
    Confidence c;
    std::string region = tag->Region(&c);
    UErrorCode e = U_ZERO_ERROR;
    icu::LocaleBuilder b;
    b.setLanguage(tag->language).setScript(script).setRegion(region);
    icu::Locale composed = b.build(e);
    Tag t;
    if (U_SUCCESS(e) && FromIcu(composed, &t)) *tag = t;
  }
  return true;
}

std::string Normalize(std::string_view text) {
  thread_local internal::ThreadCache<std::string> local;
  if (const std::string* hit = local.Find(0, text)) return *hit;
  NormalizeCache& c = Normalized();
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.map.find(std::string(text)); it != c.map.end()) {
      local.Put(0, text, it->second);
      return it->second;
    }
  }
  // Parsing runs without the lock. Threads that miss together each parse the text, reach the same
  // result, and emplace keeps the first. Rejected input is cached as "" too, so it is not parsed
  // again on a hit.
  Tag tag;
  std::string r = parse(text, &tag) ? tag.text : std::string();
  // Relaxed order is enough because the counter only limits growth; the lock is what protects the
  // map.
  if (c.stores.fetch_add(1, std::memory_order_relaxed) < kNormalizeStores) {
    std::unique_lock lock(c.mu);
    c.map.emplace(std::string(text), r);
  }
  local.Put(0, text, r);
  return r;
}

// Cuts before the first one-character subtag: in en-US-u-nu-latn the u at 6 stands between dashes,
// so the first 5 characters remain. The first subtag is not tested, so x-foo stays whole. The text
// is not parsed, so it must already use dashes.
std::string stripExtensions(std::string_view tag) {
  for (size_t i = 1; i < tag.size(); ++i) {
    if (tag[i - 1] == '-' && tag[i] != '-' && (i + 1 == tag.size() || tag[i + 1] == '-'))
      return std::string(tag.substr(0, i - 1));
  }
  return std::string(tag);
}

std::string LikelyScript(std::string_view language) {
  Tag t;
  t.language = std::string(language);
  return LikelyOf(t).script;
}

std::string Parent(std::string_view text) {
  std::string t = stripExtensions(Normalize(text));
  if (t.empty()) return "";
  auto table = cldr::ParentLocales();
  // The binary search needs the table sorted by tag in strcmp order.
  auto it = std::lower_bound(table.begin(), table.end(), t,
                             [](const cldr::TagPair& p, const std::string& k) { return std::strcmp(p.tag, k.c_str()) < 0; });
  // The table goes before truncation because a CLDR parent can differ from the shortened tag:
  // en-AU leads to en-001, not en.
  if (it != table.end() && t == it->tag) return it->parent;
  size_t dash = t.find('-');
  // Language plus script only. Dropping a script that is not the language's likely one would fall
  // back to text in another script, so az-Arab goes to the root while az-Latn goes on to az. The
  // letter test keeps a variant such as de-1996 out of this.
  if (dash != std::string::npos && t.size() - dash - 1 == 4 && t.find('-', dash + 1) == std::string::npos) {
    std::string_view script = std::string_view(t).substr(dash + 1);
    if (std::all_of(script.begin(), script.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
      std::string own = LikelyScript(std::string_view(t).substr(0, dash));
      if (!own.empty() && own != script) return "";
    }
  }
  size_t last = t.rfind('-');
  return last == std::string::npos ? "" : t.substr(0, last);
}

std::vector<std::string> chain(std::string_view text) {
  std::vector<std::string> out;
  std::string t = stripExtensions(Normalize(text));
  // The limit also ends the walk should the parent table ever lead round in a circle.
  while (!t.empty() && out.size() < 8) {
    out.push_back(t);
    t = Parent(t);
  }
  return out;
}

std::string Match(const std::vector<std::string>& preferred, const std::vector<std::string>& supported) {
  std::string key;
  EncodeList(key, preferred);
  EncodeList(key, supported);
  MatchCache& cache = Matches();
  {
    // The lock covers the lookup and the final store but not the matching, so threads may compute
    // the same answer at once; the first one stored stays.
    std::lock_guard lock(cache.mu);
    if (auto it = cache.map.find(key); it != cache.map.end()) return it->second;
  }
  std::string result;
  std::vector<icu::Locale> sup, pref;
  // Kept in step with sup, so the index ICU returns leads back to the caller's own spelling. The
  // pointers refer into |supported| and are valid only during this call.
  std::vector<const std::string*> sup_text;
  for (const auto& s : supported) {
    Tag t;
    icu::Locale l;
    if (parse(s, &t) && ParseIcu(t.text, &l)) {
      sup.push_back(l);
      sup_text.push_back(&s);
    }
  }
  for (const auto& p : preferred) {
    Tag t;
    icu::Locale l;
    if (parse(p, &t) && ParseIcu(t.text, &l)) pref.push_back(l);
  }
  if (!sup.empty() && !pref.empty()) {
    UErrorCode e = U_ZERO_ERROR;
    icu::LocaleMatcher::Builder b;
    // Without a default locale, a failed match gives index -1 instead of some fallback that would
    // look like an answer.
    b.setSupportedLocales(sup.begin(), sup.end()).setNoDefaultLocale();
    icu::LocaleMatcher m = b.build(e);
    if (U_SUCCESS(e)) {
      icu::Locale::RangeIterator<std::vector<icu::Locale>::iterator> it(pref.begin(), pref.end());
      icu::LocaleMatcher::Result r = m.getBestMatchResult(it, e);
      int si = r.getSupportedIndex(), di = r.getDesiredIndex();
      if (U_SUCCESS(e) && si >= 0 && di >= 0) {
        double score = DistanceMatcher().internalMatch(pref[di], sup[si], e);
        // Turns a score, where 1 is identical, into a distance: 0.96 gives 4, which is high.
        // Rounding is needed because 0.9 comes out just under 10 in binary.
        int distance = static_cast<int>(std::lround((1.0 - score) * 100));
        Confidence c = U_SUCCESS(e) ? ConfidenceOfDistance(distance) : Confidence::kNone;
        if (c >= Confidence::kHigh) result = *sup_text[si];
      }
    }
  }
  std::lock_guard lock(cache.mu);
  // Once the cache is full, new questions are still answered but computed every time.
  if (cache.map.size() < kMatchEntries) cache.map.emplace(std::move(key), result);
  return result;
}

// Text that does not parse, or whose script is unknown, counts as left to right.
bool Direction(std::string_view text) {
  Tag t;
  if (!parse(text, &t)) return false;
  Confidence c;
  std::string script = t.Script(&c);
  for (const char* s : kRtlScripts)
    if (script == s) return true;
  return false;
}

}  // namespace vesk::i18n
