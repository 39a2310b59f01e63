#include "framework/internal/pacing/pacing.h"

#include <cstdlib>
#include <string>

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/base/utf8.h"

namespace vesk::pacing {
namespace {

// Unicode white space, as a trim of surrounding space understands it.
bool IsSpace(int cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view Trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    int width = 1;
    if (!IsSpace(DecodeUTF8(s, begin, &width))) break;
    begin += static_cast<size_t>(width);
  }
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    int width = 1;
    const int cp = DecodeUTF8(s, i, &width);
    i += static_cast<size_t>(width);
    if (!IsSpace(cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

bool Setting(std::string_view value) {
  std::string t(Trim(value));
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (t.empty()) return false;
  if (t == "0" || t == "no" || t == "off" || t == "false") return false;
  if (t == "1" || t == "on" || t == "yes" || t == "true") return true;
  log::Printf("vesk: VESK_UNCAPPED={} is neither 1 nor 0: frames stay paced by the display", Quote(value));
  return false;
}

bool uncapped(std::string_view value) { return Setting(value); }

bool Uncapped() {
  static const bool on = [] {
    const char* v = std::getenv("VESK_UNCAPPED");
    return uncapped(v == nullptr ? std::string_view() : std::string_view(v));
  }();
  return on;
}

namespace {
// Read during start-up whenever the switch is linked in, so a bad value is
// reported when the process starts rather than at the first frame.
[[maybe_unused]] const bool g_read_at_start = Uncapped();
}  // namespace

}  // namespace vesk::pacing
