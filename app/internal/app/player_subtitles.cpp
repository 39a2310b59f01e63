// Subtitle cache and transcode subtitles: cache names, the download, the
// start-up plan and the deferred and on-demand fetches of a playback.
#include "app/internal/app/player_subtitles.h"

#include <array>
#include <future>
#include <mutex>

#include <unicode/ustring.h>

#include "app/internal/app/app.h"
#include "app/internal/mpv/player.h"
#include "framework/base/paths.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/sha256.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace orvan::app {

using namespace std::chrono_literals;

namespace {

// Turns a subtitle URL into a local file the player can open, and decides when that happens. The
// URL without its query gives a stable cache name; a usable file under that name is returned at
// once, otherwise the body is downloaded to a temporary file and renamed into place. A start-up
// plan splits a playback's subtitles into those to load now and one to fetch later. The App
// methods run fetches as tasks and post the outcome back, where playSeq and subLoadSeq are
// compared again so that a late result does not touch a newer playback or choice.
constexpr auto kDownloadLimit = 120s;

std::string cacheKey(std::string_view url) {
  auto u = vesk::Url::Parse(url);
  if (!u || u->host.empty()) return std::string(url);
  return vesk::AsciiLower(u->scheme) + "://" + vesk::AsciiLower(u->host) + u->path;
}

// Forward slashes as backslashes, repeated separators, "." and ".." resolved.
std::string cleanSubPath(std::string_view p) {
  std::string s(p);
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  // With a leading separator a ".." at the top has nowhere to go and is dropped; without one it is
  // kept, since it still means something relative to an unknown folder.
  const bool rooted = !s.empty() && s.front() == '\\';
  std::vector<std::string> parts;
  size_t i = 0;
  // Runs once more at i == size, which gives an empty last part that is skipped.
  // "/tmp/a/../b//x.srt" collects tmp and a, drops a, skips the empty part and ends as
  // "\tmp\b\x.srt".
  while (i <= s.size()) {
    size_t j = s.find('\\', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." must not be cancelled by the next one: "..\..\x" stays two levels up.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out = rooted ? "\\" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// Full Unicode case folding; invalid bytes become U+FFFD.
std::u16string foldCase(std::string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  // With no buffer this only measures, and ICU reports that as an overflow error. The error must
  // be reset before the next call, because ICU functions do nothing when handed a failure.
  u_strFromUTF8WithSub(nullptr, 0, &n, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
  std::u16string wide(static_cast<size_t>(n), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), n, nullptr, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return wide;
  err = U_ZERO_ERROR;
  // Measured again because folding can lengthen the text: "ß" becomes "ss". The buffers have no
  // room for a terminator, which ICU reports as a warning that U_FAILURE does not count.
  const int32_t m = u_strFoldCase(nullptr, 0, reinterpret_cast<const UChar*>(wide.data()), n, U_FOLD_CASE_DEFAULT, &err);
  std::u16string folded(static_cast<size_t>(m), u'\0');
  err = U_ZERO_ERROR;
  u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), m, reinterpret_cast<const UChar*>(wide.data()), n,
                U_FOLD_CASE_DEFAULT, &err);
  return U_FAILURE(err) ? wide : folded;
}

// Only web addresses are fetched: a "file:" or other scheme could read local
// files into the player.
vesk::Status checkSubtitleURL(std::string_view url) {
  auto u = vesk::Url::Parse(url);
  if (!u) return vesk::Failf(vesk::ErrorCode::kInvalidArgument, "invalid subtitle URL");
  const std::string scheme = vesk::AsciiLower(u->scheme);
  if (scheme != "http" && scheme != "https") {
    return vesk::Failf(vesk::ErrorCode::kInvalidArgument, "unsupported subtitle URL scheme {}", vesk::Quote(scheme));
  }
  if (u->host.empty()) return vesk::Failf(vesk::ErrorCode::kInvalidArgument, "subtitle URL has no host");
  return vesk::Ok();
}

}  // namespace

std::shared_ptr<vesk::HttpClient> subtitleHTTPClient() {
  static std::once_flag once;
  static std::shared_ptr<vesk::HttpClient> client;
  // Threads that arrive together on first use wait here for one construction and then share the
  // client and its connections.
  std::call_once(once, [] {
    vesk::HttpClientOptions o;
    o.connect_timeout = 10s;
    o.keep_alive = 30s;
    o.max_idle_conns = 16;
    o.max_idle_conns_per_host = 8;
    o.idle_conn_timeout = 90s;
    o.tls_handshake_timeout = 10s;
    o.response_header_timeout = 120s;
    o.http2 = true;
    o.timeout = kDownloadLimit;
    o.proxy = nullptr;
    o.credential_headers.push_back("X-Emby-Token");
    o.credential_headers.push_back("X-Plex-Token");
    client = std::make_shared<vesk::HttpClient>(std::move(o));
  });
  return client;
}

std::string subtitleExtFromURL(std::string_view url) {
  std::string path;
  // The parsed path has no query, so "b.ASS?x=.vtt" gives "ass" and not "vtt". Text without a
  // usable URL path is searched as it stands.
  if (auto u = vesk::Url::Parse(url); u && !u->path.empty()) {
    path = u->path;
  } else {
    path = std::string(url);
  }
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "/a.vtt/b" has no extension of its own
  // and gets "srt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "srt";
  const std::string ext = vesk::AsciiLower(std::string_view(path).substr(dot + 1));
  static constexpr std::array<std::string_view, 7> kKnown = {"srt", "ass", "ssa", "vtt", "sub", "lrc", "smi"};
  // Only a listed extension gets into the file name, so other text from the URL cannot shape it.
  for (std::string_view k : kKnown) {
    if (ext == k) return ext;
  }
  return "srt";
}

std::string subtitleCachePath(std::string_view folder, std::string_view url) {
  const vesk::Sha256Digest d = vesk::Sha256Sum(cacheKey(url));
  // 24 of the 64 hexadecimal digits keep the name short and of fixed length: with the full stop
  // and a three-letter extension it has 28 characters.
  std::string name = vesk::HexDigest(d).substr(0, 24);
  name += '.';
  name += subtitleExtFromURL(url);
  return vesk::JoinPath(folder, name);
}

std::string cachedSubtitlePath(std::string_view folder, std::string_view url) {
  if (folder.empty() || url.empty()) return {};
  // Checked before the entry, since a good-looking file in a folder others can write proves
  // nothing about who put it there. A missing folder ends here too, as a plain miss.
  if (!internal::trustedCacheFolder(std::string(folder))) return {};
  std::string path = subtitleCachePath(folder, url);
  return internal::inspectCacheEntry(path) == internal::cacheEntry::kUsable ? path : std::string();
}

bool sameSubPath(std::string_view a, std::string_view b) {
  // An empty path means no file, so it matches nothing, not even another empty path. The
  // comparison below is on text alone and does not look at the disk.
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  return foldCase(cleanSubPath(a)) == foldCase(cleanSubPath(b));
}

bool sameOriginURL(std::string_view a, std::string_view b) {
  auto ua = vesk::Url::Parse(a), ub = vesk::Url::Parse(b);
  if (!ua || !ub || ua->host.empty() || ub->host.empty()) return false;
  // The host is compared with its port, so 8096 and 8097 on one machine are different origins, as
  // are http and https.
  return vesk::EqualFoldAscii(ua->scheme, ub->scheme) && vesk::EqualFoldAscii(ua->host, ub->host);
}

// Blocks the calling thread until the file is there or the fetch fails, so the App methods call it
// inside tasks. The address is checked first, then the cache, then the folder, and only then is a
// request sent.
vesk::Result<std::string> fetchSubtitleToLocalCache(const vesk::Context& ctx,
                                                    const std::shared_ptr<emby::Backend>& backend,
                                                    const std::string& folder, const emby::ExternalSubtitle& sub) {
  if (sub.URL.empty()) return vesk::Failf("empty subtitle URL");
  if (auto ok = checkSubtitleURL(sub.URL); !ok) return vesk::Fail(ok.error());
  if (std::string hit = cachedSubtitlePath(folder, sub.URL); !hit.empty()) return hit;
  if (auto made = internal::prepareCacheFolder(folder); !made) return vesk::Fail(made.error());
  const std::string target = subtitleCachePath(folder, sub.URL);
  // The lookup above answers "" for several reasons. With the folder now accepted, this tells them
  // apart: a link or other special entry is refused before any request, while an absent or empty
  // one goes on to the download and is replaced by the rename.
  switch (internal::inspectCacheEntry(target)) {
    case internal::cacheEntry::kUsable:
      return target;
    case internal::cacheEntry::kNotRegular:
      return vesk::Failf(vesk::ErrorCode::kPermissionDenied, "subtitle cache entry {} is not a regular file",
                         vesk::Quote(target));
    default:
      break;
  }

  // The request ends at the caller's deadline or after 120 seconds, whichever is first. The
  // context must stay alive until the body has been read, so cancel() comes after ReadUpTo and on
  // each earlier way out.
  auto [limited, cancel] = vesk::WithTimeout(ctx, kDownloadLimit);
  vesk::HttpRequest req;
  req.url = sub.URL;
  if (backend) {
    const std::string token = backend->AccessToken();
    // The subtitle may be hosted elsewhere; the access token is added only when the URL has the
    // backend's own origin. Without a backend the request goes out with no token.
    if (!token.empty() && sameOriginURL(sub.URL, backend->BaseURL())) {
      req.headers.Set(backend->ServerType() == "plex" ? "X-Plex-Token" : "X-Emby-Token", token);
    }
  }
  auto stream = subtitleHTTPClient()->Open(limited, std::move(req));
  if (!stream) {
    cancel();
    return vesk::Fail(vesk::RedactSecrets(stream.error()));
  }
  if ((*stream)->status() != 200) {
    const int status = (*stream)->status();
    (*stream)->Close();
    cancel();
    return vesk::Failf("subtitle HTTP {}", status);
  }
  // One byte more than the limit is asked for, so that a body of exactly 33554432 bytes passes and
  // a longer one shows itself without being read whole.
  auto body = (*stream)->ReadUpTo(static_cast<size_t>(kMaxSubtitleBytes) + 1);
  (*stream)->Close();
  cancel();
  if (!body) return vesk::Fail(vesk::RedactSecrets(body.error()));
  if (body->empty()) return vesk::Failf("empty subtitle response");
  if (static_cast<int64_t>(body->size()) > kMaxSubtitleBytes) return vesk::Failf("subtitle file too large");

  // Written only after the status and size checks, and in the cache folder itself, so the rename
  // stays on one file system and readers find either no new file or a complete one.
  auto temp = internal::writeTempSubtitle(folder, *body);
  if (!temp) return vesk::Fail(temp.error());
  if (auto moved = internal::renameSubtitle(*temp, target); !moved) {
    internal::removeFile(*temp);
    // Another download of the same URL may have finished first.
    if (internal::inspectCacheEntry(target) == internal::cacheEntry::kUsable) return target;
    return vesk::Fail(moved.error());
  }
  return target;
}

hlsStartupSubPlan prepareHLSStartupSubs(const std::string& folder, std::string_view play_method,
                                        const std::vector<mpv::ExternalSub>& subs) {
  hlsStartupSubPlan plan;
  // Direct play needs no local copies: the list goes through with its URLs unchanged, and the
  // other two fields stay empty.
  if (play_method == "DirectPlay") {
    plan.immediateSubs = subs;
    return plan;
  }
  for (const auto& e : subs) {
    if (std::string local = cachedSubtitlePath(folder, e.URL); !local.empty()) {
      mpv::ExternalSub copy = e;
      copy.URL = local;
      plan.immediateSubs.push_back(std::move(copy));
      plan.initialPaths[e.StreamIndex] = local;
    } else if (e.Select && !plan.deferredSub) {
      // Only the first selected subtitle that is not cached is deferred. Of four with 1 cached and
      // 2 and 3 selected, the plan loads 1 now and defers 2, while 3 and 4 appear nowhere in it.
      auto d = std::make_shared<emby::ExternalSubtitle>();
      d->StreamIndex = e.StreamIndex;
      d->URL = e.URL;
      d->Title = e.Title;
      d->Language = e.Language;
      d->IsDefault = e.IsDefault;
      d->Embedded = e.Embedded;
      plan.deferredSub = std::move(d);
    }
  }
  return plan;
}

// --- The App's subtitle fetches -------------------------------------------------

std::string App::subtitleCacheDir() {
  if (!vesk::TrimSpace(cacheDir).empty()) return vesk::JoinPath(cacheDir, "subs");
  return vesk::JoinPath(vesk::TempDirPath(), "vesk-emby-subs");
}

std::pair<uint64_t, std::shared_future<hlsSubFetchResult>> App::startHLSDeferredSubFetch(
    std::shared_ptr<emby::Backend> backend, const emby::ExternalSubtitle& sub) {
  // Taking a new number makes results of earlier loads stale. The caller passes the number on to
  // attachHLSDeferredSubResult.
  const uint64_t load = ++subLoadSeq;
  vesk::Context ctx = nextCtx("sub-load");
  // A promise cannot be copied; behind a shared pointer the lambda that holds it can be.
  auto slot = std::make_shared<std::promise<hlsSubFetchResult>>();
  std::shared_future<hlsSubFetchResult> result = slot->get_future().share();
  const std::string folder = subtitleCacheDir();
  runTask([ctx, backend = std::move(backend), folder, sub, slot] {
    hlsSubFetchResult r;
    auto got = fetchSubtitleToLocalCache(ctx, backend, folder, sub);
    if (got) {
      r.localPath = *got;
    } else {
      r.err = got.error();
    }
    // The one slot always takes the value, whether or not anybody reads it.
    slot->set_value(std::move(r));
  });
  return {load, result};
}

void App::attachHLSDeferredSubResult(uint64_t play_seq, uint64_t load_seq,
                                     const std::shared_future<hlsSubFetchResult>& result,
                                     const emby::ExternalSubtitle& sub) {
  if (!result.valid()) return;
  // The tasks here hold no reference to the App: |this| outlives them (the App
  // waits for its tasks before it goes), and an owner let go meanwhile must not
  // leave a worker to end the App and wait for itself.
  App* self = this;
  std::weak_ptr<App> weak = weak_from_this();
  runTask([self, weak, play_seq, load_seq, result, sub] {
    // Blocks this worker until the fetch has stored its result. The check after it spares a
    // needless post, and the posted function repeats it because the counters can move in between.
    const hlsSubFetchResult r = result.get();
    if (self->playSeq.load() != play_seq || self->subLoadSeq.load() != load_seq) return;
    self->post([weak, play_seq, load_seq, r, sub] {
      auto a = weak.lock();
      if (!a || a->playSeq.load() != play_seq || a->subLoadSeq.load() != load_seq) return;
      // Cleared only while it still names this stream, so a marker set for another subtitle stays.
      if (a->playerSubLoading.Peek() == sub.StreamIndex) a->playerSubLoading.Set(-1);
      if (r.err) {
        if (a->playerSubTarget.Peek() == sub.StreamIndex) a->playerSubTarget.Set(-2);
        return;
      }
      auto s = a->player.Peek();
      if (!s || s->SessionKey != play_seq) return;
      s->setLoadedSubPath(sub.StreamIndex, r.localPath);
      if (s->MPV) s->MPV->AddExternalSubtitle(r.localPath, sub.Title, sub.Language, true);
    });
  });
}

void App::loadHLSSubtitleAsync(uint64_t session_key, std::shared_ptr<emby::Backend> backend, bool select,
                               std::function<void(const std::string&)> message, const emby::ExternalSubtitle& sub) {
  const uint64_t load = ++subLoadSeq;
  vesk::Context ctx = nextCtx("sub-load");
  // Set before the task starts, so the choice shows at once. A load that is not selected leaves
  // both values alone.
  if (select) {
    playerSubTarget.Set(sub.StreamIndex);
    playerSubLoading.Set(sub.StreamIndex);
  }
  const std::string folder = subtitleCacheDir();
  App* self = this;  // as in attachHLSDeferredSubResult
  std::weak_ptr<App> weak = weak_from_this();
  runTask([self, weak, ctx, backend = std::move(backend), folder, sub, session_key, load, select,
           message = std::move(message)] {
    auto got = fetchSubtitleToLocalCache(ctx, backend, folder, sub);
    // Shared by the worker and the posted function. A replaced load returns without touching the
    // loading marker, which by then belongs to the newer load.
    auto current = [ctx, session_key, load](App& a) {
      return !ctx.Done() && a.playSeq.load() == session_key && a.subLoadSeq.load() == load;
    };
    if (!current(*self)) return;
    std::optional<std::string> path;
    if (got) path = *got;
    self->post([weak, current, path, sub, session_key, select, message] {
      auto a = weak.lock();
      if (!a || !current(*a)) return;
      if (a->playerSubLoading.Peek() == sub.StreamIndex) a->playerSubLoading.Set(-1);
      if (!path) {
        if (a->playerSubTarget.Peek() == sub.StreamIndex) a->playerSubTarget.Set(-2);
        if (message) message(a->tr("Failed to load subtitle", "字幕加载失败"));
        return;
      }
      auto s = a->player.Peek();
      if (!s || s->SessionKey != session_key) return;
      s->setLoadedSubPath(sub.StreamIndex, *path);
      if (s->MPV) s->MPV->AddExternalSubtitle(*path, sub.Title, sub.Language, select);
      if (select && message) message(a->trf("Subtitles: %s", "字幕：%s", sub.Title));
    });
  });
}

}  // namespace orvan::app
