// Background tasks of the framework and its internal packages (a shell
// request, a page call, a renderer's waits). Each runs on its own thread;
// finished threads are joined when the next task starts and every remaining
// one when the application finishes, so none is detached. A task that runs
// until it is stopped must be stopped before the application finishes.
//
// THREAD-SAFETY: any thread.
#ifndef FRAMEWORK_BASE_BACKGROUND_H_
#define FRAMEWORK_BASE_BACKGROUND_H_

#include <functional>

namespace vesk {

// Throws std::system_error when no thread can be started; nothing is kept then.
void runInBackground(std::function<void()> fn);
// Joins every task; called after the main queue shut down, so a task waiting
// for the UI thread has been answered.
void joinBackgroundTasks();

}  // namespace vesk

#endif  // FRAMEWORK_BASE_BACKGROUND_H_
