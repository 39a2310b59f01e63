// The content type of a body that came without one, read from its first bytes
// by the rules browsers use to identify an unknown type.
#ifndef FRAMEWORK_SNIFF_H_
#define FRAMEWORK_SNIFF_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// At most this many leading bytes are looked at.
inline constexpr size_t kSniffLength = 512;

// Always a type: "text/plain; charset=utf-8" for an empty body or text without
// binary bytes, "application/octet-stream" for unrecognised binary data.
std::string sniffContentType(std::string_view data);

}  // namespace vesk

#endif  // FRAMEWORK_SNIFF_H_
