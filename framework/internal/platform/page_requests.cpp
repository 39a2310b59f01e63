#include "framework/internal/platform/page_requests.h"

#include "framework/base/str_util.h"

namespace vesk::platform {

std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

void addHeader(HeaderMap& headers, std::string_view name, std::string value) {
  headers[canonicalHeaderName(name)].push_back(std::move(value));
}

namespace {

// Header values are bytes: only ASCII white space surrounds them. The base's
// ASCII helpers are inline, so the Windows glue still links this file alone.
std::string trimmedLower(std::string_view s) { return AsciiLower(TrimAsciiSpace(s)); }

}  // namespace

bool isDownload(const HeaderMap& headers) {
  auto first = [&](const char* name) -> std::string {
    auto it = headers.find(name);
    return it == headers.end() || it->second.empty() ? std::string() : it->second.front();
  };
  if (trimmedLower(first("Content-Disposition")).starts_with("attachment")) return true;
  return first("Content-Type").starts_with("application/octet-stream");
}

}  // namespace vesk::platform
