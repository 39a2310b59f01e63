// The WS-Discovery probe's messages and the reading of a ProbeMatch.
#ifndef APP_INTERNAL_DISCOVER_WSD_H_
#define APP_INTERNAL_DISCOVER_WSD_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orvan::discover::internal {

std::string randomWSDUUID();
std::string buildWSDProbe(std::string_view message_id, std::string_view type);
// |sender|: IPv4 in host order. A name and the sender's address text on success.
bool parseWSDProbeMatch(std::string_view data, uint32_t sender, std::string* name, std::string* addr);

}  // namespace orvan::discover::internal

#endif  // APP_INTERNAL_DISCOVER_WSD_H_
