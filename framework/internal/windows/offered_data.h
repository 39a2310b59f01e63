// Reading what another program (or this one) offers in a drag: the offer the
// application sees before anything is read, the table from MIME type to the
// native format it is read from, the bounded stream and block reads, and the
// read at the drop. The data object itself sits behind |offerReader| so the
// rules run without Windows.
//
// THREAD-SAFETY: UI thread only; a reader belongs to one drag.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_OFFERED_DATA_H_
#define FRAMEWORK_INTERNAL_WINDOWS_OFFERED_DATA_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/windows/clipboard_formats.h"

namespace vesk::windows {

// Entries fetched from one enumerator at most: a source whose enumerator
// never ends must not hold the drag.
inline constexpr int kMaxOfferedFormats = 1024;
inline constexpr size_t kStreamChunk = 65536;
inline constexpr uint32_t kTymedHGlobal = 1, kTymedIStream = 4;
inline constexpr uint32_t kAspectContent = 1;
inline constexpr uint32_t kMKShift = 4, kMKControl = 8;

// One FORMATETC of an enumeration.
struct offeredEntry {
  uint32_t id = 0;
  uint32_t aspect = kAspectContent;
  int32_t index = -1;
  uint32_t tymed = kTymedHGlobal;
};

// The parts of a foreign data object the reading rules use.
class offerReader {
 public:
  virtual ~offerReader() = default;
  // Starts the enumeration; false when the object gives no enumerator.
  virtual bool Enumerate() = 0;
  // The next entry; none at the end of the enumeration or on any failure.
  virtual std::optional<offeredEntry> Next() = 0;
  // The object answers a request for |id| in global memory.
  virtual bool Offers(uint32_t id) = 0;
  // The bytes of |id|, by stream first, then by global memory.
  virtual Result<std::string> Bytes(uint32_t id) = 0;
  // The dropped file paths; none when the object gives no file list.
  virtual std::optional<std::vector<std::string>> Paths() = 0;
  // The object is one of this process's own data objects.
  virtual bool Own() = 0;
};

// MIME type to the native format it is read from.
using sourceTable = std::map<std::string, uint16_t>;

struct oleOfferResult {
  platform::DataDragEvent drag;
  sourceTable formats;
};
// Never fails: what cannot be read only shortens the offer.
oleOfferResult oleOffer(formatRegistry& reg, offerReader& src, uint32_t effects, uint32_t keys);

// An IStream as far as reading needs it.
class dragStream {
 public:
  virtual ~dragStream() = default;
  // Back to the start, whatever position the source left.
  virtual bool Rewind() = 0;
  // An HRESULT and the count the stream claims to have read into |buf|.
  virtual int32_t Read(char* buf, uint32_t cap, uint32_t& got) = 0;
};
Result<std::string> readDragStream(dragStream& s);

// A global block of |size| bytes may be copied.
Status checkDragBlockSize(uint64_t size);

// Fills |drag.Data| with the formats the application asked for, one item in
// their order; any failure refuses the whole drop. Returns the dropped paths
// read on the way (empty when none were asked for).
Result<std::vector<std::string>> readDrop(formatRegistry& reg, offerReader& src, platform::DataDragEvent& drag,
                                          const sourceTable& formats,
                                          const std::function<Result<std::string>(const rgbaImage&)>& to_png,
                                          transfer::PathStyle style = transfer::kNativePaths);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_OFFERED_DATA_H_
