// Internal to the HTTP client: the transfer of one exchange and the pool of
// connections it runs on (http_transfer.cpp), for the redirect loop and the
// response stream.
//
// THREAD-SAFETY: the pool functions may be called from any thread. A transfer is
// driven by one thread at a time.
#ifndef FRAMEWORK_BASE_HTTP_TRANSFER_H_
#define FRAMEWORK_BASE_HTTP_TRANSFER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/http.h"
#include "framework/base/http_client.h"
#include "framework/base/url.h"

namespace vesk::internal {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

struct TransferLimits {
  Clock::time_point deadline = Clock::time_point::max();  // whole request
  Ms whole{0};
  Ms connect{0};
  Ms tls{0};
  Ms response_header{0};
  int64_t body_cap = 0;  // 0: none
};

class HttpPool;

std::shared_ptr<HttpPool> NewHttpPool(const HttpClientOptions& options);
// Why the extra CA file could not be used, if it could not.
const std::optional<Error>& PoolCaError(const HttpPool& pool);
void CloseIdleConnections(HttpPool& pool);
size_t IdleConnections(const HttpPool& pool);

class HttpTransfer {
 public:
  // Sends |request| to |url| on an idle connection of |pool| for |key| (the
  // origin and proxy), or on a new one.
  static Result<std::unique_ptr<HttpTransfer>> Start(std::shared_ptr<HttpPool> pool, const std::string& key,
                                                     const Context& ctx, TransferLimits limits,
                                                     const HttpRequest& request, const Url& url,
                                                     const std::string& proxy, const HttpClientOptions& options);
  // Closes the connection unless Finish handed it back.
  virtual ~HttpTransfer() = default;

  // Runs the transfer until the final response's head is in.
  virtual Status AwaitHeaders() = 0;
  virtual int status() const = 0;
  virtual const std::string& reason() const = 0;
  virtual Headers& headers() = 0;
  // Whether the body is handed out gzip-decoded.
  virtual bool decoded() const = 0;
  // Up to |n| body bytes; 0 at the end.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // Hands the connection back to the pool when the exchange completed cleanly
  // and |allow_reuse|, else closes it.
  virtual void Finish(bool allow_reuse) = 0;
  // Reads a redirect's short body so the connection can be reused, then Finish.
  virtual void DrainAndFinish(int64_t content_length) = 0;
};

}  // namespace vesk::internal

#endif  // FRAMEWORK_BASE_HTTP_TRANSFER_H_
