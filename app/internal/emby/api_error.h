// Readable failures from media-server replies: the cleaned text of an error body,
// the "emby HTTP %d: %s" failure of a non-2xx reply, and the failure of an HTML
// page served where API JSON was expected (a web app or a reverse proxy's page).
#ifndef APP_INTERNAL_EMBY_API_ERROR_H_
#define APP_INTERNAL_EMBY_API_ERROR_H_

#include <string>
#include <string_view>

#include "app/internal/emby/types.h"
#include "framework/base/error.h"

namespace orvan::emby {

// "emby HTTP 404: Not Found", or "emby HTTP 599" without a message. 404 carries
// the not-found category and 401/403 permission-denied, so callers can ask.
vesk::Error ToError(const APIError& e);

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

// "HTTP 200: server returned an HTML page instead of Emby/Jellyfin JSON API
// (check server URL or subpath)".
vesk::Error HTMLResponseError(int status);

// The message of a failed reply: the page title of an HTML body, else the body
// with white space runs made single blanks and cut to 220 bytes.
std::string sanitizeHTTPErrorBody(std::string_view content_type, int status, std::string_view body);
// The text of the first <title> element, white space collapsed, cut to 100 bytes.
std::string extractHTMLTitle(std::string_view html);

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_API_ERROR_H_
