#include "app/internal/app/open_with.h"

namespace orvan::app {

std::string normalizeDotExt(std::string_view ext) {
  if (ext.starts_with('.')) ext.remove_prefix(1);
  std::string out = ".";
  for (char c : ext) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace orvan::app
