// The framework's side of application-scheme requests: page messages posted to
// the message endpoint, resource requests served by the HTTP handler of their
// scheme on a task of their own, cross-origin answers, the framework's own
// scheme "vesk" (the web frontend or the "No frontend" page) and downloads of
// application-scheme URLs.
//
// THREAD-SAFETY: the module is process-wide; its scheme table sits under a
// reader-writer lock and is only read by requests. schemeRequest, ipcRequest
// and the page-message hand-over run on the UI thread; every handler runs on a
// thread of its own and may block. Responder calls always happen on the UI
// thread, in order: Respond, body bytes, Finish.
#ifndef FRAMEWORK_PROTOCOL_H_
#define FRAMEWORK_PROTOCOL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/http.h"
#include "framework/base/url.h"
#include "framework/internal/platform/scheme_request.h"

namespace vesk {

class Window;

// One request as a scheme's handler sees it.
struct ServerRequest {
  Context ctx = Context::Background();
  std::string method;
  Url url;
  // Path and query as sent on the wire.
  std::string request_uri;
  Headers header;
  std::string body;
  // -1: a body of unknown length.
  int64_t content_length = 0;
  // "vesk:<window id>".
  std::string remote_addr;
  // The window the request came from: an embedded view's host window, else
  // the window itself; and the window whose page made it.
  std::weak_ptr<Window> caller;
  std::weak_ptr<Window> page;
};

// The window a request came from, or null once it has gone.
std::shared_ptr<Window> CallerWindow(const ServerRequest& r);

struct WriteResult {
  size_t n = 0;
  std::optional<Error> err;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Headers& Header() = 0;
  // Fixes the status the first time; later calls change nothing.
  virtual void WriteHeader(int code) = 0;
  virtual WriteResult Write(std::string_view bytes) = 0;
  // Passes on what was written so far.
  virtual void Flush() {}
};

// Serves one request. An exception out of a handler is caught and logged.
using Handler = std::function<void(ResponseWriter&, const ServerRequest&)>;

inline constexpr std::string_view kFrameworkScheme = "vesk";
inline constexpr std::string_view kMessagePath = "/__vesk/ipc";
// Body bytes pass on to the responder in pieces of this size.
inline constexpr size_t kSchemeChunk = size_t{256} << 10;
// Chunks posted to the UI thread and not yet written, per response.
inline constexpr int kSchemeChunksInFlight = 4;

class ProtocolModule {
 public:
  // Whether the lower-cased scheme has a registered handler.
  bool IsHandled(std::string_view scheme) const;
  // Every registered scheme, then "vesk" when it is not registered.
  std::vector<std::string> schemes() const;
  // The handler of the URL's scheme ("vesk" falls back to the frontend); empty
  // when there is none.
  Handler handlerFor(std::string_view url) const;
  // Looks up the handler and starts serving on a new thread; returns at once.
  void serve(const std::shared_ptr<Window>& w, platform::SchemeRequest req);

  // Registration is the embedding program's; this program registers none.
  void setHandler(std::string_view scheme, Handler h);
  void removeHandler(std::string_view scheme);

 private:
  mutable std::shared_mutex mu_;
  // Guarded by mu_; keyed by lower-case scheme name.
  std::map<std::string, Handler> handlers_;
};

ProtocolModule& Protocol();

// "vesk" (exact) or a scheme the module handles.
bool isAppScheme(std::string_view scheme);

// The window handler's entry points (UI thread).
void schemeRequest(const std::shared_ptr<Window>& w, const platform::SchemeRequest& req);
// Starts the download of an application-scheme URL on a new thread.
void schemeDownload(const std::shared_ptr<Window>& w, const std::string& url);

// Handles |req| when it is a page message posted to the message endpoint;
// reads the body whole first.
bool ipcRequest(const std::shared_ptr<Window>& w, platform::SchemeRequest& req);
// Runs |h| (possibly empty) for |req| and ends the response; on the calling
// thread.
void serveScheme(const std::shared_ptr<Window>& w, const Handler& h, const platform::SchemeRequest& req);
// Adds the cross-origin answer to |out| for a trusted Origin; true for a
// preflight that it answered.
bool allowCORS(Window& w, Headers& out, const ServerRequest& r);
// Fetches |url| through its scheme's handler into the file the window picks.
void downloadScheme(const std::shared_ptr<Window>& w, const std::string& url);

// The handler of "vesk" when none is registered.
Handler frontendHandler();
void noFrontend(ResponseWriter& w, const ServerRequest& r);
// A single-page application over the folder |root|: names that exist or carry
// an extension are served as files, every other path gets "index.html".
Handler spaHandler(std::string root);

namespace internal {
struct byteRange {
  int64_t start = 0, length = 0;
  friend bool operator==(const byteRange&, const byteRange&) = default;
};
// At most this many ranges are read from one Range header; a longer list
// is ignored and the whole file is sent.
inline constexpr size_t kMaxRanges = 64;
// The satisfiable ranges of "bytes=a-b", "bytes=a-" and "bytes=-n" items, in
// the order asked, over |size| bytes; overlapping or touching ranges come
// merged, in file order. Empty for a header that does not read (the whole file
// is sent) and, with |bad| set, when no range can be met.
std::vector<byteRange> parseRanges(std::string_view value, int64_t size, bool& bad);
// The registered frontend folder ("" for none); read under its own mutex.
void setFrontendFolder(std::string dir);
}  // namespace internal

}  // namespace vesk

#endif  // FRAMEWORK_PROTOCOL_H_
