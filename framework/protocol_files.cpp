// The framework scheme's files (the web frontend or the "No frontend" page)
// and downloads of application-scheme URLs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "framework/base/background.h"
#include "framework/base/http_date.h"
#include "framework/base/log.h"
#include "framework/base/numbers.h"
#include "framework/base/paths.h"
#include "framework/base/random.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/content_disposition.h"
#include "framework/main_loop.h"
#include "framework/protocol.h"
#include "framework/services.h"
#include "framework/sniff.h"
#include "framework/window.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

std::mutex g_frontend_mu;
// Guarded by g_frontend_mu.
std::string& FrontendFolder() {
  static auto* dir = new std::string;
  return *dir;
}

// "/" + |path| with ".", ".." and doubled slashes resolved, never above "/".
std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (std::string_view p : parts) out.append("/").append(p);
  return out.empty() ? "/" : out;
}

void NotFound(ResponseWriter& w) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  w.Write("404 page not found");
}

std::string_view TypeByExtension(std::string_view ext) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mp4", "video/mp4"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
  };
  std::string lower = AsciiLower(ext);
  for (const auto& [e, type] : kTypes) {
    if (e == lower) return type;
  }
  return {};
}

// Streams |length| bytes of |in| from |start|; false at the first refused
// write.
bool SendFile(ResponseWriter& w, std::ifstream& in, int64_t start, int64_t length) {
  in.clear();
  in.seekg(start);
  std::string buf(static_cast<size_t>(std::min<int64_t>(length, int64_t{kSchemeChunk})), '\0');
  while (length > 0 && in) {
    auto want = static_cast<std::streamsize>(std::min<int64_t>(length, static_cast<int64_t>(buf.size())));
    in.read(buf.data(), want);
    std::streamsize got = in.gcount();
    if (got <= 0) return false;
    if (w.Write(std::string_view(buf.data(), static_cast<size_t>(got))).err) return false;
    length -= got;
  }
  return length == 0;
}

// One entity tag of a list: its opaque part with the quotes, and whether it was
// marked weak.
struct entityTag {
  std::string_view opaque;
  bool weak = false;
};

// The entity tags of an If-Match or If-None-Match value; "*" gives one tag with
// an empty opaque part. A list that breaks off is read up to the break.
std::vector<entityTag> EntityTags(std::string_view v) {
  std::vector<entityTag> out;
  v = TrimSpace(v);
  if (v == "*") return {entityTag{}};
  while (!v.empty()) {
    v = TrimSpace(v);
    if (!v.empty() && v.front() == ',') {
      v.remove_prefix(1);
      continue;
    }
    entityTag t;
    if (v.starts_with("W/")) {
      t.weak = true;
      v.remove_prefix(2);
    }
    if (v.empty() || v.front() != '"') break;
    size_t close = v.find('"', 1);
    if (close == std::string_view::npos) break;
    t.opaque = v.substr(0, close + 1);
    out.push_back(t);
    v.remove_prefix(close + 1);
  }
  return out;
}

// Whether |list| holds |etag| (strong, with its quotes): "*" always does; a
// weak comparison ignores the weak marks, a strong one never matches them.
bool TagListMatches(std::string_view list, std::string_view etag, bool weak_comparison) {
  for (const entityTag& t : EntityTags(list)) {
    if (t.opaque.empty()) return true;
    if (t.weak && !weak_comparison) continue;
    if (t.opaque == etag) return true;
  }
  return false;
}

