/*
 * Checks on a real Linux file system how temporary folders are recognised by name, measured, and
 * removed once old. A typical test builds a tree with MakeDir and WriteFile, backdates it with
 * Age, then compares what the scan and the clean report with totals worked out by hand. Backdating
 * comes after the contents exist, because creating an entry refreshes the modification time of the
 * folder holding it. Where a scan and a clean share a tree, the scan comes first, since the clean
 * deletes what it counts. Two tests fork, as they change the process's user or mount namespace,
 * and send their results back through a pipe.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/storage.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::app {
namespace {

using clock = std::chrono::system_clock;

void WriteFile(const std::string& path, size_t bytes) { std::ofstream(path, std::ios::binary) << std::string(bytes, 'x'); }

// ASSERT in a void helper returns from the helper alone: a failure is recorded, but the calling
// test goes on.
void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// Sets the modification time of |path| (not following a link) |age| ago.
void Age(const std::string& path, std::chrono::seconds age) {
  const auto t = clock::now() - age;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // utimensat takes the access time first, then the modification time; both get the same value.
  // The nanoseconds are split in two: 1'500'000'000 becomes {1, 500'000'000}.
  timespec ts[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The byte total find(1) reports for everything under |dir| that is not a
// folder.
int64_t FindBytes(const std::string& dir) {
  // A symbolic link is listed with the length of its target text, and a fifo with 0, so the walk
  // has to count them the same way.
  FILE* p = ::popen(fmt::format("find '{}' ! -type d -printf '%s\\n'", dir).c_str(), "r");
  int64_t total = 0;
  long long n = 0;
  while (std::fscanf(p, "%lld", &n) == 1) total += n;
  ::pclose(p);
  return total;
}

bool Exists(const std::string& path) {
  // lstat looks at the link itself, so a dangling link still exists here.
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(TempDirs, Names) {
  struct Case {
    std::string name;
    bool ours;
  } cases[] = {
      {"vesk-emby-mpv-1", true},       {"orvan-update-x", true},   {"vesk-emby-mpv-", false},
      {"orvan-update-", false},        {"VESK-emby-mpv-1", false}, {"xvesk-emby-mpv-1", false},
      {"vesk-emby-mpv-\xff\xfe", true}, {"", false},               {"orvan-update", false},
  };
  // A name is ours when an exact, case-sensitive prefix starts it and at least one byte follows.
  // That byte need not be valid UTF-8.
  for (const Case& c : cases) EXPECT_EQ(isTempDirName(c.name), c.ours) << c.name;
}

TEST(TempDirs, TreeStatsMatchFindAndDoNotFollowLinks) {
  vesk::testing::TempDir tmp("orvan-storage");
  const std::string root = tmp.path() + "/tree";
  MakeDir(root);
  MakeDir(root + "/a");
  MakeDir(root + "/a/b");
  WriteFile(root + "/one", 100);
  WriteFile(root + "/a/two", 2000);
  WriteFile(root + "/a/b/three", 30000);
  // File names are plain bytes on Linux; a walk that insisted on UTF-8 would lose these 7 bytes.
  WriteFile(root + "/a/b/\xff\xfe-bad-utf8", 7);
  // A link to a big outside file counts as the link itself, not the target.
  WriteFile(tmp.path() + "/outside", 1 << 20);
  ASSERT_EQ(::symlink((tmp.path() + "/outside").c_str(), (root + "/a/link").c_str()), 0);
  // This link leads back to the folder above the tree, so following it would count the outside
  // file and come round to the tree again.
  ASSERT_EQ(::symlink(tmp.path().c_str(), (root + "/a/dirlink").c_str()), 0);
  // Opening a fifo for reading can block until a writer appears, so the walk must measure it
  // without a plain open.
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
  // These three are old while the root and the other entries stay fresh, so Newest has to be the
  // latest time in the tree, not that of the deepest entry.
  Age(root + "/a/b/three", std::chrono::hours(1));
  Age(root + "/a/b", std::chrono::hours(2));
  Age(root + "/a", std::chrono::hours(2));

  const treeStats st = dirTreeStats(root);
  EXPECT_TRUE(st.Complete);
  EXPECT_EQ(st.Bytes, FindBytes(root));
  // The regular files add up to 32107 bytes, plus the text of two links. Following either link
  // would add the outside file's 1048576.
  EXPECT_LT(st.Bytes, 1 << 20);
  EXPECT_GT(st.Newest, clock::now() - std::chrono::minutes(5));

  const treeStats missing = dirTreeStats(tmp.path() + "/nothing");
  EXPECT_FALSE(missing.Complete);
  EXPECT_EQ(missing.Bytes, 0);
}

// Points new temporary folders at memory while it lives, when the system has
// it: a disk under load takes a minute for the deep tree's folders.
class MemoryTmp {
 public:
  MemoryTmp() {
    const char* old = ::getenv("TMPDIR");
    // Unset and set to an empty string are different states, so the destructor needs this flag
    // besides the saved text.
    had_ = old != nullptr;
    if (old) saved_ = old;
    struct stat st{};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
      ::setenv("TMPDIR", "/dev/shm", 1);
    }
  }
  ~MemoryTmp() {
    if (had_) {
      ::setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(TempDirs, DeepTreeIsWalkedAndRemovedWithoutRecursion) {
  auto env = std::make_unique<MemoryTmp>();
  vesk::testing::TempDir tmp("orvan-storage");
  // The folder has its path by now, so TMPDIR goes back at once and the rest of the test sees the
  // usual environment.
  env.reset();
  const std::string top = "vesk-emby-mpv-deep";
  int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::mkdirat(fd, top.c_str(), 0755), 0);
  // The chain is built through descriptors: a path with 100'000 "/d" parts would be 200'000 bytes
  // long, far over the system's path limit.
  int cur = ::openat(fd, top.c_str(), O_RDONLY | O_DIRECTORY);
  constexpr int kDepth = 100'000;
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(cur, "d", 0755), 0);
    int next = ::openat(cur, "d", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    ::close(cur);
    // One level is open at a time, otherwise the loop would run out of descriptors.
    cur = next;
  }
  int f = ::openat(cur, "leaf", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(f, "12345", 5), 5);
  ::close(f);
  ::close(cur);
  ::close(fd);

  const treeStats st = dirTreeStats(tmp.path() + "/" + top);
  EXPECT_TRUE(st.Complete);
  EXPECT_EQ(st.Bytes, 5);
  // The pair is bytes, then the number of top-level folders: the nested ones add nothing to the
  // count.
  EXPECT_EQ(internal::scanTempDirsIn(tmp.path()), (std::pair<int64_t, int>{5, 1}));
  // Modified just now: kept until it is old enough.
  imgcache::CleanResult r = internal::cleanTempDirsIn(tmp.path(), clock::now());
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_TRUE(Exists(tmp.path() + "/" + top));
  // Moving the clock forward an hour makes the whole chain old without backdating 100'000 folders.
  r = internal::cleanTempDirsIn(tmp.path(), clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(r.Err.has_value());
  EXPECT_EQ(r.Removed, 1);
  EXPECT_EQ(r.Freed, 5);
  EXPECT_FALSE(Exists(tmp.path() + "/" + top));
}

TEST(TempDirs, OnlyOurOwnOldFoldersAreRemoved) {
  vesk::testing::TempDir tmp("orvan-storage");
  const std::string t = tmp.path();
  struct Folder {
    std::string name;
    // 31 minutes must count as old and 10 minutes as recent, so these two rows bracket the age
    // limit.
    std::chrono::seconds age;
  } folders[] = {
      {"vesk-emby-mpv-old", std::chrono::minutes(31)},
      {"orvan-update-old", std::chrono::hours(48)},
      {"vesk-emby-mpv-active", std::chrono::minutes(10)},
      {"vesk-emby-mpv-", std::chrono::hours(5)},  // the bare prefix
      {"VESK-EMBY-MPV-old", std::chrono::hours(5)},
      {"unrelated", std::chrono::hours(5)},
  };
  for (const Folder& f : folders) {
    MakeDir(t + "/" + f.name);
    WriteFile(t + "/" + f.name + "/data", 1000);
    Age(t + "/" + f.name + "/data", f.age);
    Age(t + "/" + f.name, f.age);
  }
  // A fresh file deep in an old folder keeps it.
  MakeDir(t + "/orvan-update-busy");
  MakeDir(t + "/orvan-update-busy/sub");
  WriteFile(t + "/orvan-update-busy/sub/part", 10);
  // Both folders look old, which leaves the time of the file as the sole reason to keep them.
  Age(t + "/orvan-update-busy/sub", std::chrono::hours(3));
  Age(t + "/orvan-update-busy", std::chrono::hours(3));
  // So does a file dated in a year the clock cannot hold (2400).
  MakeDir(t + "/vesk-emby-mpv-later");
  WriteFile(t + "/vesk-emby-mpv-later/part", 5);
  {
    // A 64-bit count of nanoseconds since 1970 ends in 2262, at about 9.2 billion seconds. This
    // time is 13.6 billion, so a plain conversion would overflow and could make the file look old.
    const timespec later[2] = {{13569465600, 0}, {13569465600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (t + "/vesk-emby-mpv-later/part").c_str(), later, 0), 0);
  }
  Age(t + "/vesk-emby-mpv-later", std::chrono::hours(3));
  // Things under our names that are not folders, and a link to a folder.
  WriteFile(t + "/orvan-update-file", 50);
  ASSERT_EQ(::mkfifo((t + "/vesk-emby-mpv-fifo").c_str(), 0644), 0);
  MakeDir(t + "/victim");
  WriteFile(t + "/victim/keep", 70);
  Age(t + "/victim/keep", std::chrono::hours(5));
  Age(t + "/victim", std::chrono::hours(5));
  // The target is old enough to go, so a clean that followed the link would delete the file in it.
  ASSERT_EQ(::symlink((t + "/victim").c_str(), (t + "/vesk-emby-mpv-link").c_str()), 0);
  {
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = t + "/orvan-update-sock";
    // sun_path is a short fixed array, so a long temporary path stops the test here instead of
    // binding a cut-off name.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    // bind creates the socket's entry in the folder, and closing the descriptor leaves it there.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(sock);
  }

  // Three folders of 1000 bytes (old, old, active), 10 in the busy one and 5 in the later one:
  // 3015 bytes in 5 folders.
  EXPECT_EQ(internal::scanTempDirsIn(t), (std::pair<int64_t, int>{3015, 5}));
  const imgcache::CleanResult r = internal::cleanTempDirsIn(t, clock::now());
  EXPECT_FALSE(r.Err.has_value());
  EXPECT_EQ(r.Removed, 2);
  // Active, busy and later. Files, links and foreign names are not candidates, so they do not
  // count as skipped.
  EXPECT_EQ(r.Skipped, 3);
  EXPECT_EQ(r.Failed, 0);
  EXPECT_EQ(r.Freed, 2000);
  for (const char* gone : {"vesk-emby-mpv-old", "orvan-update-old"}) EXPECT_FALSE(Exists(t + "/" + gone)) << gone;
  for (const char* kept : {"vesk-emby-mpv-active", "vesk-emby-mpv-", "VESK-EMBY-MPV-old", "unrelated",
                           "orvan-update-busy/sub/part", "vesk-emby-mpv-later/part", "orvan-update-file", "vesk-emby-mpv-fifo",
                           "vesk-emby-mpv-link", "victim/keep", "orvan-update-sock"}) {
    EXPECT_TRUE(Exists(t + "/" + kept)) << kept;
  }
}

TEST(TempDirs, ListingFailure) {
  const imgcache::CleanResult r = internal::cleanTempDirsIn("/nonexistent/orvan-tmp", clock::now());
  ASSERT_TRUE(r.Err.has_value());
  EXPECT_EQ(r.Removed + r.Skipped + r.Failed, 0);
  // The scan has no error to return, so a folder that cannot be listed looks the same as an empty
  // one.
  EXPECT_EQ(internal::scanTempDirsIn("/nonexistent/orvan-tmp"), (std::pair<int64_t, int>{0, 0}));
}

// Root ignores permission bits, so the failing removal runs in a child that
// has become nobody.
TEST(TempDirs, AFolderThatCannotBeRemovedCountsAsFailed) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to drop to nobody";
  vesk::testing::TempDir tmp("orvan-storage");
  const std::string t = tmp.path();
  // Removing an entry takes write permission on the folder holding it, so nobody needs it here for
  // the removable folder to go.
  ASSERT_EQ(::chmod(t.c_str(), 0777), 0);
  for (const char* name : {"vesk-emby-mpv-locked", "orvan-update-free", "orvan-update-root"}) {
    MakeDir(t + "/" + name);
    WriteFile(t + "/" + name + "/f", 10);
  }
  MakeDir(t + "/vesk-emby-mpv-locked/ro");
  WriteFile(t + "/vesk-emby-mpv-locked/ro/g", 20);
  // orvan-update-root is left out on purpose and stays owned by root.
  for (const std::string p : {"vesk-emby-mpv-locked", "vesk-emby-mpv-locked/f", "vesk-emby-mpv-locked/ro",
                              "vesk-emby-mpv-locked/ro/g", "orvan-update-free", "orvan-update-free/f"}) {
    ASSERT_EQ(::chown((t + "/" + p).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  // Without write permission on this folder its owner cannot unlink the file in it, which makes
  // the whole removal fail.
  ASSERT_EQ(::chmod((t + "/vesk-emby-mpv-locked/ro").c_str(), 0555), 0);
  for (const std::string p : {"vesk-emby-mpv-locked/ro/g", "vesk-emby-mpv-locked/ro", "vesk-emby-mpv-locked/f",
                              "vesk-emby-mpv-locked", "orvan-update-free/f", "orvan-update-free",
                              "orvan-update-root/f", "orvan-update-root"}) {
    Age(t + "/" + p, std::chrono::hours(2));
  }
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    // The group goes first: once the user is nobody, the process may no longer change its group.
    // Setting the real, effective and saved ids leaves no way back to root.
    if (::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
      ::_exit(2);
    }
    const imgcache::CleanResult r = internal::cleanTempDirsIn(t, clock::now());
    const int out[4] = {r.Removed, r.Skipped, r.Failed, static_cast<int>(r.Freed)};
    ::_exit(::write(pipefd[1], out, sizeof(out)) == sizeof(out) ? 0 : 3);
  }
  ::close(pipefd[1]);
  int got[4] = {};
  // The parent has closed its own write end, so if the child dies early this read returns 0
  // instead of waiting forever. The 16 bytes arrive together, as a pipe write this small is
  // atomic.
  const ssize_t n = ::read(pipefd[0], got, sizeof(got));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit code 2 means the ids could not be changed, 3 that the results were not written.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof(got)));
  // Removed, skipped, failed, freed: the folder of another user is not ours.
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 0);
  EXPECT_EQ(got[2], 1);
  // The 10 bytes of orvan-update-free; the folder that failed adds nothing.
  EXPECT_EQ(got[3], 10);
  EXPECT_TRUE(Exists(t + "/vesk-emby-mpv-locked/ro/g"));
  EXPECT_FALSE(Exists(t + "/orvan-update-free"));
  EXPECT_TRUE(Exists(t + "/orvan-update-root/f"));
  ASSERT_EQ(::chmod((t + "/vesk-emby-mpv-locked/ro").c_str(), 0755), 0);
}

// A file system mounted in one of our folders, or as one of them, is not
// ours: nothing on it is measured or removed, and the folder is left alone.
// The mounts live in a child's own mount namespace, which takes them away
// when the child ends.
TEST(TempDirs, MountedFileSystemsAreLeftAlone) {
  vesk::testing::TempDir tmp("orvan-storage");
  const std::string t = tmp.path();
  for (const char* d : {"orvan-update-plain", "orvan-update-holder", "orvan-update-holder/mnt", "vesk-emby-mpv-mnt"}) {
    MakeDir(t + "/" + d);
  }
  WriteFile(t + "/orvan-update-plain/f", 10);
  WriteFile(t + "/orvan-update-holder/f", 20);
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    // Private propagation keeps the mounts below from reaching the parent's namespace. Failing
    // here or at a mount ends with 2, which the parent turns into a skip.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
    for (const char* m : {"orvan-update-holder/mnt", "vesk-emby-mpv-mnt"}) {
      if (::mount("tmpfs", (t + "/" + m).c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(2);
      // Written after the mount, so the file lands on the tmpfs and not in the folder beneath it.
      WriteFile(t + "/" + m + "/theirs", 300);
    }
    // Everything is made old, on the mounts too, so that age cannot be what saves these folders.
    for (const char* p : {"orvan-update-plain/f", "orvan-update-plain", "orvan-update-holder/f",
                          "orvan-update-holder/mnt/theirs", "orvan-update-holder/mnt", "orvan-update-holder",
                          "vesk-emby-mpv-mnt/theirs", "vesk-emby-mpv-mnt"}) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          (clock::now() - std::chrono::hours(2)).time_since_epoch())
                          .count();
      const timespec ts[2] = {{ns / 1'000'000'000, 0}, {ns / 1'000'000'000, 0}};
      // An exit code carries the failure out; an ASSERT in the child would be recorded in the
      // child's copy of the test state and lost.
      if (::utimensat(AT_FDCWD, (t + "/" + p).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) ::_exit(3);
    }
    const treeStats holder = dirTreeStats(t + "/orvan-update-holder");
    const auto [bytes, folders] = internal::scanTempDirsIn(t);
    const imgcache::CleanResult r = internal::cleanTempDirsIn(t, clock::now());
    // The mounted files are checked here because the parent cannot see them. The order must match
    // the indexes the parent reads.
    const int out[9] = {holder.Complete,
                        static_cast<int>(holder.Bytes),
                        static_cast<int>(bytes),
                        folders,
                        r.Removed,
                        r.Skipped,
                        r.Failed,
                        Exists(t + "/orvan-update-holder/mnt/theirs"),
                        Exists(t + "/vesk-emby-mpv-mnt/theirs")};
    ::_exit(::write(pipefd[1], out, sizeof(out)) == sizeof(out) ? 0 : 4);
  }
  ::close(pipefd[1]);
  int got[9] = {};
  const ssize_t n = ::read(pipefd[0], got, sizeof(got));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "needs a mount namespace and tmpfs";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof(got)));
  EXPECT_FALSE(got[0]) << "a walk into a mount is not complete";
  // The holder's own file; with the mounted one it would be 320.
  EXPECT_EQ(got[1], 20);
  EXPECT_EQ(got[2], 30) << "bytes on the mounts are not ours";
  // All three names count as folders of ours, mounted or not, but the bytes are just 10 + 20.
  EXPECT_EQ(got[3], 3);
  EXPECT_EQ(got[4], 1) << "removed";
  // The holder and the folder that is itself a mount point: both are passed over, not failed.
  EXPECT_EQ(got[5], 2) << "skipped";
  EXPECT_EQ(got[6], 0) << "failed";
  EXPECT_TRUE(got[7]);
  EXPECT_TRUE(got[8]);
  // The child's removal was on the shared file system, so it shows here although the mounts do
  // not.
  EXPECT_FALSE(Exists(t + "/orvan-update-plain"));
  EXPECT_TRUE(Exists(t + "/orvan-update-holder/f"));
}

}  // namespace
}  // namespace orvan::app
