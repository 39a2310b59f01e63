/*
 * Makes the folder with mkdtemp, which fills in the X's of tmpl in place, so afterwards tmpl is
 * the real path.
 */
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "framework/base/testing/temp_dir.h"

namespace vesk::testing {

TempDir::TempDir(std::string_view prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / std::string(prefix)).string() + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + tmpl);
  path_ = std::move(tmpl);
}

}  // namespace vesk::testing
