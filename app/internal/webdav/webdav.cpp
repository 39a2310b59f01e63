/*
 * Files on a WebDAV server are listed with PROPFIND and read with GET. NewFS takes the credentials
 * out of the address and sets up three clients that share connections but differ in timeout, body
 * limit and redirect handling. Ping, Stat and ReadDir go through propfind, which turns a path into
 * a URL with resolveURL and each href of the answer back into a path with sharePathOf. OpenRange
 * sends its own GET and hands the body on as a stream. Paths seen by callers are rooted at
 * base_path_, and closed_ is checked before a request is made.
 */
#include "app/internal/webdav/webdav.h"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "app/internal/config/servertype.h"
#include "app/internal/webdav/multistatus.h"
#include "framework/base/base64.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/base/numbers.h"

namespace orvan::webdav {
namespace {

using filesource::Entry;

constexpr auto kMetadataTimeout = std::chrono::seconds(30);
// 64 MiB, the limit on a PROPFIND body, which is held in memory as a whole.
constexpr int64_t kMaxMultistatusBytes = 64 << 20;
// 4 MiB, the most that OpenRange reads and drops when a server sends the file from its start.
constexpr int64_t kMaxSkippedBytes = 4 << 20;
constexpr size_t kPropfindErrorBytes = 2048;
constexpr size_t kGetErrorBytes = 1024;
// Counts requests, not redirects: the fourth request may still bring the answer, so three
// redirects are followed at most.
constexpr int kMaxPropfindRequests = 4;

constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<D:propfind xmlns:D=\"DAV:\">\n"
    "  <D:prop>\n"
    "    <D:resourcetype/>\n"
    "    <D:getcontentlength/>\n"
    "    <D:getlastmodified/>\n"
    "  </D:prop>\n"
    "</D:propfind>";

vesk::Error NotExist() { return vesk::Error(vesk::ErrorCode::kNotFound, "file does not exist"); }

// "/dav//" becomes "/dav" and "/" becomes empty; an empty base_path_ therefore stands for the
// server's root.
std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Empty segments are dropped: "/a//b/" gives "a" and "b". The views point into the caller's path.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    if (!seg.empty()) out.push_back(seg);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string LastElement(const std::string& path) {
  if (path == "/") return "/";
  return path.substr(path.rfind('/') + 1);
}

// Accepts "HTTP/1.1 200 OK" as well as "HTTP/1.1 200" without a reason phrase. An empty status
// does not count.
bool CountsAsOK(std::string_view status) {
  std::string_view trimmed = vesk::TrimSpace(status);
  return status.find(" 200 ") != std::string_view::npos || trimmed.ends_with(" 200") ||
         status.find("200 OK") != std::string_view::npos;
}

// -1 means the size is unknown; a missing, unreadable or negative length all end there.
int64_t ParseSize(std::string_view text) {
  auto v = vesk::ParseInt<int64_t>(vesk::TrimSpace(text));
  return v && *v >= 0 ? *v : -1;
}

// A ReadStream over the body of a GET.
class BodyStream final : public filesource::ReadStream {
 public:
  explicit BodyStream(std::unique_ptr<vesk::HttpStream> body) : body_(std::move(body)) {}
  ~BodyStream() override { (void)Close(); }
  vesk::Result<size_t> Read(std::span<char> buf) override {
    if (!body_) return vesk::Fail(filesource::ClosedError());
    return body_->Read(buf.data(), buf.size());
  }
  // May be called more than once, as the destructor does after an explicit Close. The reset is
  // what makes a later Read report ClosedError.
  vesk::Status Close() override {
    if (body_) body_->Close();
    body_.reset();
    return vesk::Ok();
  }

 private:
  std::unique_ptr<vesk::HttpStream> body_;
};

}  // namespace

