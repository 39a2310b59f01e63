/*
 * Turns plain values from the WebView2 glue, such as kind numbers, URLs, headers and key codes,
 * into the answers the framework acts on, without calling the runtime. Most functions depend on
 * their arguments alone, and input they don't recognise gives a neutral result such as an empty
 * string, -1 or nullopt. State is kept in three small classes: the last known zoom, the files of
 * the latest message, and the open cookie requests with the windows waiting on them. In the last
 * of these, start and hold draw on one running number, which lets finish decide which windows may
 * go.
 */
#include "framework/internal/windows/page_logic.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>

namespace vesk::windows {

std::string renderGoneReason(int32_t kind) {
  switch (kind) {
    case 0:
      return "browser-exited";
    case 1:
    case 3:
      return "crashed";
    case 2:
      return "unresponsive";
    default:
      return "";
  }
}

pageScheme pageSchemeOf(std::string_view theme_source) {
  if (theme_source == "dark") return {2, "dark"};
  if (theme_source == "light") return {1, "light"};
  // Any other source, "system" included, leaves the choice automatic; the empty name also clears
  // the emulated media feature.
  return {0, ""};
}

std::string emulatedSchemeParams(const pageScheme& s) {
  // The name is one of three fixed words: nothing to escape.
  return R"({"features":[{"name":"prefers-color-scheme","value":")" + s.name + R"("}]})";
}

// Two filters for each scheme, because the first matches the bare host only: "app" gives one for
// app.localhost and one for its subdomains.
std::vector<std::string> schemeFilters(const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  out.reserve(schemes.size() * 2);
  for (const auto& s : schemes) {
    out.push_back("http://" + s + ".localhost/*");
    out.push_back("http://*." + s + ".localhost/*");
  }
  return out;
}

bool pageVisible(const pageShowing& s) {
  if (s.hidden || s.minimized) return false;
  return !s.embedded || s.placedVisibly;
}

bool pageZoom::userZoomed(double seen) {
  // A factor of zero or less is no reading. The comparison is exact, and the new value is kept, so
  // each change is reported once: after set(1), seeing 1.25 gives true, and seeing 1.25 again
  // gives false.
  if (seen <= 0 || seen == zoom_) return false;
  zoom_ = seen;
  return true;
}

void postedFiles::posted(std::vector<std::string> paths) {
  // A message without files leaves the held paths alone, so they survive until taken or replaced.
  if (!paths.empty()) paths_ = std::move(paths);
}

std::vector<std::string> postedFiles::take() { return std::exchange(paths_, {}); }

int64_t contentLength(const platform::HeaderMap& header) {
  auto it = header.find("Content-Length");
  if (it == header.end() || it->second.empty()) return -1;
  // Only the first value counts when the header occurs more than once.
  const std::string& v = it->second.front();
  int64_t n = -1;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole value must be digits: "12" gives 12, while "12x", " 12", "-5" and a number beyond 64
  // bits give -1.
  if (ec != std::errc() || end != v.data() + v.size() || v.empty() || n < 0) return -1;
  return n;
}

std::string headerText(const platform::HeaderMap& header) {
  std::string out;
  for (const auto& [name, values] : header) {
    // Repeated values become separate lines rather than a joined list, which headers such as
    // Set-Cookie need.
    for (const auto& v : values) {
      // A line break inside a value would start a header of its own.
      if (v.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n:") != std::string::npos) continue;
      out += name;
      out += ": ";
      out += v;
      out += "\r\n";
    }
  }
  return out;
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string lastPathElement(std::string_view path) {
  const size_t sep = path.find_last_of("\\/");
  // A path ending in a separator gives an empty name; one without a separator is returned whole.
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

downloadReport downloadStateReport(int32_t state, int32_t interrupt_reason) {
  constexpr int32_t kPausedByUser = 28;
  switch (state) {
    case 2:
      return {true, std::nullopt};
    case 1:
      // A pause arrives as an interruption, but the download can still resume, so it must not be
      // reported as finished.
      if (interrupt_reason == kPausedByUser) return {};
      return {true, Error(fmt::format("vesk: download interrupted (reason {})", interrupt_reason))};
    default:
      return {};
  }
}

navigationFlags navigationFlagsOf(int32_t kind, bool programmatic) {
  // A reload sets both flags. A new document or an unknown kind sets neither unless the program
  // started it.
  return {programmatic || kind == 0 || kind == 1, kind == 0};
}

bool servedAtBase(std::string_view base) {
  if (base.empty()) return false;
  const std::string_view scheme = base.substr(0, base.find(':'));
  // The length test settles most schemes and keeps the index into "about" in range. The loop then
  // ignores case, so "About:blank" isn't served at its base either. Text without a colon is
  // compared whole.
  if (scheme.size() != 5) return true;
  for (size_t i = 0; i < 5; ++i) {
    const char c = scheme[i] >= 'A' && scheme[i] <= 'Z' ? static_cast<char>(scheme[i] - 'A' + 'a') : scheme[i];
    if (c != "about"[i]) return true;
  }
  return false;
}

std::string permissionName(int32_t kind) {
  switch (kind) {
    case 1: return "microphone";
    case 2: return "camera";
    case 3: return "geolocation";
    case 4: return "notifications";
    default: return "";
  }
}

std::string permissionOrigin(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::string(url);
  // A scheme starts with a letter; digits, "+", "-" and "." may follow. Anything else returns the
  // text unchanged.
  for (size_t i = 0; i < sep; ++i) {
    const char c = url[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::string(url);
  }
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User information is no part of an origin.
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.empty()) return std::string(url);
  return std::string(url.substr(0, sep + 3)) + std::string(rest);
}

bool pageKeepsEditKey(uint32_t vk, uint32_t mods) {
  constexpr uint32_t kCtrl = 2, kShift = 8;
  constexpr uint32_t kDelete = 0x2E;
  if (vk == kDelete) return mods == 0;
  // The modifiers must match exactly, so Ctrl+Alt+C is not kept. Letter key codes equal their
  // upper-case ASCII codes.
  if (mods == kCtrl) return vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Y' || vk == 'Z';
  if (mods == (kCtrl | kShift)) return vk == 'V' || vk == 'Z';
  return false;
}

uint64_t cookieBook::start() {
  open_.push_back(next_);
  return next_++;
}

std::vector<void*> cookieBook::finish(uint64_t n) {
  auto it = std::find(open_.begin(), open_.end(), n);
  if (it == open_.end()) return {};
  open_.erase(it);
  // The oldest request still open, or the next number when none is.
  const uint64_t lowest = open_.empty() ? next_ : *std::min_element(open_.begin(), open_.end());
  std::vector<void*> out;
  std::erase_if(held_, [&](const std::pair<void*, uint64_t>& h) {
    // A window carries the number that was next when it was held, so it waits for all smaller
    // ones. Held while 1 and 2 are open, it carries 3: finishing 1 leaves lowest at 2 and it
    // stays; finishing 2 releases it, even if request 3 has started since.
    if (h.second > lowest) return false;
    out.push_back(h.first);
    return true;
  });
  return out;
}

bool cookieBook::hold(void* w) {
  if (open_.empty()) return false;
  held_.emplace_back(w, next_);
  return true;
}

// Needed when a held window closes, or finish would later hand out a pointer to a window that is
// gone.
void cookieBook::drop(void* w) {
  std::erase_if(held_, [w](const std::pair<void*, uint64_t>& h) { return h.first == w; });
}

uintptr_t cookiePage(const std::vector<uintptr_t>& candidates) {
  uintptr_t best = 0;
  for (uintptr_t c : candidates) {
    // Zero marks both an absent candidate and "none found yet", so it is skipped and any real
    // handle replaces it.
    if (c != 0 && (best == 0 || c < best)) best = c;
  }
  return best;
}

std::optional<serverOf> requestServer(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < sep; ++i) {
    const char c = url[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    // Lower-cased so that "HTTPS" also gets port 443 below.
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::string_view auth = url.substr(sep + 3);
  auth = auth.substr(0, auth.find_first_of("/?#"));
  if (const size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  std::string_view host = auth, port;
  // An IPv6 address has colons of its own, so the brackets are handled before any search for a
  // port: "[::1]:8080" gives host "::1" and port "8080". Only a port may follow the closing
  // bracket.
  if (auth.starts_with('[')) {
    const size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = auth.substr(1, close - 1);
    const std::string_view rest = auth.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const size_t colon = auth.rfind(':'); colon != std::string_view::npos) {
    host = auth.substr(0, colon);
    port = auth.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  serverOf out{std::string(host), scheme == "https" ? 443 : 80};
  int64_t n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  // A port that is missing, not a number or above 65535 keeps the scheme's default and doesn't
  // reject the URL: "h:99999" under http gives port 80.
  if (!port.empty() && ec == std::errc() && end == port.data() + port.size() && n >= 0 && n <= 65535) out.port = n;
  return out;
}

}  // namespace vesk::windows
