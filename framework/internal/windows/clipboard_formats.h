// How transfer data looks on the Windows clipboard and in drag and drop: the
// names of the formats, the byte layouts written under each (UTF-16 text,
// CF_HTML, DIB and DIBV5, DROPFILES, the companion length, the session and
// history markers), the offer of native formats built from the application's
// data, and the decoders for what other programs offer. Pure code over bytes;
// the only platform operation, the registry of format names, is injected.
//
// Everything read here may come from another program: sizes are computed in
// 64 bits and every offset is checked against the data before it is used.
//
// THREAD-SAFETY: functions are pure; a registry and an offer belong to the UI
// thread.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_FORMATS_H_
#define FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_FORMATS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::windows {

inline constexpr uint16_t kCFBitmap = 2, kCFDIB = 8, kCFUnicodeText = 13, kCFHDrop = 15, kCFDIBV5 = 17;
// The most bytes read back from another program, and the widest DIB.
inline constexpr uint64_t kReadLimit = 64ull << 20;
inline constexpr int64_t kMaxDIBWidth = 1 << 24;

inline constexpr std::string_view kLengthPrefix = "Vesk.Transfer.Length:";
inline constexpr std::string_view kDragSession = "application/x-vesk-drag-session";
inline constexpr std::string_view kExcludeHistory = "ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::string_view kHTMLFormat = "HTML Format";
inline constexpr std::string_view kPNGFormat = "PNG";
inline constexpr std::string_view kURLFormat = "UniformResourceLocatorW";
inline constexpr std::string_view kFileListType = "application/x-vesk-file-list";

// Clipboard format names to ids: RegisterClipboardFormatW and
// GetClipboardFormatNameW on Windows.
class formatRegistry {
 public:
  virtual ~formatRegistry() = default;
  // The id of |name|, 0 on failure; the same name always gives the same id.
  virtual uint32_t Register(std::string_view name) = 0;
  // The registered name of |id|, empty for a standard or unknown id.
  virtual std::string Name(uint32_t id) = 0;
};

// A registry for platforms without one: stable ids from 0xC000 in the order
// names are first seen. Names are kept as the system keeps them: NUL ends one.
class stableFormatRegistry final : public formatRegistry {
 public:
  uint32_t Register(std::string_view name) override;
  std::string Name(uint32_t id) override;

 private:
  std::map<std::string, uint32_t> ids_;
  std::vector<std::string> names_;
};

// Names the application may not put on the clipboard.
bool privateClipboardFormat(std::string_view name);

// UTF-8 text as NUL-terminated UTF-16LE: bad bytes become U+FFFD, U+0000 is dropped.
std::string utf16Bytes(std::string_view text);
// UTF-16LE bytes as UTF-8 up to the first NUL unit; an odd last byte is
// ignored, unpaired surrogates become U+FFFD.
std::string oleText(std::string_view bytes);
// Every CR LF, lone CR and lone LF as CR LF.
std::string crlfText(std::string_view text);
// CF_UNICODETEXT read back: CR LF becomes LF, a lone CR stays.
std::string unicodeTextFrom(std::string_view bytes);

// A DROPFILES block of wide paths, each NUL-terminated, then one more NUL.
std::string dropFiles(const std::vector<std::string>& paths);
// The paths of a DROPFILES block from another program, empty ones skipped;
// a block above the read limit, or whose list is cut short, is refused.
Result<std::vector<std::string>> dropFilesPaths(std::string_view block);

// A CF_HTML document holding |html| as its fragment.
std::string htmlData(std::string_view html);
// The value of a numeric header field, -1 when absent or not a number.
int64_t htmlOffset(std::string_view doc, std::string_view key);
// The fragment of a CF_HTML document; none when its offsets are missing,
// reversed or outside the data.
std::optional<std::string> htmlFragment(std::string_view doc);

// Straight-alpha 8-bit RGBA, rows top to bottom.
struct rgbaImage {
  int64_t width = 0, height = 0;
  std::string pix;
  friend bool operator==(const rgbaImage&, const rgbaImage&) = default;
};
// CF_DIB: a 40-byte header, flattened onto white, alpha 255.
std::string imageToDIB(const rgbaImage& img);
// CF_DIBV5: a 124-byte BI_BITFIELDS header with straight alpha.
std::string imageToDIBV5(const rgbaImage& img);
// A DIB from another program as an image; none when it breaks any rule of the
// layout or exceeds the limits.
std::optional<rgbaImage> dibToImage(std::string_view dib);

// The MIME type a native format is offered under; empty when none.
std::string oleFormat(formatRegistry& reg, uint32_t id);

// Produces the bytes of one native format on request.
using formatProvider = std::function<Result<std::string>()>;

// What the offer builder needs of the application's data.
struct offerSource {
  std::vector<std::string> formats;  // distinct MIME types in first-offered order
  std::function<Result<std::string>(std::string_view mime)> read;
  std::function<Result<std::vector<std::string>>()> urls;
  std::function<Result<std::vector<std::string>>()> files;
};

// A PNG decoder (the platform's codec).
using pngDecoder = std::function<Result<rgbaImage>(std::string_view png)>;

// The image formats of one offer share one decode while the image is in use.
class decodedPNG {
 public:
  decodedPNG(formatProvider read, pngDecoder decode) : read_(std::move(read)), decode_(std::move(decode)) {}
  Result<std::shared_ptr<const rgbaImage>> image();

 private:
  formatProvider read_;
  pngDecoder decode_;
  std::weak_ptr<const rgbaImage> last_;
};

// Native ids in enumeration order, each with its provider.
struct nativeOffer {
  std::vector<uint16_t> formats;
  std::map<uint16_t, formatProvider> providers;
  // The first position of an id wins; a later provider replaces an earlier one.
  void add(uint16_t id, formatProvider p);
};

struct offerOptions {
  bool clipboard = false;  // companion lengths and bitmap formats
  bool concealed = false;  // kept out of clipboard history
  std::string session;     // a drag's session token
};
nativeOffer buildOffer(formatRegistry& reg, const offerSource& src, const offerOptions& opts, pngDecoder decode);

// Another program's bytes of native format |id| as the bytes of its MIME type,
// for every format but CF_HDROP, whose paths are read by the drop. |to_png|
// encodes the image of a DIB.
Result<std::string> nativeToMime(formatRegistry& reg, uint32_t id, std::string_view bytes,
                                 const std::function<Result<std::string>(const rgbaImage&)>& to_png);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_CLIPBOARD_FORMATS_H_