// What the conditional headers decide for a file with |etag| and |modified|
// (seconds since 1970; 0 when unknown): 0 to go on, else the status to answer.
int Preconditions(const ServerRequest& r, std::string_view etag, int64_t modified) {
  const Headers& h = r.header;
  bool safe = r.method == "GET" || r.method == "HEAD";
  if (h.Has("If-Match")) {
    if (!TagListMatches(h.Get("If-Match"), etag, false)) return 412;
  } else if (h.Has("If-Unmodified-Since") && modified > 0) {
    auto since = ParseHttpDate(TrimSpace(h.Get("If-Unmodified-Since")));
    if (since && modified > *since) return 412;
  }
  // If-None-Match wins over If-Modified-Since: a date says less than a tag.
  if (h.Has("If-None-Match")) {
    if (TagListMatches(h.Get("If-None-Match"), etag, true)) return safe ? 304 : 412;
  } else if (safe && h.Has("If-Modified-Since") && modified > 0) {
    auto since = ParseHttpDate(TrimSpace(h.Get("If-Modified-Since")));
    if (since && modified <= *since) return 304;
  }
  return 0;
}

// Whether a Range header still applies under If-Range: its entity tag must
// equal the file's strongly, or its date the file's Last-Modified exactly.
bool RangeStillValid(const ServerRequest& r, std::string_view etag, int64_t modified) {
  if (!r.header.Has("If-Range")) return true;
  const std::string value = r.header.Get("If-Range");
  std::string_view v = TrimSpace(value);
  if (v.starts_with('"') || v.starts_with("W/")) {
    auto tags = EntityTags(v);
    return tags.size() == 1 && !tags[0].weak && tags[0].opaque == etag;
  }
  auto date = ParseHttpDate(v);
  return date && modified > 0 && *date == modified;
}

std::string ContentRange(const internal::byteRange& r, int64_t size) {
  return fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size);
}

std::string Boundary() { return RandomHex(15); }

// The head of each part of a multipart/byteranges body and the closing line;
// every part but the first starts on a new line.
std::string PartHead(std::string_view boundary, std::string_view type, const internal::byteRange& r, int64_t size,
                     bool first) {
  return fmt::format("{}--{}\r\nContent-Type: {}\r\nContent-Range: {}\r\n\r\n", first ? "" : "\r\n", boundary, type,
                     ContentRange(r, size));
}
std::string Closing(std::string_view boundary) { return fmt::format("\r\n--{}--\r\n", boundary); }

