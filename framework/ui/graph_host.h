// The main thread as graph jobs (work that background decoders hand to it)
// reach it: recorded once, when the first window's content attaches.
//
// THREAD-SAFETY: any thread; the host is stored and loaded atomically.
#ifndef FRAMEWORK_UI_GRAPH_HOST_H_
#define FRAMEWORK_UI_GRAPH_HOST_H_

#include <functional>

namespace vesk::ui {

struct graphHost {
  std::function<bool(std::function<void()>)> post;
  std::function<bool()> isMain;
};
// Records |h| as the main-thread host.
void useMain(graphHost h);
// The recorded host, or null while none is.
const graphHost* mainHost();
// No main-thread host is recorded.
inline bool graphAlone() { return mainHost() == nullptr; }

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_GRAPH_HOST_H_
