// Locale variables come from whatever environment the program was started in:
// LANGUAGE and the locale before the first NUL and after it, and the time format
// of the locale's data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/gtk/gtk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view language = in.substr(0, nul);
  std::string_view messages = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  auto tags = vesk::gtk::LanguagesFromLocale(language, messages);
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].empty()) std::abort();
    if (std::find(tags.begin() + static_cast<std::ptrdiff_t>(i) + 1, tags.end(), tags[i]) != tags.end()) std::abort();
  }
  int64_t cycle = vesk::gtk::HourCycleOfTimeFormat(in);
  if (cycle != 0 && cycle != 12 && cycle != 24) std::abort();
  std::string checked = vesk::gtk::CheckedText(in, 64);
  if (!checked.empty() && checked != in) std::abort();
  return 0;
}
