// The image cache's file operations against Wine's file system.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/internal/imgcache/disk.h"
#include "framework/base/testing/file_age_win.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/utf16_win.h"

namespace orvan::imgcache::internal {
namespace {

using clock = std::chrono::system_clock;

// A failed ASSERT leaves only this helper, not the calling test. The handle is closed before the
// last check, so a short write does not leave the file open with sharing denied.
void PutFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(vesk::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD wrote = 0;
  // An empty file skips the write, and wrote stays 0, which matches bytes.size().
  if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  CloseHandle(h);
  ASSERT_EQ(wrote, bytes.size());
}

// Takes one entry through its life: written, renamed, read, replaced, listed and removed. Each
// step relies on the files the earlier ones left behind.
TEST(ImageCacheDiskWin, WrittenFilesAreReadBackListedAndReplaced) {
  vesk::testing::TempDir dir("orvan-imgcache");
  auto tmp = WriteTempFile(dir.path(), "first image");
  ASSERT_TRUE(tmp.has_value()) << tmp.error().Message();
  // The extra 1 skips the slash between folder and name.
  const std::string name = tmp->substr(dir.path().size() + 1);
  EXPECT_TRUE(name.starts_with(".dl-") && name.ends_with(".tmp")) << name;
  const std::string entry = dir.path() + "/ab.img";
  ASSERT_TRUE(RenameFile(*tmp, entry).has_value());

  FileTime mtime;
  auto read = ReadCacheFile(entry, 1024, &mtime);
  ASSERT_TRUE(read.has_value()) << read.error().Message();
  EXPECT_EQ(*read, "first image");
  // The hour leaves room for a file time that differs a little from the system clock.
  EXPECT_LT(clock::now() - mtime, std::chrono::hours(1));

  // A newer copy replaces the entry.
  auto second = WriteTempFile(dir.path(), "second");
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(RenameFile(*second, entry).has_value());
  // A failed read becomes an empty string, which differs from "second" and so fails here too. The
  // null pointer shows that the time is optional.
  EXPECT_EQ(ReadCacheFile(entry, 1024, nullptr).value_or(""), "second");

  ASSERT_TRUE(CreateDirectoryW(vesk::Widen(dir.path() + "/sub").c_str(), nullptr));
  // Created last but expected first, so the list below proves the sorting and not the order of
  // creation.
  PutFile(dir.path() + "/0c.img", "12345");
  auto list = ListDir(dir.path());
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  std::vector<std::string> names;
  for (const DirEntry& e : *list) {
    names.push_back(e.name);
    EXPECT_TRUE(e.has_info) << e.name;
    EXPECT_EQ(e.path, dir.path() + "/" + e.name);
    EXPECT_EQ(e.is_dir, e.name == "sub") << e.name;
    if (e.name == "0c.img") {
      EXPECT_EQ(e.size, 5);
    }
  }
  // The exact list also shows that both temporary names are gone after their renames and that "."
  // and ".." are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"0c.img", "ab.img", "sub"}));

  ASSERT_TRUE(RemoveFile(entry).has_value());
  // The second removal must fail in a way callers can tell from other errors, as the file is
  // already gone.
  auto again = RemoveFile(entry);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().IsNotFound()) << again.error().Message();
}

TEST(ImageCacheDiskWin, ReadRefusesWhatIsNoCacheFile) {
  vesk::testing::TempDir dir("orvan-imgcache");
  PutFile(dir.path() + "/big.img", std::string(100, 'x'));
  ASSERT_TRUE(CreateDirectoryW(vesk::Widen(dir.path() + "/folder.img").c_str(), nullptr));
  struct Case {
    std::string name;
    bool not_found;
  } kCases[] = {
      {"big.img", false},  // larger than the limit
      {"folder.img", false},
      {"missing.img", true},
  };
  // The limit of 99 is one byte under the size of big.img. Only the missing file may report not
  // found; the other two exist and must give a different error.
  for (const Case& c : kCases) {
    auto r = ReadCacheFile(dir.path() + "/" + c.name, 99, nullptr);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().IsNotFound(), c.not_found) << c.name << ": " << r.error().Message();
  }
  // A file of exactly the limit is accepted: 100 is not greater than 100.
  EXPECT_TRUE(ReadCacheFile(dir.path() + "/big.img", 100, nullptr).has_value());

  auto missing = ListDir(dir.path() + "/nowhere");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.error().Message();
}

TEST(ImageCacheDiskWin, TouchMakesAnOldEntryNew) {
  vesk::testing::TempDir dir("orvan-imgcache");
  const std::string entry = dir.path() + "/old.img";
  PutFile(entry, "x");
  // Set 30 days back but checked against 29, so a small difference in clocks or rounding does not
  // matter. The read before the touch proves that the ageing worked; otherwise the last check
  // would pass without TouchFile doing anything.
  ASSERT_TRUE(vesk::testing::SetModifiedAgo(vesk::Widen(entry), std::chrono::hours(24 * 30)));
  FileTime before;
  ASSERT_TRUE(ReadCacheFile(entry, 10, &before).has_value());
  EXPECT_GT(clock::now() - before, std::chrono::hours(24 * 29));
  TouchFile(entry);
  FileTime after;
  ASSERT_TRUE(ReadCacheFile(entry, 10, &after).has_value());
  EXPECT_LT(clock::now() - after, std::chrono::hours(1));
}

}  // namespace
}  // namespace orvan::imgcache::internal
