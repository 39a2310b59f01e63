// Signed statements: what an update file's Ed25519 signature covers. The
// signature is made over a short text that binds the file's SHA-256 digest to
// the application, the kind of file, the platform, the version and (for a delta)
// the installed version it starts from, so a genuine file cannot be replayed for
// another purpose.
#ifndef FRAMEWORK_INTERNAL_UPDATE_STATEMENT_H_
#define FRAMEWORK_INTERNAL_UPDATE_STATEMENT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/base/sha256.h"
#include "framework/internal/update/manifest.h"

namespace vesk::update {

using PublicKey = std::array<uint8_t, 32>;

struct File {
  std::string App;
  std::string Kind;  // "archive" or "delta"
  std::string Target;
  std::string Version;
  std::string From;  // empty for an archive

  // The exact bytes that are signed.
  std::string Statement(const Sha256Digest& digest) const;
};

// Standard padded Base64 of 32 bytes; surrounding white space is tolerated.
Result<PublicKey> ParsePublicKey(std::string_view text);

// Plain Ed25519 over |message|. The signature text is decoded as it stands:
// blanks around it are not trimmed.
Status Verify(const PublicKey& key, std::string_view message, std::string_view signature);

// Verifies the statement of |file| over |digest|; the failure names what the file
// was expected to be.
Status VerifyFile(const PublicKey& key, const Sha256Digest& digest, std::string_view signature, const File& file);

// The first algorithm of the comma-separated |required| list (each item a name,
// optionally ":" and more) that no entry of |signatures| carries, else "".
std::string MissingSignature(std::string_view required, const std::vector<Signature>& signatures);

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_STATEMENT_H_
