#include "framework/internal/windows/locale_text.h"

#include <fmt/format.h>

#include "framework/internal/windows/wide.h"

namespace vesk::windows {

int64_t firstWeekday(std::string_view text) {
  // One digit is all Windows writes; anything else is no weekday. (The base
  // package's number parser quotes with ICU, which the Windows test program
  // cannot link.)
  if (text.size() != 1 || text[0] < '0' || text[0] > '6') return -1;
  return (text[0] - '0' + 1) % 7;
}

int64_t hourCycle(std::string_view format) {
  bool literal = false;
  for (char c : format) {
    if (c == '\'') {
      literal = !literal;
    } else if (!literal && c == 'h') {
      return 12;
    } else if (!literal && c == 'H') {
      return 24;
    }
  }
  return 0;
}

std::string translationKey(std::span<const uint8_t> t) {
  if (t.size() < 4) return "040904b0";
  const unsigned language = t[0] | (unsigned{t[1]} << 8);
  const unsigned code_page = t[2] | (unsigned{t[3]} << 8);
  return fmt::format("{:04x}{:04x}", language, code_page);
}

std::string versionValue(const char16_t* value, size_t units) {
  if (value == nullptr || units == 0) return "";
  return wstrBounded(value, units);
}

bool sameLanguages(const std::vector<std::string>& prev, const std::vector<std::string>& next) {
  return prev == next;
}

}  // namespace vesk::windows
