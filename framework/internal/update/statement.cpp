/*
 * Builds the text an update signature covers and checks signatures against it. VerifyFile has the
 * file render its statement around the digest, passes that to Verify and rewords a failure.
 * ParsePublicKey turns key text into the bytes Verify needs, while MissingSignature works apart
 * from these, on algorithm names alone.
 */
#include "framework/internal/update/statement.h"

#include <sodium.h>

#include <cstdlib>

#include "framework/base/base64.h"
#include "framework/base/str_util.h"

namespace vesk::update {

std::string File::Statement(const Sha256Digest& digest) const {
  // Signer and verifier must produce identical bytes: changing a label, the order or a line feed
  // invalidates existing signatures. An empty From still leaves its line.
  return fmt::format("vesk-update-file-2\napp {}\nkind {}\ntarget {}\nversion {}\nfrom {}\nsha256 {}\n", App, Kind,
                     Target, Version, From, HexDigest(digest));
}

Result<PublicKey> ParsePublicKey(std::string_view text) {
  std::optional<std::string> raw = Base64Decode(TrimSpace(text));
  PublicKey key{};
  if (!raw || raw->size() != key.size()) return Failf("invalid update public key");
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

Status Verify(const PublicKey& key, std::string_view message, std::string_view signature) {
  // sodium_init is idempotent and thread-safe; verification needs no randomness
  // but the library asks to be initialised before any use.
  if (sodium_init() < 0) std::abort();
  std::optional<std::string> sig = Base64Decode(signature);
  // The size is checked first because the libsodium call takes no signature length and reads
  // crypto_sign_BYTES bytes.
  if (!sig || sig->size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  key.data()) != 0) {
    return Failf("the update is not signed with the app's key");
  }
  return Ok();
}

Status VerifyFile(const PublicKey& key, const Sha256Digest& digest, std::string_view signature, const File& file) {
  // Undecodable text and a wrong signature end in the same message.
  if (Verify(key, file.Statement(digest), signature)) return Ok();
  std::string who = file.App.empty() ? file.Version : file.App + " " + file.Version;
  return Failf("the update is not signed with the app's key as the {} of {} for {}", file.Kind, who, file.Target);
}

std::string MissingSignature(std::string_view required, const std::vector<Signature>& signatures) {
  if (required.empty()) return "";
  while (true) {
    size_t comma = required.find(',');
    std::string_view item = required.substr(0, comma);
    // Only the part before ':' counts: with just "beta" present, "alpha:level5,beta" yields
    // "alpha".
    std::string_view name = item.substr(0, item.find(':'));
    bool found = false;
    for (const Signature& s : signatures) found = found || s.Algorithm == name;
    if (!found) return std::string(name);
    if (comma == std::string_view::npos) return "";
    required.remove_prefix(comma + 1);
  }
}

}  // namespace vesk::update
