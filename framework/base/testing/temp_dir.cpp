/*
 * Lists and clears away the folder whose path the platform's constructor stored in path_; removal
 * swallows errors, as a destructor must not throw.
 */
#include "framework/base/testing/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vesk::testing {

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The walk covers only what lies below path_, so the folder itself is done here.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::List(std::string_view sub) const {
  std::vector<std::string> names;
  std::error_code ec;
  // |sub| is appended as it is, so it brings its own leading slash; a folder that cannot be opened
  // gives an empty list.
  for (const auto& e : std::filesystem::directory_iterator(path_ + std::string(sub), ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vesk::testing
