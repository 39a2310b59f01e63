// Standard Base64 (RFC 4648 alphabet, with padding).
#ifndef FRAMEWORK_BASE_BASE64_H_
#define FRAMEWORK_BASE_BASE64_H_

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

std::string Base64Encode(std::string_view bytes);
// nullopt for text that is not padded Base64 of the standard alphabet.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_BASE64_H_
