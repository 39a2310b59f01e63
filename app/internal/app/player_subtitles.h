// The subtitle cache of transcoded streams: files named after their URL in a
// cache folder, downloaded once through one shared client and handed to libmpv
// as external subtitle files.
//
// THREAD-SAFETY: every function here may be called from any thread; two
// downloads of one URL may run at once and settle on one complete file.
#ifndef APP_INTERNAL_APP_PLAYER_SUBTITLES_H_
#define APP_INTERNAL_APP_PLAYER_SUBTITLES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/emby/backend.h"
#include "app/internal/emby/types.h"
#include "app/internal/mpv/snapshot.h"
#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/http_client.h"

namespace orvan::app {

inline constexpr int64_t kMaxSubtitleBytes = 32 * 1024 * 1024;

struct hlsSubFetchResult {
  std::string localPath;
  std::optional<vesk::Error> err;
};

struct hlsStartupSubPlan {
  std::vector<mpv::ExternalSub> immediateSubs;
  std::map<int64_t, std::string> initialPaths;
  std::shared_ptr<emby::ExternalSubtitle> deferredSub;
};

// Shared by every subtitle download; made on first use. The server tokens are
// credentials too: a redirect to another origin drops them.
std::shared_ptr<vesk::HttpClient> subtitleHTTPClient();
// The extension, without its full stop, that a cache file of |url| gets.
std::string subtitleExtFromURL(std::string_view url);
std::string subtitleCachePath(std::string_view folder, std::string_view url);
// The cache file of |url| when a regular file of more than 0 bytes is there
// (links are not followed); else "".
std::string cachedSubtitlePath(std::string_view folder, std::string_view url);
bool sameSubPath(std::string_view a, std::string_view b);
bool sameOriginURL(std::string_view a, std::string_view b);
vesk::Result<std::string> fetchSubtitleToLocalCache(const vesk::Context& ctx,
                                                    const std::shared_ptr<emby::Backend>& backend,
                                                    const std::string& folder, const emby::ExternalSubtitle& sub);
hlsStartupSubPlan prepareHLSStartupSubs(const std::string& folder, std::string_view play_method,
                                        const std::vector<mpv::ExternalSub>& subs);

namespace internal {

enum class cacheEntry { kAbsent, kEmpty, kUsable, kNotRegular };
// What stands at |path|, without following a link.
cacheEntry inspectCacheEntry(const std::string& path);
// False where |folder| could hold files planted by another user (Linux: not a
// real folder of this user, or writable by others); files there are not used.
bool trustedCacheFolder(const std::string& folder);
// Creates |folder| and its parents. Where the temporary folder is shared by
// every user (Linux), the folder is made 0700 and accepted only as a real
// folder of this user that nobody else may write.
vesk::Status prepareCacheFolder(const std::string& folder);
// Writes |data| to a new "sub-*.tmp" file in |folder|, made exclusively; the
// file's path. Nothing is left behind on a failure.
vesk::Result<std::string> writeTempSubtitle(const std::string& folder, std::string_view data);
// Moves |temp| onto |target|, replacing what is there (a link itself, never
// what it points at).
vesk::Status renameSubtitle(const std::string& temp, const std::string& target);
void removeFile(const std::string& path);

}  // namespace internal

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_SUBTITLES_H_
