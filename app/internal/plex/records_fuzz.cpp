// Plex replies come from any server the user adds: no body may crash the
// decoder or the mapping, whatever its shape or numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/internal/plex/mapping.h"
#include "app/internal/plex/oauth.h"
#include "app/internal/plex/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto env = vesk::json::FromText<orvan::plex::plexEnvelope>(text)) {
    for (const auto& m : env->MediaContainer.Metadata) {
      auto item = orvan::plex::mapPlexItem(m);
      if (item.UserData.PlayedPercentage < 0 && m.ViewOffset >= 0) std::abort();
    }
    for (const auto& hub : env->MediaContainer.Hub) {
      for (const auto& m : hub.Metadata) (void)orvan::plex::mapPlexItem(m);
    }
  }
  (void)vesk::json::FromText<std::vector<orvan::plex::plexResource>>(text);
  (void)vesk::json::FromText<orvan::plex::PINAuth>(text);
  return 0;
}
