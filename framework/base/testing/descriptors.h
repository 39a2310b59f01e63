// The process's descriptors used up but for a few, while the object lives, to
// show what a listener does when an accept or the setting up of a connection
// finds none. The limit is lowered to just above the descriptors in use, so
// filling it takes a handful of dup() calls, not a thousand.
#ifndef FRAMEWORK_BASE_TESTING_DESCRIPTORS_H_
#define FRAMEWORK_BASE_TESTING_DESCRIPTORS_H_

#include <vector>

namespace vesk::testing {

// The undefined-behaviour checker probes memory through a pipe of its own: with
// no descriptor left, an exception thrown meanwhile looks to it like an object
// with a bad vtable. Tests of exhaustion run without the sanitizers only.
#ifdef ORVAN_SANITIZE
inline constexpr bool kExhaustionTestable = false;
#else
inline constexpr bool kExhaustionTestable = true;
#endif

class ExhaustedDescriptors {
 public:
  // Leaves |left| descriptors free.
  explicit ExhaustedDescriptors(int left);
  ~ExhaustedDescriptors() { Release(); }
  ExhaustedDescriptors(const ExhaustedDescriptors&) = delete;
  ExhaustedDescriptors& operator=(const ExhaustedDescriptors&) = delete;

  // False when the limit could not be lowered or filled.
  bool ok() const { return ok_; }
  // Frees the descriptors and puts the limit back; true when the limit is back.
  bool Release();

 private:
  bool ok_ = false;
  bool lowered_ = false;
  unsigned long long limit_ = 0;
  std::vector<int> filler_;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_DESCRIPTORS_H_
