// Protection of the session secrets kept in the settings file.
//
// A protected value reads "<marker><base64>": on Windows the bytes of the data
// protection API for the current user ("dpapi1:"), elsewhere an XSalsa20-Poly1305
// box under a per-user 32-byte key in the file "secret.key" of the settings
// folder, created with permissions 0600 on first use ("sbox1:"); a key file of
// the wrong length, or a link to nothing, is moved aside as
// "secret.key.damaged-<hex>" and a new key made. A value without a marker is a
// readable secret from an older file.
//
// THREAD-SAFETY: all members may be called from any thread.
#ifndef APP_INTERNAL_CONFIG_SECRET_H_
#define APP_INTERNAL_CONFIG_SECRET_H_

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace orvan::config {

inline constexpr std::string_view kSecretKeyFileName = "secret.key";
inline constexpr std::string_view kDpapiMarker = "dpapi1:";
inline constexpr std::string_view kBoxMarker = "sbox1:";

class SecretBox {
 public:
  // |folder| holds the key file (unused on Windows).
  explicit SecretBox(std::string folder);
  ~SecretBox();
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;

  // The stored form of |plain|; "" stays "".
  vesk::Result<std::string> Protect(std::string_view plain);
  // The secret of a stored value: a protected one decrypted, a readable one as it
  // is. Fails when the value cannot be unprotected (another user or machine, a
  // lost key, tampering); callers then have no secret rather than the stored text.
  vesk::Result<std::string> Unprotect(std::string_view stored);

  static bool IsProtected(std::string_view stored);

 private:
  // The marker of this system's protection: kDpapiMarker or kBoxMarker.
  static std::string_view OwnMarker();
  vesk::Result<std::string> Seal(std::string_view plain);
  vesk::Result<std::string> Open(std::string_view sealed);

  const std::string folder_;
  std::mutex mu_;
  // Guarded by mu_. The key once read or made (not used on Windows).
  std::optional<std::array<unsigned char, 32>> key_;
};

}  // namespace orvan::config

#endif  // APP_INTERNAL_CONFIG_SECRET_H_
