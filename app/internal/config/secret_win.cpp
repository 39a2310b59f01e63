// Per-user data protection on Windows (DPAPI, current-user scope).
#include <windows.h>
#include <dpapi.h>

#include "app/internal/config/secret.h"

namespace orvan::config {

namespace {

vesk::Error LastError(const char* call) {
  const DWORD err = GetLastError();
  return vesk::Error(fmt::format("secret: {} failed (HRESULT {:#08x})", call,
                                 static_cast<unsigned>(HRESULT_FROM_WIN32(err))));
}

// Releases a DPAPI output blob once.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

}  // namespace

std::string_view SecretBox::OwnMarker() { return kDpapiMarker; }

SecretBox::~SecretBox() = default;

vesk::Result<std::string> SecretBox::Seal(std::string_view plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  LocalBlob out;
  if (!CryptProtectData(&in, L"vesk-emby session", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return vesk::Fail(LastError("CryptProtectData"));
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

vesk::Result<std::string> SecretBox::Open(std::string_view sealed) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return vesk::Fail(LastError("CryptUnprotectData"));
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace orvan::config
