#include "framework/internal/pacing/pacing.h"

#include <cstdlib>
#include <string>

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace vesk::pacing {

bool Setting(std::string_view value) {
  const std::string t = AsciiLower(TrimSpace(value));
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
