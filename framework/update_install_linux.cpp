#include <stdlib.h>

#include <filesystem>

#include "framework/updater.h"

namespace vesk {

Result<std::string> makeWorkDir(const std::string& parent, const std::string& prefix) {
  std::string path = (std::filesystem::path(parent) / (prefix + "XXXXXX")).string();
  if (::mkdtemp(path.data()) == nullptr) return Fail(Error::FromErrno(errno, "mkdir " + path));
  return path;
}

}  // namespace vesk