// Serves the file |name| (clean, relative) inside |root|. A directory answers
// its index.html; nothing outside |root| is ever opened, also not through a
// link inside it.
void ServeFile(ResponseWriter& w, const ServerRequest& r, const fs::path& root, const std::string& name,
               std::string content_type = "") {
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return NotFound(w);
  auto within = [&](const fs::path& p) -> std::optional<fs::path> {
    std::error_code err;
    fs::path real = fs::weakly_canonical(p, err);
    if (err) return std::nullopt;
    auto [rest, inside] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    if (rest != base.end()) return std::nullopt;
    return real;
  };
  std::optional<fs::path> target = within(base / PathFromUtf8(name));
  if (!target) return NotFound(w);
  // A folder's index may itself be a link out of the folder.
  if (fs::is_directory(*target, ec)) target = within(*target / "index.html");
  if (!target || !fs::is_regular_file(*target, ec)) return NotFound(w);
  const fs::path& file = *target;
  int64_t size = static_cast<int64_t>(fs::file_size(file, ec));
  if (ec) return NotFound(w);
  auto mtime = fs::last_write_time(file, ec);
  if (ec) return NotFound(w);
  std::ifstream in(file, std::ios::binary);
  if (!in) return NotFound(w);

  // The validators: the change time in whole seconds for dates, and a tag of
  // the change time to the nanosecond and the size.
  auto changed = std::chrono::file_clock::to_sys(mtime);
  int64_t modified = std::chrono::duration_cast<std::chrono::seconds>(changed.time_since_epoch()).count();
  int64_t changed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count();
  std::string etag = fmt::format("\"{:x}-{:x}\"", static_cast<uint64_t>(changed_ns), static_cast<uint64_t>(size));
  Headers& h = w.Header();
  h.Set("ETag", etag);
  if (modified > 0) h.Set("Last-Modified", FormatHttpDate(modified));
  if (int status = Preconditions(r, etag, modified); status != 0) {
    w.WriteHeader(status);
    return;
  }

  if (content_type.empty()) content_type = std::string(TypeByExtension(Utf8FromPath(file.extension())));
  if (content_type.empty()) {
    std::string head(static_cast<size_t>(std::min<int64_t>(size, int64_t{kSniffLength})), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    in.clear();
    content_type = sniffContentType(head);
  }
  h.Set("Content-Type", content_type);
  h.Set("Accept-Ranges", "bytes");
  bool bad = false;
  std::vector<internal::byteRange> ranges;
  if ((r.method == "GET" || r.method == "HEAD") && r.header.Has("Range") && RangeStillValid(r, etag, modified)) {
    ranges = internal::parseRanges(r.header.Get("Range"), size, bad);
  }
  if (bad) {
    h.Set("Content-Range", fmt::format("bytes */{}", size));
    h.Set("Content-Type", "text/plain; charset=utf-8");
    w.WriteHeader(416);
    w.Write("invalid range: failed to overlap");
    return;
  }
  if (ranges.size() <= 1) {
    int64_t start = 0, length = size;
    if (!ranges.empty()) {
      start = ranges[0].start;
      length = ranges[0].length;
      h.Set("Content-Range", ContentRange(ranges[0], size));
    }
    h.Set("Content-Length", std::to_string(length));
    w.WriteHeader(ranges.empty() ? 200 : 206);
    if (r.method == "HEAD") return;
    SendFile(w, in, start, length);
    return;
  }

  // Several ranges: one part each, the length known before the first byte.
  std::string boundary = Boundary();
  int64_t total = static_cast<int64_t>(Closing(boundary).size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    total += static_cast<int64_t>(PartHead(boundary, content_type, ranges[i], size, i == 0).size()) + ranges[i].length;
  }
  h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  h.Set("Content-Length", std::to_string(total));
  w.WriteHeader(206);
  if (r.method == "HEAD") return;
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (w.Write(PartHead(boundary, content_type, ranges[i], size, i == 0)).err) return;
    if (!SendFile(w, in, ranges[i].start, ranges[i].length)) return;
  }
  w.Write(Closing(boundary));
}

}  // namespace

