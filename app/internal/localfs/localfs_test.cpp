/*
 * Exercises the local folder driver on a real temporary tree. The fixture puts a root named Videos
 * beside a secret file, with links that stay inside, dangle or lead out, and each fixture test
 * gets a fresh tree and driver. The tests cover naming the root, metadata, listings, ranged reads
 * and above all the refusal of paths that leave the root. Some depend on the system and skip
 * themselves when it cannot set up the condition, such as a very late year or a very deep path.
 * The test of LastElement works on text alone, so Windows paths are covered here too.
 */
#include "app/internal/localfs/localfs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "framework/base/testing/temp_dir.h"

namespace orvan::localfs {
namespace {

namespace fs = std::filesystem;
using filesource::Entry;

// Byte i holds i % 251, so the content tells where a read began: the byte at offset 1000 is 247.
void WriteFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
}

std::string ReadAll(filesource::ReadStream& s) {
  std::string out;
  // A 5000-byte file does not divide evenly by 777: six full reads give 4662 bytes, a seventh
  // gives 338, and the next returns 0 to end the loop.
  char buf[777];
  for (;;) {
    auto n = s.Read(buf);
    EXPECT_TRUE(n.has_value());
    // Also returns on a failed read, after the expectation has recorded it, so an error cannot
    // loop for ever.
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

class LocalFSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/Videos";
    fs::create_directories(root_ + "/Kids/Sub");
    WriteFile(root_ + "/movie.mkv", 5000);
    WriteFile(root_ + "/.hidden", 3);
    WriteFile(root_ + "/Kids/a.mp4", 10);
    // Lies beside the root, not in it; the two escape links below lead to it or to its folder.
    WriteFile(dir_.path() + "/secret.txt", 7);
    fs::create_directory_symlink(root_ + "/Kids", root_ + "/link-to-kids");
    // The missing target is itself under the root, so this link dangles without escaping and stays
    // in listings.
    fs::create_symlink(root_ + "/missing", root_ + "/broken");
    fs::create_symlink(dir_.path() + "/secret.txt", root_ + "/escape");
    fs::create_directory_symlink(dir_.path(), root_ + "/escape-dir");
    auto made = NewFS(root_, "");
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(made.has_value()) << made.error().Message();
    fs_ = *made;
  }

  vesk::testing::TempDir dir_{"localfs"};
  std::string root_;
  std::shared_ptr<FS> fs_;
  vesk::Context ctx_;
};

TEST_F(LocalFSTest, NewFSNamesAndChecksTheRoot) {
  EXPECT_EQ(fs_->DisplayName(), "Videos");
  EXPECT_EQ(fs_->RootURL(), root_);
  EXPECT_EQ(fs_->Kind(), "local");
  EXPECT_TRUE(fs_->Ping(ctx_).has_value());

  // A blank display name counts as none, so the folder's own name is used, and cleaning drops the
  // trailing slash from the root.
  auto named = NewFS(root_ + "/Kids/", "   ");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ((*named)->DisplayName(), "Kids");
  EXPECT_EQ((*named)->RootURL(), root_ + "/Kids");
  auto given = NewFS("file://" + root_, "  Family ");
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ((*given)->DisplayName(), "Family");
  // "/" has no last element, so the whole path becomes the name.
  auto slash = NewFS("/", "");
  ASSERT_TRUE(slash.has_value());
  EXPECT_EQ((*slash)->DisplayName(), "/");

  struct Case {
    std::string path;
    std::string want;
  };
  const Case kCases[] = {
      {"", "local folder path is required"},
      {"  ", "local folder path is required"},
      {root_ + "/movie.mkv", "\"" + root_ + "/movie.mkv\" is not a directory"},
      {root_ + "/nope", "cannot access local folder: stat "},
  };
  // Only the start of the message is compared, as the last case continues with the path and the
  // system's own text.
  for (const auto& c : kCases) {
    auto r = NewFS(c.path, "");
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().Message().substr(0, c.want.size()), c.want) << c.path;
  }
  // Adding context to the message must keep the error's category.
  EXPECT_TRUE(NewFS(root_ + "/nope", "").error().IsNotFound());
}

