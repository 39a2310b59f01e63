#include <windows.h>

#include <filesystem>
#include <random>

#include "framework/updater.h"

namespace vesk {

Result<std::string> makeWorkDir(const std::string& parent, const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = (std::filesystem::path(parent) / (prefix + std::to_string(rd()))).string();
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) return path;
    if (ec) return Fail(Error::FromErrno(ec.value(), "mkdir " + path));
  }
  return Fail(Error("mkdir " + parent + ": no free name"));
}

}  // namespace vesk