namespace internal {

std::string effectivePort(const vesk::Url& u) {
  std::string port = u.Port();
  if (!port.empty()) return port;
  return vesk::EqualFoldAscii(u.scheme, "https") ? "443" : "80";
}

bool sameOrigin(const vesk::Url& a, const vesk::Url& b) {
  return vesk::EqualFoldAscii(a.scheme, b.scheme) && vesk::EqualFoldAscii(a.Hostname(), b.Hostname()) &&
         effectivePort(a) == effectivePort(b);
}

// Works byte by byte: "é" in UTF-8 becomes "%C3%A9" and "100%" becomes "100%25". A slash would be
// escaped too, so whole paths must be split first.
std::string EscapeSegment(std::string_view segment) {
  std::string out;
  for (unsigned char c : segment) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace internal

vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view address, std::string_view username,
                                        std::string_view password, std::string_view extra_ca_file) {
  // The typed address may carry a password: it is shown without it.
  auto bad = [&] {
    return vesk::Failf("webdav: invalid URL {}",
                       vesk::Quote(vesk::RedactSecrets(config::AddressForErrors(address, ""))));
  };
  auto stripped = config::StripURLCredentialsForType(address, username, password, "");
  auto url = vesk::Url::Parse(stripped.url);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->Hostname().empty()) return bad();
  // resolveURL copies base_url_ and replaces only its path, so a query or fragment left here would
  // end up in every request.
  url->raw_query.clear();
  url->force_query = false;
  url->fragment.clear();
  url->raw_fragment.clear();

  std::shared_ptr<FS> fs(new FS());
  fs->base_path_ = TrimTrailingSlashes(url->path);
  fs->base_url_ = *url;
  fs->username_ = stripped.username;
  fs->password_ = stripped.password;

  vesk::HttpClientOptions base;
  base.timeout = kMetadataTimeout;
  base.max_idle_conns = 32;
  base.max_idle_conns_per_host = 16;
  base.idle_conn_timeout = std::chrono::seconds(90);
  base.proxy = nullptr;
  // A server that answers a PROPFIND (404, 401) before reading its body resets
  // the HTTP/2 stream, and the answer is lost; HTTP/1.1 keeps it.
  base.http2 = false;
  base.extra_ca_file = std::string(extra_ca_file);
  // The policy runs long after NewFS has returned, so it holds its own copy of the URL.
  vesk::Url origin = *url;
  base.redirect_policy = [origin](vesk::HttpRequest& next,
                                  std::span<const vesk::HttpRequest> via) -> vesk::Result<vesk::RedirectAction> {
    if (via.size() >= vesk::kMaxRedirectRequests) return vesk::Failf("webdav: stopped after 10 redirects");
    auto target = vesk::Url::Parse(next.url);
    // The redirect is still followed, but the login goes no further than the configured scheme,
    // host and port. A target that cannot be parsed loses it as well.
    if (!target || !internal::sameOrigin(origin, *target)) next.headers.Del("Authorization");
    return vesk::RedirectAction::kFollow;
  };
  fs->client_ = std::make_shared<vesk::HttpClient>(base);

  vesk::HttpClientOptions propfind = base;
  // propfind follows redirects itself: each hop needs the method, the Depth header and the body
  // again, and another origin is refused outright.
  propfind.redirect_policy = vesk::NoRedirectPolicy;
  propfind.max_body_bytes = kMaxMultistatusBytes;
  fs->propfind_client_ = fs->client_->SharingConnections(propfind);

  vesk::HttpClientOptions get = base;
  // A file is read at the caller's pace and may take far longer than the 30 seconds allowed for
  // metadata.
  get.timeout = std::chrono::milliseconds(0);
  fs->get_client_ = fs->client_->SharingConnections(get);
  return fs;
}

std::string FS::DisplayName() const { return base_url_.host + base_path_; }

// Later calls fail with ClosedError. Streams already handed out by OpenRange are not closed here;
// each owns its body.
vesk::Status FS::Close() {
  closed_ = true;
  client_->CloseIdleConnections();
  return vesk::Ok();
}

// A user name without a password is still sent, as "name:". The header is left out only when both
// are empty.
void FS::setAuth(vesk::HttpRequest& r) const {
  if (username_.empty() && password_.empty()) return;
  r.headers.Set("Authorization", "Basic " + vesk::Base64Encode(username_ + ":" + password_));
}

