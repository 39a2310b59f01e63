// Read-only file trees that catalogs read their language files from.
//
// THREAD-SAFETY: implementations must allow concurrent List and Read calls.
#ifndef FRAMEWORK_I18N_FILE_TREE_H_
#define FRAMEWORK_I18N_FILE_TREE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::i18n {

class FileTree {
 public:
  virtual ~FileTree() = default;
  // The names of the files at the root of the tree.
  virtual Result<std::vector<std::string>> List() const = 0;
  // The content of a file at the root, by a name that List returned.
  virtual Result<std::string> Read(std::string_view name) const = 0;
};

// A folder on disk.
std::shared_ptr<const FileTree> DirTree(std::string path);
// Files in memory by path ("messages/en.json"), rooted at |root| ("" or "messages").
std::shared_ptr<const FileTree> MemTree(std::map<std::string, std::string, std::less<>> files, std::string root = "");

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_FILE_TREE_H_
