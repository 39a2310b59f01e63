// The stream shapes the update formats read from.
#ifndef FRAMEWORK_INTERNAL_UPDATE_IO_H_
#define FRAMEWORK_INTERNAL_UPDATE_IO_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "framework/base/error.h"

namespace vesk::update {

// Reads up to |n| bytes into |buf|; 0 at the end of the stream.
using ReadFunc = std::function<Result<size_t>(char* buf, size_t n)>;
// Reads up to |n| bytes at |offset|; fewer only at the end.
using ReadAtFunc = std::function<Result<size_t>(char* buf, size_t n, int64_t offset)>;

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_IO_H_
