/*
 * Turns ASCII decimal strings into localized text without going through floating point. A
 * formatter is resolved from a locale string and options, cached under that pair and shared as an
 * immutable object that points into the locale's lazily built symbol and pattern tables.
 * Formatting splits the text into integer and fraction strings, applies the percent shift, then
 * either hands the digits to a notation or rounds them, picks affixes for the sign and writes
 * grouped native digits. The percent shift must come before rounding, and rounding before the zero
 * test and grouping.
 */
#include "framework/i18n/number.h"

#include <charconv>
#include <functional>
#include <shared_mutex>
#include <unordered_map>

#include "framework/base/utf8.h"

namespace vesk::i18n {
namespace {

constexpr size_t kFormatterEntries = 512;

// Yields 1 for empty, partly numeric ("3x"), overflowing, zero or negative text. As the minimum
// grouping, a value of at least 1 means writeInteger groups only when a digit stands before the
// primary group.
int64_t PositiveInt(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v <= 0) return 1;
  return v;
}

void FillSystem(const LocaleData& d, size_t base, NumberSystem* s) {
  std::string_view digits = d.v[base];
  size_t k = 0;
  for (size_t i = 0; i < digits.size() && k < 10;) {
    // A native digit can take several bytes in UTF-8, so the string is cut by decoded width and
    // each digit is kept as its own string.
    int width = 1;
    DecodeUTF8(digits, i, &width);
    s->digits[k++] = std::string(digits.substr(i, static_cast<size_t>(width)));
    i += static_cast<size_t>(width);
  }
  s->latin = digits == "0123456789";
  s->decimalSep = d.v[base + 1];
  s->group = d.v[base + 2];
  s->minus = d.v[base + 3];
  s->plus = d.v[base + 4];
  s->percentSign = d.v[base + 5];
  s->exponential = d.v[base + 6];
  s->infinity = d.v[base + 7];
  s->nan = d.v[base + 8];
  s->minGrouping = PositiveInt(d.v[kMinGroupingSlot]);
  // The patterns are parsed last because affix() copies the minus, plus and percent symbols out of
  // s into them.
  s->decimal = parseNumberPattern(d.v[base + 9], *s);
  s->percent = parseNumberPattern(d.v[base + 10], *s);
}

bool IsNumberChar(char c) { return c == '#' || c == '0' || c == ',' || c == '.' || c == '@'; }

// Number part bounds of a subpattern: [begin, end), or begin == end == npos.
void splitAffixes(std::string_view p, size_t* begin, size_t* end) {
  *begin = *end = std::string_view::npos;
  // Quoted characters are literal: in '#'#0 the first # stays in the prefix and the number part
  // starts at the second.
  bool quoted = false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\'') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsNumberChar(p[i])) {
      if (*begin == std::string_view::npos) *begin = i;
      *end = i + 1;
    }
  }
}

std::string affix(std::string_view a, const NumberSystem& sys) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c == '\'') {
      // A doubled quote gives one quote character and leaves the quoting state unchanged, so
      // 'it''s' becomes it's.
      if (i + 1 < a.size() && a[i + 1] == '\'') {
        out.push_back('\'');
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (!quoted && c == '%') out += sys.percentSign;
    else if (!quoted && c == '-') out += sys.minus;
    else if (!quoted && c == '+') out += sys.plus;
    else out.push_back(c);
  }
  return out;
}

// The locale is compared as spelled, so two spellings of one locale get separate entries.
// Notation, currency link and currency display compare by pointer, and the key's shared pointers
// keep those objects alive while the entry exists.
struct FormatterKey {
  std::string locale;
  NumberOptions o;
  friend bool operator==(const FormatterKey&, const FormatterKey&) = default;
};
// Leaves out the currency link and the currency display. Keys that differ only there share a hash
// and are told apart by operator==.
struct FormatterKeyHash {
  size_t operator()(const FormatterKey& k) const {
    size_t h = std::hash<std::string>()(k.locale);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    const NumberOptions& o = k.o;
    mix(o.Percent | (o.Integer << 1) | (o.NoGrouping << 2) | (o.HalfEven << 3) | (o.Accounting << 4));
    mix(static_cast<size_t>(o.MinFractionDigits));
    mix(static_cast<size_t>(o.MaxFractionDigits));
    mix(static_cast<size_t>(o.MinIntegerDigits));
    mix(static_cast<size_t>(o.SignDisplay));
    mix(std::hash<std::string>()(o.Currency.code));
    mix(std::hash<const void*>()(o.Notation.get()));
    return h;
  }
};

