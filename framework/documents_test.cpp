/*
 * Exercises atomic writing, the byte lock and the recent-documents list against real files. The
 * file helpers run as plain tests in a temporary directory, while the list tests run inside the
 * application and share its userData folder and headless back end. The list is cached after its
 * first load, so a test that rewrites the JSON file by hand has to call
 * resetRecentDocumentsForTesting before it reads the list again. Back end state is reached through
 * onMain or onMainValue.
 */
#include "framework/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/application.h"
#include "framework/base/paths.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// A missing file reads as "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only the last suffix counts, so ".state.json.ABCDEFGH.tmp" matches. Directory order is
// unspecified; callers expect one name at most.
std::vector<std::string> Tmps(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
  return out;
}

// Goes through the JSON library so that a NUL inside a path is escaped rather than written raw.
std::string nlohmann_json_list(const std::vector<std::string>& paths) { return nlohmann::json(paths).dump(); }

Status WriteText(int fd, const std::string& text) { return internal::writeAll(fd, text, "test"); }

TEST(AppFileWrite, ReplacesAtomicallyAndCleansUp) {
  testing::TempDir dir;
  std::string target = dir.path() + "/state.json";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next line runs.
  std::ofstream(target) << "old";
  ASSERT_TRUE(writeAppFile(target, [](int fd) { return WriteText(fd, "new"); }));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_TRUE(Tmps(dir.path()).empty());
  // A failing writer leaves the old file and no temporary file.
  Status st = writeAppFile(target, [](int fd) -> Status {
    (void)WriteText(fd, "half");
    // By now the sibling holds "half"; the error must come back unchanged while the target still
    // reads "new".
    return Failf("disk full");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "disk full");
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_TRUE(Tmps(dir.path()).empty());
  // The replace failing (the target is a folder) also removes the sibling.
  fs::create_directory(dir.path() + "/folder");
  EXPECT_FALSE(writeAppFile(dir.path() + "/folder", [](int fd) { return WriteText(fd, "x"); }));
  EXPECT_TRUE(Tmps(dir.path()).empty());
  // The sibling's name is the pattern that readers recognise.
  auto sib = createSibling(target);
  ASSERT_TRUE(sib.has_value());
  std::string name = fs::path(sib->path).filename().string();
  EXPECT_TRUE(name.starts_with(".state.json.")) << name;
  EXPECT_TRUE(name.ends_with(".tmp")) << name;
  // 12 characters of prefix, 8 random ones and 4 for ".tmp" make 24.
  EXPECT_EQ(name.size(), std::string(".state.json.").size() + 8 + 4);
  ::close(sib->fd);
  // A stale sibling never blocks the next write.
  ASSERT_TRUE(writeAppFile(target, [](int fd) { return WriteText(fd, "after"); }));
  EXPECT_EQ(ReadFile(target), "after");
  // The one left is the sibling created by hand above; the write picked a name of its own and
  // removed nothing else.
  EXPECT_EQ(Tmps(dir.path()), (std::vector<std::string>{name}));
  // A folder that cannot be written to.
  EXPECT_FALSE(createSibling(dir.path() + "/missing/x.json").has_value());
}

TEST(AppFileLock, HeldByAnotherProcessFailsAtOnce) {
  testing::TempDir dir;
  std::string path = dir.path() + "/x.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(lockFile(fd));
  pid_t child = ::fork();
  // The child answers through its exit status, since a failed expectation there would not be
  // counted in the parent.
  if (child == 0) {
    auto other = openShared(path);
    ::_exit(other.has_value() && !lockFile(*other) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fd);
  // The length is given because a string built from the bare literal would end at the NUL, as
  // "/tmp/a".
  EXPECT_FALSE(openShared(std::string("/tmp/a\0b", 8)).has_value());
  EXPECT_FALSE(openShared(dir.path() + "/missing").has_value());
}

// Casting a reference throws std::bad_cast if another back end is running.
platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }

std::string RecentPath() { return *App.Path("userData") + "/recent-documents.json"; }

// Reduces items to label and disabled flag, with a dash standing for a separator, so that whole
// menus compare in one expression.
std::vector<std::pair<std::string, bool>> Shape(const std::vector<std::shared_ptr<MenuItem>>& items) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& it : items) out.emplace_back(it->Type == "separator" ? "—" : it->Label, it->Disabled);
  return out;
}

IN_APP_TEST(DocumentsApp, MissingOrMalformedFileMeansNoDocuments) {
  // Two texts that do not parse, an object instead of an array, and an array with one number in
  // it, which is rejected whole.
  const std::string bad_files[] = {"", "not json", R"({"a":1})", R"(["/a", 3])"};
  fs::remove(RecentPath());
  internal::resetRecentDocumentsForTesting();
  EXPECT_TRUE(App.RecentDocuments().empty());
  // With no documents there is no separator either, and the clear item is disabled.
  EXPECT_EQ(Shape(recentMenuItems()), (std::vector<std::pair<std::string, bool>>{{"Clear Menu", true}}));
  for (const auto& text : bad_files) {
    std::ofstream(RecentPath()) << text;
    internal::resetRecentDocumentsForTesting();
    EXPECT_TRUE(App.RecentDocuments().empty()) << text;
  }
  fs::remove(RecentPath());
}

