#include "framework/ui/graph_host.h"

#include <atomic>
#include <mutex>

namespace vesk::ui {

namespace {

std::atomic<const graphHost*> recorded{nullptr};
std::mutex graphMu;

}  // namespace

void useMain(graphHost h) {
  // Kept for the life of the process: readers hold the pointer unlocked.
  recorded.store(new graphHost(std::move(h)));
  std::lock_guard l(graphMu);
}

const graphHost* mainHost() { return recorded.load(); }

}  // namespace vesk::ui
