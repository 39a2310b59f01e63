// The stream shapes the update formats read from.
#ifndef FRAMEWORK_INTERNAL_UPDATE_IO_H_
#define FRAMEWORK_INTERNAL_UPDATE_IO_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::update {

// Reads up to |n| bytes into |buf|; 0 at the end of the stream.
using ReadFunc = std::function<Result<size_t>(char* buf, size_t n)>;
// Reads up to |n| bytes at |offset|; fewer only at the end.
using ReadAtFunc = std::function<Result<size_t>(char* buf, size_t n, int64_t offset)>;

// A response body or file being read; closed by the reader on every way out.
class Body {
 public:
  virtual ~Body() = default;
  // Up to |n| bytes; 0 at the end.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  virtual Status Close() = 0;
};

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_IO_H_
