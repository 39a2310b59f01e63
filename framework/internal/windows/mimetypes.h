// The system's MIME registrations of file extensions as the open dialog reads
// them from HKEY_CLASSES_ROOT, and the matching of MIME types and groups to
// extensions. mimetypes_win.cpp reads the registry.
//
// THREAD-SAFETY: plain values.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_MIMETYPES_H_
#define FRAMEWORK_INTERNAL_WINDOWS_MIMETYPES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::windows {

struct mimeExtension {
  std::string ext;  // with its dot, lower-case
  std::string contentType, perceived;
  friend bool operator==(const mimeExtension&, const mimeExtension&) = default;
};

struct mimeTypes {
  // The extensions registered for a type ("video/mp4"), a group ("video/*") or
  // everything ("*/*", "*": the one extension ".*"), in database order.
  std::vector<std::string> extensions(std::string_view type) const;
  // Appends a record for a subkey with its two values, unless the name is no
  // extension or both values are empty.
  void add(std::string_view key_name, std::string_view content_type, std::string_view perceived);

  std::vector<mimeExtension> exts;
};

inline constexpr uint32_t kRegSz = 1;
inline constexpr size_t kRegValueBytes = 256;
// The text of a registry value read into a 256-byte buffer: only a plain
// string counts, up to its first NUL; |units| is what the read returned.
std::string regText(std::span<const char16_t> units, uint32_t type);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_MIMETYPES_H_
