// Folders made under the path forms Windows has beside "C:\...".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"

namespace vesk::files {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(Widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A fresh folder in the temporary folder, removed with what the test made in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = TempDirPath() + "\\vesk-mkdirs-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(Widen(path_).c_str(), nullptr);
  }
  ~ScratchFolder() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) RemoveDirectoryW(Widen(*it).c_str());
    RemoveDirectoryW(Widen(path_).c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // Notes |path| and its parents up to the scratch folder for removal.
  void Made(const std::string& prefix, const std::vector<std::string>& names) {
    std::string at = prefix;
    for (const std::string& n : names) made_.push_back(at += "\\" + n);
  }

 private:
  std::string path_;
  std::vector<std::string> made_;
};

TEST(MakeDirs, MakesFoldersUnderEveryRootForm) {
  ScratchFolder scratch;
  ASSERT_TRUE(IsFolder(scratch.path()));
  // Past the classic limit of 260 units, which only the "\\?\" form reaches.
  const std::string long_name(120, 'x');
  struct Case {
    const char* what;
    std::string prefix;
    std::vector<std::string> names;
  };
  const Case kCases[] = {
      {"drive form", scratch.path(), {"plain", "a", "b"}},
      {"extended form", "\\\\?\\" + scratch.path(), {"extended", "a", "b"}},
      {"extended form past the classic limit", "\\\\?\\" + scratch.path(), {"long", long_name, long_name, long_name}},
  };
  for (const Case& c : kCases) {
    std::string path = c.prefix;
    for (const std::string& n : c.names) path += "\\" + n;
    scratch.Made(c.prefix, c.names);
    Status made = MakeDirs(path);
    EXPECT_TRUE(made.has_value()) << c.what << ": " << (made ? "" : made.error().Message());
    EXPECT_TRUE(IsFolder(path)) << c.what;
    EXPECT_TRUE(MakeDirs(path).has_value()) << c.what << ": an existing folder is fine";
  }
}

}  // namespace
}  // namespace vesk::files
