// Server addresses arrive typed by the user, from the settings file, from the
// phone remote and from discovery replies. Whatever their shape, a password that
// was read out of one never stays in the address that is kept or quoted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/internal/config/servertype.h"
#include "framework/base/url.h"

namespace {

size_t Count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The password read out of |raw|, put back as a word found nowhere else, so that
// finding the word in a result can only mean the password stayed in it. Empty
// when the password is not one run of the address as typed.
std::string Marked(std::string_view raw, std::string_view password, std::string* marked) {
  constexpr std::string_view kWord = "Zq7PassWord3x";
  if (password.empty() || Count(raw, password) != 1 || raw.find(kWord) != std::string_view::npos) return "";
  size_t at = raw.find(password);
  *marked = std::string(raw.substr(0, at)) + std::string(kWord) + std::string(raw.substr(at + password.size()));
  return std::string(kWord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace orvan::config;
  constexpr std::string_view kKinds[] = {"", kServerEmby, kServerJellyfin, kServerPlex, kServerSMB, kServerWebDAV};
  const std::string_view kind = kKinds[data[0] % std::size(kKinds)];
  std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);

  (void)NormalizeServerURLForType(raw, kind);
  const StrippedAddress own = StripURLCredentialsForType(raw, "", "", kind);
  std::string marked;
  if (std::string word = Marked(raw, own.password, &marked); !word.empty()) {
    const StrippedAddress again = StripURLCredentialsForType(marked, "", "", kind);
    if (again.password == word) {
      if (again.url.find(word) != std::string::npos) std::abort();
      if (AddressForErrors(marked, kind).find(word) != std::string::npos) std::abort();
      // What the settings store keeps of a profile's address.
      if (RemoveURLCredentials(NormalizeServerURLForType(marked, kind)).find(word) != std::string::npos) std::abort();
    }
  }
  // A password the caller gives is not the address's, and is not looked for.
  (void)StripURLCredentialsForType(raw, "ann", "given", kind);

  if (auto u = vesk::Url::Parse(raw); u && u->has_password) {
    std::string word = Marked(raw, u->password, &marked);
    auto v = vesk::Url::Parse(marked);
    if (!word.empty() && v && v->has_password && v->password == word &&
        RemoveURLCredentials(marked).find(word) != std::string::npos)
      std::abort();
  }
  (void)LocalMediaNamespace(kind, "", raw, "Ann");
  return 0;
}
