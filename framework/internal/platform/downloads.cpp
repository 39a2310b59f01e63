/*
 * Turns a suggested download name into a file that exists on disk. downloadName cuts the
 * suggestion down to one path element, windowsFileName makes an element acceptable to Windows, and
 * uniquePath reserves a path, asking numberedPath for alternatives while names are taken.
 */
#include "framework/internal/platform/downloads.h"

#include <vector>

#include "framework/base/str_util.h"

namespace vesk::platform {

std::string downloadName(std::string_view suggested) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The <= lets an empty last part through once; end is then the size, so start passes it and the
  // loop ends.
  while (start <= suggested.size()) {
    size_t end = suggested.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = suggested.size();
    const std::string_view part = suggested.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return "download";
  return std::string(parts.back());
}

std::string windowsFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned copy matters: where char is signed, bytes from 0x80 up would be negative and
    // count as control characters.
    const bool refused = u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    out.push_back(refused ? '_' : c);
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "download";
  // Windows takes the device for the name before the first dot, blanks
  // before that dot ignored: "nul.txt" and "COM1 .log" are devices too.
  std::string_view stem = std::string_view(out).substr(0, out.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string lower = AsciiLower(stem);
  bool device = lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" || lower == "conin$" ||
                lower == "conout$";
  // The length check leaves "COM10" an ordinary name.
  if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
      lower[3] <= '9')
    device = true;
  // The superscript digits ¹ ² ³ also make COM and LPT ports.
  if (lower.size() == 5 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] == '\xc2' &&
      (lower[4] == '\xb9' || lower[4] == '\xb2' || lower[4] == '\xb3'))
    device = true;
  // The added "_" also stops the stem from matching, so a second call leaves the name alone.
  if (device) out.insert(out.begin(), '_');
  return out;
}

std::string numberedPath(std::string_view path, int n) {
  const size_t sep = path.find_last_of("/\\");
  const size_t base = sep == std::string_view::npos ? 0 : sep + 1;
  // A dot before the last separator belongs to a folder, so "/d.x/README" counts as having no
  // extension.
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < base) dot = path.size();
  return std::string(path.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(path.substr(dot));
}

Result<std::string> uniquePath(const std::string& path) {
  // Bounded: a folder holding this many copies of one name is not worth
  // searching further.
  constexpr int kMaxTries = 10000;
  for (int n = 1; n <= kMaxTries; ++n) {
    std::string candidate = n == 1 ? path : numberedPath(path, n);
    // Creating the file is itself the test, which leaves no gap between looking and taking. A
    // failure other than an existing name returns at once instead of trying more numbers.
    ASSIGN_OR_RETURN(const bool made, internal::createExclusive(candidate));
    if (made) return candidate;
  }
  return Failf(ErrorCode::kExists, "vesk: no free name for {}", path);
}

}  // namespace vesk::platform