namespace internal {
namespace {

// One range over |size| bytes: none with |bad| clear for one that does
// not read, none with |bad| set for one that reads but cannot be met.
std::optional<byteRange> OneRange(std::string_view item, int64_t size, bool& bad) {
  bad = false;
  size_t dash = item.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = TrimSpace(item.substr(0, dash)), b = TrimSpace(item.substr(dash + 1));
  if (a.empty()) {
    auto n = ParseDigits<int64_t>(b);
    if (!n || *n == 0 || size == 0) {
      bad = true;
      return std::nullopt;
    }
    int64_t len = std::min(*n, size);
    return byteRange{size - len, len};
  }
  auto start = ParseDigits<int64_t>(a);
  if (!start) return std::nullopt;
  int64_t end = size - 1;
  if (!b.empty()) {
    auto e = ParseDigits<int64_t>(b);
    if (!e || *e < *start) return std::nullopt;
    end = std::min(*e, size - 1);
  }
  if (*start >= size) {
    bad = true;
    return std::nullopt;
  }
  return byteRange{*start, end - *start + 1};
}

}  // namespace

std::vector<byteRange> parseRanges(std::string_view value, int64_t size, bool& bad) {
  bad = false;
  if (!value.starts_with("bytes=")) return {};
  std::string_view rest = value.substr(6);
  std::vector<byteRange> out;
  size_t asked = 0;
  bool unmet = false;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = TrimSpace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item.empty()) continue;
    // A list this long is no reader's: the whole file serves it as well.
    if (++asked > kMaxRanges) return {};
    bool item_bad = false;
    auto r = OneRange(item, size, item_bad);
    if (!r && !item_bad) return {};
    if (r) {
      out.push_back(*r);
    } else {
      unmet = true;
    }
  }
  if (out.empty()) {
    bad = unmet;
    return {};
  }
  // Overlapping or touching ranges are sent once, merged, in file order; any
  // other list keeps the order it was asked in.
  std::vector<byteRange> sorted = out;
  std::sort(sorted.begin(), sorted.end(), [](const byteRange& x, const byteRange& y) { return x.start < y.start; });
  bool merge = false;
  for (size_t i = 1; i < sorted.size() && !merge; ++i) {
    merge = sorted[i].start <= sorted[i - 1].start + sorted[i - 1].length;
  }
  if (!merge) return out;
  std::vector<byteRange> merged;
  for (const byteRange& r : sorted) {
    if (!merged.empty() && r.start <= merged.back().start + merged.back().length) {
      int64_t end = std::max(merged.back().start + merged.back().length, r.start + r.length);
      merged.back().length = end - merged.back().start;
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

void setFrontendFolder(std::string dir) {
  std::lock_guard lock(g_frontend_mu);
  FrontendFolder() = std::move(dir);
}
}  // namespace internal

void noFrontend(ResponseWriter& w, const ServerRequest& r) {
  (void)r;
  static constexpr std::string_view kPage =
      "<!DOCTYPE html>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>No frontend</title>\n"
      "<style>body{font:15px/1.5 system-ui,sans-serif;margin:3em;color:#444}code{font-size:90%}</style>\n"
      "<h1>No frontend</h1>\n"
      "<p>Run the app with <code>vesk dev</code>, which loads <code>devUrl</code> from vesk.config.ts,\n"
      "or build it with <code>vesk build</code>, which embeds <code>frontendDist</code>.</p>\n";
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(404);
  w.Write(kPage);
}

Handler spaHandler(std::string root) {
  return [root = PathFromUtf8(root)](ResponseWriter& w, const ServerRequest& r) {
    std::string name = CleanPath(r.url.path);
    name.erase(0, 1);
    if (name.empty()) name.push_back('.');
    // Separators and drive or stream marks of other systems never reach the
    // file system: the name stays one path below the folder everywhere.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) return NotFound(w);
    std::error_code ec;
    bool exists = fs::exists(root / PathFromUtf8(name), ec);
    std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    if (exists || last.find('.') != std::string::npos) return ServeFile(w, r, root, name);
    if (!fs::is_regular_file(root / "index.html", ec)) return NotFound(w);
    ServeFile(w, r, root, "index.html", "text/html; charset=utf-8");
  };
}

Handler frontendHandler() {
  std::string dir;
  {
    std::lock_guard lock(g_frontend_mu);
    dir = FrontendFolder();
  }
  if (dir.empty() && IsDev()) {
    if (const char* env = std::getenv("VESK_FRONTEND_DIST"); env && *env) dir = env;
  }
  if (dir.empty()) return noFrontend;
  return spaHandler(std::move(dir));
}

namespace {

// The response writer of a scheme download; used by the download's thread.
class downloadWriter final : public ResponseWriter {
 public:
  downloadWriter(std::weak_ptr<Window> h, std::string url) : h_(std::move(h)), url_(std::move(url)) {}
  ~downloadWriter() override {
    if (file_.is_open()) file_.close();
  }

  Headers& Header() override { return header_; }
  void WriteHeader(int code) override {
    if (wrote_) return;
    wrote_ = true;
    if (code >= 400) {
      err_ = Error(fmt::format("vesk: downloading {}: {} {}", RedactSecrets(url_), code, HttpStatusText(code)));
      return;
    }
    std::string name;
    if (auto n = dispositionFileName(header_.Get("Content-Disposition"))) {
      name = *n;
    } else {
      name = LastElement(url_);
    }
    std::weak_ptr<Window> h = h_;
    std::string url = url_;
    // A window closed while its handler was answering asks nobody and
    // saves nothing: its download ends with it.
    path_ = onMainValue<std::string>([&]() -> std::string {
      auto w = h.lock();
      return w && !w->isDestroyed() ? w->downloadStarted(url, name) : std::string();
    });
    if (path_.empty()) return;
    file_.open(PathFromUtf8(path_), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
      err_ = Error(fmt::format("vesk: downloading {}: cannot create {}", RedactSecrets(url_), path_));
    }
  }
  WriteResult Write(std::string_view bytes) override {
    WriteHeader(200);
    if (!file_.is_open() || err_) return {bytes.size(), std::nullopt};
    file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file_) {
      err_ = Error(fmt::format("vesk: downloading {}: cannot write {}", RedactSecrets(url_), path_));
      return {0, err_};
    }
    written_ += static_cast<int64_t>(bytes.size());
    return {bytes.size(), std::nullopt};
  }

  // The last element of the URL's path: trailing slashes ignored, "/" for a
  // path of slashes only, "." for an empty one, "" for a URL that does not
  // parse.
  static std::string LastElement(const std::string& url) {
    auto u = Url::Parse(url);
    if (!u) return "";
    std::string_view p = u->path;
    if (p.empty()) return ".";
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    if (p.empty()) return "/";
    size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
  }

  void panicked(const std::string& what) {
    wrote_ = true;
    if (!err_) err_ = Error(fmt::format("vesk: downloading {}: panic: {}", RedactSecrets(url_), RedactSecrets(what)));
  }

  // Closes the file (removing it after a failure) and posts the notice.
  void end() {
    WriteHeader(200);
    bool had_file = file_.is_open();
    if (had_file) {
      // A handler that stops short of the length it announced (a file that
      // failed or shrank while it was read) has not delivered the download.
      if (!err_ && header_.Has("Content-Length")) {
        auto want = ParseDigits<int64_t>(TrimSpace(header_.Get("Content-Length")));
        if (want && written_ < *want) {
          err_ = Error(fmt::format("vesk: downloading {}: the body ended after {} of {} bytes", RedactSecrets(url_),
                                   written_, *want));
        }
      }
      file_.close();
      if (file_.fail() && !err_) {
        err_ = Error(fmt::format("vesk: downloading {}: cannot write {}", RedactSecrets(url_), path_));
      }
      if (err_) {
        std::error_code ec;
        fs::remove(PathFromUtf8(path_), ec);
      }
    }
    if (!had_file && !err_) return;
    Notify(h_, url_, path_, err_);
  }

  static void Notify(std::weak_ptr<Window> h, std::string url, std::string path, std::optional<Error> err) {
    postMain([h = std::move(h), url = std::move(url), path = std::move(path), err = std::move(err)] {
      if (auto w = h.lock(); w && !w->isDestroyed()) w->downloadFinished(url, path, err);
    });
  }

 private:
  std::weak_ptr<Window> h_;
  std::string url_;
  Headers header_;
  bool wrote_ = false;
  std::string path_;
  std::fstream file_;
  int64_t written_ = 0;
  std::optional<Error> err_;
};

}  // namespace

void schemeDownload(const std::shared_ptr<Window>& w, const std::string& url) {
  runInBackground([w, url] { downloadScheme(w, url); });
}

void downloadScheme(const std::shared_ptr<Window>& w, const std::string& url) {
  Handler h = Protocol().handlerFor(url);
  auto u = Url::Parse(url);
  std::weak_ptr<Window> weak = w;
  if (!u || !h) {
    downloadWriter::Notify(weak, url, "", Error(fmt::format("vesk: cannot download {}", RedactSecrets(url))));
    return;
  }
  ServerRequest r;
  r.method = "GET";
  r.url = std::move(*u);
  r.request_uri = r.url.RequestUri();
  r.remote_addr = fmt::format("vesk:{}", w ? w->ID() : 0);
  if (w) r.caller = w->host() ? w->host()->weak_from_this() : weak;
  r.page = weak;
  downloadWriter dw(weak, url);
  try {
    h(dw, r);
  } catch (...) {
    std::string what;
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown exception";
    }
    log::Printf("vesk: panic serving {}: {}\n{}", RedactSecrets(url), RedactSecrets(what), internal::taskStack());
    dw.panicked(what);
  }
  dw.end();
}

}  // namespace vesk
