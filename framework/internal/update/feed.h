// Release feeds: a manifest URL written as a release-asset address with the
// placeholder "{version}" is resolved against the release host's list of
// releases before it is fetched.
#ifndef FRAMEWORK_INTERNAL_UPDATE_FEED_H_
#define FRAMEWORK_INTERNAL_UPDATE_FEED_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/internal/update/io.h"

namespace vesk::update {

// Fetches |url|; the updater passes its HTTPS GET with retries and time limits.
using FetchFunc = std::function<Result<std::unique_ptr<Body>>(const Context& ctx, const std::string& url)>;

// The release host's web origin (where asset addresses live) and its REST API
// origin. Set once at start-up; tests point them at a local server.
struct FeedOrigins {
  std::string web = "https://github.com";
  std::string api = "https://api.github.com";
};
FeedOrigins GetFeedOrigins();
void SetFeedOrigins(FeedOrigins origins);

// The newest published release that is neither a draft nor a prerelease. A URL
// without the placeholder comes back unchanged, without any request.
Result<std::string> ResolveFeed(const Context& ctx, const std::string& url, const FetchFunc& fetch);
// The highest version among the newest releases, prereleases included; also
// accepts the download address of the latest release.
Result<std::string> ResolvePrereleaseFeed(const Context& ctx, const std::string& url, const FetchFunc& fetch);

namespace internal {

struct Release {
  std::string TagName;
  bool Draft = false;
  bool Prerelease = false;
};

struct TaggedFeed {
  std::string repository, prefix;
};
Result<TaggedFeed> parseTaggedFeed(const std::string& url);

struct GitHubFeed {
  std::string repository, prefix, asset;
  bool recognised = false;
};
GitHubFeed parseGitHubFeed(const std::string& url);

Result<std::string> latestTagged(const Context& ctx, const FetchFunc& fetch, const std::string& repository,
                                 const std::string& prefix);
Result<std::string> highestTagged(const Context& ctx, const FetchFunc& fetch, const std::string& repository,
                                  const std::string& prefix);
Result<std::vector<Release>> getReleases(const Context& ctx, const FetchFunc& fetch, const std::string& url);
Result<std::vector<Release>> DecodeReleases(std::string_view body);

}  // namespace internal
}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_FEED_H_
