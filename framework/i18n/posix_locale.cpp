/*
 * Cuts a value at its first dot or at sign before comparing, so C.UTF-8 comes out empty like C.
 */
#include "framework/i18n/posix_locale.h"

#include <algorithm>

namespace vesk::i18n {

std::string posixLocaleTag(std::string_view v) {
  if (auto at = v.find_first_of(".@"); at != std::string_view::npos) v = v.substr(0, at);
  if (v.empty() || v == "C" || v == "POSIX") return "";
  std::string out(v);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace vesk::i18n
