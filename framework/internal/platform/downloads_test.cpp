/*
 * Tables check the three functions that only rewrite text, and temporary folders check uniquePath
 * against real files, a link and several threads. The disk tests look at what was left behind as
 * well as at the returned path, because the reservation is a file that must exist, be empty and
 * belong to one caller.
 */
#include "framework/internal/platform/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <vector>

#include "framework/base/paths.h"
#include "framework/base/testing/temp_dir.h"

namespace vesk::platform {
namespace {

TEST(DownloadName, NeverLeavesTheFolder) {
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"report.pdf", "report.pdf"},       {"..\\..\\evil.exe", "evil.exe"}, {"../../etc/passwd", "passwd"},
      {"a/b/", "b"},                      {"", "download"},                 {".", "download"},
      {"..", "download"},                 {"/", "download"},                {"\\\\", "download"},
      {"x/..", "download"},               {".profile", ".profile"},         {"a\\.\\b.txt", "b.txt"},
  };
  for (const auto& c : kCases) EXPECT_EQ(downloadName(c.in), c.want) << c.in;
}

TEST(WindowsFileName, DevicesStreamsAndTrailingDots) {
  struct Case { const char* in; const char* want; };
  // The trailing dot of "nul." goes first, and what is left is still a device, hence "_nul". The
  // \xc2\xb9 bytes are a superscript one in UTF-8.
  constexpr Case kCases[] = {
      {"report.pdf", "report.pdf"}, {"NUL", "_NUL"},           {"nul.txt", "_nul.txt"},
      {"CON", "_CON"},              {"com1", "_com1"},         {"LPT9.log", "_LPT9.log"},
      {"COM1 .log", "_COM1 .log"},  {"com\xc2\xb9", "_com\xc2\xb9"}, {"conin$", "_conin$"},
      {"COM10", "COM10"},           {"console", "console"},    {"a:b", "a_b"},
      {"what?.txt", "what_.txt"},   {"x<y>|z*\"", "x_y__z__"}, {"tab\there", "tab_here"},
      {"name. . ", "name"},         {"...", "download"},       {"nul.", "_nul"},
  };
  for (const auto& c : kCases) EXPECT_EQ(windowsFileName(c.in), c.want) << c.in;
}

TEST(NumberedPath, Table) {
  struct Case { const char* in; int n; const char* want; };
  constexpr Case kCases[] = {
      {"/d/report.pdf", 2, "/d/report (2).pdf"},
      {"/d/archive.tar.gz", 2, "/d/archive.tar (2).gz"},
      {"/d/README", 3, "/d/README (3)"},
      {"/d/.profile", 2, "/d/ (2).profile"},
      {"/d.x/README", 2, "/d.x/README (2)"},
      {"C:\\d.x\\README", 2, "C:\\d.x\\README (2)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(numberedPath(c.in, c.n), c.want) << c.in;
}

TEST(UniquePath, ReservesTheNextFreeName) {
  testing::TempDir dir("vesk-downloads");
  const std::string want = JoinPath(dir.path(), "report.pdf");
  // The temporary stream closes at the end of the statement, so the text is on file before
  // uniquePath runs.
  std::ofstream(want) << "first";
  std::ofstream(JoinPath(dir.path(), "report (2).pdf")) << "second";
  // A dangling link holds its name as well.
  ASSERT_EQ(::symlink("/nonexistent/target", JoinPath(dir.path(), "report (3).pdf").c_str()), 0);
  auto got = uniquePath(want);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, JoinPath(dir.path(), "report (4).pdf"));
  struct stat st {};
  // lstat describes a link itself instead of following it, so the check below proves that a
  // regular file was made.
  ASSERT_EQ(::lstat(got->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  // The first file is untouched.
  std::ifstream in(want);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "first");

  // The folder does not exist, so creation fails for a reason other than a taken name and the
  // error comes back on the first try.
  auto bad = uniquePath(JoinPath(dir.path(), "missing/x.pdf"));
  ASSERT_FALSE(bad);
}

// Two downloads of one name at once used to both choose "report (2).pdf".
TEST(UniquePath, ConcurrentDownloadsGetDistinctNames) {
  testing::TempDir dir("vesk-downloads");
  const std::string want = JoinPath(dir.path(), "report.pdf");
  std::vector<std::future<Result<std::string>>> runs;
  // std::launch::async makes each call run on its own thread; the default policy could put the
  // calls off until get() and run them one after another. Capturing want by reference holds
  // because it is declared before runs and so outlives the futures, whose destructors wait for
  // their tasks.
  for (int i = 0; i < 8; ++i) runs.push_back(std::async(std::launch::async, [&] { return uniquePath(want); }));
  std::set<std::string> names;
  for (auto& r : runs) {
    auto got = r.get();
    ASSERT_TRUE(got);
    names.insert(*got);
  }
  // The set drops duplicates, so eight entries mean eight different paths.
  EXPECT_EQ(names.size(), 8u);
  EXPECT_TRUE(names.contains(want));
  // Nothing is deleted in between, so eight callers take the plain name and the numbers 2 to 8
  // without a gap.
  EXPECT_TRUE(names.contains(JoinPath(dir.path(), "report (8).pdf")));
}

}  // namespace
}  // namespace vesk::platform
