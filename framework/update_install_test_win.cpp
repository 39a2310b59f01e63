// The updater's work folder beside an install whose folder names hold letters
// outside the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"
#include "framework/updater.h"

namespace vesk {
namespace {

// A missing path gives INVALID_FILE_ATTRIBUTES, whose bits are all set, so it must be ruled out
// before the folder bit means anything.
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
    // The process id keeps test processes running at the same time apart.
    const std::string parent =
        TempDirPath() + "\\vesk-workdir-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    ASSERT_TRUE(CreateDirectoryW(Widen(parent).c_str(), nullptr)) << parent;
    Result<std::string> work = makeWorkDir(parent, ".Orvan.update-");
    if (work) {
      EXPECT_TRUE(work->starts_with(parent + "\\.Orvan.update-")) << *work;
      EXPECT_TRUE(IsFolder(*work)) << *work;
      // RemoveDirectoryW deletes only an empty folder, so the work folder goes before its parent.
      RemoveDirectoryW(Widen(*work).c_str());
    } else {
      ADD_FAILURE() << parent << ": " << work.error().Message();
    }
    RemoveDirectoryW(Widen(parent).c_str());
  }
}

// An update archive's read-only files come out read-only, and the work folder
// or the kept previous version holding them must still go.
TEST(UpdateRemoveTree, RemovesReadOnlyEntries) {
  // Entries are made in list order, so a folder must come before what it holds. Naming a path a
  // second time makes nothing new and can only add the read-only bit, as the second "ro\\" does.
  struct entry {
    const char* path;  // below the folder; a trailing '\\' makes a folder
    bool read_only;
  };
  struct removal {
    const char* name;
    std::vector<entry> entries;
  };
  const removal kCases[] = {
      {"file", {{"a", true}}},
      {"deep file", {{"sub\\", false}, {"sub\\deeper\\", false}, {"sub\\deeper\\b", true}}},
      {"folder", {{"ro\\", false}, {"ro\\c", false}, {"ro\\", true}}},
      {"the folder itself", {{"d", false}, {"", true}}},
  };
  int n = 0;
  for (const removal& c : kCases) {
    const std::string root = TempDirPath() + "\\vesk-removetree-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(n++);
    ASSERT_TRUE(CreateDirectoryW(Widen(root).c_str(), nullptr)) << root;
    for (const entry& e : c.entries) {
      // An empty path gives root plus a backslash. The backslash marks a folder and is cut off
      // again, which leaves root itself; it exists already, so only its attribute changes.
      std::string at = root + "\\" + e.path;
      const bool folder = at.ends_with('\\');
      if (folder) at.pop_back();
      const std::wstring w = Widen(at);
      if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (folder) {
          ASSERT_TRUE(CreateDirectoryW(w.c_str(), nullptr)) << at;
        } else {
          HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
          ASSERT_NE(h, INVALID_HANDLE_VALUE) << at;
          // The file was opened with no sharing, so a handle left open would make removeTree fail
          // for a reason the case is not about.
          CloseHandle(h);
        }
      }
      if (e.read_only) {
        ASSERT_TRUE(SetFileAttributesW(w.c_str(), GetFileAttributesW(w.c_str()) | FILE_ATTRIBUTE_READONLY)) << at;
      }
    }
    const Status removed = removeTree(root);
    EXPECT_TRUE(removed) << c.name << ": " << removed.error().Message();
    // The folder is looked up again, so a success reported with the tree still there fails too.
    EXPECT_EQ(GetFileAttributesW(Widen(root).c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
  }
}

// A link inside the folder goes; the read-only file it names stays as it was.
TEST(UpdateRemoveTree, LeavesWhatALinkNames) {
  const std::string base = TempDirPath() + "\\vesk-removelink-" + std::to_string(GetCurrentProcessId());
  // The target lies beside root, not in it, so removing root has no reason to touch it except
  // through the link.
  const std::string outside = base + "-outside";
  const std::string root = base + "-root";
  ASSERT_TRUE(CreateDirectoryW(Widen(root).c_str(), nullptr)) << root;
  HANDLE h = CreateFileW(Widen(outside).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << outside;
  CloseHandle(h);
  const std::string link = root + "\\link";
  // Windows may refuse to make a link for an account without the right to, so a failure here leads
  // to a skip, not a failed test.
  const bool linked = CreateSymbolicLinkW(Widen(link).c_str(), Widen(outside).c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  if (linked) {
    SetFileAttributesW(Widen(root).c_str(), FILE_ATTRIBUTE_READONLY);
    const Status removed = removeTree(root);
    EXPECT_TRUE(removed) << removed.error().Message();
    EXPECT_EQ(GetFileAttributesW(Widen(root).c_str()), INVALID_FILE_ATTRIBUTES);
    const DWORD attrs = GetFileAttributesW(Widen(outside).c_str());
    EXPECT_NE(attrs, INVALID_FILE_ATTRIBUTES);
    // This bit test would also pass for INVALID_FILE_ATTRIBUTES, so it counts only together with
    // the check above it.
    EXPECT_NE(attrs & FILE_ATTRIBUTE_READONLY, 0u);
  }
  // Windows does not delete a read-only file, so the attribute is reset first.
  SetFileAttributesW(Widen(outside).c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(Widen(outside).c_str());
  RemoveDirectoryW(Widen(link).c_str());
  DeleteFileW(Widen(link).c_str());
  RemoveDirectoryW(Widen(root).c_str());
  // GTEST_SKIP returns from the test, so it stands after the cleanup.
  if (!linked) GTEST_SKIP() << "no symbolic links here";
}

}  // namespace
}  // namespace vesk
