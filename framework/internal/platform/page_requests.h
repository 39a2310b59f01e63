// Rules both engines apply to the requests and answers of application-scheme
// pages: the canonical form of a header name, and when an answer to a
// document request is a download rather than a page.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_PAGE_REQUESTS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_PAGE_REQUESTS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

// Canonical names, each with its values in arrival order.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// "content-TYPE" -> "Content-Type": the first letter and each letter after a
// hyphen upper case, the others lower case.
std::string canonicalHeaderName(std::string_view name);
void addHeader(HeaderMap& headers, std::string_view name, std::string value);

// An attachment (Content-Disposition, trimmed and case-folded) or a body of
// "application/octet-stream" (Content-Type, exact).
bool isDownload(const HeaderMap& headers);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_PAGE_REQUESTS_H_
