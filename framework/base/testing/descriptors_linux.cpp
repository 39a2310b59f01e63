/*
 * Lowers the soft descriptor limit, fills it with copies of descriptor 0, then closes a few;
 * Release undoes both.
 */
#include "framework/base/testing/descriptors.h"

#include <sys/resource.h>
#include <unistd.h>

namespace vesk::testing {

ExhaustedDescriptors::ExhaustedDescriptors(int left) {
  rlimit old{};
  if (::getrlimit(RLIMIT_NOFILE, &old) != 0) return;
  const int probe = ::dup(0);
  if (probe < 0) return;
  ::close(probe);
  rlimit low = old;
  // dup answers the lowest free number: a probe of 10 sets the limit to 26, and the filler can
  // take the free numbers up to 25.
  low.rlim_cur = static_cast<rlim_t>(probe + 16);
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
  limit_ = old.rlim_cur;
  lowered_ = true;
  for (int fd; (fd = ::dup(0)) >= 0;) filler_.push_back(fd);
  for (int i = 0; i < left && !filler_.empty(); ++i) {
    ::close(filler_.back());
    filler_.pop_back();
  }
  ok_ = !filler_.empty();
}

bool ExhaustedDescriptors::Release() {
  for (int fd : filler_) ::close(fd);
  filler_.clear();
  if (!lowered_) return true;
  rlimit now{};
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return false;
  now.rlim_cur = static_cast<rlim_t>(limit_);
  lowered_ = false;
  return ::setrlimit(RLIMIT_NOFILE, &now) == 0;
}

}  // namespace vesk::testing
