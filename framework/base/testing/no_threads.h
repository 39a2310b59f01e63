// Refuses every new thread while it lives, for the paths that must cope
// when no thread can start: each new thread asks for a stack larger than the
// address space. Only where the C library lets the default thread attributes
// change (glibc); elsewhere |active| stays false.
//
// THREAD-SAFETY: one at a time; threads started before it are not touched.
#ifndef FRAMEWORK_BASE_TESTING_NO_THREADS_H_
#define FRAMEWORK_BASE_TESTING_NO_THREADS_H_

#include <cstddef>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace vesk::testing {

struct NoNewThreads {
#if defined(__GLIBC__)
  pthread_attr_t saved;
  bool haveSaved = false;
#endif
  bool active = false;

  NoNewThreads() {
#if defined(__GLIBC__)
    haveSaved = pthread_getattr_default_np(&saved) == 0;
    if (!haveSaved) return;
    pthread_attr_t huge;
    if (pthread_getattr_default_np(&huge) != 0) return;
    pthread_attr_setstacksize(&huge, size_t{1} << 50);
    active = pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
#endif
  }
  ~NoNewThreads() {
#if defined(__GLIBC__)
    if (active) pthread_setattr_default_np(&saved);
    if (haveSaved) pthread_attr_destroy(&saved);
#endif
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_NO_THREADS_H_
