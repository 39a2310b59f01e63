/*
 * Loads the settings file into memory, hands out copies of it, and writes the whole file back
 * after changes. Store::Open always returns a store: Load replaces the built-in defaults only once
 * reading, decoding and repair have succeeded. Most writers go through Update, while those that
 * need their own checks lock mu_ themselves and end in SaveLocked. Session tokens are plain text
 * in memory and are sealed only while the JSON is being encoded. A token that could not be opened
 * travels beside the settings as its stored text, so saving does not lose it.
 */
#include "app/internal/config/config.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "app/internal/config/platform.h"
#include "framework/base/files.h"
#include "framework/base/json_fields.h"
#include "framework/base/paths.h"
#include "framework/base/str_util.h"
#include "framework/base/utf8.h"

namespace orvan::config {

namespace {

// The stamp is local time to the second, so 31 January 2024, 15:45:02 gives the ending
// ".corrupt-20240131-154502.bak".
std::string CorruptCopyName(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  int32_t offset = 0;
  internal::LocalTime(now, &local, &offset);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return path + ".corrupt-" + stamp + ".bak";
}

std::string UserKey(std::string_view username) { return vesk::ToLower(vesk::TrimSpace(username)); }

// The parser's failure quotes the token it stopped in, which may be a session
// secret of an older file or an address with its password.
vesk::Error ParseFailure(const std::string& path, const vesk::Error& e) {
  // The quoted input is dropped before the path is added, and the error code is carried over so
  // callers can still tell failures apart.
  const vesk::Error bare = vesk::json::WithoutQuotedInput(e);
  return vesk::Error(bare.Code(), fmt::format("config: parse {}: {}", path, bare.Message()));
}

// An Emby profile may point at a local folder, so its kind alone does not settle the matter.
// UpsertServer uses this to keep plain paths away from RemoveURLCredentials, which is meant for
// URLs.
bool IsLocalAddressFor(std::string_view kind, std::string_view url) {
  return kind == kServerLocal || (kind == kServerEmby && IsLocalPath(url));
}

}  // namespace

// Fields not set here keep the zero values of the struct, which also mean defaults: a false
// "Disabled" flag leaves its feature on, and a cache or buffer size of 0 is resolved by the
// Effective functions. The numbers are repeated in RepairConfig, the setters and
// ResetPlaybackDefaults, so change them together.
Config DefaultConfig() {
  Config c;
  c.Theme = kThemeDark;
  c.Language = kLangAuto;
  c.PlayMode = kPlayModeAuto;
  c.SkipBackSec = 10;
  c.SkipForwardSec = 30;
  c.SubMode = kSubModeDefault;
  c.SubScale = 1;
  c.SubPos = 100;
  return c;
}

// Empty modes are filled in first because the play mode check below depends on them. An empty mode
// with a bitrate of 4000000 becomes auto, then hls, so the cap takes effect.
void RepairConfig(Config& c) {
  if (c.Theme.empty()) c.Theme = kThemeDark;
  if (c.Language.empty()) c.Language = kLangAuto;
  if (c.PlayMode.empty()) c.PlayMode = kPlayModeAuto;
  if (c.PlayMode == kPlayModeHLS) {
    if (c.MaxBitrate <= 0) c.PlayMode = kPlayModeAuto;
  } else if (c.PlayMode == kPlayModeDirect) {
    // Direct play wins over a stored cap, whereas in the remaining modes a positive cap selects
    // hls.
    c.MaxBitrate = 0;
  } else if (c.MaxBitrate > 0) {
    c.PlayMode = kPlayModeHLS;
  }
  if (c.SkipBackSec <= 0) c.SkipBackSec = 10;
  if (c.SkipForwardSec <= 0) c.SkipForwardSec = 30;
  if (c.SubMode.empty()) c.SubMode = kSubModeDefault;
  // Written as a negation so that NaN is also replaced; a plain "<= 0" test would let it through.
  if (!(c.SubScale > 0)) c.SubScale = 1;
  if (c.SubPos < 1 || c.SubPos > 100) c.SubPos = 100;
}

// A stored 0 means the setting was never chosen, so "no limit" has to be stored as a negative
// number and is turned into 0 only here.
int64_t EffectiveImageCacheMaxMB(const Config& c) {
  if (c.ImageCacheMaxMB < 0) return 0;
  return c.ImageCacheMaxMB == 0 ? 512 : c.ImageCacheMaxMB;
}

int64_t EffectiveImageCacheDays(const Config& c) {
  if (c.ImageCacheDays < 0) return 0;
  return c.ImageCacheDays == 0 ? 30 : c.ImageCacheDays;
}

// Unlike the cache limits, a negative size means the default and not "no limit". A stored 10 gives
// 64, and 5000 gives 2048.
int64_t EffectiveVideoBufferMB(const Config& c) {
  if (c.VideoBufferMB <= 0) return 256;
  return std::clamp<int64_t>(c.VideoBufferMB, 64, 2048);
}

std::string DefaultPath() {
  std::string tail = vesk::JoinPath(kConfigFolderName, kConfigFileName);
  std::string base = internal::UserConfigDir();
  return base.empty() ? tail : vesk::JoinPath(base, tail);
}

// secrets_ is built from path_, which works because path_ is declared before it in the class; keep
// that order. Starting cfg_ from the defaults is what leaves the store usable when Load fails.
Store::Store(std::string path) : path_(std::move(path)), secrets_(vesk::DirName(path_)), cfg_(DefaultConfig()) {}

Store::Opened Store::Open(std::string path) {
  if (path.empty()) path = DefaultPath();
  // The constructor is private, so std::make_shared cannot be used here.
  std::shared_ptr<Store> store(new Store(std::move(path)));
  vesk::Status st = store->Load();
  return Opened{std::move(store), std::move(st)};
}

// Works on a local Config and assigns cfg_ last, so an early return leaves the defaults untouched.
// load_failed_ tells SaveLocked that a file it could not use may still be on disk.
vesk::Status Store::Load() {
  std::unique_lock lock(mu_);
  auto bytes = vesk::files::ReadFile(path_);
  if (!bytes) {
    // A first run is no failure: load_failed_ stays false and the first save makes no backup copy.
    if (bytes.error().IsNotFound()) return vesk::Ok();
    load_failed_ = true;
    return vesk::Wrapf(bytes.error(), "config: read");
  }
  // A file edited by hand in a legacy code page holds bytes that are no UTF-8
  // ("Caf\xe9"): each reads as U+FFFD, so one letter of a name does not cost
  // every setting and saved server of the file.
  auto decoded = vesk::json::FromText<Config>(vesk::RepairUTF8(*bytes));
  if (!decoded) {
    load_failed_ = true;
    return vesk::Fail(ParseFailure(path_, decoded.error()));
  }
  Config cfg = std::move(*decoded);
  RepairConfig(cfg);
  unopened_tokens_.clear();
  for (ServerProfile& p : cfg.Servers) {
    // A secret that will not open gives an empty token: the profile then asks
    // for a sign-in instead of sending the stored text as a token. The stored
    // text is kept for the saves: the key may only be out of reach for now.
    auto plain = secrets_.Unprotect(p.AccessToken);
    // The stored text must be saved before the next line overwrites the field.
    if (!plain) unopened_tokens_[p.ID] = p.AccessToken;
    p.AccessToken = plain ? std::move(*plain) : std::string();
  }
  cfg_ = std::move(cfg);
  return vesk::Ok();
}

// Encodes the settings with their plain tokens, then overwrites each token with its sealed or kept
// text. Entry i of the array matches cfg_.Servers[i]. If one token cannot be sealed the whole
// encoding fails, so no plain token reaches the file. The caller holds mu_.
vesk::Result<std::string> Store::EncodeLocked() {
  vesk::json::OrderedJson j = vesk::json::Encode(cfg_);
  auto& servers = j["servers"];
  for (size_t i = 0; i < cfg_.Servers.size(); ++i) {
    const ServerProfile& p = cfg_.Servers[i];
    // The kept text is used only while the profile has no token; a token from a new sign-in is
    // sealed instead.
    if (p.AccessToken.empty()) {
      if (auto kept = unopened_tokens_.find(p.ID); kept != unopened_tokens_.end()) {
        servers[i]["access_token"] = kept->second;
        continue;
      }
    }
    auto sealed = secrets_.Protect(p.AccessToken);
    if (!sealed) return vesk::Wrapf(sealed.error(), "config: protect the session of {}", p.ID);
    servers[i]["access_token"] = std::move(*sealed);
  }
  // With the replace handler, a string that is not valid UTF-8 is written with U+FFFD; the
  // library's default would throw.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The caller holds mu_ exclusively. The backup comes before the write that replaces the file, and
// a failure in any step returns before that write.
vesk::Status Store::SaveLocked() {
  const std::string folder = vesk::DirName(path_);
  RETURN_IF_ERROR(vesk::files::MakeDirs(folder));
  if (load_failed_) {
    auto old = vesk::files::ReadFile(path_);
    if (old) {
      // Copies the raw bytes, not the repaired text. If the copy fails, load_failed_ stays set, so
      // the bad file is not overwritten and the next save tries again.
      RETURN_IF_ERROR(vesk::files::WriteFileAtomic(CorruptCopyName(path_), *old, {.owner_only = true, .temp_path = ""}));
    } else if (!old.error().IsNotFound()) {
      return vesk::Wrapf(old.error(), "config: keep the unreadable file");
    }
    // Cleared once the copy exists or the file has gone, so later saves do not make another one.
    load_failed_ = false;
  }
  ASSIGN_OR_RETURN(std::string text, EncodeLocked());
  text.push_back('\n');
  // A fresh temporary file per save: another process saving at the same time
  // writes its own, and each rename puts one whole version in place.
  return vesk::files::WriteFileAtomic(path_, text, {.owner_only = true, .temp_path = ""});
}

// The callback runs with mu_ held, and std::shared_mutex is not recursive, so it must not call
// back into the store.
vesk::Status Store::Update(const std::function<void(Config&)>& change) {
  std::unique_lock lock(mu_);
  change(cfg_);
  return SaveLocked();
}

Config Store::Snapshot() const {
  std::shared_lock lock(mu_);
  return cfg_;
}

std::optional<ServerProfile> Store::ActiveServer() const {
  std::shared_lock lock(mu_);
  if (cfg_.Servers.empty()) return std::nullopt;
  if (!cfg_.ActiveServerID.empty()) {
    for (const ServerProfile& p : cfg_.Servers) {
      if (p.ID == cfg_.ActiveServerID) return p;
    }
  }
  // Reached when no id is active or when the active id matches no profile; SetActiveServer stores
  // an id without checking it.
  return cfg_.Servers.front();
}

LocalMediaState Store::GetLocalMediaState(std::string_view ns, std::string_view key) const {
  if (ns.empty() || key.empty()) return {};
  std::string full = std::string(ns) + "|" + std::string(key);
  std::shared_lock lock(mu_);
  auto it = cfg_.LocalMedia.find(full);
  return it == cfg_.LocalMedia.end() ? LocalMediaState{} : it->second;
}

std::map<std::string, LocalMediaState> Store::ListLocalMediaStates(std::string_view ns) const {
  std::map<std::string, LocalMediaState> out;
  if (ns.empty()) return out;
  std::string prefix = std::string(ns) + "|";
  std::shared_lock lock(mu_);
  // The map is sorted, so entries sharing a prefix are adjacent and the scan can stop at the first
  // other key. For namespace "a" and keys "ab|1", "a|1" and "a|2", the search starts at "a|1" and
  // returns "1" and "2".
  for (auto it = cfg_.LocalMedia.lower_bound(prefix); it != cfg_.LocalMedia.end() && it->first.starts_with(prefix);
       ++it)
    out.emplace(it->first.substr(prefix.size()), it->second);
  return out;
}

bool Store::RemoteThumbnailsEnabled() const {
  std::shared_lock lock(mu_);
  return !cfg_.RemoteThumbnailsDisabled;
}

// The address is normalised and stripped before the ID is derived from it, so a generated ID
// carries no password either. This preparation touches only the local copy and needs no lock.
vesk::Status Store::UpsertServer(ServerProfile p) {
  const ServerType kind = p.EffectiveServerType();
  p.URL = NormalizeServerURLForType(p.URL, kind);
  // A saved address never carries a password, whatever the caller passed.
  if (!IsLocalAddressFor(kind, p.URL)) p.URL = RemoveURLCredentials(p.URL);
  if (p.ID.empty()) p.ID = p.URL + "|" + UserKey(p.Username);
  if (p.LastUsed.IsZero()) p.LastUsed = Time::Now();
  std::unique_lock lock(mu_);
  auto& list = cfg_.Servers;
  // Matching on address and user name as well as ID makes a repeated sign-in replace its profile
  // instead of adding a second one.
  auto it = std::find_if(list.begin(), list.end(), [&](const ServerProfile& s) {
    return s.ID == p.ID || (s.URL == p.URL && vesk::ToLower(s.Username) == vesk::ToLower(p.Username));
  });
  if (it != list.end()) {
    // The saved ID is kept because ActiveServerID and unopened_tokens_ refer to the profile by it.
    p.ID = it->ID;
    // A new sign-in replaces a session that could not be opened.
    if (!p.AccessToken.empty()) unopened_tokens_.erase(p.ID);
    *it = std::move(p);
    cfg_.ActiveServerID = it->ID;
  } else {
    list.insert(list.begin(), std::move(p));
    // Read back from the list, because p has been moved from.
    cfg_.ActiveServerID = list.front().ID;
  }
  return SaveLocked();
}

// Also drops the watch state that only this profile used. An unknown id removes no profile, but
// the file is still saved.
vesk::Status Store::RemoveServer(std::string_view id) {
  std::unique_lock lock(mu_);
  auto& list = cfg_.Servers;
  // A copy, since the element is destroyed before its namespaces are worked out.
  std::optional<ServerProfile> removed;
  for (const ServerProfile& s : list) {
    if (s.ID == id) {
      removed = s;
      break;
    }
  }
  // Must come before the loop over the remaining profiles, or the removed one would count as still
  // using its own namespaces and its state would stay.
  std::erase_if(list, [&](const ServerProfile& s) { return s.ID == id; });
  unopened_tokens_.erase(std::string(id));
  if (removed && !cfg_.LocalMedia.empty()) {
    auto prefixesOf = [](const ServerProfile& s) {
      std::vector<std::string> out;
      const ServerType kind = s.EffectiveServerType();
      // The closing "|" stops a namespace from matching a longer one: "a|" does not match "ab|x".
      out.push_back(LocalMediaNamespace(kind, s.ServerID, s.URL, s.Username) + "|");
      // A Plex profile with a server ID also covers the namespace formed without that ID, so
      // entries stored under either one are found.
      if (kind == kServerPlex && !s.ServerID.empty())
        out.push_back(LocalMediaNamespace(kServerPlex, "", s.URL, s.Username) + "|");
      return out;
    };
    // Profiles can share a namespace (one Plex server and user saved at two
    // addresses); its state still belongs to the profile that stays.
    std::vector<std::string> prefixes = prefixesOf(*removed);
    for (const ServerProfile& s : list) {
      for (const std::string& kept : prefixesOf(s)) std::erase(prefixes, kept);
    }
    std::erase_if(cfg_.LocalMedia, [&](const auto& kv) {
      return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return kv.first.starts_with(p); });
    });
  }
  if (cfg_.ActiveServerID == id) cfg_.ActiveServerID = list.empty() ? std::string() : list.front().ID;
  return SaveLocked();
}

