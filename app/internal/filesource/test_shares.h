// Shares for the backend tests: a local folder made at test time, and the same
// folder seen as a network share (no local paths, another kind) that counts the
// calls reaching it.
#ifndef APP_INTERNAL_FILESOURCE_TEST_SHARES_H_
#define APP_INTERNAL_FILESOURCE_TEST_SHARES_H_

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/internal/filesource/remote_fs.h"
#include "app/internal/localfs/localfs.h"

namespace orvan::filesource::testing {

// Creates missing parent folders, then fills the file with a repeating a to z pattern. The byte at
// offset n is 'a' + n % 26, so a read opened at offset 27 must begin with 'b'.
inline void WriteFile(const std::string& path, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
}

// Does not derive from DirectLocalFS, so a dynamic_cast to that type yields null and callers take
// their network branch although the bytes come from a local folder.
class NetworkLikeFS final : public RemoteFS {
 public:
  NetworkLikeFS(std::shared_ptr<localfs::FS> local, std::string kind, std::string root_url)
      : local_(std::move(local)), kind_(std::move(kind)), root_url_(std::move(root_url)) {}

  vesk::Status Close() override {
    // Only counted, not passed on to local_, so the wrapped folder keeps answering after a
    // Close().
    ++closes;
    return vesk::Ok();
  }
  std::string DisplayName() const override { return display_name; }
  config::ServerType Kind() const override { return kind_; }
  vesk::Result<OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path, int64_t offset) override {
    ++calls;
    return local_->OpenRange(ctx, path, offset);
  }
  vesk::Status Ping(const vesk::Context& ctx) override {
    // Counted before the injected error is looked at, so a refused ping still shows up in calls.
    ++calls;
    if (!ping_error.empty()) return vesk::Failf(vesk::ErrorCode::kPermissionDenied, "{}", ping_error);
    return local_->Ping(ctx);
  }
  vesk::Result<std::vector<Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) override {
    ++calls;
    return local_->ReadDir(ctx, path);
  }
  std::string RootURL() const override { return root_url_; }
  vesk::Result<Entry> Stat(const vesk::Context& ctx, std::string_view path) override {
    ++calls;
    if (!stat_error.empty()) return vesk::Failf("{}", stat_error);
    return local_->Stat(ctx, path);
  }

  // Raised by OpenRange, Ping, ReadDir and Stat. The counters are atomic because tasks may call in
  // parallel; the strings below are not, so set them before other tasks use the share.
  std::atomic<int> calls{0};
  std::atomic<int> closes{0};
  std::string display_name = "Share";
  std::string ping_error;
  std::string stat_error;

 private:
  std::shared_ptr<localfs::FS> local_;
  std::string kind_;
  std::string root_url_;
};

}  // namespace orvan::filesource::testing

#endif  // APP_INTERNAL_FILESOURCE_TEST_SHARES_H_
