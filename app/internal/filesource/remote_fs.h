// The one set of operations through which a file-source library reaches a tree of
// files: a local folder, an SMB share or a WebDAV folder. The drivers live in
// their own packages and depend on this header, never the reverse.
//
// Share paths are slash-separated, rooted at "/", in CleanPath form. Drivers clean
// whatever they are given again, so callers may pass uncleaned text.
//
// THREAD-SAFETY: every driver may be called from any number of tasks at once.
//
// Errors keep their categories through every wrap: a missing file is kNotFound,
// a refused one kPermissionDenied, a bad path (a NUL byte) kInvalidArgument and a
// closed driver kClosed ("use of closed network connection").
#ifndef APP_INTERNAL_FILESOURCE_REMOTE_FS_H_
#define APP_INTERNAL_FILESOURCE_REMOTE_FS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/config/servertype.h"
#include "framework/base/context.h"
#include "framework/base/error.h"

namespace orvan::filesource {

using TimePoint = std::optional<std::chrono::system_clock::time_point>;

// One item of a folder listing, or the result of a stat.
struct Entry {
  std::string Path;  // CleanPath form; "/" for the root.
  std::string Name;  // Last element of Path; the driver's choice for the root.
  bool IsDir = false;
  // Bytes; 0 for SMB shares and WebDAV collections; -1 when the server does not say.
  int64_t Size = 0;
  TimePoint ModTime;  // Empty when unknown.
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Bytes of one open file, from the offset it was opened at to its end. The
// stream is closed when destroyed; Close() may come first and more than once.
// One stream is used by one task at a time.
class ReadStream {
 public:
  virtual ~ReadStream() = default;
  // Up to buf.size() bytes; 0 only at the end of the file.
  virtual vesk::Result<size_t> Read(std::span<char> buf) = 0;
  virtual vesk::Status Close() = 0;
};

struct OpenedRange {
  std::unique_ptr<ReadStream> Stream;
  int64_t Size = 0;  // Of the WHOLE file, not of the remainder; negative when unknown.
};

class RemoteFS {
 public:
  virtual ~RemoteFS() = default;

  // Releases network connections; safe more than once. Afterwards network
  // drivers fail their operations with kClosed.
  virtual vesk::Status Close() = 0;
  // The human name of the share; may be empty.
  virtual std::string DisplayName() const = 0;
  // "local", "smb" or "webdav".
  virtual config::ServerType Kind() const = 0;
  // Opens |path| for reading from |offset| (0 or below: the first byte). Callers
  // stat first and never open folders.
  virtual vesk::Result<OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path,
                                              int64_t offset) = 0;
  // Ok when the share is reachable and the credentials are accepted.
  virtual vesk::Status Ping(const vesk::Context& ctx) = 0;
  // The children of one folder with full paths; never ".", ".." or the folder.
  virtual vesk::Result<std::vector<Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) = 0;
  // The address that identifies the share; it keys the stored watch state.
  virtual std::string RootURL() const = 0;
  // One item; Path is the cleaned path asked for.
  virtual vesk::Result<Entry> Stat(const vesk::Context& ctx, std::string_view path) = 0;
};

// Offered by drivers whose files have a local path the player can open itself.
class DirectLocalFS {
 public:
  virtual ~DirectLocalFS() = default;
  // The absolute local path of |path|, or nullopt when it falls outside the
  // root. The file need not exist.
  virtual std::optional<std::string> LocalPath(std::string_view path) const = 0;
};

// The share-path normaliser: blanks trimmed, "\" turned into "/", rooted at "/",
// "." and ".." resolved lexically (never above the root), no trailing slash
// except on "/".
std::string CleanPath(std::string_view path);

// The error of a closed driver: "use of closed network connection", kClosed.
vesk::Error ClosedError();

}  // namespace orvan::filesource

#endif  // APP_INTERNAL_FILESOURCE_REMOTE_FS_H_