struct FormatterCache {
  std::shared_mutex mu;
  // Guarded by mu.
  std::unordered_map<FormatterKey, std::shared_ptr<const NumberFormatter>, FormatterKeyHash> map;
};
FormatterCache& Formatters() {
  // Never deleted, so the cache stays usable while other static objects are being destroyed.
  static FormatterCache* c = new FormatterCache;
  return *c;
}

// Takes ASCII digits only, since each character minus '0' is used as an index into the native
// digits.
void writeDigits(std::string& out, const NumberSystem& sys, std::string_view digits) {
  if (sys.latin) {
    out += digits;
    return;
  }
  for (char c : digits) out += sys.digits[static_cast<size_t>(c - '0')];
}

}  // namespace

const NumberSystem& LocaleData::numbers(bool latin) const {
  // Both systems are built once, on first use, even when threads race here. A locale without
  // separate Latin data gets a copy of its default system, so num[1] is filled either way.
  std::call_once(numOnce, [this] {
    FillSystem(*this, kDigitsSlot, &num[0]);
    if (!v[kLatinDigitsSlot].empty()) FillSystem(*this, kLatinDigitsSlot, &num[1]);
    else num[1] = num[0];
  });
  return num[latin ? 1 : 0];
}

NumberPattern parseNumberPattern(std::string_view pattern, const NumberSystem& sys) {
  NumberPattern r;
  std::string_view pos = pattern, neg;
  bool has_neg = false;
  if (size_t semi = pattern.find(';'); semi != std::string_view::npos) {
    pos = pattern.substr(0, semi);
    neg = pattern.substr(semi + 1);
    has_neg = true;
  }
  size_t b, e;
  splitAffixes(pos, &b, &e);
  std::string_view number;
  if (b == std::string_view::npos) {
    r.prefix = affix(pos, sys);
  } else {
    r.prefix = affix(pos.substr(0, b), sys);
    r.suffix = affix(pos.substr(e), sys);
    number = pos.substr(b, e - b);
  }
  if (has_neg) {
    size_t nb, ne;
    splitAffixes(neg, &nb, &ne);
    if (nb == std::string_view::npos) {
      r.negPrefix = affix(neg, sys);
    } else {
      r.negPrefix = affix(neg.substr(0, nb), sys);
      r.negSuffix = affix(neg.substr(ne), sys);
    }
  } else {
    // Without a negative subpattern, the negative form is the minus sign before the positive
    // prefix, with the same suffix. With one, only its affixes count and its digit layout is
    // ignored.
    r.negPrefix = sys.minus + r.prefix;
    r.negSuffix = r.suffix;
  }
  std::string_view int_part = number, frac;
  if (size_t dot = number.find('.'); dot != std::string_view::npos) {
    int_part = number.substr(0, dot);
    frac = number.substr(dot + 1);
  }
  for (char c : frac)
    if (c == '0') ++r.minFrac;
  r.maxFrac = static_cast<int64_t>(frac.size());
  size_t last = int_part.rfind(',');
  if (last != std::string_view::npos) {
    // Group sizes are distances between commas: in "#,##,##0" the commas are at 1 and 4 of 8
    // characters, so primary is 8-4-1 = 3 and secondary is 4-1-1 = 2. A single comma makes both
    // equal, and none leaves them unset.
    r.primary = static_cast<int64_t>(int_part.size() - last - 1);
    // With the comma at index 0, last - 1 would wrap to npos and the search would find the same
    // comma again.
    size_t prev = last == 0 ? std::string_view::npos : int_part.rfind(',', last - 1);
    r.secondary = prev == std::string_view::npos ? r.primary : static_cast<int64_t>(last - prev - 1);
  }
  for (char c : int_part)
    if (c == '0') ++r.minInt;
  return r;
}

SplitDecimal splitDecimal(std::string_view text) {
  SplitDecimal r;
  if (!text.empty() && text.front() == '-') {
    r.negative = true;
    text.remove_prefix(1);
  } else if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  std::string_view i = text, f;
  if (size_t dot = text.find('.'); dot != std::string_view::npos) {
    i = text.substr(0, dot);
    f = text.substr(dot + 1);
  }
  while (!i.empty() && i.front() == '0') i.remove_prefix(1);
  r.integer = i.empty() ? "0" : std::string(i);
  r.fraction = std::string(f);
  return r;
}

