#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "framework/base/sha256.h"

namespace vesk {

// The one-shot hash of CNG needs no handle of its own; the algorithm provider
// is opened once per process and never closed.
std::array<uint8_t, 32> Sha256(std::string_view data) {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) h = nullptr;
    return h;
  }();
  std::array<uint8_t, 32> out{};
  if (alg == nullptr) return out;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) != 0) return out;
  // CNG takes lengths as ULONG: feed large inputs in pieces.
  size_t at = 0;
  while (at < data.size()) {
    const ULONG n = static_cast<ULONG>(std::min<size_t>(data.size() - at, 1u << 30));
    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + at)), n, 0);
    at += n;
  }
  BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0);
  BCryptDestroyHash(hash);
  return out;
}

}  // namespace vesk
