// Refusals of a Plex server as errors. The text is "plex HTTP %d: %s" (without
// the body part when there is none); 404 carries the not-found category and
// 401/403 permission-denied, as the Emby client's refusals do. The status stays
// readable through any wraps ("plex auth failed: plex HTTP 401: ...") with
// APIStatus.
#ifndef APP_INTERNAL_PLEX_API_ERROR_H_
#define APP_INTERNAL_PLEX_API_ERROR_H_

#include <cstdint>
#include <optional>

#include "app/internal/emby/api_error.h"
#include "app/internal/emby/types.h"
#include "framework/base/error.h"

namespace orvan::plex {

vesk::Error ToError(const emby::APIError& e);

// The status of the refusal somewhere in |e|'s chain, or nullopt when the chain
// holds none.
std::optional<int64_t> APIStatus(const vesk::Error& e);

// Replies that fail to decode are told as the Emby client tells them.
using emby::DecodedReply;
using emby::UndecodableReply;

}  // namespace orvan::plex

#endif  // APP_INTERNAL_PLEX_API_ERROR_H_
