/*
 * Makes entries of several kinds in a temporary folder and checks the verdict on each twice, by
 * name under a folder descriptor and by path.
 */
#include "framework/base/own_entry_linux.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/base/testing/temp_dir.h"

namespace vesk::files {
namespace {

// A link at the name is judged as the link, and only the owner and kind
// asked for pass.
TEST(OwnEntry, KindOwnerAndLinks) {
  testing::TempDir dir("vesk-own");
  const std::string d = dir.path() + "/dir";
  const std::string f = dir.path() + "/file";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  std::ofstream(f) << "x";
  // The link leads to a folder this user owns, so following it would pass as S_IFDIR; the false
  // expected below shows that the link itself was judged.
  ASSERT_EQ(::symlink(d.c_str(), (dir.path() + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  // Giving a folder to another user takes root. Without it "other" does not exist, and its case
  // gets the same false from the failed status call.
  const bool root = ::geteuid() == 0;
  if (root) {
    const std::string other = dir.path() + "/other";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(other.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  struct Case {
    const char* name;
    mode_t type;
    bool want;
  } cases[] = {
      {"dir", S_IFDIR, true},   {"dir", S_IFREG, false},  {"file", S_IFREG, true}, {"file", S_IFDIR, false},
      {"link", S_IFDIR, false}, {"fifo", S_IFREG, false}, {"missing", S_IFDIR, false},
      {"other", S_IFDIR, false},  // only made when running as root
  };
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    struct stat st {};
    EXPECT_EQ(IsOwnEntryAt(fd, c.name, c.type, &st), c.want) << c.name;
    const std::string path = dir.path() + "/" + c.name;
    EXPECT_EQ(IsOwnEntryAt(AT_FDCWD, path.c_str(), c.type, &st), c.want) << path;
  }
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::lstat(d.c_str(), &st), 0);
  EXPECT_TRUE(IsOwnEntry(st, S_IFDIR));
  // Changes the owner in the record only, which tests the owner check without root.
  st.st_uid = ::geteuid() + 1;
  EXPECT_FALSE(IsOwnEntry(st, S_IFDIR)) << "another user's";
}

}  // namespace
}  // namespace vesk::files
