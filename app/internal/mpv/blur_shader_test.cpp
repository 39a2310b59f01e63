/*
 * Runs WriteBlurShaderFile against a throwaway folder and then inspects the disk: the folder's
 * mode, the file's content and what became of links planted beforehand. The fixture supplies the
 * folder, and its Read helper fetches file content for comparison with BlurShaderText. The last
 * test examines the embedded text itself and touches no files.
 */
#include "app/internal/mpv/blur_shader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict on short string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace orvan::mpv {
namespace {

namespace fs = std::filesystem;

class ShaderDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a mutable string.
    std::string tmpl = (fs::temp_directory_path() / "orvan-shader-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string root_;
};

TEST_F(ShaderDir, WritesIntoAPrivateFolder) {
  // Neither level exists yet, so the parent has to be created too.
  std::string dir = root_ + "/vesk-emby/lib";
  auto path = WriteBlurShaderFile(dir);
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(*path, dir + "/vesk-glass-blur-v2.glsl");
  EXPECT_EQ(Read(*path), BlurShaderText());
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ShaderDir, ExistingOpenFolderIsNarrowed) {
  std::string dir = root_ + "/lib";
  // The umask may cut the mode given at creation, so 0777 is set by a separate chmod.
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0777);
  ASSERT_TRUE(WriteBlurShaderFile(dir));
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A link planted under the file's name must be replaced, not written through:
// the link's target stays untouched and libmpv gets our text.
TEST_F(ShaderDir, PlantedLinkIsReplacedNotFollowed) {
  std::string dir = root_ + "/lib";
  fs::create_directory(dir, root_);
  ::chmod(dir.c_str(), 0700);
  std::string victim = root_ + "/victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, dir + "/vesk-glass-blur-v2.glsl");
  auto path = WriteBlurShaderFile(dir);
  ASSERT_TRUE(path) << path.error().Message();
  // Read follows links, so matching content alone would not show that the link is gone.
  EXPECT_FALSE(fs::is_symlink(*path));
  EXPECT_EQ(Read(*path), BlurShaderText());
  EXPECT_EQ(Read(victim), "keep me");
}

TEST_F(ShaderDir, LinkedFolderIsRefused) {
  std::string real = root_ + "/elsewhere";
  fs::create_directory(real);
  fs::create_directory_symlink(real, root_ + "/lib");
  auto path = WriteBlurShaderFile(root_ + "/lib");
  EXPECT_FALSE(path);
  // The refusal must come before any write, so nothing may have reached the link's target.
  EXPECT_FALSE(fs::exists(real + "/vesk-glass-blur-v2.glsl"));
}

TEST(BlurShaderText, DeclaresEveryParameterAndFivePasses) {
  std::string_view t = BlurShaderText();
  // Two single names plus five for each of r0 to r3 make 22, the last being r3_rad. The newline in
  // the search text below makes a match cover the whole name.
  std::vector<std::string> params = {"b_en", "b_scale"};
  for (int i = 0; i < 4; ++i)
    for (const char* f : {"x", "y", "w", "h", "rad"}) params.push_back("r" + std::to_string(i) + "_" + f);
  for (const auto& p : params) EXPECT_NE(t.find("//!PARAM " + p + "\n"), std::string_view::npos) << p;
  size_t hooks = 0;
  // Searching again from i + 1 moves past the hit just counted; from i it would find the same one
  // forever.
  for (size_t i = t.find("//!HOOK OUTPUT"); i != std::string_view::npos; i = t.find("//!HOOK OUTPUT", i + 1)) ++hooks;
  EXPECT_EQ(hooks, 5u);
}

}  // namespace
}  // namespace orvan::mpv
