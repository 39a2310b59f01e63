// The updater's work folder beside an install whose folder names hold letters
// outside the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"
#include "framework/updater.h"

namespace vesk {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(Widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(UpdateWorkDir, MadeInsideAFolderOfAnyName) {
  const char* const kNames[] = {
      "Orvan",
      "Jos\xC3\xA9",                  // Latin accent
      "\xE7\x94\xA8\xE6\x88\xB7",     // CJK
      "\xF0\x9F\x8E\xAC",             // outside the BMP
  };
  for (const char* name : kNames) {
    const std::string parent =
        TempDirPath() + "\\vesk-workdir-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    ASSERT_TRUE(CreateDirectoryW(Widen(parent).c_str(), nullptr)) << parent;
    Result<std::string> work = makeWorkDir(parent, ".Orvan.update-");
    if (work) {
      EXPECT_TRUE(work->starts_with(parent + "\\.Orvan.update-")) << *work;
      EXPECT_TRUE(IsFolder(*work)) << *work;
      RemoveDirectoryW(Widen(*work).c_str());
    } else {
      ADD_FAILURE() << parent << ": " << work.error().Message();
    }
    RemoveDirectoryW(Widen(parent).c_str());
  }
}

}  // namespace
}  // namespace vesk
