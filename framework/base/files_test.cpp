/*
 * Runs the file helpers against real temporary folders and checks content, permission bits,
 * leftover siblings and error texts. The write tests provoke failures at successive stages of a
 * save, at opening the sibling, writing it and renaming it, and then confirm that the old content
 * survived. Some of them change process-wide state, namely the umask, the file size limit and a
 * signal handler, and put it back before the test ends. The retry test needs no files: it feeds
 * scripted error codes to RetryTransient and counts the calls.
 */
#include "framework/base/files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/testing/temp_dir.h"

namespace vesk::files {
namespace {

class TempDir : public vesk::testing::TempDir {
 public:
  TempDir() : vesk::testing::TempDir("vesk-files") {}
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Drops the file type bits, which st_mode also carries, so that the result compares directly
  // with 0644 or 0600.
  return st.st_mode & 0777;
}

TEST(WriteFileAtomic, ReplacesContentAndLeavesNoSibling) {
  struct Case {
    const char* what;
    WriteOptions opts;
    mode_t want_mode;
  };
  const Case kCases[] = {
      {"unique sibling, default mode", {}, 0644},
      {"unique sibling, owner only", {.owner_only = true, .temp_path = ""}, 0600},
      {"fixed sibling, owner only", {.owner_only = true, .temp_path = "FIXED"}, 0600},
  };
  // The default mode passes through the umask at creation, so the umask is pinned: 0644 under 022
  // stays 0644, while under 077 it would come out as 0600.
  mode_t old_umask = ::umask(022);
  for (const auto& c : kCases) {
    TempDir dir;
    std::string target = dir.path() + "/config.json";
    WriteOptions opts = c.opts;
    // The table's value only selects the fixed-sibling branch. The real path is built here because
    // each case gets a folder of its own.
    if (!opts.temp_path.empty()) opts.temp_path = target + ".tmp";
    ASSERT_TRUE(WriteFileAtomic(target, "old", opts).has_value()) << c.what;
    ASSERT_TRUE(WriteFileAtomic(target, "new content", opts).has_value()) << c.what;
    EXPECT_EQ(ReadFile(target).value(), "new content") << c.what;
    EXPECT_EQ(ModeOf(target), c.want_mode) << c.what;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"config.json"}) << c.what;
  }
  ::umask(old_umask);
}

// A sibling left behind by a crash may have been readable by others; the new file
// must not inherit that.
TEST(WriteFileAtomic, StaleFixedSiblingIsTightenedAndOverwritten) {
  TempDir dir;
  std::string target = dir.path() + "/f";
  std::string temp = target + ".tmp";
  {
    FILE* f = std::fopen(temp.c_str(), "w");
    // The length matters: without truncation the tail of this text would remain behind "fresh".
    std::fputs("stale and much longer than the new content", f);
    std::fclose(f);
    ::chmod(temp.c_str(), 0666);
  }
  ASSERT_TRUE(WriteFileAtomic(target, "fresh", {.owner_only = true, .temp_path = temp}).has_value());
  EXPECT_EQ(ReadFile(target).value(), "fresh");
  EXPECT_EQ(ModeOf(target), 0600u);
}

TEST(WriteFileAtomic, FailureKeepsOldContent) {
  TempDir dir;
  std::string target = dir.path() + "/f";
  ASSERT_TRUE(WriteFileAtomic(target, "old").has_value());

  // The write itself fails half-way: the file size limit stops it.
  {
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it lets write fail with EFBIG, which
    // WriteFileAtomic can report.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the saved value can be restored without privileges. Of
    // the 100000 bytes, those past 4096 are refused. Both settings are restored before the result
    // is asserted, since a failed ASSERT leaves the test at once.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto st = WriteFileAtomic(target, std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(st.has_value());
    EXPECT_NE(st.error().Message().find("write "), std::string::npos) << st.error().Message();
  }
  EXPECT_EQ(ReadFile(target).value(), "old");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"f"}) << "the half-written sibling must be removed";

  // The sibling cannot be created: a folder stands in its place.
  std::string temp = target + ".tmp";
  ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
  EXPECT_FALSE(WriteFileAtomic(target, "new", {.temp_path = temp}).has_value());
  EXPECT_EQ(ReadFile(target).value(), "old");

  // The rename fails: the target is a non-empty folder.
  std::string folder = dir.path() + "/folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileAtomic(folder + "/inside", "x").has_value());
  auto st = WriteFileAtomic(folder, "y");
  ASSERT_FALSE(st.has_value());
  // With start position 0, rfind matches only at the beginning, so this proves that the open,
  // write and sync steps passed and the rename was what failed.
  EXPECT_EQ(st.error().Message().rfind("rename ", 0), 0u) << st.error().Message();
  EXPECT_EQ(ReadFile(folder + "/inside").value(), "x");
}

TEST(WriteFileAtomic, MissingFolderFails) {
  TempDir dir;
  auto st = WriteFileAtomic(dir.path() + "/no/such/f", "x");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().IsNotFound());
}

TEST(ReadFile, MissingIsNotFound) {
  TempDir dir;
  auto got = ReadFile(dir.path() + "/absent");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().IsNotFound());
  // Pins the whole text: the operation, the path, then the system's wording for ENOENT.
  EXPECT_EQ(got.error().Message(), "open " + dir.path() + "/absent: No such file or directory");
}

TEST(MakeDirs, CreatesParentsAndRefusesFiles) {
  TempDir dir;
  std::string deep = dir.path() + "/a/b/c";
  ASSERT_TRUE(MakeDirs(deep).has_value());
  EXPECT_TRUE(MakeDirs(deep).has_value()) << "an existing folder is fine";
  // Only the owner bits are compared, since the umask may clear group and other bits of the 0755
  // asked for.
  EXPECT_EQ(ModeOf(deep) & 0700, 0700u);
  ASSERT_TRUE(WriteFileAtomic(dir.path() + "/file", "x").has_value());
  EXPECT_FALSE(MakeDirs(dir.path() + "/file").has_value());
  // Here mkdir of "file" gives EEXIST and is passed over, then mkdir of "file/sub" fails with
  // ENOTDIR. The line before reaches the final folder check instead.
  EXPECT_FALSE(MakeDirs(dir.path() + "/file/sub").has_value());
}

TEST(RetryTransient, RetriesOnlyTransientFailuresUpToTheLimit) {
  struct Case {
    const char* what;
    std::vector<int> results;  // What successive attempts return; the last repeats.
    int want_calls;
    int want_result;
  };
  const Case kCases[] = {
      {"success at once", {0}, 1, 0},
      {"busy twice, then success", {EBUSY, ETXTBSY, 0}, 3, 0},
      {"always busy stops at the limit", {EBUSY}, kMaxAttempts, EBUSY},
      {"permanent failure is not retried", {ENOENT}, 1, ENOENT},
      {"busy then permanent", {EBUSY, EACCES}, 2, EACCES},
  };
  for (const auto& c : kCases) {
    int calls = 0;
    int got = RetryTransient(
        [&] {
          // The index is clamped to the last entry, so {EBUSY} answers EBUSY on each call, while
          // {EBUSY, EACCES} gives EBUSY, then EACCES, and ends after 2 calls.
          size_t i = std::min(static_cast<size_t>(calls), c.results.size() - 1);
          ++calls;
          return c.results[i];
        },
        std::chrono::milliseconds(0));
    EXPECT_EQ(calls, c.want_calls) << c.what;
    EXPECT_EQ(got, c.want_result) << c.what;
  }
}

}  // namespace
}  // namespace vesk::files
