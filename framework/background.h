// Short background tasks of the framework (a shell request, a page call). Each
// runs on its own thread; finished threads are joined when the next task starts
// and every remaining one when the application finishes, so none is detached.
//
// THREAD-SAFETY: any thread.
#ifndef FRAMEWORK_BACKGROUND_H_
#define FRAMEWORK_BACKGROUND_H_

#include <functional>

namespace vesk {

void runInBackground(std::function<void()> fn);
// Joins every task; called after the main queue shut down, so a task waiting
// for the UI thread has been answered.
void joinBackgroundTasks();

}  // namespace vesk

#endif  // FRAMEWORK_BACKGROUND_H_