// Builds the path in plain and escaped form side by side, so that both name the same file: base
// "/dav" and path "/a b" give "/dav/a b" and "/dav/a%20b".
std::string FS::resolveURL(std::string_view path, bool trailing_slash) const {
  std::string clean = filesource::CleanPath(path);
  std::string decoded;
  std::string encoded;
  auto add = [&](std::string_view seg) {
    decoded.push_back('/');
    decoded.append(seg);
    encoded.push_back('/');
    encoded.append(internal::EscapeSegment(seg));
  };
  for (auto seg : Segments(base_path_)) add(seg);
  for (auto seg : Segments(clean)) add(seg);
  if (decoded.empty()) decoded = encoded = "/";
  // For the root both strings are already "/", and the check keeps them from becoming "//".
  if (trailing_slash && !decoded.ends_with('/')) {
    decoded.push_back('/');
    encoded.push_back('/');
  }
  vesk::Url u = base_url_;
  u.path = decoded;
  u.raw_path = encoded;
  return u.String();
}

// An empty result means that the href names nothing inside the share. Of a full URL only the path
// is used. A path whose percent-escapes cannot be decoded is taken as written.
std::string FS::hrefToRelPath(std::string_view href) const {
  std::string path;
  if (href.starts_with("http://") || href.starts_with("https://")) {
    auto u = vesk::Url::Parse(href);
    if (!u) return "";
    path = u->path;
  } else {
    // A plus sign stays a plus sign in a path.
    auto decoded = vesk::PathUnescape(href);
    path = decoded ? *decoded : std::string(href);
  }
  return sharePathOf(std::move(path));
}

std::string FS::sharePathOf(std::string path) const {
  // A NUL byte would cut the name short into another one.
  if (path.find('\0') != std::string::npos) return "";
  path = TrimTrailingSlashes(std::move(path));
  if (path.empty()) path = "/";
  if (!base_path_.empty()) {
    if (path == base_path_) return "/";
    // The slash is part of the comparison, so with base "/dav" the path "/dav/a" becomes "/a"
    // while "/davx/a" is turned away.
    if (!path.starts_with(base_path_ + "/")) return "";
    path = path.substr(base_path_.size());
  }
  return filesource::CleanPath(path);
}

