/*
 * Turns an update feed URL into one that names a concrete release, by asking the host's release
 * list which tags exist. ResolveFeed fills a "{version}" placeholder with the first stable release
 * listed, while ResolvePrereleaseFeed also admits prereleases and takes the highest version. Both
 * split the URL into a repository and a tag prefix, page through the list with the caller's fetch
 * function, and put the chosen tag into the result. The web and API origins are shared state
 * behind a mutex and are copied out at each use.
 */
#include "framework/internal/update/feed.h"

#include <mutex>

#include "framework/base/json_fields.h"
#include "framework/base/url.h"
#include "framework/internal/update/version.h"

namespace vesk::update {
namespace {

// 64 MiB, the most that is read from one response. A longer list is cut there and then normally
// fails to parse as JSON.
constexpr size_t kMaxReleaseList = 67108864;
// Used both in the request and to recognise the last page, so the two must stay equal.
constexpr int kPerPage = 100;
// With 100 releases a page, a search looks at no more than the first 1000.
constexpr int kMaxPages = 10;
constexpr std::string_view kPlaceholder = "{version}";

// Hold this while touching the reference that Origins() returns.
std::mutex origins_mu;
FeedOrigins& Origins() {
  static FeedOrigins origins;
  return origins;
}

// Splits at "/" into at most |n| parts; the last part keeps the rest.
std::vector<std::string> SplitN(std::string_view s, size_t n) {
  // With |n| = 3, "a/b/c/d" gives "a", "b" and "c/d". At least one part is returned, even for
  // empty text.
  std::vector<std::string> parts;
  while (parts.size() + 1 < n) {
    size_t slash = s.find('/');
    if (slash == std::string_view::npos) break;
    parts.emplace_back(s.substr(0, slash));
    s.remove_prefix(slash + 1);
  }
  parts.emplace_back(s);
  return parts;
}

// The six parts after "<web origin>/", or nothing when the URL is elsewhere.
std::optional<std::vector<std::string>> FeedParts(const std::string& url) {
  // The closing slash makes the origin match as a whole, so a longer host name that merely begins
  // with it is not accepted.
  std::string origin = GetFeedOrigins().web + "/";
  if (!url.starts_with(origin)) return std::nullopt;
  // The parts are owner, repository, "releases", two that tell the kind of download, and the
  // asset. Any further slashes stay in the asset.
  auto parts = SplitN(std::string_view(url).substr(origin.size()), 6);
  if (parts.size() != 6) return std::nullopt;
  return parts;
}

// A digit must follow the prefix, so for "v" the tag "v1.2.0" matches while "v" and "vnext" do
// not. This separates products whose prefixes start alike: "app-" does not take "app-cli-1.0".
bool Matches(const std::string& tag, const std::string& prefix) {
  return tag.starts_with(prefix) && tag.size() > prefix.size() && tag[prefix.size()] >= '0' &&
         tag[prefix.size()] <= '9';
}

std::string PageURL(const std::string& repository, int page) {
  return fmt::format("{}/repos/{}/releases?per_page={}&page={}", GetFeedOrigins().api, repository, kPerPage, page);
}

Error NoRelease(const std::string& repository, const std::string& prefix) {
  Error cause("no release is published");
  return Error::WithText(cause, fmt::format("no release is published in {} tagged {}", repository, prefix));
}

}  // namespace

// Returns a copy, so the caller can go on using it after the lock is released.
FeedOrigins GetFeedOrigins() {
  std::lock_guard lock(origins_mu);
  return Origins();
}

// Call this before resolving feeds: one resolution reads the origins several times, and a change
// in between would mix old and new.
void SetFeedOrigins(FeedOrigins origins) {
  std::lock_guard lock(origins_mu);
  Origins() = std::move(origins);
}

namespace internal {

// One entry of the wrong type fails the whole list, with its index in the message: a numeric tag
// in the first release gives "json: [0].tag_name: want text, got number". A field that is absent
// or null keeps its default, and unknown fields are ignored.
Result<std::vector<Release>> DecodeReleases(std::string_view body) {
  json::Json j = json::Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Failf("json: malformed release list");
  if (!j.is_array()) return Failf("json: want array, got {}", j.type_name());
  std::vector<Release> out;
  out.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    const json::Json& r = j[i];
    if (!r.is_object()) return Failf("json: [{}]: want object, got {}", i, r.type_name());
    Release rel;
    // Exact names only: the host writes them in lower case.
    if (auto it = r.find("tag_name"); it != r.end() && !it->is_null()) {
      if (!it->is_string()) return Failf("json: [{}].tag_name: want text, got {}", i, it->type_name());
      rel.TagName = it->get<std::string>();
    }
    for (auto [key, field] : {std::pair{"draft", &rel.Draft}, std::pair{"prerelease", &rel.Prerelease}}) {
      auto it = r.find(key);
      if (it == r.end() || it->is_null()) continue;
      if (!it->is_boolean()) return Failf("json: [{}].{}: want boolean, got {}", i, key, it->type_name());
      *field = it->get<bool>();
    }
    out.push_back(std::move(rel));
  }
  return out;
}

Result<std::vector<Release>> getReleases(const Context& ctx, const FetchFunc& fetch, const std::string& url) {
  ASSIGN_OR_RETURN(std::unique_ptr<Body> body, fetch(ctx, url));
  std::string data;
  std::vector<char> buf(64 * 1024);
  Status read = Ok();
  while (data.size() < kMaxReleaseList) {
    // Asking for no more than the room left keeps |data| from ever passing the limit.
    auto n = body->Read(buf.data(), std::min(buf.size(), kMaxReleaseList - data.size()));
    if (!n) {
      // The error is kept rather than returned at once, so that the body is closed on this path
      // too.
      read = Fail(n.error());
      break;
    }
    if (*n == 0) break;
    data.append(buf.data(), *n);
  }
  (void)body->Close();
  if (!read) return Wrapf(read.error(), "reading the releases of {}", url);
  auto releases = DecodeReleases(data);
  if (!releases) return Wrapf(releases.error(), "reading the releases of {}", url);
  return releases;
}

// For the tag part "app-v{version}" the prefix is "app-v". The placeholder has to end that part;
// text after it makes the URL invalid.
Result<TaggedFeed> parseTaggedFeed(const std::string& url) {
  auto parts = FeedParts(url);
  if (!parts || (*parts)[2] != "releases" || (*parts)[3] != "download" || !(*parts)[4].ends_with(kPlaceholder))
    return Failf("{} is not a feed of GitHub releases", url);
  std::string_view escaped = std::string_view((*parts)[4]).substr(0, (*parts)[4].size() - kPlaceholder.size());
  // Tags in the release list are plain text, so the prefix is unescaped before it is compared with
  // them.
  auto prefix = PathUnescape(escaped);
  if (!prefix) return Wrapf(prefix.error(), "{} is not a feed of GitHub releases", url);
  return TaggedFeed{(*parts)[0] + "/" + (*parts)[1], *prefix};
}

// An unsuitable URL is not an error here: the result comes back with its defaults, and
// |recognised| is set only after everything else has been filled in.
GitHubFeed parseGitHubFeed(const std::string& url) {
  GitHubFeed out;
  auto parts = FeedParts(url);
  if (!parts || (*parts)[2] != "releases") return out;
  auto asset = PathUnescape((*parts)[5]);
  if (!asset) return out;
  const auto& p = *parts;
  if (p[3] == "latest" && p[4] == "download") {
    // A "latest/download" URL names no tag, so tags of the form "v1.2.0" are assumed.
    out.prefix = "v";
  } else if (p[3] == "download" && p[4].ends_with(kPlaceholder)) {
    auto prefix = PathUnescape(std::string_view(p[4]).substr(0, p[4].size() - kPlaceholder.size()));
    if (!prefix) return out;
    out.prefix = *prefix;
  } else {
    return out;
  }
  out.repository = p[0] + "/" + p[1];
  out.asset = *asset;
  out.recognised = true;
  return out;
}

// Takes the first match in the order the host lists them; versions are not compared.
Result<std::string> latestTagged(const Context& ctx, const FetchFunc& fetch, const std::string& repository,
                                 const std::string& prefix) {
  for (int page = 1; page <= kMaxPages; ++page) {
    ASSIGN_OR_RETURN(auto releases, getReleases(ctx, fetch, PageURL(repository, page)));
    for (const Release& r : releases) {
      if (Matches(r.TagName, prefix) && !r.Draft && !r.Prerelease) return r.TagName;
    }
    // A page with fewer than 100 releases is the last one, so no further request is made.
    if (releases.size() < static_cast<size_t>(kPerPage)) break;
  }
  return Fail(NoRelease(repository, prefix));
}

// Drafts are skipped but prereleases count. If a page lists v2.1.0 as a prerelease and v2.0.0 as
// stable, the result is v2.1.0.
Result<std::string> highestTagged(const Context& ctx, const FetchFunc& fetch, const std::string& repository,
                                  const std::string& prefix) {
  std::optional<std::string> best;
  for (int page = 1; page <= kMaxPages; ++page) {
    ASSIGN_OR_RETURN(auto releases, getReleases(ctx, fetch, PageURL(repository, page)));
    bool stable_seen = false;
    for (const Release& r : releases) {
      if (r.Draft || !Matches(r.TagName, prefix)) continue;
      std::string_view version = std::string_view(r.TagName).substr(prefix.size());
      // Strictly higher only: among equal versions the first seen stays.
      if (!best || Compare(version, std::string_view(*best).substr(prefix.size())) > 0) best = r.TagName;
      stable_seen = stable_seen || !r.Prerelease;
    }
    // A page is read to its end before this is checked, so a higher version after the first stable
    // one still wins. Pages holding only prereleases lead on to the next.
    if (stable_seen || releases.size() < static_cast<size_t>(kPerPage)) break;
  }
  if (!best) return Fail(NoRelease(repository, prefix));
  return *best;
}

}  // namespace internal

