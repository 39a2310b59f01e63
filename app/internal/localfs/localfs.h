// A folder of the local disk served as a share.
//
// THREAD-SAFETY: immutable after NewFS; any number of tasks may call it at once.
//
// Every path is kept inside the root twice over: lexically, and again after
// symbolic links are resolved, so a link inside the folder cannot serve a file
// outside it ("path escapes local media root"; such links are left out of
// listings).
#ifndef APP_INTERNAL_LOCALFS_LOCALFS_H_
#define APP_INTERNAL_LOCALFS_LOCALFS_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/internal/filesource/remote_fs.h"

namespace orvan::localfs {

class FS final : public filesource::RemoteFS, public filesource::DirectLocalFS {
 public:
  vesk::Status Close() override { return vesk::Ok(); }
  std::string DisplayName() const override { return display_name_; }
  config::ServerType Kind() const override { return config::ServerType(config::kServerLocal); }
  vesk::Result<filesource::OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path,
                                                  int64_t offset) override;
  // Stats the root; the context is not consulted.
  vesk::Status Ping(const vesk::Context& ctx) override;
  vesk::Result<std::vector<filesource::Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) override;
  std::string RootURL() const override { return root_dir_; }
  vesk::Result<filesource::Entry> Stat(const vesk::Context& ctx, std::string_view path) override;

  std::optional<std::string> LocalPath(std::string_view path) const override;

  // The root as built, the absolute cleaned path.
  const std::string& RootDir() const { return root_dir_; }

 private:
  friend vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view path, std::string_view display_name);
  FS(std::string root_dir, std::string canonical_root, std::string display_name)
      : root_dir_(std::move(root_dir)), canonical_root_(std::move(canonical_root)),
        display_name_(std::move(display_name)) {}

  // The local path of a share path, or "path escapes local media root".
  vesk::Result<std::string> Resolve(std::string_view path) const;
  // True when |local| stays under the root once its links are resolved.
  bool InsideAfterLinks(const std::string& local) const;

  // Immutable after construction.
  const std::string root_dir_;
  const std::string canonical_root_;
  const std::string display_name_;
};

// Builds the driver over |path| (a path, "~" path or file:// URL). A blank
// |display_name| means the folder's own name, or the whole path for a folder
// that has no name of its own (a drive root "D:\", a share root "\\nas\share").
vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view path, std::string_view display_name);

namespace internal {
// The last element of the absolute, cleaned |path| in |style|; empty for a
// root, which has none ("/", "D:\", "\\nas\share").
std::string LastElement(std::string_view path, config::PathStyle style);
}  // namespace internal

}  // namespace orvan::localfs

#endif  // APP_INTERNAL_LOCALFS_LOCALFS_H_
