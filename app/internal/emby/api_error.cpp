/*
 * Turns failed or unusable server replies into short texts and errors. A raw body goes through
 * sanitizeHTTPErrorBody, which takes the page title from HTML by way of extractHTMLTitle and
 * otherwise keeps the body's own text. Both paths run CollapseSpace before CutBytes, so the byte
 * limit is spent on words and not on indentation. The error builders only format what they are
 * given and keep no state between calls.
 */
#include "app/internal/emby/api_error.h"

#include <fmt/format.h>

#include "framework/base/http.h"
#include "framework/base/json_fields.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::emby {

namespace {

// Every run of white space (ASCII and Unicode, as TrimSpace knows it) becomes one
// blank; the ends are kept as they come out.
std::string CollapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  size_t i = 0;
  while (i < s.size()) {
    // Measure a possibly multi-byte white space character with TrimSpace.
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // The lead byte gives the length of the UTF-8 sequence. A stray continuation byte, or a
      // sequence that runs past the end, counts as one byte, so the loop advances and substr stays
      // inside the text.
      n = (c >= 0xf0) ? 4 : (c >= 0xe0) ? 3 : (c >= 0xc0) ? 2 : 1;
      if (i + n > s.size()) n = 1;
    }
    std::string_view ch = s.substr(i, n);
    bool space = n == 1 ? vesk::IsAsciiSpace(s[i]) : vesk::TrimSpace(ch).empty();
    if (space) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      out += ch;
      in_space = false;
    }
    i += n;
  }
  return out;
}

std::string CutBytes(std::string s, size_t max) {
  // Past this test s.size() > max, so s[max] below is a valid index: it is the first byte to be
  // dropped. If that byte continues a sequence, the cut moves back to the sequence's lead byte.
  if (s.size() <= max) return s;
  // Never cut a UTF-8 sequence in two: back off over its continuation bytes.
  while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xc0) == 0x80) --max;
  s.resize(max);
  // The ellipsis comes on top of |max|: its three UTF-8 bytes can make a text cut at 220 come out
  // 223 bytes long.
  s += "\u2026";
  return s;
}

size_t FindFold(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (vesk::EqualFoldAscii(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

vesk::Error ToError(const APIError& e) {
  vesk::ErrorCode code = vesk::ErrorCode::kOther;
  if (e.StatusCode == 404) code = vesk::ErrorCode::kNotFound;
  if (e.StatusCode == 401 || e.StatusCode == 403) code = vesk::ErrorCode::kPermissionDenied;
  if (e.Message.empty()) return vesk::Error(code, fmt::format("emby HTTP {}", e.StatusCode));
  return vesk::Error(code, fmt::format("emby HTTP {}: {}", e.StatusCode, e.Message));
}

vesk::Error UndecodableReply(const vesk::Error& e) {
  const vesk::Error bare = vesk::json::WithoutQuotedInput(e);
  std::string text = vesk::RedactSecrets(bare.Message());
  // An unchanged text returns the error as WithoutQuotedInput left it; a new error with the
  // original code is built only when something was redacted.
  if (text == bare.Message()) return bare;
  return vesk::Error(e.Code(), std::move(text));
}

vesk::Error HTMLResponseError(int status) {
  return vesk::Error(fmt::format("HTTP {}: server returned an HTML page instead of Emby/Jellyfin JSON API "
                                 "(check server URL or subpath)",
                                 status));
}

std::string extractHTMLTitle(std::string_view html) {
  size_t open = FindFold(html, "<title", 0);
  if (open == std::string_view::npos) return "";
  // Searching for '>' steps over attributes, so <TITLE lang="en"> is read like <title>. The
  // closing tag is looked for only after it.
  size_t gt = html.find('>', open);
  if (gt == std::string_view::npos) return "";
  size_t close = FindFold(html, "</title>", gt + 1);
  if (close == std::string_view::npos) return "";
  std::string title(vesk::TrimSpace(CollapseSpace(html.substr(gt + 1, close - gt - 1))));
  return CutBytes(std::move(title), 100);
}

std::string sanitizeHTTPErrorBody(std::string_view content_type, int status, std::string_view body) {
  std::string_view text = vesk::TrimSpace(body);
  // Sixteen bytes are enough for the longest prefix below, which has nine; lowering the whole body
  // would be wasted work.
  std::string lower = vesk::AsciiLower(text.substr(0, 16));
  bool html = vesk::AsciiLower(content_type).find("text/html") != std::string::npos;
  // The start of the body can mark it as HTML even when the content type says otherwise, for
  // example a proxy page sent as text/plain.
  for (std::string_view p : {"<!doctype", "<html", "<head", "<body", "<style"}) {
    if (lower.starts_with(p)) html = true;
  }
  std::string_view reason = vesk::HttpStatusText(status);
  if (html) {
    std::string title = extractHTMLTitle(text);
    if (!title.empty()) return fmt::format("{} ({})", reason, title);
    return fmt::format("{} (server returned HTML instead of API JSON \u2014 check server URL)", reason);
  }
  if (text.empty()) return std::string(reason);
  return CutBytes(CollapseSpace(text), 220);
}

}  // namespace orvan::emby