IN_APP_TEST(DocumentsApp, ListedDocumentsThatStillExist) {
  testing::TempDir docs;
  std::string a = docs.path() + "/a.mkv", b = docs.path() + "/b.mkv", c = docs.path() + "/c.mkv";
  // b is never created, so it stands for a deleted document.
  for (const auto& p : {a, c}) std::ofstream(p) << "x";
  // A link whose film was deleted names no document; one to a film does.
  std::string dangling = docs.path() + "/d.mkv", linked = docs.path() + "/e.mkv";
  fs::create_symlink(b, dangling);
  fs::create_symlink(c, linked);
  // A document whose folder became a file is gone as well.
  std::string listed = nlohmann_json_list({a, b, c, dangling, linked, a + std::string("\0x", 2), a + "/f.mkv"});
  std::ofstream(RecentPath()) << listed;
  internal::resetRecentDocumentsForTesting();
  // Of seven entries three remain. b is missing, d.mkv links to it, the NUL entry is skipped
  // before any lookup, and a + "/f.mkv" treats a file as a folder.
  EXPECT_EQ(App.RecentDocuments(), (std::vector<std::string>{a, c, linked}));
  auto items = recentMenuItems();
  // The link is labelled with its own name, e.mkv, not with that of its target.
  EXPECT_EQ(Shape(items),
            (std::vector<std::pair<std::string, bool>>{
                {"a.mkv", false}, {"c.mkv", false}, {"e.mkv", false}, {"—", false}, {"Clear Menu", false}}));
  EXPECT_EQ(items[0]->ToolTip, a);
  // A folder written with its closing slash is shown by its own name.
  std::ofstream(RecentPath()) << nlohmann_json_list({docs.path() + "/"});
  internal::resetRecentDocumentsForTesting();
  EXPECT_EQ(recentMenuItems().front()->Label, BaseName(docs.path()));
  std::ofstream(RecentPath()) << listed;
  internal::resetRecentDocumentsForTesting();
  // The file itself is left as it was.
  EXPECT_EQ(ReadFile(RecentPath()), listed);
  // A click with no open handler is an open-file event.
  std::vector<std::string> opened;
  // The listener captures a local vector, so off() has to run before the test ends.
  auto off = App.OnOpenFile([&](const std::string& p) { opened.push_back(p); });
  onMain([&] { items[1]->Click(items[1].get(), nullptr); });
  off();
  EXPECT_EQ(opened, (std::vector<std::string>{c}));
}

IN_APP_TEST(DocumentsApp, ClearingWritesAnEmptyList) {
  testing::TempDir docs;
  std::string a = docs.path() + "/a.mkv";
  std::ofstream(a) << "x";
  std::ofstream(RecentPath()) << "[\"" + a + "\"]";
  // Shaped like a sibling left by an interrupted write; clearing must not remove it.
  std::string stale = *App.Path("userData") + "/.recent-documents.json.ABCDEFGH.tmp";
  std::ofstream(stale) << "stale";
  internal::resetRecentDocumentsForTesting();
  ASSERT_EQ(App.RecentDocuments().size(), 1u);
  // Taken as a starting value, so the check below does not depend on earlier clears in the same
  // process.
  int before = onMainValue<int>([] { return Headless().recent_cleared; });
  ASSERT_TRUE(App.ClearRecentDocuments());
  EXPECT_EQ(ReadFile(RecentPath()), "[]");
  EXPECT_EQ(Tmps(*App.Path("userData")), (std::vector<std::string>{".recent-documents.json.ABCDEFGH.tmp"}));
  EXPECT_EQ(onMainValue<int>([] { return Headless().recent_cleared; }), before + 1);
  // Answered from the cached list, which clearing empties and marks as loaded; the file was
  // checked separately above.
  EXPECT_TRUE(App.RecentDocuments().empty());
  fs::remove(stale);
}

IN_APP_TEST(DocumentsApp, ErrorsAreJoinedSaveFirst) {
  std::string dir = *App.Path("userData");
  std::ofstream(RecentPath()) << "[\"/kept\"]";
  ::chmod(dir.c_str(), 0500);
  // Makes the platform half fail too, so that there are two errors to join.
  onMain([] { Headless().clear_recent_error = Error("no recent list here"); });
  Status st = App.ClearRecentDocuments();
  ::chmod(dir.c_str(), 0700);
  // Undone before the assertion, which would return early and leave the error set for later tests.
  onMain([] { Headless().clear_recent_error.reset(); });
  ASSERT_FALSE(st);
  // Root ignores the folder's permission bits, so the save succeeds and only the platform error
  // comes back.
  if (::geteuid() != 0) {
    std::string msg = st.error().Message();
    // The save error names the temporary sibling, which could not be created in the read-only
    // folder; the platform's message follows on its own line.
    EXPECT_NE(msg.find(".recent-documents.json."), std::string::npos) << msg;
    EXPECT_TRUE(msg.ends_with("\nno recent list here")) << msg;
    EXPECT_EQ(ReadFile(RecentPath()), "[\"/kept\"]");
    EXPECT_TRUE(Tmps(dir).empty());
  }
}

}  // namespace
}  // namespace vesk
