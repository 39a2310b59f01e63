// The range proxy's video thumbnails: one extraction per frame key however many
// requests want it, and the short-lived grants that lend a share file to one
// extraction under a byte budget.
//
// THREAD-SAFETY: every member may be called from any thread. mu_ guards the
// flights and grants; it is never held while extracting, reading or waiting.
#ifndef APP_INTERNAL_FILESOURCE_THUMBS_H_
#define APP_INTERNAL_FILESOURCE_THUMBS_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/internal/filesource/range_proxy.h"
#include "app/internal/filesource/remote_fs.h"

namespace orvan::filesource::internal {

inline constexpr int64_t kThumbByteBudget = 12 * 1024 * 1024;

struct ThumbStreamGrant {
  Entry entry;
  // Shared by every request made with the grant.
  std::atomic<int64_t> remaining{kThumbByteBudget};
};

// Reads through |r| while the budget lasts.
class BudgetReader final : public ReadStream {
 public:
  BudgetReader(ReadStream& r, std::atomic<int64_t>& remaining) : r_(r), rem_(remaining) {}
  vesk::Result<size_t> Read(std::span<char> buf) override;
  vesk::Status Close() override { return r_.Close(); }

 private:
  ReadStream& r_;
  std::atomic<int64_t>& rem_;
};

class ThumbManager {
 public:
  // Runs one extraction with the flight's context and the width.
  using Run = std::function<vesk::Result<std::string>(const vesk::Context& ctx, int width)>;

  explicit ThumbManager(FrameExtractor extract) : extract_(std::move(extract)) {}
  // Joins the extraction tasks: cancel their parent context first.
  ~ThumbManager();

  const FrameExtractor& extract() const { return extract_; }

  // A new grant id and the function that ends the grant.
  std::pair<std::string, std::function<void()>> registerGrant(const Entry& entry);
  std::shared_ptr<ThumbStreamGrant> lookupGrant(std::string_view id);

  // The frame of |key|: joins the flight in progress or starts one under
  // |proxy_ctx|. Leaving when |request_ctx| ends; the last waiter to leave
  // cancels the flight.
  vesk::Result<std::string> extractCoalesced(const vesk::Context& request_ctx, const vesk::Context& proxy_ctx,
                                             const std::string& key, int width, Run run);

  size_t InflightForTesting();

 private:
  struct Flight {
    bool done = false;  // Guarded by mu_, like the three below.
    int waiters = 0;
    std::string data;
    std::optional<vesk::Error> err;
    vesk::CancelFunc cancel;
  };
  void releaseWaiter(const std::string& key, const std::shared_ptr<Flight>& flight);
  void ReapTasks();

  const FrameExtractor extract_;
  std::mutex mu_;
  std::condition_variable changed_;  // Paired with mu_: a flight finished or a waiter's context ended.
  // Guarded by mu_.
  std::unordered_map<std::string, std::shared_ptr<Flight>> inflight_;
  std::unordered_map<std::string, std::shared_ptr<ThumbStreamGrant>> grants_;
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> tasks_;
};

}  // namespace orvan::filesource::internal

#endif  // APP_INTERNAL_FILESOURCE_THUMBS_H_
