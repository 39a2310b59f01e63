/*
 * Feeds arbitrary bytes to both datagram parsers, the Emby/Jellyfin one with and without a sender
 * so that both host branches run, and to normalizeService as field values; results are discarded,
 * so a crash or sanitizer report is what signals a failure.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/internal/discover/probes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view d(reinterpret_cast<const char*>(data), size);
  orvan::discover::Service s;
  (void)orvan::discover::internal::parseEmbyJellyfinUDPPacket(d, 0xC0A80105u, &s);
  (void)orvan::discover::internal::parseEmbyJellyfinUDPPacket(d, 0, &s);
  (void)orvan::discover::internal::parsePlexGDMPacket(d, 0x0A000007u, &s);
  (void)orvan::discover::internal::normalizeService(orvan::discover::Service{std::string(d), std::string(d), "emby",
                                                                             std::string(d), "", std::string(d), ""});
  return 0;
}