// A folder picked at a drive or share root is named by its whole path: the
// drive or the share is no name of a folder inside it ("D:\" is not "D:").
TEST(LastElement, RootsHaveNone) {
  using config::PathStyle;
  struct Case {
    const char* path;
    PathStyle style;
    const char* want;
  };
  constexpr Case kCases[] = {
      {R"(C:\Videos\Kids)", PathStyle::kWindows, "Kids"},
      {R"(D:\)", PathStyle::kWindows, ""},
      {"D:", PathStyle::kWindows, ""},
      {R"(\\nas\share)", PathStyle::kWindows, ""},
      {R"(\\nas\share\)", PathStyle::kWindows, ""},
      {R"(\\nas\share\Films)", PathStyle::kWindows, "Films"},
      {"/srv/Films", PathStyle::kPosix, "Films"},
      {"/", PathStyle::kPosix, ""},
      // A backslash is a letter of a POSIX name.
      {R"(/srv/a\b)", PathStyle::kPosix, R"(a\b)"},
  };
  // Both share roots come out empty by different ways: nothing follows the share in the first, and
  // in the second the one separator left is trimmed.
  for (const auto& c : kCases) EXPECT_EQ(internal::LastElement(c.path, c.style), c.want) << c.path;
}

TEST_F(LocalFSTest, PingReportsAVanishedRoot) {
  auto gone = NewFS(root_ + "/Kids/Sub", "");
  ASSERT_TRUE(gone.has_value());
  // The folder is empty, so a plain remove is enough. The driver keeps only its path, and Ping has
  // to notice the loss.
  fs::remove(root_ + "/Kids/Sub");
  auto st = (*gone)->Ping(ctx_);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with("local folder unavailable: "));
  EXPECT_TRUE(st.error().IsNotFound());
}

