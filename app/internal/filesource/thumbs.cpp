/*
 * Lets requests for the same key share one extraction thread, and hands out grants that cap how
 * many bytes an extraction may read. A flight stays in inflight_ until its task ends or its last
 * waiter leaves, whichever comes first; requests sleep on changed_ until the result is in or their
 * own context ends. tasks_ keeps the threads until a later request or the destructor joins them.
 */
#include "app/internal/filesource/thumbs.h"

#include <system_error>

#include "framework/base/random.h"

namespace orvan::filesource::internal {

vesk::Result<size_t> BudgetReader::Read(std::span<char> buf) {
  int64_t left = rem_.load();
  if (left <= 0) return vesk::Failf("filesource: remote thumbnail byte budget exceeded");
  // The read is clipped to what is left: with 100 bytes remaining, a 4096-byte buffer asks for
  // 100. Only bytes really delivered are charged.
  size_t want = std::min(buf.size(), static_cast<size_t>(left));
  ASSIGN_OR_RETURN(size_t n, r_.Read(buf.first(want)));
  if (n > 0) rem_.fetch_sub(static_cast<int64_t>(n));
  return n;
}

ThumbManager::~ThumbManager() {
  // Threads are joined outside mu_, since a running task must take it to publish its result.
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  for (auto& [t, done] : tasks) t.join();
}

std::pair<std::string, std::function<void()>> ThumbManager::registerGrant(const Entry& entry) {
  std::string id = vesk::RandomHex(12);
  auto grant = std::make_shared<ThumbStreamGrant>();
  grant->entry = entry;
  {
    std::lock_guard lock(mu_);
    grants_[id] = grant;
  }
  return {id, [this, id] {
            std::lock_guard lock(mu_);
            grants_.erase(id);
          }};
}

std::shared_ptr<ThumbStreamGrant> ThumbManager::lookupGrant(std::string_view id) {
  if (id.empty()) return nullptr;
  std::lock_guard lock(mu_);
  auto it = grants_.find(std::string(id));
  return it == grants_.end() ? nullptr : it->second;
}

size_t ThumbManager::InflightForTesting() {
  std::lock_guard lock(mu_);
  return inflight_.size();
}

// Called with mu_ held. Joining here cannot deadlock, as the flag is set after the task's last use
// of the lock.
void ThumbManager::ReapTasks() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->second->load()) {
      it->first.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

vesk::Result<std::string> ThumbManager::extractCoalesced(const vesk::Context& request_ctx,
                                                         const vesk::Context& proxy_ctx, const std::string& key,
                                                         int width, Run run) {
  std::shared_ptr<Flight> flight;
  {
    std::lock_guard lock(mu_);
    ReapTasks();
    if (auto it = inflight_.find(key); it != inflight_.end()) {
      flight = it->second;
      ++flight->waiters;
    } else {
      flight = std::make_shared<Flight>();
      flight->waiters = 1;
      auto [flight_ctx, cancel] = vesk::WithCancel(proxy_ctx);
      flight->cancel = cancel;
      inflight_[key] = flight;
      auto finished = std::make_shared<std::atomic<bool>>(false);
      std::thread task;
      try {
        // mu_ is held here, so even an extraction that ends at once cannot publish before tasks_
        // holds its thread.
        task = std::thread([this, key, flight, flight_ctx = flight_ctx, width, run = std::move(run), finished] {
          auto result = run(flight_ctx, width);
          {
            std::lock_guard inner(mu_);
            // An abandoned flight may have been replaced under this key by a newer one, which must
            // stay.
            if (auto it = inflight_.find(key); it != inflight_.end() && it->second == flight) inflight_.erase(it);
            if (result) {
              flight->data = *std::move(result);
            } else {
              flight->err = std::move(result).error();
            }
            flight->done = true;
          }
          changed_.notify_all();
          flight->cancel();
          finished->store(true);
        });
      } catch (const std::system_error& e) {
        // No task will ever finish this flight: it must not stay for later
        // requests to join and wait on.
        inflight_.erase(key);
        cancel();
        return vesk::Failf("filesource: start thumbnail extraction: {}", e.what());
      }
      tasks_.emplace_back(std::move(task), finished);
    }
  }

  // Wakes the wait below when the requester goes away.
  auto unhook = request_ctx.AfterCancel([this] {
    { std::lock_guard lock(mu_); }
    // The empty lock above means a waiter has either yet to test its condition or is already
    // asleep, so this wakeup is not lost.
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return flight->done || request_ctx.Done(); });
  // A finished result wins even if the request ended meanwhile. It is copied because other waiters
  // read the same flight.
  if (flight->done) {
    auto data = flight->data;
    auto err = flight->err;
    lock.unlock();
    unhook();
    if (err) return vesk::Fail(*err);
    return data;
  }
  lock.unlock();
  unhook();
  releaseWaiter(key, flight);
  return vesk::Fail(*request_ctx.Err());
}

void ThumbManager::releaseWaiter(const std::string& key, const std::shared_ptr<Flight>& flight) {
  bool last = false;
  {
    std::lock_guard lock(mu_);
    last = --flight->waiters <= 0;
    // Removed before the cancel below, so that a new request starts a fresh flight instead of
    // joining a cancelled one.
    if (last) {
      if (auto it = inflight_.find(key); it != inflight_.end() && it->second == flight) inflight_.erase(it);
    }
  }
  if (last) flight->cancel();
}

}  // namespace orvan::filesource::internal