// Locks by itself instead of using Update, which would write the file even when no tag changed.
// Several profiles can match, so the loop does not stop at the first.
vesk::Status Store::UpdateServerUserImage(std::string_view url, std::string_view user_id, std::string_view tag) {
  const std::string normalized = NormalizeServerURLForType(url, "");
  std::unique_lock lock(mu_);
  bool changed = false;
  for (ServerProfile& s : cfg_.Servers) {
    if (s.URL == normalized && s.UserID == user_id && s.UserImageTag != tag) {
      s.UserImageTag = std::string(tag);
      changed = true;
    }
  }
  if (!changed) return vesk::Ok();
  return SaveLocked();
}

vesk::Status Store::SetActiveServer(std::string_view id) {
  return Update([&](Config& c) {
    c.ActiveServerID = std::string(id);
    for (ServerProfile& s : c.Servers) {
      if (s.ID == id) {
        s.LastUsed = Time::Now();
        break;
      }
    }
  });
}

// The callback edits a copy, which is then stored or dropped. An empty callback leaves the state
// as it was, but the file is still saved.
vesk::Status Store::UpdateLocalMediaState(std::string_view ns, std::string_view key,
                                          const std::function<void(LocalMediaState&)>& update) {
  if (ns.empty() || key.empty()) return vesk::Ok();
  std::string full = std::string(ns) + "|" + std::string(key);
  return Update([&](Config& c) {
    auto it = c.LocalMedia.find(full);
    LocalMediaState state = it == c.LocalMedia.end() ? LocalMediaState{} : it->second;
    if (update) update(state);
    // Duration and last-played time do not keep an entry alive: a state with only DurationTicks
    // set is removed, and later reads return an empty state.
    if (state.PositionTicks > 0 || state.Played || state.IsFavorite) {
      c.LocalMedia[full] = std::move(state);
    } else if (it != c.LocalMedia.end()) {
      c.LocalMedia.erase(it);
    }
  });
}