TEST_F(LocalFSTest, StatRootAndFiles) {
  auto root = fs_->Stat(ctx_, "/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->Name, "Videos");
  EXPECT_TRUE(root->IsDir);
  EXPECT_EQ(root->Path, "/");

  // The backslash and the trailing space are both cleaned away, and the entry reports the cleaned
  // path rather than the text given.
  auto file = fs_->Stat(ctx_, "\\movie.mkv ");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->Path, "/movie.mkv");
  EXPECT_EQ(file->Name, "movie.mkv");
  EXPECT_FALSE(file->IsDir);
  EXPECT_EQ(file->Size, 5000);
  EXPECT_TRUE(file->ModTime.has_value());

  auto missing = fs_->Stat(ctx_, "/nope.mkv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound());

  // The context is not consulted.
  auto [cancelled, cancel] = vesk::WithCancel(ctx_);
  cancel();
  EXPECT_TRUE(fs_->Stat(cancelled, "/movie.mkv").has_value());
}

// A file may carry any year; the clock holds only 1678 to 2262, and a time
// beyond it is unknown rather than wrapped round.
TEST_F(LocalFSTest, ModificationTimesTheClockCannotHoldAreUnknown) {
  struct Case {
    int64_t seconds;
    bool known;
  };
  // A signed 64-bit count of nanoseconds ends about 9,223,372,036 seconds after 1970, so
  // 13,569,465,600 does not fit.
  const Case kCases[] = {{784111777, true}, {13569465600, false}};  // 1994, 2400
  for (const Case& c : kCases) {
    // The first element sets the access time, the second the modification time that is checked
    // here.
    const struct timespec times[2] = {{static_cast<time_t>(c.seconds), 0}, {static_cast<time_t>(c.seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/movie.mkv").c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat((root_ + "/movie.mkv").c_str(), &st), 0);
    // Read back without the driver, so that a file system that clamps or drops the year is not
    // taken for a driver error.
    if (st.st_mtim.tv_sec != c.seconds) GTEST_SKIP() << "this file system does not keep the year";
    auto file = fs_->Stat(ctx_, "/movie.mkv");
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->ModTime.has_value(), c.known) << c.seconds;
    if (c.known) {
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(file->ModTime->time_since_epoch()).count(), c.seconds);
    }
    // A listing fills its times from its own stat of each entry, so it is checked separately from
    // Stat.
    auto list = fs_->ReadDir(ctx_, "/");
    ASSERT_TRUE(list.has_value());
    for (const Entry& e : *list) {
      if (e.Name == "movie.mkv") {
        EXPECT_EQ(e.ModTime.has_value(), c.known) << c.seconds;
      }
    }
  }
}

TEST_F(LocalFSTest, ReadDirListsInByteOrderAndFollowsLinks) {
  auto list = fs_->ReadDir(ctx_, "/");
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  std::vector<std::string> names;
  for (const Entry& e : *list) names.push_back(e.Name);
  // The links leading out of the root are left out.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Kids", "broken", "link-to-kids", "movie.mkv"}));
  for (const Entry& e : *list) {
    EXPECT_EQ(e.Path, "/" + e.Name);
    // The type comes from the link's target, while the name and path stay those of the link.
    if (e.Name == "link-to-kids") {
      EXPECT_TRUE(e.IsDir);
    }
    // With no target to stat, the values are those of the link itself, which is no folder.
    if (e.Name == "broken") {
      EXPECT_FALSE(e.IsDir);
    }
    if (e.Name == "movie.mkv") {
      EXPECT_EQ(e.Size, 5000);
    }
  }

  // The path lacks its leading slash and has a trailing one; the entries still get clean paths,
  // spelled through the link and not through "Kids".
  auto kids = fs_->ReadDir(ctx_, "link-to-kids/");
  ASSERT_TRUE(kids.has_value());
  ASSERT_EQ(kids->size(), 2u);
  EXPECT_EQ((*kids)[0].Path, "/link-to-kids/Sub");
  EXPECT_EQ((*kids)[1].Path, "/link-to-kids/a.mp4");

  auto of_file = fs_->ReadDir(ctx_, "/movie.mkv");
  EXPECT_FALSE(of_file.has_value());
  auto missing = fs_->ReadDir(ctx_, "/nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound());
}

TEST_F(LocalFSTest, ReadDirStopsOnACancelledContext) {
  auto [cancelled, cancel] = vesk::WithCancel(ctx_);
  cancel();
  // The folder itself is readable, so only the cancelled context can cause this failure.
  auto r = fs_->ReadDir(cancelled, "/");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().IsCancelled());
}

TEST_F(LocalFSTest, NoPathLeavesTheRoot) {
  // Lexical: ".." is resolved inside the share before the root is joined.
  auto inside = fs_->LocalPath("../../secret.txt");
  // A path is returned although no such file exists under the root. It names a place inside the
  // share, not the real secret.txt one level up.
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(*inside, root_ + "/secret.txt");
  EXPECT_EQ(fs_->LocalPath("/"), root_);
  EXPECT_EQ(fs_->LocalPath("Kids/new.mkv"), root_ + "/Kids/new.mkv");

  // Through links: a link inside the root must not serve a file outside it.
  for (const char* path : {"/escape", "/escape-dir/secret.txt", "/escape-dir"}) {
    // The three paths cover a link to a file, a file reached through a linked folder, and the
    // linked folder itself.
    EXPECT_FALSE(fs_->LocalPath(path).has_value()) << path;
    auto st = fs_->Stat(ctx_, path);
    ASSERT_FALSE(st.has_value()) << path;
    EXPECT_EQ(st.error().Message(), "path escapes local media root");
    auto open = fs_->OpenRange(ctx_, path, 0);
    ASSERT_FALSE(open.has_value()) << path;
    EXPECT_EQ(open.error().Message(), "path escapes local media root");
  }
  EXPECT_FALSE(fs_->ReadDir(ctx_, "/escape-dir").has_value());

  // A NUL byte would cut the name short into another one.
  auto nul = fs_->Stat(ctx_, std::string("/movie.mkv\0.txt", 15));
  // The explicit length keeps the NUL in the string: 10 characters before it, the NUL, and 4 after
  // make 15.
  ASSERT_FALSE(nul.has_value());
  EXPECT_TRUE(nul.error().Is(vesk::ErrorCode::kInvalidArgument));
}

// Makes |depth| nested folders named |name| under |base|, with a file in the
// deepest, by descriptor: the whole path is longer than one system call takes.
bool MakeDeepTree(const std::string& base, const std::string& name, int depth, const std::string& file) {
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && dir >= 0; ++i) {
    ::mkdirat(dir, name.c_str(), 0755);
    // The result of mkdirat is not looked at; a folder that could not be made shows up here as a
    // failed open, which ends the loop.
    int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    // The parent is closed by now, so the descent holds one descriptor however deep it goes, and
    // -1 is left here on failure.
    dir = next;
  }
  if (dir < 0) return false;
  int fd = ::openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) return false;
  const bool wrote = ::write(fd, "secret", 6) == 6;
  ::close(fd);
  return wrote;
}