void shiftLeft(std::string& integer, std::string& fraction, int64_t n) {
  if (n <= 0) return;
  // Moves digits across the decimal point and pads with zeros when the fraction runs out: "0"."5"
  // by 2 becomes "050", then "50" once leading zeros are dropped.
  size_t moved = std::min(static_cast<size_t>(n), fraction.size());
  integer.append(fraction, 0, moved);
  integer.append(static_cast<size_t>(n) - moved, '0');
  fraction.erase(0, moved);
  size_t nz = integer.find_first_not_of('0');
  integer = nz == std::string::npos ? "0" : integer.substr(nz);
}

void roundDigits(std::string& integer, std::string& fraction, int64_t kept, bool half_even) {
  if (kept < 0) kept = 0;
  auto k = static_cast<size_t>(kept);
  // A fraction that is already short enough is returned as it is, without padding;
  // NumberFormatter::round adds the zeros.
  if (fraction.size() <= k) return;
  char first = fraction[k];
  bool up;
  if (first >= '6') up = true;
  else if (first <= '4') up = false;
  else if (half_even && fraction.find_first_not_of('0', k + 1) == std::string::npos) {
    // An exact tie under half-even goes by the last kept digit, which is the integer's last digit
    // when no fraction is kept: 2.5 gives 2 and 3.5 gives 4. The integer must not be empty here.
    char last = k > 0 ? fraction[k - 1] : integer.back();
    up = (last - '0') % 2 == 1;
  } else {
    up = true;
  }
  // Rounding over the joined digits lets a carry cross the decimal point: "9"."9996" kept to 3 is
  // "9999", becomes "10000" and splits again into "10" and "000".
  std::string digits = integer + fraction.substr(0, k);
  if (up) {
    size_t i = digits.size();
    bool carry = true;
    while (carry && i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        carry = false;
      }
    }
    if (carry) digits.insert(digits.begin(), '1');
  }
  integer = digits.substr(0, digits.size() - k);
  fraction = digits.substr(digits.size() - k);
  size_t nz = integer.find_first_not_of('0');
  integer = nz == std::string::npos ? "0" : integer.substr(nz);
}

std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale, const NumberOptions& o) {
  FormatterCache& c = Formatters();
  FormatterKey key{std::string(locale), o};
  {
    std::shared_lock lock(c.mu);
    // A hit needs only the shared lock, so concurrent lookups do not block each other.
    if (auto it = c.map.find(key); it != c.map.end()) return it->second;
  }
  auto f = std::shared_ptr<NumberFormatter>(new NumberFormatter);
  f->key_ = keyOf(locale);
  const LocaleData& d = dataAt(static_cast<size_t>(f->key_.data));
  // The formatter keeps bare pointers into the locale data, which must outlive it.
  f->sys_ = &d.numbers(f->key_.latn);
  f->pat_ = o.Percent ? &f->sys_->percent : &f->sys_->decimal;
  f->o_ = o;
  f->min_ = std::max<int64_t>(o.MinFractionDigits, 0);
  f->max_ = o.MaxFractionDigits;
  if (o.Integer) {
    f->min_ = f->max_ = 0;
  } else if (f->max_ <= 0) {
    f->max_ = f->pat_->maxFrac;
  }
  // The minimum wins over a smaller maximum, so a minimum of 2 with a maximum of 1 keeps two
  // digits.
  if (f->max_ < f->min_) f->max_ = f->min_;
  // The hooks run once the symbols, pattern and limits are set, and before the formatter is
  // shared. No cache lock is held, so a hook may itself request a formatter.
  if (o.Currency.link) o.Currency.link->Setup(*f, o.Currency.code);
  if (o.Notation) o.Notation->Setup(*f);
  std::unique_lock lock(c.mu);
  // Formatters already handed out survive the clear through their shared pointers. Two threads
  // that missed on the same key both build one, and the later insert replaces the earlier.
  if (c.map.size() > kFormatterEntries) c.map.clear();
  c.map.insert_or_assign(std::move(key), f);
  return f;
}

// Cuts to max_ digits first, then drops trailing zeros down to min_ or pads up to it: with limits
// 0 and 3, 9.9996 becomes "10" with an empty fraction.
void NumberFormatter::round(std::string& integer, std::string& fraction) const {
  roundDigits(integer, fraction, max_, o_.HalfEven);
  while (static_cast<int64_t>(fraction.size()) > min_ && !fraction.empty() && fraction.back() == '0') fraction.pop_back();
  while (static_cast<int64_t>(fraction.size()) < min_) fraction.push_back('0');
}

