/*
 * Reads a Range header against a file size and makes the type and date strings that go with a
 * reply. The range parser narrows the header step by step and returns at the first thing that
 * settles the answer: the whole file if the header is not a byte range, ok false if it is one that
 * cannot be met. For a file with at least one byte, a result with ok set lies inside the file. The
 * functions work on their arguments and constant tables alone, so they share no state and need no
 * order of calls.
 */
#include "app/internal/filesource/http_range.h"

#include "app/internal/config/time.h"
#include "app/internal/filesource/media_names.h"
#include "framework/base/http_date.h"
#include "framework/base/str_util.h"
#include "framework/base/numbers.h"

namespace orvan::filesource::internal {
namespace {

// Blanks and tabs only: what HTTP calls optional white space.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A plain decimal number: digits only, no sign, no overflow.
bool ParseDecimal(std::string_view s, int64_t* out) {
  // Text that is no number or does not fit 64 bits gives no value, and then out keeps what it
  // held.
  auto v = vesk::ParseDigits<int64_t>(s);
  if (!v) return false;
  *out = *v;
  return true;
}

struct TypeRow {
  std::string_view ext;
  std::string_view type;
};
// Extensions are written in lower case with their dot, as the lookup folds the path's extension
// and then compares exactly.
constexpr TypeRow kTypes[] = {
    {".mkv", "video/x-matroska"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".webm", "video/webm"},
    {".ts", "video/mp2t"},
    {".m2ts", "video/mp2t"},
    {".srt", "text/plain; charset=utf-8"},
    {".sub", "text/plain; charset=utf-8"},
    {".ass", "text/x-ssa; charset=utf-8"},
    {".ssa", "text/x-ssa; charset=utf-8"},
    {".vtt", "text/vtt; charset=utf-8"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".webp", "image/webp"},
};

// The fallback table for the other types a share may hold.
constexpr TypeRow kFallbackTypes[] = {
    {".flv", "video/x-flv"},   {".wmv", "video/x-ms-wmv"}, {".mpg", "video/mpeg"},  {".mpeg", "video/mpeg"},
    {".ogv", "video/ogg"},     {".3gp", "video/3gpp"},     {".asf", "video/x-ms-asf"}, {".gif", "image/gif"},
    {".txt", "text/plain; charset=utf-8"}, {".json", "application/json"}, {".xml", "text/xml; charset=utf-8"},
    {".html", "text/html; charset=utf-8"}, {".nfo", "text/plain; charset=utf-8"},
};

}  // namespace

ByteRange parseSingleRange(std::string_view header, int64_t size) {
  header = TrimBlanks(header);
  // There is no last byte to name here. As end is inclusive, {0, 0} would read as one byte, so a
  // caller has to look at the size too.
  if (size <= 0) return {0, 0, false, true};
  ByteRange whole{0, size - 1, false, true};
  if (header.empty()) return whole;
  constexpr std::string_view kPrefix = "bytes=";
  if (!vesk::HasPrefixFoldAscii(header, kPrefix)) return whole;
  std::string_view range = TrimBlanks(header.substr(kPrefix.size()));
  // Without a comma, find gives npos and substr keeps the whole text. "bytes=,0-5" leaves an empty
  // first range, which has no dash and is refused.
  range = range.substr(0, range.find(','));
  size_t dash = range.find('-');
  ByteRange bad{0, 0, false, false};
  if (dash == std::string_view::npos) return bad;
  std::string_view first = TrimBlanks(range.substr(0, dash));
  std::string_view second = TrimBlanks(range.substr(dash + 1));
  if (first.empty()) {
    int64_t n = 0;
    if (!ParseDecimal(second, &n) || n <= 0) return bad;
    // The last n bytes: "-300" of 1000 starts at 700. The min keeps "-5000" at 0 instead of a
    // negative start.
    return {size - std::min(size, n), size - 1, true, true};
  }
  int64_t start = 0;
  // A second dash stays in the other half, so "5--9" later fails on "-9".
  if (!ParseDecimal(first, &start) || start >= size) return bad;
  if (second.empty()) return {start, size - 1, true, true};
  int64_t end = 0;
  if (!ParseDecimal(second, &end) || end < start) return bad;
  // An end past the file is cut, not refused: "500-2000" of 1000 ends at 999.
  return {start, std::min(end, size - 1), true, true};
}

std::string contentTypeForPath(std::string_view path) {
  std::string ext = vesk::AsciiLower(NameExtension(path));
  if (ext.empty()) return "application/octet-stream";
  for (const auto& row : kTypes)
    if (row.ext == ext) return std::string(row.type);
  for (const auto& row : kFallbackTypes)
    if (row.ext == ext) return std::string(row.type);
  return "application/octet-stream";
}

std::string HttpDate(int64_t unix_seconds) { return vesk::FormatHttpDate(unix_seconds); }

std::string Rfc3339Utc(int64_t unix_seconds) { return config::Time::FromUnix(unix_seconds, 0).FormatRFC3339(); }

}  // namespace orvan::filesource::internal
