// The process-wide pool of worker threads that the CPU renderer draws with, and
// the team that hands one parallel job's parts to it.
//
// THREAD-SAFETY: run() may be called from any thread, also from several at
// once (all pool threads serve every team). A team is used by one caller at a
// time. The pool has at most 7 threads; they are started on demand, are never
// stopped, and block on the queue when idle. The pool and its queue are never
// destroyed, so blocked threads are harmless at process exit. A pool thread
// that calls run() does the whole job itself: no pool thread ever waits on the
// pool.
#ifndef FRAMEWORK_INTERNAL_RASTER_TEAM_H_
#define FRAMEWORK_INTERNAL_RASTER_TEAM_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vesk::raster {

// At most this many members take part in one job, the caller included.
inline constexpr int64_t kMaxMembers = 8;

// The number of logical processors this process may run on (at least 1).
int64_t UsableProcessors();

class team;

// The loop of a pool thread: serves shares from the queue forever.
void help();

struct share {
  team* t = nullptr;
  int64_t member = 0;
};

class team {
 public:
  team() = default;
  team(const team&) = delete;
  team& operator=(const team&) = delete;

  // Called with (member index, part index) for every part; a member always has
  // the same index, so it can keep per-member state.
  std::function<void(int64_t, int64_t)> do_;

  // Runs do_ for every part 0..parts-1 with min(count, parts) members (1..8)
  // and returns when all parts are done.
  void run(int64_t count, int64_t parts);

  // How many members the last run used.
  int64_t lastMembers() const { return lastMembers_; }

 private:
  friend void help();
  void work(int64_t member);
  void done();

  int64_t parts_ = 0;
  std::atomic<int32_t> next_{0};
  std::mutex mu_;
  std::condition_variable idle_;  // Paired with mu_.
  int64_t wg_ = 0;                // Guarded by mu_.
  std::array<share, kMaxMembers> shares_{};
  int64_t lastMembers_ = 0;
};

namespace internal {
// The number of pool threads started so far.
int32_t PoolThreads();
}  // namespace internal

}  // namespace vesk::raster

#endif  // FRAMEWORK_INTERNAL_RASTER_TEAM_H_
