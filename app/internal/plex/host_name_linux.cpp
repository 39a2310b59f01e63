/*
 * Asks Linux for the host name, with an empty string on failure.
 */
#include <climits>

#include <unistd.h>

#include "app/internal/plex/backend.h"

namespace orvan::plex {

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof(buf) - 1) != 0) return "";
  return buf;
}

}  // namespace orvan::plex
