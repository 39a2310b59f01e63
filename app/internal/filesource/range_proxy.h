// The loopback HTTP server through which libmpv, the image cache and the
// thumbnail extractor read share files as byte ranges:
//   /<secret>/file?path=P         one file, whole or as one byte range
//   /<secret>/thumb?max=W&path=P  a JPEG frame of a video
//   /<secret>/thumbstream?id=G    a share file lent to one thumbnail extraction
// The secret is 32 random hex digits, new for every proxy, compared in constant
// time. Only 127.0.0.1 is bound, and a Host other than 127.0.0.1:<port> or
// localhost:<port> gets 403, so a page in a browser cannot reach it through DNS
// rebinding. No log line or error text carries the secret or a grant id.
//
// THREAD-SAFETY: every member may be called from any thread. Each connection is
// served by a thread of its own with blocking reads of the share; the headers
// of each request must arrive within 10 s (idle keep-alive connections too);
// nothing limits a stream, but a client that closes its connection ends the
// share reads of its request. Close() cancels every request and extraction, waits
// at most 2 s for them and then cuts the rest; no handler runs after it returns.
#ifndef APP_INTERNAL_FILESOURCE_RANGE_PROXY_H_
#define APP_INTERNAL_FILESOURCE_RANGE_PROXY_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/filesource/remote_fs.h"
#include "framework/base/context.h"
#include "framework/base/error.h"

namespace orvan::filesource {

// Cuts one JPEG frame of |source| (a local path or a URL) at most |width| wide.
using FrameExtractor =
    std::function<vesk::Result<std::string>(const vesk::Context& ctx, const std::string& source, int width)>;

namespace internal {
struct ProxyServer;
}

class RangeProxy {
 public:
  ~RangeProxy();
  RangeProxy(const RangeProxy&) = delete;
  RangeProxy& operator=(const RangeProxy&) = delete;

  // The URL of a share file.
  std::string FileURL(std::string_view path) const;
  // The URL of a video frame; |key| (may be empty) is the stable cache key the
  // image cache files the answer under.
  std::string ThumbURL(std::string_view path, int64_t width, std::string_view key) const;
  // "http://127.0.0.1:<port>".
  const std::string& Base() const;

  // Once; later calls return no error.
  vesk::Status Close();

 private:
  friend vesk::Result<std::shared_ptr<RangeProxy>> newRangeProxyWithThumbs(std::shared_ptr<RemoteFS> fs,
                                                                           FrameExtractor extract);
  explicit RangeProxy(std::unique_ptr<internal::ProxyServer> server);
  std::unique_ptr<internal::ProxyServer> server_;
};

// Starts a proxy over |fs|; |extract| empty: the libmpv frame extractor.
vesk::Result<std::shared_ptr<RangeProxy>> newRangeProxyWithThumbs(std::shared_ptr<RemoteFS> fs,
                                                                 FrameExtractor extract);
vesk::Result<std::shared_ptr<RangeProxy>> NewRangeProxy(std::shared_ptr<RemoteFS> fs);

}  // namespace orvan::filesource

#endif  // APP_INTERNAL_FILESOURCE_RANGE_PROXY_H_
