// SHA-256, whole or streamed. The one digest function of the tree: update files,
// cache keys and content sums all go through it.
#ifndef FRAMEWORK_BASE_SHA256_H_
#define FRAMEWORK_BASE_SHA256_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vesk {

using Sha256Digest = std::array<uint8_t, 32>;

// Streamed hashing. Not copyable; one thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given so far; the hasher starts over afterwards.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest Sha256Sum(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string HexDigest(const Sha256Digest& d);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_SHA256_H_
