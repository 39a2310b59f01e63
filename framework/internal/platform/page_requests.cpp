#include "framework/internal/platform/page_requests.h"

#include <algorithm>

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

// Header values are bytes: only ASCII white space surrounds them. Kept free of
// the base's Unicode helpers so that the Windows glue can link it alone.
std::string trimmedLower(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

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
