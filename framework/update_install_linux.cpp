/*
 * Makes a uniquely named work folder and deletes whole trees, reporting system errors as values.
 */
#include <stdlib.h>

#include <filesystem>

#include "framework/base/paths.h"
#include "framework/updater.h"

namespace vesk {

Result<std::string> makeWorkDir(const std::string& parent, const std::string& prefix) {
  std::string path = (std::filesystem::path(parent) / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so path then holds the real name.
  if (::mkdtemp(path.data()) == nullptr) return Fail(Error::FromErrno(errno, "mkdir " + path));
  return path;
}

Status removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(PathFromUtf8(path), ec);
  if (ec) return Fail(Error::FromErrno(ec.value(), "remove " + path));
  return Ok();
}

}  // namespace vesk
