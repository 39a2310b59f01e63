/*
 * Turns a parsed message and its arguments into text. Message::format sets up a Renderer, which
 * walks the node tree in order, appends to one output string and recurses into the chosen case of
 * a select or plural. Numbers travel as decimal text with an exact flag, from toNumber through the
 * offset subtraction in minus to appendNumber, so that no float rounds them on the way. The locale
 * decides how numbers look, while the language decides plural categories.
 */
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "framework/base/str_util.h"
#include "framework/i18n/message.h"
#include "framework/i18n/number.h"
#include "framework/i18n/pseudo.h"
#include "framework/i18n/thread_cache.h"

namespace vesk::i18n {
namespace {

// Upper limit on the fraction digits that an exact decimal asks for by its own length in
// appendNumber.
constexpr int64_t kMaxExactFraction = 100;

// Accepts an optional minus, at least one digit, and a point only with digits after it: "-0.5" and
// "007" pass, "+5", ".5", "5." and "1e3" do not. Spaces fail too, so toNumber trims first.
bool IsDecimalString(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  ++i;
  size_t frac = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac;
  return frac > 0 && i == s.size();
}

// The shortest digits that read back to |v| at its precision, written out in
// fixed-point form. to_chars in fixed form would pick the exact binary value
// whenever it is no longer, so 1e23 showed as 99999999999999991611392.
template <typename F>
std::string Shortest(F v) {
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
  // the conversion cannot run out of room. The value must be finite, because the parsing below
  // relies on an exponent being there.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (s.starts_with('-')) {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits.push_back(c);
  std::string_view exp_text = s.substr(e + 1);
  const bool negative_exp = exp_text.starts_with('-');
  exp_text.remove_prefix(1);  // The sign, always written.
  int exp = 0;
  // from_chars accepts no plus sign, hence the removal above. A padded exponent such as "07" reads
  // as 7.
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  // The decimal point goes after this many digits.
  const int64_t point = (negative_exp ? -exp : exp) + 1;
  const auto count = static_cast<int64_t>(digits.size());
  // Below one: -2.5e-07 has digits "25" and point -6, so six zeros go between "0." and the digits,
  // giving -0.00000025.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    // No fraction: 1e+23 has one digit and point 24, so 23 zeros follow it.
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    // The point falls inside the digits: 1.2345e+03 has point 4 and becomes 1234.5.
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

// The number a plural or ordinal argument hands to its cases.
struct number {
  std::string text;
  // True when the fraction digits of text were written on purpose, trailing zeros included, so
  // they are shown and count for the plural category.
  bool exact = false;
  // False for an argument that is no number; '#' then shows value as plain text and ignores text.
  bool numeric = false;
  // Borrowed from the arguments of the running format call.
  const Value* value = nullptr;

  // Operands for choosing the category from the number after the offset. An exact text counts as
  // written; any other goes through roundDigits with a limit of 3 and loses its trailing zeros, so
  // a fraction of zeros leaves a whole number. Text that does not parse gives default operands.
  Operands shownOperands() const {
    if (exact) {
      auto o = parseOperands(text);
      return o ? *o : Operands{};
    }
    SplitDecimal s = splitDecimal(text);
    roundDigits(s.integer, s.fraction, 3, false);
    while (!s.fraction.empty() && s.fraction.back() == '0') s.fraction.pop_back();
    std::string t = s.integer;
    if (!s.fraction.empty()) t += "." + s.fraction;
    auto o = parseOperands(t);
    return o ? *o : Operands{};
  }
};

// Digit-string arithmetic for the offset: a float would round the digits of an
// integer past 2^53 or of a long exact decimal, and '#' would show another number.
bool DigitsLess(std::string_view a, std::string_view b) {
  // Comparing lengths first is valid only without leading zeros: "9" is less than "10" by length,
  // "12" less than "19" by character.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// a + b, for digit strings without leading zeros (or "0").
std::string AddDigits(std::string_view a, std::string_view b) {
  std::string r;
  int carry = 0;
  // Works from the last digit and builds the result reversed. A carry left after both inputs end
  // keeps the loop going, so "99" + "1" gives "100".
  for (size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    r.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  std::reverse(r.begin(), r.end());
  return r;
}

// a - b for a >= b, same form as AddDigits.
std::string SubDigits(std::string_view a, std::string_view b) {
  std::string r;
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // A negative difference borrows ten from the next digit. "100" - "1" yields 9, 9, 0 from the
    // right, and dropping the leading zero leaves "99".
    int d = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = d < 0;
    r.push_back(static_cast<char>('0' + (d + 10) % 10));
  }
  while (r.size() > 1 && r.back() == '0') r.pop_back();
  std::reverse(r.begin(), r.end());
  return r;
}

// Subtracts a plural offset from decimal text and keeps the written fraction. The digit arithmetic
// below uses the offset as a bare digit string, so it needs an offset above zero.
std::string minus(std::string_view text, int64_t offset) {
  if (offset == 0) return std::string(text);
  // Whole numbers within int64_t take the short way. A value out of range, or a difference that
  // overflows such as the smallest int64_t minus 1, goes on to the digit strings.
  if (text.find('.') == std::string_view::npos) {
    int64_t v;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && p == text.data() + text.size()) {
      int64_t d;
      if (!__builtin_sub_overflow(v, offset, &d)) return std::to_string(d);
    }
  }
  std::string_view s = text;
  bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  std::string_view int_part = s, frac;
  if (size_t dot = s.find('.'); dot != std::string_view::npos) {
    int_part = s.substr(0, dot);
    frac = s.substr(dot + 1);
  }
  auto digits = [](std::string_view d) { return d.find_first_not_of("0123456789") == std::string_view::npos; };
  // Text that is not a plain decimal comes back unchanged.
  if (int_part.empty() || !digits(int_part) || !digits(frac)) return std::string(text);
  while (int_part.size() > 1 && int_part.front() == '0') int_part.remove_prefix(1);
  // Leading zeros were removed above because DigitsLess would otherwise rank "007" over "10" by
  // length.
  const std::string off = std::to_string(offset);
  // The result is written in parts: g++ 12 misreads "-" + std::string as an
  // overlapping copy.
  std::string out;
  auto result = [&](bool minus_sign, const std::string& whole, std::string_view fraction) {
    if (minus_sign) out.push_back('-');
    out += whole;
    if (!fraction.empty()) {
      out.push_back('.');
      out += fraction;
    }
    return out;
  };
  // The fraction keeps its written digits, as many as the text had.
  if (negative) return result(true, AddDigits(int_part, off), frac);
  // The fraction is untouched when the whole part covers the offset: 3.50 - 1 is 2.50. For a
  // negative number, above, the magnitudes add up: -2.5 - 1 is -3.5.
  if (!DigitsLess(int_part, off)) return result(false, SubDigits(int_part, off), frac);
  // With a zero fraction nothing needs to be borrowed: 1.00 - 3 is -2.00.
  if (frac.find_first_not_of('0') == std::string_view::npos) return result(true, SubDigits(off, int_part), frac);
  // offset - i.f = (offset - i - 1) + (1 - 0.f)
  std::string complement(frac.size(), '0');
  // Computes 1 - 0.f from the last digit. For 0.25 - 1, 5 becomes 5 with a borrow and 2 becomes 7,
  // giving "75"; the whole part is 1 - (0 + 1) = 0, so the result is -0.75. The final borrow is
  // paid by the 1 added to int_part.
  int borrow = 0;
  for (size_t i = frac.size(); i-- > 0;) {
    int d = -(frac[i] - '0') - borrow;
    borrow = d < 0;
    complement[i] = static_cast<char>('0' + (d + 10) % 10);
  }
  return result(true, SubDigits(off, AddDigits(int_part, "1")), complement);
}

// The plain text of a value that is no number, string or other known kind: a float
// that is not finite. Left empty, "{n} files" would read " files".
std::string generalText(const Value& v) {
  if (const auto* f = std::get_if<Value::Float32>(&v.storage())) return fmt::format("{}", f->v);
  if (const auto* d = std::get_if<double>(&v.storage())) return fmt::format("{}", *d);
  return "";
}

// Renders for a single format call: it keeps views, a reference and a raw pointer, so the strings,
// arguments and pseudo method must outlive it.
class Renderer {
 public:
  Renderer(std::string_view locale, std::string_view language, const Args& args, PseudoMethod* pseudo)
      : locale_(locale), language_(language), args_(args), pseudo_(pseudo) {}

  // ctx is the number of the nearest enclosing plural or ordinal, or null at the top level.
  void Nodes(std::string& out, const std::vector<node>& nodes, const number* ctx) {
    for (const node& n : nodes) Node(out, n, ctx);
  }

 private:
  // Argument text takes a separate path from literal text, so a pseudo method can leave it
  // readable: the name "Zed" gets no accents.
  void Placeholder(std::string& out, std::string_view text) {
    if (pseudo_) pseudo_->placeholder(out, text);
    else out += text;
  }

  // Returns null when there is no "other" case; the callers then write nothing for the node.
  const msgCase* Other(const node& n) {
    for (const auto& c : n.cases)
      if (c.key == "other") return &c;
    return nullptr;
  }

  // The first switch handles the kinds that need no argument. For the rest, n.text is the
  // argument's name, looked up once before the second switch.
  void Node(std::string& out, const node& n, const number* ctx) {
    switch (n.kind) {
      case nodeKind::kLiteral:
        if (pseudo_) pseudo_->text(out, n.text);
        else out += n.text;
        return;
      case nodeKind::kHash:
        if (!ctx) {
          out.push_back('#');
        } else if (ctx->numeric) {
          // A pseudo method needs the finished number as one string; otherwise it is appended
          // straight to out without a temporary.
          if (pseudo_) Placeholder(out, formatNumber(locale_, ctx->text, ctx->exact, ""));
          else appendNumber(out, locale_, ctx->text, ctx->exact, "");
        } else {
          Placeholder(out, valueString(locale_, ctx->value ? *ctx->value : Value()));
        }
        return;
      default: break;
    }
    auto it = args_.find(std::string_view(n.text));
    if (it == args_.end()) {
      // A missing argument shows as its bare name in braces whatever the node kind, and no case is
      // rendered: a plural without n gives "{n}".
      out.push_back('{');
      out += n.text;
      out.push_back('}');
      return;
    }
    const Value& v = it->second;
    switch (n.kind) {
      case nodeKind::kSimple: Placeholder(out, valueString(locale_, v)); return;
      case nodeKind::kNumber: {
        auto num = toNumber(v);
        // Text that is no number is still shown: "abc" stays "abc", and the style is ignored.
        if (!num) Placeholder(out, valueString(locale_, v));
        else if (pseudo_) Placeholder(out, formatNumber(locale_, num->text, num->exact, n.style));
        else appendNumber(out, locale_, num->text, num->exact, n.style);
        return;
      }
      case nodeKind::kDate:
      case nodeKind::kTime:
        if (const auto* t = std::get_if<TimePoint>(&v.storage()))
          Placeholder(out, formatTime(locale_, *t, n.kind == nodeKind::kDate ? "date" : "time", n.style));
        else
          Placeholder(out, valueString(locale_, v));
        return;
      case nodeKind::kSelect: {
        // The first case whose key equals the value's key wins, with "other" as the fallback.
        std::string key = selectKey(v);
        const msgCase* chosen = nullptr;
        for (const auto& c : n.cases)
          if (c.key == key) {
            chosen = &c;
            break;
          }
        if (!chosen) chosen = Other(n);
        if (chosen) Nodes(out, chosen->nodes, ctx);
        return;
      }
      case nodeKind::kPlural:
      case nodeKind::kOrdinal: Plural(out, n, v); return;
      default: return;
    }
  }

  void Plural(std::string& out, const node& n, const Value& v) {
    auto num = toNumber(v);
    if (!num) {
      // A value that is no number takes the "other" case, and the context carries the value so
      // that '#' can show its text.
      number ctx{"", false, false, &v};
      if (const msgCase* c = Other(n)) Nodes(out, c->nodes, &ctx);
      return;
    }
    const msgCase* chosen = nullptr;
    Result<Operands> written = parseOperands(num->text);
    // Exact cases are tried first and against the number before the offset, so with offset:1 the
    // case =0 matches 0, not 1. Comparing I, W and T lets "1.0" match =1. Negative text is kept
    // out, so "-0" does not match =0.
    if (!num->text.starts_with('-') && written) {
      for (const auto& c : n.cases) {
        if (c.key.starts_with('=') && c.exact.I == written->I && c.exact.W == written->W && c.exact.T == written->T) {
          chosen = &c;
          break;
        }
      }
    }
    // From here on the number is the one after the offset: '#' shows it and, unless an exact case
    // matched, it picks the category.
    number ctx{minus(num->text, n.offset), num->exact, true, &v};
    if (!chosen) {
      // Without an offset, an exact or integral text is shown as written.
      bool as_written = n.offset == 0 && written && (num->exact || num->text.find('.') == std::string::npos);
      Operands o = as_written ? *written : ctx.shownOperands();
      // Inside this class the method Plural hides the type of that name, so the type needs its
      // namespace.
      i18n::Plural p = n.kind == nodeKind::kPlural ? PluralCategory(language_, o) : OrdinalCategory(language_, o);
      std::string_view name = String(p);
      for (const auto& c : n.cases)
        if (c.key == name) {
          chosen = &c;
          break;
        }
      // The language may yield a category that the message has no case for.
      if (!chosen) chosen = Other(n);
    }
    // The new context replaces the outer one, so in nested plurals '#' shows the innermost number.
    if (chosen) Nodes(out, chosen->nodes, &ctx);
  }

  std::string_view locale_;
  std::string_view language_;
  const Args& args_;
  // Null for an ordinary locale. Owned by Message::format.
  PseudoMethod* pseudo_;
};

}  // namespace

// Strings and Operands come out exact because they carry their written fraction digits; integers
// and floats do not. Booleans, times, the empty value and other kinds fail, and callers then fall
// back to valueString or its text.
Result<DecimalText> toNumber(const Value& v) {
  const auto& s = v.storage();
  if (const auto* i = std::get_if<int64_t>(&s)) return DecimalText{std::to_string(*i), false};
  if (const auto* u = std::get_if<uint64_t>(&s)) return DecimalText{std::to_string(*u), false};
  if (const auto* f = std::get_if<Value::Float32>(&s)) {
    if (!std::isfinite(f->v)) return Failf("i18n: not a number");
    // Formatting at float precision matters: 0.1f gives "0.1", while widened to double it would
    // read 0.10000000149011612.
    return DecimalText{Shortest(f->v), false};
  }
  if (const auto* d = std::get_if<double>(&s)) {
    if (!std::isfinite(*d)) return Failf("i18n: not a number");
    return DecimalText{Shortest(*d), false};
  }
  if (const auto* str = std::get_if<std::string>(&s)) {
    std::string_view t = TrimAsciiSpace(*str);
    if (!IsDecimalString(t)) return Failf("i18n: not a number");
    return DecimalText{std::string(t), true};
  }
  if (const auto* o = std::get_if<Operands>(&s)) {
    uint64_t i = o->I >= 1000000000000000000ULL ? o->I - 1000000000000000000ULL : o->I;
    std::string t = std::to_string(i);
    if (o->V > 0) {
      std::string f = std::to_string(o->F);
      // F is an integer and has lost its leading zeros, so it is padded to V digits: V = 3 and F =
      // 50 give "050".
      if (static_cast<int64_t>(f.size()) < o->V) f.insert(0, static_cast<size_t>(o->V) - f.size(), '0');
      t += "." + f;
    }
    return DecimalText{t, true};
  }
  return Failf("i18n: not a number");
}

// Strings return before the number check, so the string "1234" shows ungrouped in a plain
// placeholder, while the integer 1234 is formatted for the locale. A null Textual gives "".
std::string valueString(std::string_view locale, const Value& v) {
  const auto& s = v.storage();
  if (std::holds_alternative<std::monostate>(s)) return "";
  if (const auto* b = std::get_if<bool>(&s)) return *b ? "true" : "false";
  if (const auto* t = std::get_if<TimePoint>(&s)) return formatTime(locale, *t, "datetime", "short");
  if (const auto* str = std::get_if<std::string>(&s)) return *str;
  if (const auto* e = std::get_if<Value::ErrorText>(&s)) return e->text;
  if (const auto* t = std::get_if<std::shared_ptr<const Textual>>(&s)) return *t ? (*t)->String() : "";
  if (auto num = toNumber(v)) return formatNumber(locale, num->text, num->exact, "");
  return generalText(v);
}

// Keys are independent of the locale: 1000 matches a case "1000", not "1,000".
std::string selectKey(const Value& v) {
  const auto& s = v.storage();
  if (const auto* b = std::get_if<bool>(&s)) return *b ? "true" : "false";
  if (const auto* str = std::get_if<std::string>(&s)) return *str;
  if (const auto* e = std::get_if<Value::ErrorText>(&s)) return e->text;
  if (const auto* t = std::get_if<std::shared_ptr<const Textual>>(&s)) return *t ? (*t)->String() : "";
  if (auto num = toNumber(v)) return num->text;
  // Reached by times, the empty value and floats that are not finite; infinity gives "inf", which
  // a case can match.
  return valueString("", v);
}

std::string formatNumber(std::string_view locale, std::string_view text, bool exact, std::string_view style) {
  std::string out;
  appendNumber(out, locale, text, exact, style);
  return out;
}

// Reads the style into options and appends the number through a cached formatter. A style starting
// with "::" is split at spaces into tokens; any other style is one token. Unknown tokens have no
// effect.
void appendNumber(std::string& out, std::string_view locale, std::string_view text, bool exact, std::string_view style) {
  NumberOptions o;
  std::vector<std::string_view> tokens;
  if (style.starts_with("::")) {
    std::string_view rest = style.substr(2);
    size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && IsAsciiSpace(rest[i])) ++i;
      size_t start = i;
      while (i < rest.size() && !IsAsciiSpace(rest[i])) ++i;
      if (i > start) tokens.push_back(rest.substr(start, i - start));
    }
  } else if (!style.empty()) {
    tokens.push_back(style);
  }
  bool fraction_token = false;
  for (std::string_view t : tokens) {
    // Half-even rounding sends a tie to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (t == "integer" || t == "precision-integer") {
      o.Integer = true;
      o.HalfEven = true;
    } else if (t == "percent") {
      o.Percent = true;
      o.HalfEven = true;
    } else if (t == "group-off") {
      o.NoGrouping = true;
    } else if (t.starts_with("currency/")) {
      // No currency resolver is installed; the token is accepted and ignored.
    } else if (t.size() >= 2 && t[0] == '.' && t.find_first_not_of("0#", 1) == std::string_view::npos) {
      // Each '0' is a required digit and each '#' an optional one: ".0#" sets a minimum of 1 and a
      // maximum of 2.
      o.MinFractionDigits = static_cast<int64_t>(std::count(t.begin(), t.end(), '0'));
      o.MaxFractionDigits = static_cast<int64_t>(t.size()) - 1;
      fraction_token = true;
    }
  }
  // Exact text keeps its own digit count unless the style decides it: "1.50" asks for exactly two.
  if (exact && !fraction_token && !o.Integer && !o.Percent) {
    size_t dot = text.find('.');
    int64_t n = dot == std::string_view::npos ? 0 : static_cast<int64_t>(text.size() - dot - 1);
    n = std::min(n, kMaxExactFraction);
    o.MinFractionDigits = o.MaxFractionDigits = n;
  }
  // The options this function sets, packed: the per-thread memo's scope. The minimum
  // has bits 8 to 23 and the maximum bits 24 to 63; a style with more '0' than that
  // would reach into the maximum's bits and share its scope with another style, so
  // such options go to the shared cache alone.
  if (o.MinFractionDigits >= (int64_t{1} << 16) || o.MaxFractionDigits >= (int64_t{1} << 40)) {
    NewNumberFormatter(locale, o)->appendDecimal(out, text);
    return;
  }
  // Any further option set above must get bits here too, or two styles would share one formatter.
  // For "::.00" the two counts add 2 << 8 and 2 << 24.
  uint64_t scope = static_cast<uint64_t>(o.Percent) | static_cast<uint64_t>(o.Integer) << 1 |
                   static_cast<uint64_t>(o.NoGrouping) << 2 | static_cast<uint64_t>(o.HalfEven) << 3 |
                   static_cast<uint64_t>(o.MinFractionDigits) << 8 | static_cast<uint64_t>(o.MaxFractionDigits) << 24;
  // One memo per thread, so a hit needs no lock and skips NewNumberFormatter.
  thread_local internal::ThreadCache<std::shared_ptr<const NumberFormatter>> local;
  if (const auto* hit = local.Find(scope, locale)) return (*hit)->appendDecimal(out, text);
  auto f = NewNumberFormatter(locale, o);
  local.Put(scope, locale, f);
  f->appendDecimal(out, text);
}

std::string formatTime(std::string_view, TimePoint t, std::string_view, std::string_view) {
  // No date-time formatter is installed: every point in time is written in RFC 3339
  // form, in UTC.
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is not negative before 1970 either: one
  // second before the epoch is day -1 at 23:59:59.
  auto secs = floor<seconds>(t);
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  hh_mm_ss hms{secs - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

std::string Message::format(std::string_view locale, std::string_view language, const Args& args) const {
  std::unique_ptr<PseudoMethod> pseudo = pseudoFor(locale);
  // A pseudo locale only selects the method; numbers are then written for the language of the
  // message.
  if (pseudo) locale = language;
  std::string out;
  Renderer r(locale, language, args, pseudo.get());
  r.Nodes(out, nodes_, nullptr);
  // Wrapping comes last because it needs the whole rendered text.
  return pseudo ? pseudo->wrap(std::move(out)) : out;
}

}  // namespace vesk::i18n