Result<std::string> ResolveFeed(const Context& ctx, const std::string& url, const FetchFunc& fetch) {
  // A URL without the placeholder is already concrete, and no request is made for it.
  if (url.find(kPlaceholder) == std::string::npos) return url;
  ASSIGN_OR_RETURN(internal::TaggedFeed feed, internal::parseTaggedFeed(url));
  ASSIGN_OR_RETURN(std::string tag, internal::latestTagged(ctx, fetch, feed.repository, feed.prefix));
  // The slashes on both sides tie the replacement to the whole tag part: with the tag "app-1.2.0",
  // "/app-{version}/" becomes "/app-1.2.0/".
  std::string from = fmt::format("/{}{}/", PathEscape(feed.prefix), kPlaceholder);
  std::string out = url;
  if (size_t at = out.find(from); at != std::string::npos) out.replace(at, from.size(), fmt::format("/{}/", PathEscape(tag)));
  return out;
}

Result<std::string> ResolvePrereleaseFeed(const Context& ctx, const std::string& url, const FetchFunc& fetch) {
  internal::GitHubFeed feed = internal::parseGitHubFeed(url);
  // An unrecognised URL can still be used as it stands, unless it has a placeholder that nothing
  // could fill.
  if (!feed.recognised) {
    if (url.find(kPlaceholder) == std::string::npos) return url;
    return Failf("{} is not a feed of GitHub releases", url);
  }
  ASSIGN_OR_RETURN(std::string tag, internal::highestTagged(ctx, fetch, feed.repository, feed.prefix));
  // Built anew from its parts, because a "latest/download" URL has no tag part to replace. Tag and
  // asset were unescaped earlier and are escaped again here.
  return fmt::format("{}/{}/releases/download/{}/{}", GetFeedOrigins().web, feed.repository, PathEscape(tag),
                     PathEscape(feed.asset));
}

}  // namespace vesk::update
