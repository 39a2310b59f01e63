// Locale number formatting over decimal digit strings (never floating point):
// symbols, CLDR decimal and percent patterns, grouping with minimum grouping digits,
// rounding half-up or half-even, native digits.
//
// THREAD-SAFETY: formatters are immutable and shared; NewNumberFormatter may be
// called from any thread (its cache has its own lock).
#ifndef FRAMEWORK_I18N_NUMBER_H_
#define FRAMEWORK_I18N_NUMBER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/i18n/locale_data.h"

namespace vesk::i18n {

enum class SignDisplay : int64_t { kAuto = 0, kNegative = 1, kAlways = 2, kExceptZero = 3, kNever = 4 };

class NumberFormatter;

// A notation takes over writing the split digits (none is built in).
class Notation {
 public:
  virtual ~Notation() = default;
  virtual bool Long() const = 0;
  virtual void Setup(const NumberFormatter& f) const = 0;
  virtual std::string Format(const NumberFormatter& f, bool negative, std::string_view integer,
                             std::string_view fraction) const = 0;
};
// Currency data set up for a formatter (none is built in).
class CurrencyLink {
 public:
  virtual ~CurrencyLink() = default;
  virtual void Setup(const NumberFormatter& f, std::string_view code) const = 0;
};
struct Currency {
  std::string code;
  std::shared_ptr<const CurrencyLink> link;
  friend bool operator==(const Currency&, const Currency&) = default;
};
struct CurrencyDisplay {
  int64_t kind = 0;
  std::vector<std::string> names;
  friend bool operator==(const CurrencyDisplay&, const CurrencyDisplay&) = default;
};

struct NumberOptions {
  bool Percent = false;
  bool Integer = false;
  int64_t MinFractionDigits = 0;
  int64_t MaxFractionDigits = 0;  // <= 0: the pattern's maximum.
  int64_t MinIntegerDigits = 0;
  bool NoGrouping = false;
  bool HalfEven = false;
  i18n::SignDisplay SignDisplay = i18n::SignDisplay::kAuto;
  std::shared_ptr<const i18n::Notation> Notation;
  i18n::Currency Currency;
  std::shared_ptr<const i18n::CurrencyDisplay> CurrencyDisplay;
  bool Accounting = false;
  friend bool operator==(const NumberOptions&, const NumberOptions&) = default;
};

class NumberFormatter {
 public:
  // Writes |text|: an optional sign, ASCII digits and at most one '.'.
  std::string formatDecimal(std::string_view text) const;
  // As formatDecimal, appending to |out|.
  void appendDecimal(std::string& out, std::string_view text) const;

  const LocaleKey& key() const { return key_; }
  const NumberSystem& sys() const { return *sys_; }
  const NumberPattern& pat() const { return *pat_; }
  const NumberOptions& options() const { return o_; }

 private:
  friend std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view, const NumberOptions&);
  void round(std::string& integer, std::string& fraction) const;
  void writeInteger(std::string& out, std::string_view integer) const;

  LocaleKey key_;
  const NumberSystem* sys_ = nullptr;
  const NumberPattern* pat_ = nullptr;
  NumberOptions o_;
  int64_t min_ = 0, max_ = 0;
};

std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale, const NumberOptions& o);

// Decimal-string helpers.
struct SplitDecimal {
  bool negative = false;
  std::string integer, fraction;
};
SplitDecimal splitDecimal(std::string_view text);
void shiftLeft(std::string& integer, std::string& fraction, int64_t n);
void roundDigits(std::string& integer, std::string& fraction, int64_t kept, bool half_even);
NumberPattern parseNumberPattern(std::string_view pattern, const NumberSystem& sys);

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_NUMBER_H_