vesk::Status Store::SetTheme(const ThemeMode& v) { return Update([&](Config& c) { c.Theme = v; }); }
vesk::Status Store::SetLanguage(const LangMode& v) { return Update([&](Config& c) { c.Language = v; }); }
vesk::Status Store::SetPlayMode(const PlayMode& v) { return Update([&](Config& c) { c.PlayMode = v; }); }
// Stored as given, without touching PlayMode; RepairConfig reconciles the two at load.
vesk::Status Store::SetMaxBitrate(int64_t v) { return Update([&](Config& c) { c.MaxBitrate = v; }); }
// The flag is stored inverted, so a key absent from the file means enabled. The other "Disabled"
// setters do the same.
vesk::Status Store::SetHwdecEnabled(bool on) { return Update([&](Config& c) { c.HwdecDisabled = !on; }); }
vesk::Status Store::SetAudioPassthrough(bool on) { return Update([&](Config& c) { c.AudioPassthrough = on; }); }
vesk::Status Store::SetAudioExclusive(bool on) { return Update([&](Config& c) { c.AudioExclusive = on; }); }
vesk::Status Store::SetAutoPlayNext(bool on) { return Update([&](Config& c) { c.AutoPlayNextDisabled = !on; }); }
vesk::Status Store::SetRemoteThumbnailsEnabled(bool on) {
  return Update([&](Config& c) { c.RemoteThumbnailsDisabled = !on; });
}
vesk::Status Store::SetSkipIntroEnabled(bool on) { return Update([&](Config& c) { c.SkipIntroDisabled = !on; }); }
vesk::Status Store::SetNextEpPromptEnabled(bool on) {
  return Update([&](Config& c) { c.NextEpPromptDisabled = !on; });
}
vesk::Status Store::SetSkipIntervals(int64_t back_sec, int64_t forward_sec) {
  return Update([&](Config& c) {
    c.SkipBackSec = back_sec > 0 ? back_sec : 10;
    c.SkipForwardSec = forward_sec > 0 ? forward_sec : 30;
  });
}
vesk::Status Store::SetPreferredAudio(std::string_view v) {
  return Update([&](Config& c) { c.PreferredAudio = std::string(vesk::TrimSpace(v)); });
}
vesk::Status Store::SetSubMode(const SubMode& v) {
  return Update([&](Config& c) { c.SubMode = v.empty() ? std::string(kSubModeDefault) : v; });
}
vesk::Status Store::SetPreferredSub(std::string_view v) {
  return Update([&](Config& c) { c.PreferredSub = std::string(vesk::TrimSpace(v)); });
}
vesk::Status Store::SetSubScale(double v) { return Update([&](Config& c) { c.SubScale = v > 0 ? v : 1; }); }
// Out-of-range values go to the default, not the nearest bound: 0 becomes 100, not 1.
vesk::Status Store::SetSubPos(int64_t v) {
  return Update([&](Config& c) { c.SubPos = (v >= 1 && v <= 100) ? v : 100; });
}
vesk::Status Store::SetSubOverrideASS(bool on) { return Update([&](Config& c) { c.SubOverrideASS = on; }); }
vesk::Status Store::SetAutoCheckUpdates(bool on) {
  return Update([&](Config& c) { c.AutoCheckUpdatesDisabled = !on; });
}
// Zero or less is stored as -1, because a stored 0 would be read back as the default of 512.
vesk::Status Store::SetImageCacheMaxMB(int64_t v) {
  return Update([&](Config& c) { c.ImageCacheMaxMB = v > 0 ? v : -1; });
}
vesk::Status Store::SetImageCacheDays(int64_t v) {
  return Update([&](Config& c) { c.ImageCacheDays = v > 0 ? v : -1; });
}
// Clamps every value, so 0 is stored as 64 and does not select the default of 256.
vesk::Status Store::SetVideoBufferMB(int64_t v) {
  return Update([&](Config& c) { c.VideoBufferMB = std::clamp<int64_t>(v, 64, 2048); });
}
vesk::Status Store::SetRemoteEnabled(bool on) { return Update([&](Config& c) { c.RemoteEnabled = on; }); }
// Writes the cache and buffer defaults as explicit numbers, not as 0, so they stay in the file as
// chosen values.
vesk::Status Store::ResetPlaybackDefaults() {
  return Update([](Config& c) {
    c.PlayMode = "auto";
    c.MaxBitrate = 0;
    c.HwdecDisabled = false;
    c.AudioPassthrough = false;
    c.AudioExclusive = false;
    c.AutoPlayNextDisabled = false;
    c.SkipIntroDisabled = false;
    c.NextEpPromptDisabled = false;
    c.SkipBackSec = 10;
    c.SkipForwardSec = 30;
    c.PreferredAudio.clear();
    c.SubMode = std::string(kSubModeDefault);
    c.PreferredSub.clear();
    c.SubScale = 1.0;
    c.SubPos = 100;
    c.SubOverrideASS = false;
    c.ImageCacheMaxMB = 512;
    c.ImageCacheDays = 30;
    c.VideoBufferMB = 256;
    c.RemoteThumbnailsDisabled = false;
  });
}

}  // namespace orvan::config
