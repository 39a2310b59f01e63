// The Open With registration against the current user's registry hive.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/internal/app/file_types_win.h"
#include "app/internal/app/open_with.h"
#include "framework/base/str_util.h"
#include "framework/internal/windows/uia_text.h"
#include "framework/internal/windows/wide.h"

namespace orvan::app {

namespace {

using vesk::windows::u16;

// Builds, checks and writes the current user's Open With entries for the player. openWithPathsFor
// derives a command line and an application key from the executable's path; registerOpenWithFor
// writes them with regSetString, and isOpenWithRegisteredFor reads them back with regQueryString.
// Writer and checker must build the same key and value names, or a finished registration is
// reported as missing. Each registry path is relative to HKEY_CURRENT_USER, and text crosses from
// UTF-8 to UTF-16 in wide().
constexpr std::string_view kClasses = "Software\\Classes\\";

// UTF-16 of |s|; a NUL inside cannot be passed to the registry.
vesk::Result<std::u16string> wide(const std::string& s) {
  if (s.find('\0') != std::string::npos) return std::unexpected(vesk::Error("text holds a NUL character"));
  return u16(s);
}

vesk::Error systemError(LONG code) {
  return vesk::Error(fmt::format("system error {}", static_cast<unsigned long>(code)));
}

// On Windows wchar_t and char16_t are both 16 bits wide, so only the pointer's type changes. The
// pointer is borrowed from |s| and is valid only while |s| lives unmodified.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Trimmed of ASCII white space and lower-cased letter by letter, for comparing
// commands: file names match without regard to case beyond ASCII as well, so
// a folder named JÖRG is the folder Jörg.
std::vector<char32_t> folded(std::string_view s) {
  // Decoding to code points first lets the lower-casing see whole characters instead of single
  // UTF-8 bytes.
  std::vector<char32_t> runes = vesk::windows::decodeRunes(vesk::TrimAsciiSpace(s));
  for (char32_t& r : runes) r = vesk::windows::simpleLower(r);
  return runes;
}

// The checker and the writer both take the ProgID from here: "orvan" becomes "orvan.video".
std::string progIDFor(const std::string& identifier) { return identifier + ".video"; }

}  // namespace

// Writes one REG_SZ value, creating the key if it is missing and replacing the value if it exists.
// An empty |name| addresses the key's default value.
vesk::Status regSetString(const std::string& sub_key, const std::string& name, const std::string& data) {
  auto key_w = wide(sub_key);
  if (!key_w) return std::unexpected(key_w.error());
  HKEY key = nullptr;
  LONG rc = win::RegCreateKeyExWFn()(HKEY_CURRENT_USER, w(*key_w), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                     nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(systemError(rc));
  // Declared only once the key is open, so each return below closes the handle exactly once.
  struct closer {
    HKEY k;
    ~closer() { win::RegCloseKeyFn()(k); }
  } close_key{key};
  std::u16string name_w;
  if (!name.empty()) {
    auto n = wide(name);
    if (!n) return std::unexpected(n.error());
    name_w = std::move(*n);
  }
  auto data_w = wide(data);
  if (!data_w) return std::unexpected(data_w.error());
  // The registry wants the size in bytes with the terminating NUL counted: "abc" is 2 * (3 + 1) =
  // 8 bytes, and empty data still writes 2.
  rc = win::RegSetValueExWFn()(key, name.empty() ? nullptr : w(name_w), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data_w->c_str()),
                               static_cast<DWORD>(2 * (data_w->size() + 1)));
  if (rc != ERROR_SUCCESS) return std::unexpected(systemError(rc));
  return {};
}

// The flag tells a missing value from an empty one: {"", true} means the value exists without
// text, while {"", false} covers a missing key, a failed read and a type that is not accepted.
std::pair<std::string, bool> regQueryString(const std::string& sub_key, const std::string& name) {
  auto key_w = wide(sub_key);
  if (!key_w) return {"", false};
  HKEY key = nullptr;
  if (win::RegOpenKeyExWFn()(HKEY_CURRENT_USER, w(*key_w), 0, KEY_READ, &key) != ERROR_SUCCESS) return {"", false};
  struct closer {
    HKEY k;
    ~closer() { win::RegCloseKeyFn()(k); }
  } close_key{key};
  std::u16string name_w;
  if (!name.empty()) {
    auto n = wide(name);
    if (!n) return {"", false};
    name_w = std::move(*n);
  }
  // Points into name_w, which therefore has to outlive both queries below.
  const wchar_t* value = name.empty() ? nullptr : w(name_w);
  DWORD type = 0, size = 0;
  // The first query passes no buffer and learns only the type and the byte count.
  if (win::RegQueryValueExWFn()(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {"", false};
  // REG_NONE is accepted beside REG_SZ so that a value serving as a mere marker counts as found;
  // other types, REG_EXPAND_SZ among them, are treated as absent.
  if (type != REG_NONE && type != REG_SZ) return {"", false};
  if (size == 0) return {"", true};
  // One unit more than the data holds, zeroed, so text without its NUL (or an
  // odd byte count) still ends.
  std::vector<char16_t> buf(size / 2 + 1, u'\0');
  // Capacity in bytes, not units: 8 bytes of data give 5 units and so 10 bytes. Should the value
  // outgrow that between the two queries, the second one fails and the value counts as not found.
  DWORD got = static_cast<DWORD>(buf.size() * 2);
  if (win::RegQueryValueExWFn()(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) !=
      ERROR_SUCCESS) {
    return {"", false};
  }
  // The second read may fill the spare unit if the value grew in between, so the end is set again.
  buf.back() = u'\0';
  return {vesk::windows::fromUnits(std::u16string_view(buf.data(), buf.size())), true};
}

namespace internal {

// For C:\Apps\orvan.exe the command is "C:\Apps\orvan.exe" "%1" with both pairs of quotes, which
// keep paths with blanks in one argument, and the key ends in Applications\orvan.exe.
vesk::Result<openWithPaths> openWithPathsFor(const std::string& exe) {
  if (exe.empty()) return std::unexpected(vesk::Error("the executable's path is unknown"));
  openWithPaths p;
  p.Exe = exe;
  p.Command = fmt::format("\"{}\" \"%1\"", exe);
  const size_t slash = exe.find_last_of("\\/");
  p.AppKey = std::string(kClasses) + "Applications\\" + (slash == std::string::npos ? exe : exe.substr(slash + 1));
  return p;
}

// True only if the ProgID's open command names this executable and both markers exist for each
// extension. With no extensions the command alone decides.
bool isOpenWithRegisteredFor(const std::string& identifier, const vesk::Result<openWithPaths>& paths,
                             const std::vector<std::string>& exts) {
  if (!paths) return false;
  const std::string prog_id = progIDFor(identifier);
  const std::string prog_key = std::string(kClasses) + prog_id;
  auto [command, found] = regQueryString(prog_key + "\\shell\\open\\command", "");
  if (!found || folded(command) != folded(paths->Command)) return false;
  for (const std::string& e : exts) {
    const std::string ext = normalizeDotExt(e);
    // Only the presence of the value counts, as registration writes these markers with empty data.
    if (!regQueryString(paths->AppKey + "\\SupportedTypes", ext).second) return false;
    if (!regQueryString(std::string(kClasses) + ext + "\\OpenWithProgids", prog_id).second) return false;
  }
  return true;
}

// Stops at the first failed write and returns its error; values written before it stay in place,
// and the shell is not notified. Running it again overwrites the same values.
vesk::Status registerOpenWithFor(const std::string& identifier, const vesk::Result<openWithPaths>& paths,
                                 const std::vector<std::string>& exts) {
  if (!paths) return std::unexpected(paths.error());
  const std::string prog_id = progIDFor(identifier);
  const std::string prog_key = std::string(kClasses) + prog_id;
  const std::string icon = paths->Exe + ",0";
  // An empty name stands for the key's default value, which is where the shell looks for the open
  // command and the icon.
  const struct {
    std::string key, name, data;
  } steps[] = {
      {prog_key, "", "Orvan Video"},
      {prog_key, "FriendlyTypeName", "Orvan Video"},
      {prog_key + "\\DefaultIcon", "", icon},
      {prog_key + "\\shell\\open\\command", "", paths->Command},
      {paths->AppKey, "FriendlyAppName", "Orvan"},
      {paths->AppKey + "\\DefaultIcon", "", icon},
      {paths->AppKey + "\\shell\\open\\command", "", paths->Command},
  };
  for (const auto& s : steps) {
    if (auto st = regSetString(s.key, s.name, s.data); !st) return st;
  }
  const std::vector<std::string> list = exts;
  for (const std::string& e : list) {
    const std::string ext = normalizeDotExt(e);
    if (auto st = regSetString(paths->AppKey + "\\SupportedTypes", ext, ""); !st) {
      return std::unexpected(vesk::Error::Wrap(st.error(), "register SupportedTypes " + ext));
    }
    if (auto st = regSetString(std::string(kClasses) + ext + "\\OpenWithProgids", prog_id, ""); !st) {
      return std::unexpected(vesk::Error::Wrap(st.error(), "register OpenWithProgids " + ext));
    }
  }
  // Sent after the last write, so the shell rereads its associations when the whole set is in
  // place.
  win::SHChangeNotifyFn()(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return {};
}

}  // namespace internal

}  // namespace orvan::app
