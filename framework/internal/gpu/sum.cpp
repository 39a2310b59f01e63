#include "framework/base/sha256.h"
#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {

// Shader sources are checked out with either line ending; the digest must not
// depend on which.
std::string SourceSum(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (size_t i = 0; i < source.size(); i++) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text.push_back(source[i]);
  }
  return HexDigest(Sha256Sum(text));
}

}  // namespace vesk::gpu
