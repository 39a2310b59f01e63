// The record every page message but a call or a source push is read into.
#ifndef FRAMEWORK_PAGE_MESSAGES_H_
#define FRAMEWORK_PAGE_MESSAGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct pageMessage {
  std::string T;
  double X = 0, Y = 0;
  int64_t C = 0;
  std::string K;
  int64_t ID = 0, N = 0;
  std::string V;
  double W = 0, H = 0, SW = 0, SH = 0;
  std::string L, LT, I, M, S;
  bool E = false;
};

// Member names match exactly and unknown members are ignored; a wrong type, a
// repeated name or anything but one object gives none. Invalid UTF-8 is
// repaired to U+FFFD first.
std::optional<pageMessage> decodePageMessage(std::string_view body);

}  // namespace vesk

#endif  // FRAMEWORK_PAGE_MESSAGES_H_
