// Delta updates: a container (magic, varint index length, raw-DEFLATE JSON
// index, payload blobs) that rebuilds the new install folder from the installed
// one, and the bsdiff-style binary patch its changed files carry.
//
// Everything read from a delta is hostile: sizes are compared against what
// remains rather than added, positions are range-checked before they are
// computed, and memory stays bounded (only the index is held; blobs and old
// files are read in place in 32 KiB chunks).
#ifndef FRAMEWORK_INTERNAL_UPDATE_DELTA_H_
#define FRAMEWORK_INTERNAL_UPDATE_DELTA_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/update/io.h"

namespace vesk::update {

using WriteFunc = std::function<Status(std::string_view)>;

// Applies the delta read through |delta| (|size| bytes) that must update
// |from| to |version|, building |staging| (which must not exist yet) from
// |installed|. What was built stays on failure; the caller removes it.
Status ApplyDelta(const ReadAtFunc& delta, int64_t size, std::string_view from, std::string_view version,
                  const std::string& installed, const std::string& staging);

// Writes exactly |out_size| bytes rebuilt from the old file and the patch.
Status Patch(const WriteFunc& out, int64_t out_size, const ReadAtFunc& old_file, int64_t old_size,
             const ReadAtFunc& patch, int64_t patch_size);

namespace internal {

struct deltaEntry {
  std::string Path;
  bool Dir = false;
  std::string Link;
  uint32_t Mode = 0;
  int64_t Size = 0;
  std::string SHA256;
  std::string From;
  int64_t Data = 0;
};

struct deltaIndex {
  std::string From;
  std::string Version;
  std::vector<deltaEntry> Entries;
};

inline constexpr std::string_view kDeltaMagic = "vesk delta 1\n";

// Decodes consecutive unsigned LEB128 varints into |dest|; the bytes consumed,
// or -1 when the bytes end first or a varint is longer than 64 bits.
int uvarints(std::string_view bytes, const std::vector<uint64_t*>& dest);

Result<deltaIndex> ParseDeltaIndex(std::string_view text);

// Inflates a raw DEFLATE stream read from [offset, offset + length) of |src|.
class Inflater {
 public:
  Inflater(const ReadAtFunc& src, int64_t offset, int64_t length);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  // Up to |n| bytes; 0 once the stream has ended. A corrupt or cut stream
  // fails with a kInvalidArgument error; a failed read of |src| as it came.
  Result<size_t> Read(char* buf, size_t n);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace internal
}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_DELTA_H_
