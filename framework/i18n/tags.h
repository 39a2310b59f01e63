// Language tags: POSIX and BCP 47 locale strings to one canonical BCP 47 text, CLDR
// parent locales, language matching and text direction.
//
// THREAD-SAFETY: every function may be called from any thread; the caches are
// guarded internally and bounded.
#ifndef FRAMEWORK_I18N_TAGS_H_
#define FRAMEWORK_I18N_TAGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vesk::i18n {

// How sure the language library is of a subtag or a match.
enum class Confidence { kNone = 0, kLow = 1, kHigh = 2, kExact = 3 };

// Match distances from the language matcher (0 = the same language, 100 = unrelated)
// map onto confidences with these fixed thresholds: 0 is exact, up to kHighDistance is
// high (a region or a close sibling language, en-AU for en-GB), below kNoneDistance is
// low (a related language, nn for nb), anything further is none.
inline constexpr int kHighDistance = 10;
inline constexpr int kNoneDistance = 50;
Confidence ConfidenceOfDistance(int distance);

// A parsed language tag. Plain data: the canonical text and its parts.
struct Tag {
  std::string text;        // Canonical BCP 47 text, with extensions.
  std::string language;    // Base language ("und" when unknown).
  std::string script;      // Written script, or empty.
  std::string region;      // Written region, or empty.
  std::string unicode_ext; // The u extension as "u-ca-gregory", or empty.

  // The script and region written in the tag (exact) or inferred from CLDR likely
  // subtags (high); none when neither is known.
  std::string Script(Confidence* c) const;
  std::string Region(Confidence* c) const;
};

// Parses |text| (BCP 47 or POSIX form). Returns false when it is not a language.
bool parse(std::string_view text, Tag* tag);

// The canonical BCP 47 text, or "" when |text| is not a language.
std::string Normalize(std::string_view text);
// |tag| without its extensions and private-use part.
std::string stripExtensions(std::string_view tag);
// The CLDR parent locale of |text|, "" for the root.
std::string Parent(std::string_view text);
// |text| followed by its ancestors, at most 8 entries, never the root.
std::vector<std::string> chain(std::string_view text);
// The best of |supported| (returned as passed) for |preferred|, or "" when no match is
// at least of high confidence.
std::string Match(const std::vector<std::string>& preferred, const std::vector<std::string>& supported);
// True when the locale is written right to left.
bool Direction(std::string_view text);

// The likely script of a base language alone ("Latn" for "az"), "" if unknown.
std::string LikelyScript(std::string_view language);

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_TAGS_H_