void NumberFormatter::writeInteger(std::string& out, std::string_view integer) const {
  std::string padded;
  // Padding comes before grouping, so the added zeros count as digits: 5 with a minimum of five
  // integer digits and groups of three gives 00,005.
  int64_t min_int = std::max(pat_->minInt, o_.MinIntegerDigits);
  if (static_cast<int64_t>(integer.size()) < min_int) {
    padded.assign(static_cast<size_t>(min_int) - integer.size(), '0');
    padded += integer;
    integer = padded;
  }
  auto count = static_cast<int64_t>(integer.size());
  int64_t primary = pat_->primary, secondary = pat_->secondary > 0 ? pat_->secondary : pat_->primary;
  if (!o_.NoGrouping && primary > 0 && count >= primary + sys_->minGrouping) {
    // The leading group takes what is left after whole secondary groups. With sizes 3 and 2,
    // 1234567 has (7-3) % 2 = 0, so it starts with a full group of 2 and reads 12,34,567.
    int64_t first = (count - primary) % secondary;
    if (first == 0) first = secondary;
    size_t pos = 0;
    writeDigits(out, *sys_, integer.substr(0, static_cast<size_t>(first)));
    pos = static_cast<size_t>(first);
    while (pos < integer.size()) {
      auto remaining = static_cast<int64_t>(integer.size() - pos);
      int64_t g = remaining == primary ? primary : secondary;
      out += sys_->group;
      writeDigits(out, *sys_, integer.substr(pos, static_cast<size_t>(g)));
      pos += static_cast<size_t>(g);
    }
    return;
  }
  writeDigits(out, *sys_, integer);
}

std::string NumberFormatter::formatDecimal(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + 16);
  appendDecimal(out, text);
  return out;
}

void NumberFormatter::appendDecimal(std::string& out, std::string_view text) const {
  SplitDecimal s = splitDecimal(text);
  if (o_.Percent) shiftLeft(s.integer, s.fraction, 2);
  // A notation gets the digits after the percent shift but unrounded, and rounding, sign choice
  // and affixes below are skipped.
  if (o_.Notation) {
    out += o_.Notation->Format(*this, s.negative, s.integer, s.fraction);
    return;
  }
  round(s.integer, s.fraction);
  // Tested on the rounded digits, so -0.0001 at three places counts as zero: kNegative and
  // kExceptZero drop its sign, while kAuto and kAlways print -0.
  bool zero = s.integer == "0" && s.fraction.find_first_not_of('0') == std::string::npos;
  bool minus = false, plus = false;
  switch (o_.SignDisplay) {
    case SignDisplay::kNegative: minus = s.negative && !zero; break;
    case SignDisplay::kAlways: minus = s.negative; plus = !s.negative; break;
    case SignDisplay::kExceptZero: minus = s.negative && !zero; plus = !s.negative && !zero; break;
    case SignDisplay::kNever: break;
    default: minus = s.negative; break;
  }
  const NumberPattern& p = *pat_;
  // The views below may point into these buffers, so the buffers have to live until the suffix is
  // written.
  std::string prefix_buf, suffix_buf;
  std::string_view prefix, suffix;
  if (minus) {
    prefix = p.negPrefix;
    suffix = p.negSuffix;
  } else if (!plus) {
    prefix = p.prefix;
    suffix = p.suffix;
  } else if (p.negPrefix.find(sys_->minus) != std::string::npos ||
             p.negSuffix.find(sys_->minus) != std::string::npos) {
    // A plus goes where the pattern has its minus, by swapping the first minus in each negative
    // affix. A pattern such as "0.00;(0.00)" has none, so the plus is put before the positive
    // prefix instead.
    prefix_buf = p.negPrefix;
    suffix_buf = p.negSuffix;
    if (size_t at = prefix_buf.find(sys_->minus); at != std::string::npos)
      prefix_buf.replace(at, sys_->minus.size(), sys_->plus);
    if (size_t at = suffix_buf.find(sys_->minus); at != std::string::npos)
      suffix_buf.replace(at, sys_->minus.size(), sys_->plus);
    prefix = prefix_buf;
    suffix = suffix_buf;
  } else {
    prefix_buf = sys_->plus + p.prefix;
    prefix = prefix_buf;
    suffix = p.suffix;
  }
  out += prefix;
  writeInteger(out, s.integer);
  if (!s.fraction.empty()) {
    out += sys_->decimalSep;
    writeDigits(out, *sys_, s.fraction);
  }
  out += suffix;
}

}  // namespace vesk::i18n
