// Joins threads that cannot be joined where they are let go: one stopped from
// inside its own callback (a thread cannot join itself), or one still inside a
// slow callback when its owner's bounded wait ran out.
//
// THREAD-SAFETY: JoinLater may be called from any thread, also from the thread
// being handed over. One process-wide joiner task takes the threads in order;
// it lives until the process ends.
#ifndef APP_INTERNAL_MPV_THREAD_REAPER_H_
#define APP_INTERNAL_MPV_THREAD_REAPER_H_

#include <thread>

namespace orvan::mpv::internal {

// Takes |t| (which must be on its way to ending) and joins it on the joiner task.
void JoinLater(std::thread t);

// Returns once every thread handed over before the call has been joined, for tests.
void WaitForReapedForTesting();

}  // namespace orvan::mpv::internal

#endif  // APP_INTERNAL_MPV_THREAD_REAPER_H_
