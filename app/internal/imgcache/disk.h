// The file operations of the image-cache folder.
#ifndef APP_INTERNAL_IMGCACHE_DISK_H_
#define APP_INTERNAL_IMGCACHE_DISK_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"

namespace orvan::imgcache::internal {

using FileTime = std::chrono::system_clock::time_point;

// Reads a regular file of at most |max| bytes without following a symbolic
// link and without blocking on a FIFO. A larger or non-regular file is an error.
// |mtime| receives the file's modification time.
vesk::Result<std::string> ReadCacheFile(const std::string& path, int64_t max, FileTime* mtime);
// Sets the access and modification times to now (no link followed).
void TouchFile(const std::string& path);
// Writes |bytes| into a new ".dl-*.tmp" file in |dir| and returns its path.
vesk::Result<std::string> WriteTempFile(const std::string& dir, const std::string& bytes);
vesk::Status RenameFile(const std::string& from, const std::string& to);
// ENOENT comes back as a kNotFound error.
vesk::Status RemoveFile(const std::string& path);

struct DirEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  bool has_info = false;  // size and mtime could be read
  int64_t size = 0;
  FileTime mtime;
};
// The folder's entries sorted by name; a missing folder is a kNotFound error.
vesk::Result<std::vector<DirEntry>> ListDir(const std::string& dir);

}  // namespace orvan::imgcache::internal

#endif  // APP_INTERNAL_IMGCACHE_DISK_H_
