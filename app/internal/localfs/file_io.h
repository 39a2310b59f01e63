// The platform's file calls under the local-folder driver. Errors are the
// platform's own, with their categories (a missing file is kNotFound).
#ifndef APP_INTERNAL_LOCALFS_FILE_IO_H_
#define APP_INTERNAL_LOCALFS_FILE_IO_H_

#include <memory>
#include <string>
#include <vector>

#include "app/internal/filesource/remote_fs.h"

namespace orvan::localfs::internal {

struct FileInfo {
  bool is_dir = false;
  bool is_link = false;
  int64_t size = 0;
  filesource::TimePoint mod_time;
};

// |follow|: stat the target of a link rather than the link itself.
vesk::Result<FileInfo> StatFile(const std::string& path, bool follow);
// The names in a folder, "." and ".." left out, in no particular order.
vesk::Result<std::vector<std::string>> ListNames(const std::string& dir);
// Opens a regular file read-only at |offset|; a folder fails with "cannot open
// directory as media stream" and leaves nothing open.
vesk::Result<filesource::OpenedRange> OpenFile(const std::string& path, int64_t offset);
// The path with every link resolved; missing trailing elements are kept as
// written. Empty when even the existing part cannot be resolved.
std::string WeaklyCanonical(const std::string& path);

}  // namespace orvan::localfs::internal

#endif  // APP_INTERNAL_LOCALFS_FILE_IO_H_
