/*
 * Makes the folder under a random name, trying up to sixteen names before it throws.
 */
#include <windows.h>

#include <stdexcept>

#include "framework/base/paths.h"
#include "framework/base/random.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/utf16_win.h"

namespace vesk::testing {

TempDir::TempDir(std::string_view prefix) {
  // Made only if the name is free, as mkdtemp does.
  for (int i = 0; i < 16; ++i) {
    std::string path = TempDirPath() + "\\" + std::string(prefix) + "-" + RandomHex(6);
    if (CreateDirectoryW(Widen(path).c_str(), nullptr)) {
      path_ = std::move(path);
      return;
    }
    // Only a taken name is worth another try; other errors, such as a missing parent folder, would
    // just repeat.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder under " + TempDirPath());
}

}  // namespace vesk::testing
