/*
 * Parses decimal text into plural operands and picks the cardinal or ordinal category of a number
 * for a locale. The locale is normalized and shortened subtag by subtag until a key table has it,
 * which gives the index of a rule function that is then called with the operands. That index is
 * cached per thread, so repeated lookups take no lock and skip the search.
 */
#include "framework/i18n/plural.h"

#include <algorithm>
#include <cstring>

#include "framework/base/quote.h"
#include "framework/base/str_util.h"
#include "framework/i18n/cldr_data.h"
#include "framework/i18n/tags.h"
#include "framework/i18n/thread_cache.h"

namespace vesk::i18n {
namespace {

// The order must match the values of Plural, because String and ParsePlural convert between index
// and enum directly.
constexpr std::string_view kNames[] = {"zero", "one", "two", "few", "many", "other"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// True for an empty string, so callers that need a digit check for emptiness themselves.
bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }

// The keys must be sorted in strcmp order for the binary search. On a miss the last subtag is
// dropped, so fr-CA is tried before fr; when nothing matches, form 0 is used.
int SearchForm(std::span<const cldr::PluralKey> keys, std::string_view locale) {
  std::string tag = stripExtensions(Normalize(locale));
  for (;;) {
    auto it = std::lower_bound(keys.begin(), keys.end(), tag, [](const cldr::PluralKey& k, const std::string& t) {
      return std::strcmp(k.tag, t.c_str()) < 0;
    });
    if (it != keys.end() && tag == it->tag) return it->form;
    size_t dash = tag.rfind('-');
    if (dash == std::string::npos) return 0;
    tag.resize(dash);
  }
}

// Cardinal and ordinal lookups share one cache, and scope keeps their results for the same locale
// apart.
int FormOf(std::span<const cldr::PluralKey> keys, uint64_t scope, std::string_view locale) {
  thread_local internal::ThreadCache<int> local;
  if (const int* hit = local.Find(scope, locale)) return *hit;
  int form = SearchForm(keys, locale);
  local.Put(scope, locale, form);
  return form;
}

}  // namespace

std::string_view String(Plural p) {
  auto i = static_cast<size_t>(p);
  return i < 6 ? kNames[i] : kNames[5];
}

std::pair<Plural, bool> ParsePlural(std::string_view name) {
  for (size_t i = 0; i < 6; ++i)
    if (kNames[i] == name) return {static_cast<Plural>(i), true};
  return {Plural::kOther, false};
}

namespace internal {
uint64_t DigitsValue(std::string_view digits) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  // Leading zeros are gone by now, so only significant digits count. The largest result is below 2
  // * 10^18 and fits in uint64_t.
  bool big = digits.size() > 18;
  if (big) digits = digits.substr(digits.size() - 18);
  uint64_t v = 0;
  for (char c : digits) v = v * 10 + static_cast<uint64_t>(c - '0');
  return big ? v + 1000000000000000000ULL : v;
}
}  // namespace internal

Result<Operands> parseOperands(std::string_view text) {
  auto fail = [&] { return Failf("i18n: {} is not a decimal number", Quote(text)); };
  std::string_view s = TrimAsciiSpace(text);
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  Operands o;
  size_t e = s.find_first_of("ceCE");
  if (e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    bool negative = false;
    if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
      negative = exp.front() == '-';
      exp.remove_prefix(1);
    }
    if (exp.empty() || !AllDigits(exp)) return fail();
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    // The length limit comes before the conversion, so c cannot overflow; leading zeros were
    // dropped first, so 1e0002 still passes.
    if (exp.size() > 3) return fail();
    int c = 0;
    for (char d : exp) c = c * 10 + (d - '0');
    // A negative exponent is accepted only when it is zero, as in 1e-0.
    if (negative && c != 0) return fail();
    if (c > 100) return fail();
    o.C = c;
    s = s.substr(0, e);
  }
  std::string_view int_part = s, frac;
  size_t dot = s.find('.');
  if (dot != std::string_view::npos) {
    int_part = s.substr(0, dot);
    frac = s.substr(dot + 1);
    if (frac.empty()) return fail();
  } else if (int_part.empty()) {
    return fail();
  }
  // This also rejects a second dot, which would be left in frac.
  if (!AllDigits(int_part) || !AllDigits(frac)) return fail();
  // Declared outside the block because int_part becomes a view into it.
  std::string moved;
  if (o.C > 0) {
    // Moves C digits out of the fraction and pads with zeros: 1.2345e2 becomes 123 and 45, and
    // 1.5c3 becomes 1500 with no fraction.
    size_t n = std::min<size_t>(static_cast<size_t>(o.C), frac.size());
    moved.assign(int_part);
    moved.append(frac.substr(0, n));
    moved.append(static_cast<size_t>(o.C) - n, '0');
    int_part = moved;
    frac = frac.substr(n);
  }
  o.I = internal::DigitsValue(int_part);
  o.V = static_cast<int64_t>(frac.size());
  std::string_view trimmed = frac;
  while (!trimmed.empty() && trimmed.back() == '0') trimmed.remove_suffix(1);
  o.W = static_cast<int64_t>(trimmed.size());
  o.F = internal::DigitsValue(frac);
  o.T = internal::DigitsValue(trimmed);
  return o;
}

Plural PluralCategory(std::string_view locale, const Operands& o) {
  return cldr::CardinalForms()[static_cast<size_t>(FormOf(cldr::CardinalKeys(), 1, locale))](o);
}

Plural OrdinalCategory(std::string_view locale, const Operands& o) {
  return cldr::OrdinalForms()[static_cast<size_t>(FormOf(cldr::OrdinalKeys(), 2, locale))](o);
}

}  // namespace vesk::i18n
