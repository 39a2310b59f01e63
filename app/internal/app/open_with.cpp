/*
 * Gives extensions one spelling: drops at most one leading dot, lowers ASCII letters and puts one
 * dot in front.
 */
#include "app/internal/app/open_with.h"

#include "framework/base/str_util.h"

namespace orvan::app {

std::string normalizeDotExt(std::string_view ext) {
  if (ext.starts_with('.')) ext.remove_prefix(1);
  std::string out = ".";
  out += vesk::AsciiLower(ext);
  return out;
}

}  // namespace orvan::app