vesk::Result<std::vector<Entry>> FS::propfind(const vesk::Context& ctx, std::string_view path, std::string_view depth,
                                              bool trailing_slash, std::string* answered) {
  std::string current = resolveURL(path, trailing_slash);
  std::optional<vesk::Url> redirected_to;
  // The body is read only once the status says how much of it is wanted: an
  // error answer may be long or never end.
  std::unique_ptr<vesk::HttpStream> resp;
  // Open takes the request by move, so each round builds a new one from current, login included.
  for (int sent = 0;;) {
    vesk::HttpRequest r;
    r.method = "PROPFIND";
    r.url = current;
    r.headers.Set("Depth", std::string(depth));
    r.headers.Set("Content-Type", "application/xml; charset=utf-8");
    setAuth(r);
    r.body = std::string(kPropfindBody);
    ASSIGN_OR_RETURN(resp, propfind_client_->Open(ctx, std::move(r)));
    ++sent;
    int s = resp->status();
    if (s != 301 && s != 302 && s != 307 && s != 308) break;
    // Read to its end, so that the connection can serve the next request.
    RETURN_IF_ERROR(resp->ReadAll());
    std::string location = resp->headers().Get("Location");
    if (location.empty()) return vesk::Failf("webdav PROPFIND redirect without Location (HTTP {})", s);
    ASSIGN_OR_RETURN(vesk::Url here, vesk::Url::Parse(current));
    // A relative Location is resolved against the URL just asked, not against the base: "b/" seen
    // from "/dav/a" leads to "/dav/b/".
    ASSIGN_OR_RETURN(vesk::Url next, here.Resolve(location));
    // Must come before current is replaced, because the next round sends the Authorization header
    // to whatever current names.
    if (!internal::sameOrigin(next, base_url_))
      return vesk::Failf("webdav refused cross-origin PROPFIND redirect to {}", next.host);
    if (sent >= kMaxPropfindRequests) return vesk::Failf("webdav: too many PROPFIND redirects");
    current = next.String();
    redirected_to = std::move(next);
  }
  // ReadDir needs this to recognise the folder's own entry. It is empty when the redirect led
  // outside base_path_.
  if (answered != nullptr) *answered = redirected_to ? sharePathOf(redirected_to->path) : filesource::CleanPath(path);

  // Dropping |resp| on any way out closes what is left of the body. A short
  // error body read to its end leaves the connection for the next request.
  int s = resp->status();
  if (s == 404 || s == 401 || s == 403) (void)resp->ReadUpTo(kPropfindErrorBytes);
  if (s == 404) return vesk::Fail(NotExist());
  if (s == 401 || s == 403)
    return vesk::Failf(vesk::ErrorCode::kPermissionDenied, "webdav authentication failed (HTTP {})", s);
  if (s != 207 && (s < 200 || s > 299)) {
    auto text = resp->ReadUpTo(kPropfindErrorBytes);
    return vesk::Failf("webdav PROPFIND {} HTTP {}: {}", path, s, vesk::TrimSpace(text ? *text : ""));
  }
  ASSIGN_OR_RETURN(std::string body, resp->ReadAll());
  auto responses = internal::decodeMultistatus(body);
  if (!responses) return vesk::Fail(responses.error());
  // Only a document without any response is an error. If responses exist but all are skipped
  // below, the result is an empty list.
  if (responses->empty()) return vesk::Failf("webdav: empty PROPFIND multistatus");

  std::vector<Entry> out;
  for (const auto& r : *responses) {
    std::string share_path = hrefToRelPath(r.Href);
    if (share_path.empty()) continue;
    bool counted = false;
    bool collection = false;
    std::string length;
    std::string modified;
    // A server may answer in several propstats, such as 200 with the length and 404 for a date it
    // lacks. Only those marked 200 are merged, and a later non-empty value replaces an earlier
    // one.
    for (const auto& ps : r.Propstats) {
      if (!CountsAsOK(ps.Status)) continue;
      counted = true;
      if (ps.Prop.Collection) collection = true;
      if (!ps.Prop.ContentLength.empty()) length = ps.Prop.ContentLength;
      if (!ps.Prop.LastModified.empty()) modified = ps.Prop.LastModified;
    }
    if (!counted) continue;
    Entry e;
    // Some servers show a folder only by the slash at the end of its href, so either sign is
    // enough. The raw href is tested because share_path has lost that slash.
    e.IsDir = collection || r.Href.ends_with('/');
    e.Size = e.IsDir ? 0 : ParseSize(length);
    e.ModTime = internal::ParseHttpDate(vesk::TrimSpace(modified));
    // The name has to be taken before share_path is moved into Path.
    e.Name = LastElement(share_path);
    e.Path = std::move(share_path);
    out.push_back(std::move(e));
  }
  return out;
}

vesk::Status FS::Ping(const vesk::Context& ctx) {
  if (closed_) return vesk::Fail(filesource::ClosedError());
  // Depth "0" asks about the base folder alone, which is enough to test the connection and the
  // login; the entries themselves do not matter.
  ASSIGN_OR_RETURN(auto entries, propfind(ctx, "/", "0", true));
  (void)entries;
  return vesk::Ok();
}

vesk::Result<Entry> FS::Stat(const vesk::Context& ctx, std::string_view path) {
  if (closed_) return vesk::Fail(filesource::ClosedError());
  if (path.find('\0') != std::string_view::npos)
    return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "invalid argument"));
  std::string clean = filesource::CleanPath(path);
  ASSIGN_OR_RETURN(auto entries, propfind(ctx, clean, "0", clean == "/"));
  if (entries.empty()) return vesk::Fail(NotExist());
  // The path and name come from the request, not from the href, so a redirect or another spelling
  // by the server does not change what the caller asked for.
  Entry e = entries.front();
  e.Path = clean;
  e.Name = LastElement(clean);
  // The root is a folder by definition, even if the server does not report it as a collection.
  if (clean == "/") {
    e.IsDir = true;
    e.Size = 0;
  }
  return e;
}

