// The "/thumb" and "/thumbstream" routes of the range proxy.
#include <filesystem>

#include <fmt/format.h>

#include "app/internal/filesource/proxy_internal.h"
#include "app/internal/filesource/thumb_keys.h"
#include "framework/base/numbers.h"
#include "framework/base/paths.h"

namespace orvan::filesource::internal {
namespace {

// Everything except a missing file, a refused one included, is answered as 503.
http::status StatusFor(const vesk::Error& e) {
  return e.IsNotFound() ? http::status::not_found : http::status::service_unavailable;
}

struct LocalStatus {
  bool is_dir = false;
  int64_t size = 0;
  int64_t mod_ns = 0;
};

vesk::Result<LocalStatus> StatLocal(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Through the UTF-8 helper: the plain string form is the ANSI code page on
  // Windows, where a name outside it would be "not found".
  const fs::path p = vesk::PathFromUtf8(path);
  auto st = fs::status(p, ec);
  // The default error condition turns a platform code, such as a Windows one, into the generic
  // errno value that FromErrno is given.
  if (ec) return vesk::Fail(vesk::Error::FromErrno(ec.default_error_condition().value(), "stat " + path));
  LocalStatus out;
  out.is_dir = fs::is_directory(st);
  if (!out.is_dir) {
    auto size = fs::file_size(p, ec);
    if (ec) return vesk::Fail(vesk::Error::FromErrno(ec.default_error_condition().value(), "stat " + path));
    out.size = static_cast<int64_t>(size);
  }
  auto when = fs::last_write_time(p, ec);
  // A time that cannot be read is no failure: mod_ns stays 0, the same value an unknown time has
  // elsewhere.
  if (!ec) out.mod_ns = UnixNanos(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                            std::chrono::file_clock::to_sys(when)));
  return out;
}

}  // namespace

// Answers with a JPEG frame of one video. It checks the file, derives a key from its identity,
// size, time and width, and prepares a run that can cut the frame. extractCoalesced gets both, so
// that requests with the same key can share one extraction.
bool ProxyServer::handleThumb(Request& req) {
  if (!req.get_or_head) return WriteError(req, http::status::method_not_allowed, "method not allowed");
  std::string path = CleanPath(req.query.Get("path"));
  // An absent or blank path also cleans to "/", so this one test covers both a missing parameter
  // and the root.
  if (path == "/") return WriteError(req, http::status::bad_request, "missing path");
  int64_t max = 0;
  // A missing or unreadable max leaves 0, which falls into the 640 bucket.
  if (auto parsed = vesk::ParseInt<int64_t>(req.query.Get("max"))) max = *parsed;
  int width = ThumbWidthBucket(max);

  std::string key;
  ThumbManager::Run run;
  // Drivers with local paths let the extractor open the file itself; the others need the loopback
  // through handleThumbStream below.
  if (auto* direct = dynamic_cast<DirectLocalFS*>(fs.get())) {
    auto local = direct->LocalPath(path);
    if (!local || local->empty()) return WriteError(req, http::status::not_found, "not found");
    auto info = StatLocal(*local);
    if (!info) return WriteError(req, StatusFor(info.error()), info.error().Message());
    if (info->is_dir) return WriteError(req, http::status::bad_request, "is a directory");
    key = thumbFlightKey(*local, info->size, info->mod_ns, width);
    // The path is captured by value, so the run does not depend on locals of this request.
    run = [this, source = *local](const vesk::Context& c, int w) { return thumbs->extract()(c, source, w); };
  } else {
    auto entry = fs->Stat(req.ctx, path);
    if (!entry) return WriteError(req, StatusFor(entry.error()), entry.error().Message());
    if (entry->IsDir) return WriteError(req, http::status::bad_request, "is a directory");
    // Refuses both an empty file and the -1 of a server that does not tell the size.
    if (entry->Size <= 0) return WriteError(req, http::status::service_unavailable, "remote file size unavailable");
    // The share address is part of the source, so equal paths on two shares get different keys.
    key = thumbFlightKey(fs->RootURL() + "|" + path, entry->Size, UnixNanos(entry->ModTime), width);
    Entry lent = *entry;
    lent.Path = path;
    run = [this, lent](const vesk::Context& c, int w) {
      // The extractor receives a URL of this proxy instead of a path. The grant behind its id must
      // exist before extract() starts and is released only after it returns, since the stream is
      // read in between.
      auto [id, release] = thumbs->registerGrant(lent);
      vesk::QueryValues q;
      q.Set("id", id);
      auto result = thumbs->extract()(c, fmt::format("{}/{}/thumbstream?{}", base, secret, q.Encode()), w);
      release();
      return result;
    };
  }

  // While the frame is cut, watch the connection: a client that goes away
  // leaves the flight, and the last one to leave cancels it.
  auto [request_ctx, request_cancel] = vesk::WithCancel(req.ctx);
  std::optional<vesk::Result<std::string>> result;
  {
    // The inner block ends the watch before the response is written to the same connection.
    ClientWatch watch(req.conn, request_cancel);
    result = thumbs->extractCoalesced(request_ctx, ctx, key, width, run);
  }
  // Must be read before request_cancel(), after which request_ctx would count as done for every
  // request. The test of ctx keeps a server shutdown from being taken for a departed client.
  bool gone = request_ctx.Done() && !ctx.Done();
  request_cancel();

  if (!*result) {
    // Nobody is left to answer, or the server is stopping, so no error response is written.
    if (gone || ctx.Done()) return false;
    return WriteError(req, StatusFor(result->error()), result->error().Message());
  }
  const std::string& jpeg = **result;
  if (jpeg.empty()) return WriteError(req, http::status::service_unavailable, "empty thumbnail");
  http::response<http::string_body> res{http::status::ok, req.msg.version()};
  res.set(http::field::content_type, "image/jpeg");
  res.set(http::field::cache_control, "private, max-age=86400");
  res.body() = jpeg;
  res.prepare_payload();
  // A peeked pipelined request would be lost to the watch above; one answer
  // per connection keeps that simple.
  res.keep_alive(false);
  boost::system::error_code ec;
  if (req.head) {
    // HEAD sends the headers alone, yet prepare_payload() has already set the length of the full
    // image.
    http::response_serializer<http::string_body> sr{res};
    http::write_header(req.conn.socket, sr, ec);
  } else {
    http::write(req.conn.socket, res, ec);
  }
  return false;
}

// Serves the bytes of a video to the extractor. The request names just a grant id; path, size and
// time come from the entry stored with it, so the query cannot select another file.
bool ProxyServer::handleThumbStream(Request& req) {
  if (!req.get_or_head) return WriteError(req, http::status::method_not_allowed, "method not allowed");
  auto grant = thumbs->lookupGrant(req.query.Get("id"));
  if (!grant) return WriteError(req, http::status::not_found, "not found");
  return serveEntry(req, grant->entry.Path, grant.get(), grant->entry);
}

}  // namespace orvan::filesource::internal
