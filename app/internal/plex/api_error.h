// Refusals of a Plex server as errors. The text is "plex HTTP %d: %s" (without
// the body part when there is none); 404 carries the not-found category and
// 401/403 permission-denied, as the Emby client's refusals do. The status stays
// readable through any wraps ("plex auth failed: plex HTTP 401: ...") with
// APIStatus.
#ifndef APP_INTERNAL_PLEX_API_ERROR_H_
#define APP_INTERNAL_PLEX_API_ERROR_H_

#include <cstdint>
#include <optional>

#include "app/internal/emby/types.h"
#include "framework/base/error.h"

namespace orvan::plex {

vesk::Error ToError(const emby::APIError& e);

// The status of the refusal somewhere in |e|'s chain, or nullopt when the chain
// holds none.
std::optional<int64_t> APIStatus(const vesk::Error& e);

// A reply that failed to decode, told without the piece of the reply that the
// JSON parser quotes: replies carry tokens (the servers' access tokens, tokens
// in addresses), and the text reaches the screen.
vesk::Error UndecodableReply(const vesk::Error& e);

// A decoded reply, or its failure told as UndecodableReply tells it.
template <class T>
vesk::Result<T> DecodedReply(vesk::Result<T> decoded) {
  if (!decoded) return vesk::Fail(UndecodableReply(decoded.error()));
  return decoded;
}

}  // namespace orvan::plex

#endif  // APP_INTERNAL_PLEX_API_ERROR_H_