vesk::Result<std::vector<Entry>> FS::ReadDir(const vesk::Context& ctx, std::string_view path) {
  if (closed_) return vesk::Fail(filesource::ClosedError());
  if (path.find('\0') != std::string_view::npos)
    return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "invalid argument"));
  std::string clean = filesource::CleanPath(path);
  // After a redirect the answer describes the folder it was redirected to.
  std::string answered;
  ASSIGN_OR_RETURN(auto entries, propfind(ctx, clean, "1", true, &answered));
  // With depth "1" the folder is listed beside its children and must go, or it would appear inside
  // itself. If "/a" was redirected to "/b/", its own entry is "/b", which only answered matches.
  // An empty answered removes nothing, as propfind returns no entry with an empty path.
  std::erase_if(entries, [&](const Entry& e) { return e.Path == clean || e.Path == answered; });
  return entries;
}

vesk::Result<filesource::OpenedRange> FS::OpenRange(const vesk::Context& ctx, std::string_view path,
                                                    int64_t offset) {
  if (closed_) return vesk::Fail(filesource::ClosedError());
  if (path.find('\0') != std::string_view::npos)
    return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "invalid argument"));
  vesk::HttpRequest r;
  r.url = resolveURL(path, false);
  setAuth(r);
  // Offset 500 asks for "bytes=500-". Without an offset no range is requested and a plain 200 is
  // the expected answer.
  if (offset > 0) r.headers.Set("Range", fmt::format("bytes={}-", offset));
  ASSIGN_OR_RETURN(auto body, get_client_->Open(ctx, std::move(r)));
  int s = body->status();
  if (s != 200 && s != 206) {
    auto text = body->ReadUpTo(kGetErrorBytes);
    body->Close();
    return vesk::Failf("webdav GET {} HTTP {}: {}", path, s, vesk::TrimSpace(text ? *text : ""));
  }
  int64_t size = body->content_length();
  if (s == 206) {
    std::string header = body->headers().Get("Content-Range");
    if (!header.empty()) {
      if (auto cr = internal::parseContentRange(header)) {
        // Data from another position would be taken for the bytes at offset and corrupt what the
        // caller reads, so the answer is refused.
        if (offset > 0 && cr->first != offset) {
          body->Close();
          return vesk::Failf("webdav range mismatch: wanted offset {}, got {} ({})", offset, cr->first, header);
        }
        // The length of a 206 body covers only the part sent; the total from the header is the
        // size of the whole file.
        if (cr->total > 0) size = cr->total;
      }
    } else if (offset > 0 && body->content_length() > 0) {
      // Both numbers are the server's word: a sum past the int64 range is no
      // file size, so the size is unknown.
      const int64_t length = body->content_length();
      // Offset 500 with 1500 bytes to come makes 2000. Subtracting in the test keeps the check
      // itself from overflowing.
      size = length > std::numeric_limits<int64_t>::max() - offset ? -1 : offset + length;
    }
  } else if (offset > 0) {
    // A 200 carries the file from byte 0, so the first offset bytes must be dropped. ReadUpTo
    // holds them in memory, which is why a large offset is refused instead.
    if (offset > kMaxSkippedBytes) {
      body->Close();
      return vesk::Failf("webdav server ignored Range request for offset {}", offset);
    }
    auto skipped = body->ReadUpTo(static_cast<size_t>(offset));
    // Fewer bytes than asked for means the file ends before offset. Exactly offset bytes leave the
    // stream at the right place, even if that is the end of the file.
    if (!skipped || static_cast<int64_t>(skipped->size()) != offset) {
      body->Close();
      if (!skipped) return vesk::Fail(skipped.error());
      return vesk::Failf("webdav GET {}: unexpected EOF", path);
    }
  }
  // From here the stream owns the body, which stays open until the stream is closed or destroyed.
  return filesource::OpenedRange{std::make_unique<BodyStream>(std::move(body)), size};
}

}  // namespace orvan::webdav
