/*
 * Runs one arbitrary datagram through parsing, follow-ups and resolving on a single state,
 * ingesting it twice, with a known and with an unknown sender.
 */
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "app/internal/discover/mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view d(reinterpret_cast<const char*>(data), size);
  orvan::discover::internal::mdnsState st;
  st.ingestPacket(d, 0x0A000001u);
  st.ingestPacket(d, std::nullopt);
  std::set<std::string> asked;
  std::vector<std::string> srv, a;
  st.pendingFollowups(asked, &srv, &a);
  (void)st.resolveServices();
  return 0;
}
