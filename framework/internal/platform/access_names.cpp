// The names of the access tree's byte enumerations, apart from the rest of the
// records so that programs without the quoting library (the Windows test
// program) can link them.
#include <iterator>

#include "framework/internal/platform/access.h"

namespace vesk::platform {

std::string_view String(AccessPopup p) {
  static constexpr std::string_view kNames[] = {"", "menu", "listbox", "tree", "grid", "dialog"};
  return p < std::size(kNames) ? kNames[p] : std::string_view();
}

std::string_view String(AccessCurrent c) {
  static constexpr std::string_view kNames[] = {"", "true", "page", "step", "location", "date", "time"};
  return c < std::size(kNames) ? kNames[c] : std::string_view();
}

std::string_view String(AccessAutoComplete a) {
  static constexpr std::string_view kNames[] = {"", "inline", "list", "both"};
  return a < std::size(kNames) ? kNames[a] : std::string_view();
}

}  // namespace vesk::platform
