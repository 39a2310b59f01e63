// UTF-8 paths into and out of std::filesystem, whose narrow forms mingw-w64
// reads in the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"

namespace vesk {
namespace {

struct NamedCase {
  const char* utf8;
  const wchar_t* wide;
};

const NamedCase kNames[] = {
    {"Orvan", L"Orvan"},
    {"Jos\xC3\xA9", L"Jos\u00e9"},                       // Latin accent
    {"\xE7\x94\xA8\xE6\x88\xB7", L"\u7528\u6237"},       // CJK
    {"\xF0\x9F\x8E\xAC", L"\xD83C\xDFAC"},               // a surrogate pair
};

TEST(Utf8Path, SameLettersBothWays) {
  for (const NamedCase& c : kNames) {
    const std::string utf8 = std::string("C:\\Users\\") + c.utf8;
    const std::wstring wide = std::wstring(L"C:\\Users\\") + c.wide;
    EXPECT_EQ(PathFromUtf8(utf8).native(), wide) << utf8;
    EXPECT_EQ(Utf8FromPath(std::filesystem::path(wide)), utf8);
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(utf8).filename()), c.utf8);
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(utf8) / "app"), utf8 + "\\app");
  }
}

// A folder made through the helper is the one the wide Win32 calls name.
TEST(Utf8Path, NamesTheFolderTheWideCallsSee) {
  const std::string base = TempDirPath() + "\\vesk-utf8-" + std::to_string(GetCurrentProcessId()) + "-";
  for (const NamedCase& c : kNames) {
    const std::string dir = base + c.utf8;
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directory(PathFromUtf8(dir), ec)) << dir << ": " << ec.message();
    const DWORD attrs = GetFileAttributesW(Widen(dir).c_str());
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) << dir;
    bool listed = false;
    for (const auto& e : std::filesystem::directory_iterator(PathFromUtf8(TempDirPath()), ec)) {
      if (Utf8FromPath(e.path()) == dir) listed = true;
    }
    EXPECT_TRUE(listed) << dir;
    RemoveDirectoryW(Widen(dir).c_str());
  }
}

}  // namespace
}  // namespace vesk
