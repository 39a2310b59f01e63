// Refuses every new thread while it lives, for the paths that must cope
// when no thread can start: each new thread asks for a stack larger than the
// address space. Only where the C library lets the default thread attributes
// change (glibc); elsewhere |active| stays false.
//
// THREAD-SAFETY: one at a time; threads started before it are not touched.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_NO_THREADS_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_NO_THREADS_H_

#include <cstddef>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace vesk::gpu::d3d11::testing {

struct noNewThreads {
#if defined(__GLIBC__)
  pthread_attr_t saved;
  bool haveSaved = false;
#endif
  bool active = false;

  noNewThreads() {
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
  ~noNewThreads() {
#if defined(__GLIBC__)
    if (active) pthread_setattr_default_np(&saved);
    if (haveSaved) pthread_attr_destroy(&saved);
#endif
  }
  noNewThreads(const noNewThreads&) = delete;
  noNewThreads& operator=(const noNewThreads&) = delete;
};

}  // namespace vesk::gpu::d3d11::testing

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_NO_THREADS_H_
