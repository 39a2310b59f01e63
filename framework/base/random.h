// Random bytes, names and numbers from the operating system's source. The one
// source of the tree for tokens, secrets, session ids, multipart boundaries and
// temporary file names.
//
// THREAD-SAFETY: any thread. Nothing is kept between calls, so a forked child
// never repeats its parent's draws.
#ifndef FRAMEWORK_BASE_RANDOM_H_
#define FRAMEWORK_BASE_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk {

// Fills |out|; false when the system has no random source to give (not
// expected on any system the program runs on), |out| then unspecified.
[[nodiscard]] bool TryRandomBytes(std::span<unsigned char> out);

// Fills |out|. Without a random source no secret or unguessable name can be
// made: the process ends rather than hand out a predictable one.
void RandomBytes(std::span<unsigned char> out);

// |n| random bytes as 2n lower-case hexadecimal digits, high half first; the
// Try form gives none when the source fails, the other ends the process.
std::optional<std::string> TryRandomHex(size_t n);
std::string RandomHex(size_t n);

// A number drawn evenly from [0, bound), 0 when |bound| is 0 or 1; none when
// the source fails.
std::optional<uint32_t> RandomBelow(uint32_t bound);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_RANDOM_H_
