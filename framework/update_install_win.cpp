#include <windows.h>

#include <filesystem>

#include "framework/base/paths.h"
#include "framework/base/random.h"
#include "framework/updater.h"

namespace vesk {

Result<std::string> makeWorkDir(const std::string& parent, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path made = PathFromUtf8(parent) / PathFromUtf8(prefix + RandomHex(8));
    const std::string path = Utf8FromPath(made);
    std::error_code ec;
    if (std::filesystem::create_directory(made, ec)) return path;
    if (ec) return Fail(Error::FromErrno(ec.value(), "mkdir " + path));
  }
  return Fail(Error("mkdir " + parent + ": no free name"));
}

}  // namespace vesk
