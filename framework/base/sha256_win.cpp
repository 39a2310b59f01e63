#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "framework/base/sha256.h"

// CNG ships with Windows, so the Windows build needs no OpenSSL for digests.
namespace vesk {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

namespace {
// The provider is opened once per process and kept: opening it is the costly part.
BCRYPT_ALG_HANDLE Provider() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) std::abort();
    return a;
  }();
  return alg;
}

BCRYPT_HASH_HANDLE NewHash() {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (BCryptCreateHash(Provider(), &h, nullptr, 0, nullptr, 0, 0) < 0) std::abort();
  return h;
}
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->hash = NewHash(); }

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  // CNG takes at most ULONG bytes per call.
  while (!bytes.empty()) {
    ULONG n = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<ULONG>(bytes.size());
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
    bytes.remove_prefix(n);
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest d{};
  BCryptFinishHash(state_->hash, d.data(), static_cast<ULONG>(d.size()), 0);
  BCryptDestroyHash(state_->hash);
  state_->hash = NewHash();
  return d;
}

}  // namespace vesk
