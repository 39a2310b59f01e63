// A WebDAV folder as a file source: metadata from PROPFIND, bytes from ranged
// GETs, HTTP Basic credentials on every request.
//
// PROPFIND follows at most three redirects by itself, and only within the
// address's origin. GET follows up to nine redirects anywhere, but drops
// Authorization once a redirect leaves that origin. No proxy is used.
//
// THREAD-SAFETY: after NewFS only the closed flag changes (atomically); the
// HTTP clients share one pool and take concurrent requests.
#ifndef APP_INTERNAL_WEBDAV_WEBDAV_H_
#define APP_INTERNAL_WEBDAV_WEBDAV_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/filesource/remote_fs.h"
#include "framework/base/http_client.h"
#include "framework/base/url.h"

namespace orvan::webdav {

class FS final : public filesource::RemoteFS {
 public:
  vesk::Status Close() override;
  std::string DisplayName() const override;
  config::ServerType Kind() const override { return config::ServerType(config::kServerWebDAV); }
  vesk::Result<filesource::OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path,
                                                  int64_t offset) override;
  vesk::Status Ping(const vesk::Context& ctx) override;
  vesk::Result<std::vector<filesource::Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) override;
  std::string RootURL() const override { return base_url_.String(); }
  vesk::Result<filesource::Entry> Stat(const vesk::Context& ctx, std::string_view path) override;

  const std::string& basePath() const { return base_path_; }
  // The request URL of a share path (the base folder's segments, then the
  // path's, each escaped).
  std::string resolveURL(std::string_view path, bool trailing_slash) const;
  // The share path an href of a multistatus answer names, or "" when it lies
  // outside the base folder.
  std::string hrefToRelPath(std::string_view href) const;

 private:
  friend vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view, std::string_view, std::string_view,
                                                 std::string_view);
  FS() = default;

  void setAuth(vesk::HttpRequest& r) const;
  // |answered|, when given, receives the share path of the folder that gave
  // the answer (another than |path| after a redirect; "" outside the base).
  vesk::Result<std::vector<filesource::Entry>> propfind(const vesk::Context& ctx, std::string_view path,
                                                        std::string_view depth, bool trailing_slash,
                                                        std::string* answered = nullptr);
  // The share path of a decoded URL path, or "" outside the base folder.
  std::string sharePathOf(std::string path) const;

  // Immutable after NewFS.
  vesk::Url base_url_;
  std::string base_path_;
  std::string username_;
  std::string password_;
  std::shared_ptr<vesk::HttpClient> client_;
  std::unique_ptr<vesk::HttpClient> propfind_client_;
  std::unique_ptr<vesk::HttpClient> get_client_;

  std::atomic<bool> closed_{false};
};

// No network access. |extra_ca_file| (may be empty) is trusted besides the
// system's CAs.
vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view address, std::string_view username,
                                        std::string_view password, std::string_view extra_ca_file = "");

namespace internal {
// Same scheme (any case), host (any case) and effective port.
bool sameOrigin(const vesk::Url& a, const vesk::Url& b);
std::string effectivePort(const vesk::Url& u);
// One path segment, with every byte but letters, digits and -_.~$&+:=@ escaped.
std::string EscapeSegment(std::string_view segment);
}  // namespace internal

}  // namespace orvan::webdav

#endif  // APP_INTERNAL_WEBDAV_WEBDAV_H_
