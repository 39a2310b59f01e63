/*
 * Reads and prints IP literals: dotted quads are handled here digit by digit, while ParseIp leaves
 * the syntax to the system's readers and gives both families one 16-byte form.
 */
#include "framework/base/ip.h"

#include <cstring>

#include <fmt/format.h>

#include "framework/base/numbers.h"

namespace vesk {

bool ParseIPv4(std::string_view text, uint32_t* out) {
  uint32_t ip = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.');
    std::string_view part = i < 3 ? text.substr(0, dot) : text;
    // The fourth part is all the text left, so "1.2.3.4.5" ends with "4.5", which is not a number.
    if ((i < 3 && dot == std::string_view::npos) || part.empty() || part.size() > 3) return false;
    auto v = ParseDigits<uint32_t>(part);
    if (!v || *v > 255) return false;
    ip = (ip << 8) | *v;
    if (i < 3) text = text.substr(dot + 1);
  }
  *out = ip;
  return true;
}

bool ParseIp(const std::string& s, std::array<unsigned char, 16>* out, bool* v4) {
  unsigned char a4[4];
  if (internal::Pton4(s, a4)) {
    out->fill(0);
    (*out)[10] = (*out)[11] = 0xff;
    std::memcpy(out->data() + 12, a4, 4);
    *v4 = true;
    return true;
  }
  if (internal::Pton6(s, out->data())) {
    *v4 = false;
    return true;
  }
  return false;
}

std::string IPv4Text(uint32_t ip) {
  return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
}

}  // namespace vesk