// A link to a deep folder outside the root: a path through it is short enough
// to open, but its resolved form is too long to resolve, so where it leads
// cannot be checked and it must not be served.
TEST_F(LocalFSTest, NoPathLeavesTheRootThroughALinkTooLongToResolve) {
  const std::string name(200, 'd');
  // Each level adds 201 characters with its slash. The link's target takes 18 of them, 3618 plus
  // the base, which must still fit in one symlink call. The path below the root takes 4 of them
  // plus "/far" and "/secret.txt", 819 in all. Together they pass the usual PATH_MAX of 4096,
  // though each alone is shorter.
  constexpr int kLinked = 18, kBelow = 4;
  const std::string outside = dir_.path() + "/o";
  fs::create_directory(outside);
  ASSERT_TRUE(MakeDeepTree(outside, name, kLinked + kBelow, "secret.txt"));
  std::string target = outside;
  for (int i = 0; i < kLinked; ++i) target += "/" + name;
  ASSERT_EQ(::symlink(target.c_str(), (root_ + "/far").c_str()), 0);
  std::string path = "/far";
  for (int i = 0; i < kBelow; ++i) path += "/" + name;
  path += "/secret.txt";
  ASSERT_GT(target.size() + path.size(), static_cast<size_t>(PATH_MAX));
  // Proves that the system itself can open the file. Otherwise the refusals below could come from
  // an unreachable path and not from the driver's check.
  int fd = ::open((root_ + path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "this system does not reach the file";
  ::close(fd);

  // Resolving the links gives an empty string while a followed stat succeeds, and InsideAfterLinks
  // refuses exactly that combination.
  EXPECT_FALSE(fs_->LocalPath(path).has_value());
  auto st = fs_->Stat(ctx_, path);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "path escapes local media root");
  auto open = fs_->OpenRange(ctx_, path, 0);
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().Message(), "path escapes local media root");
  // Cutting at the last slash leaves the deepest folder, which is just as reachable and must not
  // be listed.
  EXPECT_FALSE(fs_->ReadDir(ctx_, path.substr(0, path.rfind('/'))).has_value());
  // What cannot be reached keeps the system's own answer.
  auto missing = fs_->Stat(ctx_, path + ".gone");
  // Here the followed stat fails too, so Resolve lets the path through and the later stat supplies
  // the not-found error.
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.error().Message();
}

TEST_F(LocalFSTest, OpenRangeReportsTheWholeSize) {
  struct Case {
    int64_t offset;
    size_t want_bytes;
  };
  // Negative offsets read from the start, and offsets at or past the end open normally but yield
  // nothing. The reported size stays 5000 throughout.
  constexpr Case kCases[] = {{0, 5000}, {-5, 5000}, {1000, 4000}, {4999, 1}, {5000, 0}, {9000, 0}};
  for (const auto& c : kCases) {
    auto r = fs_->OpenRange(ctx_, "/movie.mkv", c.offset);
    ASSERT_TRUE(r.has_value()) << c.offset;
    EXPECT_EQ(r->Size, 5000) << c.offset;
    std::string got = ReadAll(*r->Stream);
    ASSERT_EQ(got.size(), c.want_bytes) << c.offset;
    if (!got.empty()) {
      // The first byte shows where reading really began; a right count alone would not prove the
      // seek.
      EXPECT_EQ(static_cast<unsigned char>(got[0]), std::max<int64_t>(c.offset, 0) % 251);
    }
    EXPECT_TRUE(r->Stream->Close().has_value());
    // The second Close finds the descriptor already cleared and succeeds without doing anything.
    EXPECT_TRUE(r->Stream->Close().has_value());
    // The closed state is checked before the buffer is used, so even an empty read fails.
    EXPECT_FALSE(r->Stream->Read(std::span<char>()).has_value());
  }
  auto missing = fs_->OpenRange(ctx_, "/nope.mkv", 0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().IsNotFound());
}

int OpenDescriptors() {
  int n = 0;
  // The iteration's own descriptor is counted as well, but equally in both calls, so the
  // comparison holds.
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(LocalFSTest, OpenRangeOfAFolderLeavesNothingOpen) {
  int before = OpenDescriptors();
  auto r = fs_->OpenRange(ctx_, "/Kids", 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "cannot open directory as media stream");
  // The folder is opened before its type is known, so the descriptor must be closed on the way
  // out. |r| is still alive here and holds just the error.
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace orvan::localfs
