// The phone remote's HTTP server: lifecycle, pairing secrets and the API routes.
//
// A phone pairs once, by the token link or by the six-digit PIN, and gets the
// cookie "orvan_remote"; every API route then asks the controller for the state,
// the poster, the library or a command.
//
// THREAD-SAFETY: every public member may be called from any thread. Requests are
// served on one thread per connection and call the controller from there, many at
// once. The controller is not owned: its owner calls Close before letting it go.
// After Close or CloseAsync returns, |on_clients_change| is not called again by
// the run that was stopped; the destructor joins every thread. The callback must
// not call Close, CloseAsync or the destructor.
#ifndef APP_INTERNAL_REMOTE_SERVER_H_
#define APP_INTERNAL_REMOTE_SERVER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/internal/remote/addresses.h"
#include "app/internal/remote/clock.h"
#include "app/internal/remote/types.h"
#include "framework/base/context.h"
#include "framework/base/error.h"

namespace orvan::remote {

inline constexpr int kDefaultPort = 18642;
inline constexpr std::string_view kCookieName = "orvan_remote";
inline constexpr std::string_view kTokenHeader = "X-Orvan-Token";
inline constexpr std::string_view kRemoteHeader = "X-Orvan-Remote";

namespace internal {
struct Run;
struct Request;
struct Subscriber;
}  // namespace internal

// One pairing generation.
struct authSnap {
  std::string token;
  std::string pin;
  uint64_t gen = 0;
  vesk::Context ctx;
  vesk::CancelFunc cancel;
};

class Server {
 public:
  // A stopped server without secrets. |clock| defaults to the system clock.
  static std::unique_ptr<Server> NewServer(Controller* ctrl, std::function<void(int)> on_clients_change,
                                           std::shared_ptr<Clock> clock = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // StartOnAddr("0.0.0.0:18642").
  vesk::Status Start();
  // Listens on |addr| ("host:port"); when that port is taken, on another free port
  // of the same host. Does nothing while running.
  vesk::Status StartOnAddr(std::string_view addr);
  // Stops and waits (about 1.5 s at most) for the connections to finish, those
  // of runs stopped earlier by CloseAsync too.
  vesk::Status Close();
  // Stops at once; the connections are finished on a background thread.
  void CloseAsync();

  bool Running() const;
  // The bound port; 0 while stopped.
  int Port() const;
  std::string PIN() const;
  // A copy of the current secrets and generation.
  authSnap currentAuth() const;
  void RegenerateAuth();
  bool IsGenCurrent(uint64_t gen) const;
  const std::string& InstanceID() const { return instanceID_; }

  // The reachable addresses of the running server; empty while stopped.
  std::vector<Address> Addresses() const;

  // Wakes every event stream; never blocks.
  void NotifyStateChange();
  // Open event streams.
  int Clients() const { return clients_.load(); }

 private:
  friend struct internal::Run;
  friend struct internal::Request;
  friend struct ServerTestPeer;
  Server(Controller* ctrl, std::function<void(int)> on_clients_change, std::shared_ptr<Clock> clock);

  // Everything a handler needs, taken from a request.
  struct AuthResult {
    authSnap snap;
    bool ok = false;
  };

  std::shared_ptr<internal::Run> detachLocked();
  void finishShutdown(std::shared_ptr<internal::Run> run, std::optional<authSnap> gen, vesk::Error* err);
  void joinShutdowns();
  void notifyClientCount(int n);
  // Adds |delta| to the open streams of |run| and reports their number.
  void streamCountChange(internal::Run* run, int delta);
  bool allowPINAttempt(std::string_view remote_addr);
  void recordPINFailure();
  AuthResult checkAuthSnap(const internal::Request& req) const;
  Browser* browser() const;
  void stampState(State& st);

  // Handlers; each returns whether the connection may serve another request.
  bool Dispatch(internal::Request& req);
  bool handleIndex(internal::Request& req);
  bool handlePair(internal::Request& req);
  bool handleState(internal::Request& req);
  bool handleEvents(internal::Request& req);
  bool handlePoster(internal::Request& req);
  bool handleHome(internal::Request& req);
  bool handleItems(internal::Request& req);
  bool handleItemDetail(internal::Request& req);
  bool handleItemImg(internal::Request& req);
  bool handleCmd(internal::Request& req);
  bool writeImage(internal::Request& req, const vesk::Result<Image>& img, std::string_view cache_control);
  bool writeBrowseFailure(internal::Request& req, const authSnap& snap, const vesk::Error& err);

  // Immutable after construction.
  Controller* const ctrl_;
  const std::function<void(int)> onClientsChange_;
  const std::shared_ptr<Clock> clock_;
  const std::string instanceID_;

  mutable std::shared_mutex mu_;
  // Guarded by mu_.
  std::shared_ptr<internal::Run> run_;
  vesk::Context baseCtx_;
  vesk::CancelFunc baseCancel_;
  int port_ = 0;
  authSnap auth_;
  bool running_ = false;

  std::mutex subMu_;
  // Guarded by subMu_.
  std::set<internal::Subscriber*> subs_;

  std::atomic<int32_t> clients_{0};
  std::atomic<uint64_t> fallbackSeq_{0};
  std::atomic<uint64_t> fallbackCmdSeq_{0};

  std::mutex pinMu_;
  // Guarded by pinMu_.
  std::map<std::string, std::vector<Clock::TimePoint>, std::less<>> pinAttempts_;
  std::deque<Clock::TimePoint> pinFailures_;

  // A background shutdown of CloseAsync; |done| is set as its thread ends.
  struct shutdownThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex shutdownMu_;
  // Guarded by shutdownMu_: background shutdowns of CloseAsync, joined later.
  std::vector<shutdownThread> shutdowns_;
};

namespace internal {
// "hex digits" of |n| random bytes; empty when the random source cannot start.
std::string randomToken(size_t n);
// Six digits, or empty when the random source fails.
std::string randomPIN();
// A context that ends when |parent| or |other| ends; the cancel function also
// withdraws the link to |other|.
std::pair<vesk::Context, vesk::CancelFunc> mergeContext(const vesk::Context& parent, const vesk::Context* other);
bool isAllowedImageContentType(std::string_view content_type);
// The standard MIME sniffing's answer for the image signatures (GIF, PNG, JPEG,
// WebP); anything else as "application/octet-stream" or a text type.
std::string sniffContentType(std::string_view data);
// Constant time for equal lengths.
bool SecretEqual(std::string_view a, std::string_view b);
// Outside input decoders, shared with the fuzz targets.
vesk::Result<std::string> decodePIN(std::string_view body);
vesk::Result<Command> decodeCommand(std::string_view body);
// A query number: decimal of any length or sign; anything else (overflow too) is 0.
int64_t queryInt(std::string_view text);
}  // namespace internal

}  // namespace orvan::remote

#endif  // APP_INTERNAL_REMOTE_SERVER_H_
