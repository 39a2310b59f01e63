// The self-updater: whether this build may update itself, the check for a newer
// release, and its install — the smallest usable download (a delta from the
// running version, else the whole archive), proved genuine by its signed
// statement, unpacked beside the installation and swapped in with the replaced
// files kept for a rollback.
//
// THREAD-SAFETY: Check and Install block and belong on background tasks; the
// progress callback runs on the installing task. An Update is a plain value.
#ifndef FRAMEWORK_UPDATER_H_
#define FRAMEWORK_UPDATER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/internal/update/io.h"
#include "framework/internal/update/manifest.h"
#include "framework/internal/update/statement.h"

namespace vesk {

// Where manifests and update files come from.
class UpdateSource {
 public:
  virtual ~UpdateSource() = default;
  virtual Result<std::unique_ptr<update::Body>> Manifest(const Context& ctx, bool prerelease) = 0;
  virtual Result<std::unique_ptr<update::Body>> Open(const Context& ctx, const std::string& url) = 0;
};

using fetchFunc = std::function<Result<std::unique_ptr<update::Body>>(const Context& ctx, const std::string& url)>;
using progressFunc = std::function<void(int64_t done, int64_t total)>;

// The manifest URL, resolved through the release feeds when it holds
// "{version}", fetched with the updater's GET.
class feedSource : public UpdateSource {
 public:
  explicit feedSource(std::string url, fetchFunc fetch = {});
  Result<std::unique_ptr<update::Body>> Manifest(const Context& ctx, bool prerelease) override;
  Result<std::unique_ptr<update::Body>> Open(const Context& ctx, const std::string& url) override;

 private:
  std::string url_;
  fetchFunc fetch_;
};

struct Update {
  std::string Version;
  std::string Notes;
  // The manifest's date; the epoch when it is absent or malformed.
  std::chrono::system_clock::time_point Date{};
  update::Manifest manifest;  // without its changelog
  std::string key;
  std::shared_ptr<UpdateSource> source;
  std::string current;

  Status Install(const Context& ctx, const progressFunc& progress = {}) const;
};

class UpdaterModule {
 public:
  bool Enabled();
  // No update and no error: the running version is current.
  Result<std::optional<Update>> Check(const Context& ctx);
};
extern UpdaterModule Updater;

// Check's answer in builds that cannot update themselves; callers compare with ==.
const Error& ErrUpdatesNotEnabled();

// The folder of the executable found at start, links resolved.
Result<std::string> installTarget();
Result<std::optional<Update>> checkUpdate(const Context& ctx, const std::shared_ptr<UpdateSource>& source,
                                          const std::string& key, const std::string& current, bool prerelease);
Status installUpdate(const Context& ctx, const fetchFunc& fetch, const std::string& key, const std::string& current,
                     const std::string& install, const update::Manifest& manifest, const progressFunc& progress);
// ".<install folder name>.update-", the prefix of an install's work folder.
std::string workPattern(const std::string& install);
Status applyDelta(const Context& ctx, const fetchFunc& fetch, const update::PublicKey& key,
                  const update::Manifest& manifest, const update::Delta& delta, const std::string& install,
                  const std::string& work, const progressFunc& progress);
Status download(const Context& ctx, const fetchFunc& fetch, const std::string& url, int64_t size,
                const std::string& signature, const progressFunc& progress, const update::File& facts,
                const update::PublicKey& key, const std::string& dest);

// Makes a new folder in |parent| named |prefix| and a random suffix.
Result<std::string> makeWorkDir(const std::string& parent, const std::string& prefix);

// Removes |path| and what it holds, read-only entries too; a link is removed,
// never what it names. Nothing to remove is no failure.
Status removeTree(const std::string& path);

// An RFC 3339 time; none when malformed.
std::optional<std::chrono::system_clock::time_point> parseRFC3339(std::string_view text);

// The identifier and target the signed statements name.
std::string updateIdentifier();
std::string updateTarget();

// Tests: the source Check uses instead of the feed, and the version it checks
// as (empty: the application's).
void setUpdateSourceForTest(std::shared_ptr<UpdateSource> source);
void setUpdateVersionForTest(std::string version);

}  // namespace vesk

#endif  // FRAMEWORK_UPDATER_H_
