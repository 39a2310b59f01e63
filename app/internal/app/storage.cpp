/*
 * Matches by name alone; the directory walks check type and owner separately.
 */
#include "app/internal/app/storage.h"

namespace orvan::app {

bool isTempDirName(std::string_view name) {
  for (std::string_view p : kTempDirPrefixes) {
    if (name.size() > p.size() && name.starts_with(p)) return true;
  }
  return false;
}

}  // namespace orvan::app
