/*
 * Holds extension records in lower case and answers queries by scanning them in insertion order. A
 * query is trimmed and lowered first, so the comparisons can be exact.
 */
#include "framework/internal/windows/mimetypes.h"

#include "framework/base/str_util.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

void mimeTypes::add(std::string_view key_name, std::string_view content_type, std::string_view perceived) {
  if (key_name.size() <= 1 || key_name[0] != '.') return;
  if (content_type.empty() && perceived.empty()) return;
  exts.push_back({AsciiLower(key_name), AsciiLower(content_type), AsciiLower(perceived)});
}

std::vector<std::string> mimeTypes::extensions(std::string_view type) const {
  const std::string t = AsciiLower(TrimAsciiSpace(type));
  if (t == "*/*" || t == "*") return {".*"};
  std::vector<std::string> out;
  if (t.size() > 2 && t.ends_with("/*")) {
    const std::string group = t.substr(0, t.size() - 2);
    const std::string prefix = group + "/";
    for (const auto& e : exts) {
      if (e.contentType.starts_with(prefix) || e.perceived == group) out.push_back(e.ext);
    }
    return out;
  }
  // Records with only a perceived type have an empty contentType, which an empty query would
  // match.
  if (t.empty()) return out;
  for (const auto& e : exts) {
    if (e.contentType == t) out.push_back(e.ext);
  }
  return out;
}

std::string regText(std::span<const char16_t> units, uint32_t type) {
  if (type != kRegSz) return {};
  return fromUnits(std::u16string_view(units.data(), units.size()));
}

}  // namespace vesk::windows
