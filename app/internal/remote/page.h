// The single web page the remote serves at "/".
#ifndef APP_INTERNAL_REMOTE_PAGE_H_
#define APP_INTERNAL_REMOTE_PAGE_H_

#include <string>
#include <string_view>

namespace orvan::remote {

extern const std::string_view kIndexPage;
// The Content-Security-Policy the page is sent with: its own inline scripts by
// hash, inline styles, and nothing but its own origin to talk to.
const std::string& PageContentSecurityPolicy();

}  // namespace orvan::remote

#endif  // APP_INTERNAL_REMOTE_PAGE_H_
