// The record every page message but a call or a source push is read into.
#ifndef FRAMEWORK_PAGE_MESSAGES_H_
#define FRAMEWORK_PAGE_MESSAGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/error.h"
#include "framework/base/quote.h"
#include "framework/internal/bridge/script.h"
#include "framework/services.h"

namespace vesk {

struct pageMessage {
  std::string T;
  double X = 0, Y = 0;
  int64_t C = 0;
  std::string K;
  int64_t ID = 0, N = 0;
  std::string V;
  double W = 0, H = 0, SW = 0, SH = 0;
  std::string L, LT, I, M, S;
  bool E = false;
};

// Member names match exactly and unknown members are ignored; a wrong type, a
// repeated name or anything but one object gives none. Invalid UTF-8 is
// repaired to U+FFFD first.
std::optional<pageMessage> decodePageMessage(std::string_view body);

// Events to pages: {"t":"event","n":<name>,"p":<payload>}, the payload kept
// apart so that one text is shared by every window's copy. Fails with
// "vesk: cannot encode event %q: %w" when the payload has no JSON form.
template <class T>
Result<message> encodeEvent(std::string_view name, const T& payload) {
  Result<std::string> value = internal::encodeValue(payload);
  if (!value) return Fail(Error::Wrap(value.error(), fmt::format("vesk: cannot encode event {}", Quote(name))));
  return message{R"({"t":"event","n":)" + jsonString(name) + R"(,"p":)", std::move(*value), "}"};
}

// The "vesk:locale" event for |locale|, its direction the application's.
Result<message> localeEvent(const std::string& locale);
// Tells every page window of a new application locale: later documents get it
// in their configuration, the current ones as an event.
void pagesLocaleChanged(const std::string& locale);
// The document-creation script that hands a page the current theme
// preferences.
std::string preferencesScript();
// Tells every page window of the current theme preferences.
void sendPreferences();
// The development frontend's address: empty in a production run, else
// VESK_DEV_URL (which may be empty).
std::string devURL();
// Whether |origin| (scheme://host) is the development frontend's, ignoring case.
bool isDevOrigin(const std::string& origin);
// Where pages post when they cannot post directly; never on this platform.
std::optional<bridge::IPC> ipcConfig();

}  // namespace vesk

#endif  // FRAMEWORK_PAGE_MESSAGES_H_
