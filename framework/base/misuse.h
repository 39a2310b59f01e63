// The exception for programming errors: a caller broke a documented rule (a value
// the API forbids, a call in the wrong state). Its text begins with the raising
// package's prefix ("ui: ", "style: "). Not for conditions a program should expect.
#ifndef FRAMEWORK_BASE_MISUSE_H_
#define FRAMEWORK_BASE_MISUSE_H_

#include <stdexcept>

namespace vesk {

class Misuse : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace vesk

#endif  // FRAMEWORK_BASE_MISUSE_H_
