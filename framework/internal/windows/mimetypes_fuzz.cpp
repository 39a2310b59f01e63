// Registry MIME registrations: values of any type and length, key names and
// types from filters; every extension returned must come from the database.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/windows/mimetypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  if (size < 1) return 0;
  const uint32_t type = data[0] % 8;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Lines: key, content type, perceived type, repeated; the last line is a query.
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at <= rest.size()) {
    const size_t nl = rest.find('\n', at);
    const size_t end = nl == std::string_view::npos ? rest.size() : nl;
    lines.push_back(rest.substr(at, end - at));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  mimeTypes db;
  for (size_t i = 0; i + 3 < lines.size(); i += 3) db.add(lines[i], lines[i + 1], lines[i + 2]);
  for (const auto& e : db.exts) {
    if (e.ext.size() < 2 || e.ext[0] != '.') std::abort();
  }
  const auto found = db.extensions(lines.back());
  for (const auto& ext : found) {
    bool known = ext == ".*";
    for (const auto& e : db.exts) known = known || e.ext == ext;
    if (!known) std::abort();
  }
  std::u16string units;
  for (size_t i = 0; i + 1 < rest.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(rest[i]) | (static_cast<uint8_t>(rest[i + 1]) << 8)));
  const std::string text = regText(units, type);
  if (type != kRegSz && !text.empty()) std::abort();
  if (text.find('\0') != std::string::npos) std::abort();
  return 0;
}
