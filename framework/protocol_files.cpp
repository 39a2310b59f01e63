// The framework scheme's files (the web frontend or the "No frontend" page)
// and downloads of application-scheme URLs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "framework/base/background.h"
#include "framework/base/log.h"
#include "framework/base/numbers.h"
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

fs::path FsPath(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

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

// Streams |length| bytes of |in| from |start|; stops at the first refused
// write.
void SendFile(ResponseWriter& w, std::ifstream& in, int64_t start, int64_t length) {
  in.seekg(start);
  std::string buf(std::min<int64_t>(length, int64_t{kSchemeChunk}), '\0');
  while (length > 0 && in) {
    auto want = static_cast<std::streamsize>(std::min<int64_t>(length, static_cast<int64_t>(buf.size())));
    in.read(buf.data(), want);
    std::streamsize got = in.gcount();
    if (got <= 0) return;
    if (w.Write(std::string_view(buf.data(), static_cast<size_t>(got))).err) return;
    length -= got;
  }
}

// Serves the file |name| (clean, relative) inside |root|. A directory answers
// its index.html; nothing outside |root| is ever opened, also not through a
// link inside it.
void ServeFile(ResponseWriter& w, const ServerRequest& r, const fs::path& root, const std::string& name,
               std::string content_type = "") {
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return NotFound(w);
  fs::path target = fs::weakly_canonical(base / FsPath(name), ec);
  if (ec) return NotFound(w);
  auto [rest, inside] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (rest != base.end()) return NotFound(w);
  if (fs::is_directory(target, ec)) target /= "index.html";
  if (!fs::is_regular_file(target, ec)) return NotFound(w);
  int64_t size = static_cast<int64_t>(fs::file_size(target, ec));
  if (ec) return NotFound(w);
  std::ifstream in(target, std::ios::binary);
  if (!in) return NotFound(w);

  Headers& h = w.Header();
  if (content_type.empty()) content_type = std::string(TypeByExtension(target.extension().string()));
  if (content_type.empty()) {
    std::string head(std::min<int64_t>(size, int64_t{kSniffLength}), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    in.clear();
    content_type = sniffContentType(head);
  }
  h.Set("Content-Type", content_type);
  h.Set("Accept-Ranges", "bytes");
  bool bad = false;
  std::optional<internal::byteRange> range;
  if (r.header.Has("Range")) range = internal::parseRange(r.header.Get("Range"), size, bad);
  if (bad) {
    h.Set("Content-Range", fmt::format("bytes */{}", size));
    h.Set("Content-Type", "text/plain; charset=utf-8");
    w.WriteHeader(416);
    w.Write("invalid range: failed to overlap");
    return;
  }
  int64_t start = 0, length = size;
  if (range) {
    start = range->start;
    length = range->length;
    h.Set("Content-Range", fmt::format("bytes {}-{}/{}", start, start + length - 1, size));
  }
  h.Set("Content-Length", std::to_string(length));
  w.WriteHeader(range ? 206 : 200);
  if (r.method == "HEAD") return;
  SendFile(w, in, start, length);
}

}  // namespace

namespace internal {
std::optional<byteRange> parseRange(std::string_view value, int64_t size, bool& bad) {
  bad = false;
  if (!value.starts_with("bytes=")) return std::nullopt;
  std::string_view ranges = TrimSpace(value.substr(6));
  if (ranges.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = TrimSpace(ranges.substr(0, dash)), b = TrimSpace(ranges.substr(dash + 1));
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
  if (*start >= size) {
    bad = true;
    return std::nullopt;
  }
  int64_t end = size - 1;
  if (!b.empty()) {
    auto e = ParseDigits<int64_t>(b);
    if (!e || *e < *start) return std::nullopt;
    end = std::min(*e, size - 1);
  }
  return byteRange{*start, end - *start + 1};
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
  return [root = FsPath(root)](ResponseWriter& w, const ServerRequest& r) {
    std::string name = CleanPath(r.url.path);
    name.erase(0, 1);
    if (name.empty()) name.push_back('.');
    // Separators and drive or stream marks of other systems never reach the
    // file system: the name stays one path below the folder everywhere.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) return NotFound(w);
    std::error_code ec;
    bool exists = fs::exists(root / FsPath(name), ec);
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
    path_ = onMainValue<std::string>([&]() -> std::string {
      auto w = h.lock();
      return w ? w->downloadStarted(url, name) : std::string();
    });
    if (path_.empty()) return;
    file_.open(FsPath(path_), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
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
    if (!err_) err_ = Error(fmt::format("vesk: downloading {}: panic: {}", RedactSecrets(url_), what));
  }

  // Closes the file (removing it after a failure) and posts the notice.
  void end() {
    WriteHeader(200);
    bool had_file = file_.is_open();
    if (had_file) {
      file_.close();
      if (file_.fail() && !err_) {
        err_ = Error(fmt::format("vesk: downloading {}: cannot write {}", RedactSecrets(url_), path_));
      }
      if (err_) {
        std::error_code ec;
        fs::remove(FsPath(path_), ec);
      }
    }
    if (!had_file && !err_) return;
    Notify(h_, url_, path_, err_);
  }

  static void Notify(std::weak_ptr<Window> h, std::string url, std::string path, std::optional<Error> err) {
    postMain([h = std::move(h), url = std::move(url), path = std::move(path), err = std::move(err)] {
      if (auto w = h.lock()) w->downloadFinished(url, path, err);
    });
  }

 private:
  std::weak_ptr<Window> h_;
  std::string url_;
  Headers header_;
  bool wrote_ = false;
  std::string path_;
  std::fstream file_;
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
