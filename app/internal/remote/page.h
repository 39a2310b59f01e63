// The single web page the remote serves at "/".
#ifndef APP_INTERNAL_REMOTE_PAGE_H_
#define APP_INTERNAL_REMOTE_PAGE_H_

#include <string_view>

namespace orvan::remote {

extern const std::string_view kIndexPage;

}  // namespace orvan::remote

#endif  // APP_INTERNAL_REMOTE_PAGE_H_
