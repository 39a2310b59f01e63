// A folder opened so that every file operation made through it stays inside it,
// whatever ".." elements or links (chains of them included) the paths meet.
// Lexical checks of link targets alone are beaten by chains such as d/1/2/L ->
// ../.. followed by d/1/2/t -> L/../../..; here the kernel resolves each path
// beneath the root's descriptor, and new entries are made relative to their
// parent's descriptor without following a link in the last element.
//
// Paths are relative, slash-separated and already cleaned by the caller.
// THREAD-SAFETY: one thread at a time per object.
#ifndef FRAMEWORK_INTERNAL_UPDATE_CONFINED_ROOT_H_
#define FRAMEWORK_INTERNAL_UPDATE_CONFINED_ROOT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::update {

// An open file inside a confined root. Closed when dropped.
class ConfinedFile {
 public:
  ~ConfinedFile();
  ConfinedFile(const ConfinedFile&) = delete;
  ConfinedFile& operator=(const ConfinedFile&) = delete;

  Status Write(std::string_view bytes);
  // Up to |n| bytes at |offset|; 0 at the end of the file.
  Result<size_t> ReadAt(char* buf, size_t n, int64_t offset);
  Status SetMode(uint32_t mode);
  // Whether the file is a regular file, and its size.
  Result<bool> IsRegular();
  Result<int64_t> Size();
  Status Close();

 private:
  friend class ConfinedRoot;
  struct Handle;
  explicit ConfinedFile(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
  std::string name_;
};

class ConfinedRoot {
 public:
  ~ConfinedRoot();
  ConfinedRoot(const ConfinedRoot&) = delete;
  ConfinedRoot& operator=(const ConfinedRoot&) = delete;

  // Creates the folder |path|, which must not exist yet (its parent must).
  static Status MakeNewDir(const std::string& path, uint32_t mode);
  // Opens the existing folder |path|.
  static Result<std::unique_ptr<ConfinedRoot>> Open(const std::string& path);

  // Creates |rel| and its missing parents (existing folders are kept).
  Status MakeDirs(std::string_view rel, uint32_t mode);
  // Creates the file |rel|; |exclusive| fails when it exists, otherwise an existing
  // file is emptied. A link in the last element is never followed.
  Result<std::unique_ptr<ConfinedFile>> Create(std::string_view rel, uint32_t mode, bool exclusive);
  // Opens |rel| for reading; links inside the root are followed.
  Result<std::unique_ptr<ConfinedFile>> OpenRead(std::string_view rel);
  // Creates the link |rel| with |target| stored as it is.
  Status Symlink(std::string_view target, std::string_view rel);

 private:
  struct Handle;
  explicit ConfinedRoot(std::unique_ptr<Handle> h, std::string path);
  std::unique_ptr<Handle> h_;
  std::string path_;
};

// Slash-path helpers shared by the archive and delta readers.
namespace internal {
// Cleans |p| lexically: drops "." and empty elements, resolves ".." against the
// elements before it (a ".." with nothing before it stays), keeps a leading "/".
std::string CleanSlashPath(std::string_view p);
// A relative path with no empty, "." or ".." elements and no leading or
// trailing "/"; "." itself is not valid.
bool ValidRelativePath(std::string_view p);
// The folder of |p| ("" for a top-level name).
std::string_view SlashDir(std::string_view p);
// Whether a link at |entry| (a cleaned slash path) with |target| stays inside
// the folder. The target is judged as Windows reads it as well, where a
// backslash separates elements and a drive letter makes it absolute.
bool LinkStaysInside(std::string_view entry, std::string_view target);
}  // namespace internal

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_CONFINED_ROOT_H_
