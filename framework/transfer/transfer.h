// Data that moves between programs: clipboard contents and drag payloads. A
// payload (Data) is a list of items; each item offers the same content in one or
// more formats (MIME types), each backed by fixed bytes or by a provider called
// the first time the format is read. "text/plain", "text/uri-list" and
// "application/x-vesk-file-list" carry meaning here.
//
// THREAD-SAFETY: Data, Item and Representation are immutable after construction
// and may be read from several threads at once; a provider runs at most once per
// value record, on the thread of the first reader, while the others wait.
#ifndef FRAMEWORK_TRANSFER_TRANSFER_H_
#define FRAMEWORK_TRANSFER_TRANSFER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::transfer {

using Format = std::string;
// A provider returns the bytes of its format, or an error.
using Provider = std::function<vesk::Result<std::string>()>;

inline constexpr std::string_view kTextPlain = "text/plain";
inline constexpr std::string_view kURIList = "text/uri-list";
inline constexpr std::string_view kFileList = "application/x-vesk-file-list";
inline constexpr std::string_view kDragSession = "application/x-vesk-drag-session";

// "transfer: representation unavailable".
const Error& ErrRepresentationUnavailable();
// "transfer: provider panicked"; a raising provider's error wraps it.
const Error& ErrProviderPanicked();
// Whether |e| is |sentinel| or wraps it.
bool Is(const Error& e, const Error& sentinel);

// Non-empty, without NUL, CR and LF.
bool validateFormat(std::string_view format);

// One format of an item. Copies share the value record, so a provider runs at
// most once for all of them.
struct Representation {
  struct value;
  std::shared_ptr<const Format> format_;
  std::shared_ptr<value> value_;

  const Format& format() const { return *format_; }
};

// Raise vesk::Misuse "transfer: invalid format" / "transfer: nil provider".
Representation Bytes(std::string_view format, std::string_view bytes);
Representation Lazy(std::string_view format, Provider provider);

enum class PathStyle { kWindows, kPOSIX };
#ifdef _WIN32
inline constexpr PathStyle kNativePaths = PathStyle::kWindows;
#else
inline constexpr PathStyle kNativePaths = PathStyle::kPOSIX;
#endif

class Data;

class Item {
 public:
  std::vector<Format> Formats() const;
  // The first representation of |format|; ErrRepresentationUnavailable when none.
  vesk::Result<std::string> Read(std::string_view format) const;

 private:
  friend Item NewItem(std::vector<Representation> reps);
  friend class Data;
  friend vesk::Result<Data> FileData(const std::vector<std::string>&, PathStyle);
  std::vector<Representation> reps_;
};

// Raises "transfer: invalid or duplicate representation".
Item NewItem(std::vector<Representation> reps);

class Data {
 public:
  Data() = default;
  std::vector<Item> Items() const { return items_; }
  // Distinct formats in order of first appearance.
  std::vector<Format> Formats() const;
  // All offering items for the text, URI and file lists (joined), else the first.
  vesk::Result<std::string> Read(std::string_view format) const;
  // The URLs of "text/uri-list", without comments and blank lines.
  vesk::Result<std::vector<std::string>> URLs() const;
  // Local paths from the file list, else from the URI list.
  vesk::Result<std::vector<std::string>> Files(PathStyle style = kNativePaths) const;
  // Only |formats|, read now into fixed bytes.
  vesk::Result<Data> Materialize(const std::vector<Format>& formats) const;
  // A deep copy whose providers run again.
  Data Snapshot() const;

 private:
  friend Data New(std::vector<Item> items);
  template <typename F>
  Status eachLine(std::string_view format, F&& fn) const;
  std::vector<Item> items_;
};

Data New(std::vector<Item> items);
Data TextData(std::string_view text);
// One item per path, each as a file URL in the file list and the URI list.
vesk::Result<Data> FileData(const std::vector<std::string>& paths, PathStyle style = kNativePaths);

// The file URL of an absolute path, or none when the path is not absolute in
// |style| or holds a NUL byte.
std::optional<std::string> fileURL(std::string_view path, PathStyle style);
// The local path of a file URL, or none.
std::optional<std::string> localFilePath(std::string_view url, PathStyle style);
bool isAbsolute(std::string_view path, PathStyle style);

using Operation = uint8_t;
inline constexpr Operation kNone = 0, kCopy = 1, kMove = 2;
// What a drag source permits: 0 gives copy; otherwise only the copy and move bits.
Operation Allowed(Operation op);

struct Offer {
  std::vector<Format> Formats;
  Operation Operations = 0;
  Operation Suggested = 0;
  std::vector<std::string> Files;
};

struct DropOptions {
  std::vector<Format> Formats;
  Operation Operations = 0;
};

struct Drop {
  transfer::Data Data;
  transfer::Operation Operation = 0;
};

struct Point {
  double X = 0, Y = 0;
};

struct Result {
  transfer::Operation Operation = 0;
  bool Canceled = false;
  bool Escaped = false;
  transfer::Point Point;
  std::optional<Error> Err;
};

struct DragOptions {
  transfer::Operation Operations = 0;
  std::optional<std::string> Preview;  // PNG
  transfer::Point Hotspot;
  std::function<void(const transfer::Result&)> Done;
};

// The operation a drop performs; 0 for none.
Operation Negotiate(const Offer& offer, const DropOptions& options);

}  // namespace vesk::transfer

#endif  // FRAMEWORK_TRANSFER_TRANSFER_H_
