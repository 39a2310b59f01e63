/*
 * Names this device by its host name, or Desktop when that fails or is empty.
 */
#include <climits>

#include <unistd.h>

#include "app/internal/emby/client.h"

namespace orvan::emby {

std::string DefaultDeviceName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof(buf) - 1) != 0 || buf[0] == '\0') return "Desktop";
  return buf;
}

}  // namespace orvan::emby
