// The temporary-folder walks against Wine's file system.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/internal/app/storage.h"
#include "framework/base/testing/file_age_win.h"
#include "framework/base/utf16_win.h"

namespace orvan::app {
namespace {

using clock = std::chrono::system_clock;

// A fresh folder under the system temporary folder, removed with its contents.
class scratch {
 public:
  scratch() {
    wchar_t tmp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, tmp);
    wchar_t name[MAX_PATH + 1];
    GetTempFileNameW(tmp, L"ovt", 0, name);
    DeleteFileW(name);
    path_ = name;
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~scratch() { removeTree(path_); }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  const std::wstring& path() const { return path_; }
  std::string utf8() const { return vesk::Narrow(path_); }
  std::wstring at(const std::wstring& rel) const { return path_ + L"\\" + rel; }

  void dir(const std::wstring& rel) const { ASSERT_TRUE(CreateDirectoryW(at(rel).c_str(), nullptr)) << GetLastError(); }
  void file(const std::wstring& rel, size_t size, DWORD attrs = FILE_ATTRIBUTE_NORMAL) const {
    HANDLE h = CreateFileW(at(rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attrs, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    std::string bytes(size, 'x');
    DWORD wrote = 0;
    if (size) WriteFile(h, bytes.data(), static_cast<DWORD>(size), &wrote, nullptr);
    CloseHandle(h);
    ASSERT_EQ(wrote, size);
  }
  // Sets the modification time of |rel| (file or folder) |age| back.
  void age(const std::wstring& rel, std::chrono::seconds age) const {
    EXPECT_TRUE(vesk::testing::SetModifiedAgo(at(rel), age)) << GetLastError();
  }
  // By the folder's listing, so a link counts as itself.
  bool exists(const std::wstring& rel) const {
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(at(rel).c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return false;
    FindClose(f);
    return true;
  }

 private:
  static void removeTree(const std::wstring& root) {
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((root + L"\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring n = fd.cFileName;
        if (n == L"." || n == L"..") continue;
        const std::wstring p = root + L"\\" + n;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          removeTree(p);
        } else if (!DeleteFileW(p.c_str())) {
          RemoveDirectoryW(p.c_str());
        }
      } while (FindNextFileW(f, &fd));
      FindClose(f);
    }
    RemoveDirectoryW(root.c_str());
  }

  std::wstring path_;
};

TEST(TempDirsWin, TreeStatsCountsFilesInEveryFolder) {
  scratch s;
  s.dir(L"t");
  s.file(L"t\\a", 100);
  s.dir(L"t\\sub");
  s.file(L"t\\sub\\b", 2000);
  s.file(L"t\\sub\\ro", 7, FILE_ATTRIBUTE_READONLY);
  s.dir(L"t\\sub\\empty");
  // A chain deeper than any recursion would like, walked by the loop.
  std::wstring deep = L"t\\d";
  s.dir(deep);
  for (int i = 0; i < 150; ++i) {
    deep += L"\\d";
    s.dir(deep);
  }
  s.file(deep + L"\\leaf", 5);
  const treeStats st = dirTreeStats(vesk::Narrow(s.at(L"t")));
  EXPECT_TRUE(st.Complete);
  EXPECT_EQ(st.Bytes, 100 + 2000 + 7 + 5);
  EXPECT_GT(st.Newest, clock::now() - std::chrono::hours(1));

  const treeStats one = dirTreeStats(vesk::Narrow(s.at(L"t\\a")));
  EXPECT_TRUE(one.Complete);
  EXPECT_EQ(one.Bytes, 100);
  EXPECT_FALSE(dirTreeStats(vesk::Narrow(s.at(L"missing"))).Complete);
}

// Only our own, old, real folders go; names of others, files under our names
// and recent folders stay, and a read-only file inside does not stop removal.
TEST(TempDirsWin, CleanRemovesOnlyOldFoldersOfOurs) {
  scratch s;
  s.dir(L"vesk-emby-mpv-old");
  s.file(L"vesk-emby-mpv-old\\a", 300);
  s.dir(L"vesk-emby-mpv-old\\inner");
  s.file(L"vesk-emby-mpv-old\\inner\\ro", 20, FILE_ATTRIBUTE_READONLY);
  s.age(L"vesk-emby-mpv-old\\a", std::chrono::hours(2));
  s.age(L"vesk-emby-mpv-old\\inner\\ro", std::chrono::hours(2));
  s.age(L"vesk-emby-mpv-old\\inner", std::chrono::hours(2));
  s.age(L"vesk-emby-mpv-old", std::chrono::hours(2));
  s.dir(L"orvan-update-new");
  s.file(L"orvan-update-new\\pkg", 10);
  s.dir(L"vesk-emby-mpv-");  // the bare prefix is not ours
  s.age(L"vesk-emby-mpv-", std::chrono::hours(2));
  s.dir(L"Vesk-Emby-Mpv-case");
  s.age(L"Vesk-Emby-Mpv-case", std::chrono::hours(2));
  s.dir(L"other");
  s.age(L"other", std::chrono::hours(2));
  s.file(L"orvan-update-file", 40);
  s.age(L"orvan-update-file", std::chrono::hours(2));

  const auto [bytes, count] = internal::scanTempDirsIn(s.utf8());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bytes, 300 + 20 + 10);

  const imgcache::CleanResult r = internal::cleanTempDirsIn(s.utf8(), clock::now());
  EXPECT_FALSE(r.Err.has_value());
  EXPECT_EQ(r.Removed, 1);
  EXPECT_EQ(r.Skipped, 1) << "the folder in use";
  EXPECT_EQ(r.Failed, 0);
  EXPECT_EQ(r.Freed, 320);
  EXPECT_FALSE(s.exists(L"vesk-emby-mpv-old"));
  for (const wchar_t* kept : {L"orvan-update-new\\pkg", L"vesk-emby-mpv-", L"Vesk-Emby-Mpv-case", L"other",
                              L"orvan-update-file"}) {
    EXPECT_TRUE(s.exists(kept)) << vesk::Narrow(kept);
  }

  // Later, the new one is old as well.
  const imgcache::CleanResult later = internal::cleanTempDirsIn(s.utf8(), clock::now() + std::chrono::hours(1));
  EXPECT_EQ(later.Removed, 1);
  EXPECT_FALSE(s.exists(L"orvan-update-new"));
  EXPECT_TRUE(s.exists(L"orvan-update-file"));
}

// A file held open without delete sharing cannot go: the folder counts as
// failed and stays with what is left, and nothing is counted as freed.
TEST(TempDirsWin, EntryThatCannotGoFailsItsFolder) {
  scratch s;
  s.dir(L"vesk-emby-mpv-busy");
  s.file(L"vesk-emby-mpv-busy\\locked", 50);
  s.file(L"vesk-emby-mpv-busy\\free", 60);
  s.age(L"vesk-emby-mpv-busy\\locked", std::chrono::hours(2));
  s.age(L"vesk-emby-mpv-busy\\free", std::chrono::hours(2));
  s.age(L"vesk-emby-mpv-busy", std::chrono::hours(2));
  HANDLE lock = CreateFileW(s.at(L"vesk-emby-mpv-busy\\locked").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const imgcache::CleanResult r = internal::cleanTempDirsIn(s.utf8(), clock::now());
  CloseHandle(lock);
  EXPECT_EQ(r.Removed, 0);
  EXPECT_EQ(r.Failed, 1);
  EXPECT_EQ(r.Freed, 0);
  EXPECT_TRUE(s.exists(L"vesk-emby-mpv-busy\\locked"));
}

// A folder of ours that another program holds open without delete sharing
// (a player's working folder) cannot go either: once old it is a failure, not
// passed over as if it were none of ours, since the scan still counts it.
TEST(TempDirsWin, FolderHeldByAnotherProgram) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    int skipped, failed;
  };
  const Case kCases[] = {
      {"old", std::chrono::hours(2), 0, 1},
      {"recent", std::chrono::seconds(0), 1, 0},
  };
  for (const Case& c : kCases) {
    scratch s;
    s.dir(L"vesk-emby-mpv-held");
    s.file(L"vesk-emby-mpv-held\\part", 70);
    s.age(L"vesk-emby-mpv-held\\part", c.age);
    s.age(L"vesk-emby-mpv-held", c.age);
    HANDLE hold = CreateFileW(s.at(L"vesk-emby-mpv-held").c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE) << c.name;
    const auto [bytes, count] = internal::scanTempDirsIn(s.utf8());
    const imgcache::CleanResult r = internal::cleanTempDirsIn(s.utf8(), clock::now());
    CloseHandle(hold);
    EXPECT_EQ(count, 1) << c.name;
    EXPECT_EQ(bytes, 70) << c.name;
    EXPECT_FALSE(r.Err.has_value()) << c.name;
    EXPECT_EQ(r.Removed, 0) << c.name;
    EXPECT_EQ(r.Skipped, c.skipped) << c.name;
    EXPECT_EQ(r.Failed, c.failed) << c.name;
    EXPECT_EQ(r.Freed, 0) << c.name;
    EXPECT_TRUE(s.exists(L"vesk-emby-mpv-held\\part")) << c.name;
  }
}

// Links are removed as links: what they point at survives, whether the link
// sits under one of our names or inside one of our folders.
TEST(TempDirsWin, LinksAreNeverFollowed) {
  scratch s;
  s.dir(L"outside");
  s.file(L"outside\\precious", 9);
  s.dir(L"vesk-emby-mpv-withlink");
  const DWORD dir_link = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  const bool made =
      CreateSymbolicLinkW(s.at(L"vesk-emby-mpv-withlink\\to-outside").c_str(), s.at(L"outside").c_str(), dir_link) &&
      CreateSymbolicLinkW(s.at(L"vesk-emby-mpv-planted").c_str(), s.at(L"outside").c_str(), dir_link);
  // Wine 8 answers success without making the link.
  if (!made || !s.exists(L"vesk-emby-mpv-planted") || !s.exists(L"vesk-emby-mpv-withlink\\to-outside")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  s.age(L"vesk-emby-mpv-withlink", std::chrono::hours(2));
  const auto [bytes, count] = internal::scanTempDirsIn(s.utf8());
  EXPECT_EQ(count, 1) << "a link under our name is not a candidate";
  const imgcache::CleanResult r = internal::cleanTempDirsIn(s.utf8(), clock::now() + std::chrono::hours(1));
  EXPECT_EQ(r.Removed, 1);
  EXPECT_EQ(r.Failed, 0);
  EXPECT_FALSE(s.exists(L"vesk-emby-mpv-withlink"));
  EXPECT_TRUE(s.exists(L"vesk-emby-mpv-planted"));
  EXPECT_TRUE(s.exists(L"outside\\precious"));
  (void)bytes;
}

// Makes the empty folder |at| a junction to the folder |target|; false when
// the file system takes no reparse points.
bool MakeJunction(const std::wstring& at, const std::wstring& target) {
  const std::wstring sub = L"\\??\\" + target, print = target;
  const size_t sub_bytes = sub.size() * sizeof(wchar_t), print_bytes = print.size() * sizeof(wchar_t);
  // The mount-point form of the reparse data: four offsets and lengths, then
  // both names, each ending in a NUL.
  std::vector<unsigned char> buf(16 + sub_bytes + 2 + print_bytes + 2, 0);
  auto put16 = [&](size_t off, size_t v) {
    buf[off] = static_cast<unsigned char>(v & 0xff);
    buf[off + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buf.data(), &tag, sizeof tag);
  put16(4, buf.size() - 8);
  put16(8, 0);
  put16(10, sub_bytes);
  put16(12, sub_bytes + 2);
  put16(14, print_bytes);
  std::memcpy(buf.data() + 16, sub.data(), sub_bytes);
  std::memcpy(buf.data() + 16 + sub_bytes + 2, print.data(), print_bytes);
  HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                  &got, nullptr) != 0;
  CloseHandle(h);
  const DWORD attrs = GetFileAttributesW(at.c_str());
  return ok && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The temporary folder itself may be a junction to another drive: its folders
// are still found and cleaned there, as when it is a link on other systems.
TEST(TempDirsWin, TemporaryFolderReachedThroughAJunction) {
  scratch s;
  s.dir(L"real");
  s.dir(L"real\\vesk-emby-mpv-old");
  s.file(L"real\\vesk-emby-mpv-old\\a", 300);
  s.age(L"real\\vesk-emby-mpv-old\\a", std::chrono::hours(2));
  s.age(L"real\\vesk-emby-mpv-old", std::chrono::hours(2));
  s.dir(L"linked");
  if (!MakeJunction(s.at(L"linked"), s.at(L"real")) || !s.exists(L"linked\\vesk-emby-mpv-old\\a")) {
    GTEST_SKIP() << "no junctions here";
  }
  const std::string tmp = vesk::Narrow(s.at(L"linked"));
  EXPECT_EQ(internal::scanTempDirsIn(tmp), (std::pair<int64_t, int>{300, 1}));
  const imgcache::CleanResult r = internal::cleanTempDirsIn(tmp, clock::now());
  EXPECT_FALSE(r.Err.has_value()) << r.Err->Message();
  EXPECT_EQ(r.Removed, 1);
  EXPECT_EQ(r.Freed, 300);
  EXPECT_FALSE(s.exists(L"real\\vesk-emby-mpv-old"));
  EXPECT_TRUE(s.exists(L"linked")) << "the temporary folder itself stays";
}

TEST(TempDirsWin, UnlistableFolderIsAnError) {
  scratch s;
  const imgcache::CleanResult r = internal::cleanTempDirsIn(vesk::Narrow(s.at(L"missing")), clock::now());
  ASSERT_TRUE(r.Err.has_value());
  EXPECT_NE(r.Err->Message().find("list "), std::string::npos) << r.Err->Message();
  EXPECT_EQ(internal::scanTempDirsIn(vesk::Narrow(s.at(L"missing"))), (std::pair<int64_t, int>{0, 0}));
}

}  // namespace
}  // namespace orvan::app
