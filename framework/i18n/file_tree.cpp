/*
 * Serves language files from a folder on disk or from a map in memory through one interface. List
 * gives the bare names of the files directly under the root, and Read takes such a name and
 * returns the whole content. Failures come back as errors, and neither kind of tree changes after
 * it is built.
 */
#include "framework/i18n/file_tree.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/base/paths.h"

namespace vesk::i18n {
namespace {

// Keeps only the path: each call goes to the disk again, so a file deleted after List makes Read
// fail.
class Dir : public FileTree {
 public:
  explicit Dir(std::string path) : path_(std::move(path)) {}
  Result<std::vector<std::string>> List() const override {
    std::error_code ec;
    std::vector<std::string> names;
    // On failure the iterator equals end, so without the check below a missing folder would look
    // like an empty one.
    std::filesystem::directory_iterator it(PathFromUtf8(path_), ec), end;
    if (ec) return Fail(Error::FromErrno(ec.value(), "open " + path_));
    // A failed step ends the iterator, so its error is looked at after the loop.
    for (; it != end; it.increment(ec)) {
      // An entry whose type cannot be read is skipped; its own error code keeps that apart from a
      // failed step of the listing.
      std::error_code type_ec;
      if (it->is_regular_file(type_ec)) names.push_back(Utf8FromPath(it->path().filename()));
    }
    if (ec) return Fail(Error::FromErrno(ec.value(), "readdir " + path_));
    return names;
  }
  Result<std::string> Read(std::string_view name) const override {
    // Only bare names that the listing gave are read: nothing may step out of the folder.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name == "." || name == "..")
      return Fail(Error(ErrorCode::kInvalidArgument, "open " + std::string(name) + ": invalid name"));
    std::filesystem::path p = PathFromUtf8(path_) / PathFromUtf8(name);
    std::ifstream in(p, std::ios::binary);
    // A stream need not set errno when it fails to open, so 0 is reported as ENOENT.
    if (!in) return Fail(Error::FromErrno(errno ? errno : ENOENT, "open " + Utf8FromPath(p)));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};

class Mem : public FileTree {
 public:
  // The root is kept with its slash, so "messages" does not match "messages2/en.json". An empty
  // root stays empty and matches every path.
  Mem(std::map<std::string, std::string, std::less<>> files, std::string root)
      : files_(std::move(files)), root_(root.empty() ? "" : root + "/") {}
  Result<std::vector<std::string>> List() const override {
    std::vector<std::string> names;
    for (const auto& [path, _] : files_) {
      if (!path.starts_with(root_)) continue;
      // With root "messages/", "messages/en.json" leaves "en.json" and is listed, while
      // "messages/x/en.json" leaves "x/en.json" and is not.
      std::string rest = path.substr(root_.size());
      if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    }
    // A folder exists here only as the start of some path. If files lie deeper under the root the
    // list is empty but valid; if no path starts with it, the root is reported as missing.
    if (names.empty() && !root_.empty()) {
      bool any = false;
      for (const auto& [path, _] : files_) any = any || path.starts_with(root_);
      if (!any) return Fail(Error(ErrorCode::kNotFound, "open " + root_.substr(0, root_.size() - 1) + ": file does not exist"));
    }
    return names;
  }
  Result<std::string> Read(std::string_view name) const override {
    auto it = files_.find(root_ + std::string(name));
    // A name with a slash is refused even if the map holds that path, in line with what List gives
    // out.
    if (it == files_.end() || name.find('/') != std::string_view::npos)
      return Fail(Error(ErrorCode::kNotFound, "open " + std::string(name) + ": file does not exist"));
    return it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> files_;
  std::string root_;
};

}  // namespace

std::shared_ptr<const FileTree> DirTree(std::string path) { return std::make_shared<Dir>(std::move(path)); }
std::shared_ptr<const FileTree> MemTree(std::map<std::string, std::string, std::less<>> files, std::string root) {
  return std::make_shared<Mem>(std::move(files), std::move(root));
}

}  // namespace vesk::i18n
