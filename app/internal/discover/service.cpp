/*
 * Runs a scan and merges what its probes report. ScanWith starts one thread per enabled probe
 * under a shared timeout, and each hands its findings to ScanState::Report, which normalizes a
 * record, folds it into the results under a lock and announces it if it is new or replaces a less
 * useful one. Once all threads are joined, the results are copied out and sorted.
 */
#include "app/internal/discover/service.h"

#include <algorithm>
#include <thread>

#include "app/internal/discover/probes.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace orvan::discover {
namespace internal {
namespace {

constexpr size_t kMaxTextBytes = 256;
constexpr auto kDefaultTimeout = std::chrono::milliseconds(2500);

std::string TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Length of the valid UTF-8 sequence at |s|, or 0.
size_t Utf8Len(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below
  // 0x800, and so is invalid although its bytes are well shaped. Two-byte overlongs are already
  // excluded by starting at 0xC2.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

int KindRank(std::string_view t) {
  if (t == "emby") return 0;
  if (t == "jellyfin") return 1;
  if (t == "plex") return 2;
  if (t == "webdav") return 3;
  if (t == "smb") return 4;
  return 5;
}

}  // namespace

std::string cleanText(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    size_t n = Utf8Len(s);
    std::string_view piece = n == 0 ? std::string_view("\xEF\xBF\xBD") : s.substr(0, n);
    unsigned char c = static_cast<unsigned char>(s[0]);
    bool control = n == 1 && (c < 0x20 || c == 0x7F);
    // C1 controls (U+0080..U+009F) are two bytes starting 0xC2 0x80..0x9F.
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0) control = true;
    s.remove_prefix(n == 0 ? 1 : n);
    if (control) continue;
    // Stops before a character that would not fit, so the text is not cut inside one: after 255
    // bytes a two-byte character ends it at 255.
    if (out.size() + piece.size() > kMaxTextBytes) break;
    out += piece;
  }
  return out;
}

Service normalizeService(Service s) {
  s.URL = TrimTrailingSlashes(vesk::TrimSpace(s.URL));
  s.Name = cleanText(vesk::TrimSpace(s.Name));
  s.Version = cleanText(vesk::TrimSpace(s.Version));
  s.ID = std::string(vesk::TrimSpace(s.ID));
  if (s.Host.empty() && !s.URL.empty()) {
    auto u = vesk::Url::Parse(s.URL);
    if (u) s.Host = u->host;
  }
  if (s.Name.empty()) s.Name = cleanText(s.Host.empty() ? s.URL : s.Host);
  // From here on an ID equal to the URL means that no real identifier is known; identityKey and
  // mergeService rely on this.
  if (s.ID.empty()) s.ID = s.URL;
  return s;
}

std::string canonicalServiceKey(const Service& s) {
  return s.Type + "|" + vesk::AsciiLower(TrimTrailingSlashes(s.URL));
}

std::string identityKey(const Service& s) {
  if (s.ID.empty() || s.ID == s.URL) return "";
  return s.Type + "|" + vesk::AsciiLower(s.ID);
}

Service mergeService(Service kept, const Service& other) {
  if ((kept.Name.empty() || kept.Name == kept.Host) && !other.Name.empty()) kept.Name = other.Name;
  if (kept.Version.empty()) kept.Version = other.Version;
  if ((kept.ID.empty() || kept.ID == kept.URL) && !other.ID.empty()) kept.ID = other.ID;
  return kept;
}

bool isLoopbackURL(std::string_view url) {
  auto u = vesk::Url::Parse(url);
  if (!u) return false;
  std::string h = vesk::AsciiLower(u->Hostname());
  return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

// An address other machines can use beats a loopback one, whatever the versions; otherwise only a
// version where the old record has none wins. Ties keep the old record, so equal reports do not
// keep replacing each other.
bool preferService(const Service& fresh, const Service& old) {
  bool fl = isLoopbackURL(fresh.URL), ol = isLoopbackURL(old.URL);
  if (ol && !fl) return true;
  if (fl && !ol) return false;
  return !fresh.Version.empty() && old.Version.empty();
}

void ScanState::Report(const Service& raw) {
  Service s = normalizeService(raw);
  if (s.Type.empty() || s.URL.empty()) return;
  std::string key = canonicalServiceKey(s);
  std::string id = identityKey(s);
  std::optional<Service> announce;
  {
    std::lock_guard lock(mu_);
    auto idx = id.empty() ? identity_.end() : identity_.find(id);
    // The second test is needed because two identifiers can point at one key; when the record
    // moves through one of them, the other is left pointing at an erased key.
    if (idx != identity_.end() && results_.contains(idx->second)) {
      std::string old_key = idx->second;
      Service existing = results_[old_key];
      if (preferService(s, existing)) {
        // Erased before the insert, because |key| may equal |old_key| when only the version
        // decided, and the reverse order would delete the merged record.
        results_.erase(old_key);
        Service merged = mergeService(s, existing);
        results_[key] = merged;
        idx->second = key;
        announce = merged;
      } else {
        // Gaps filled in an existing record are not announced; they show only in the final list.
        results_[old_key] = mergeService(existing, s);
      }
    } else if (auto it = results_.find(key); it != results_.end()) {
      it->second = mergeService(it->second, s);
      if (!id.empty()) identity_[id] = key;
    } else {
      results_[key] = s;
      if (!id.empty()) identity_[id] = key;
      announce = s;
    }
  }
  if (announce && on_found_) {
    // Called after mu_ is released, so a slow callback does not stop other probes from merging.
    std::lock_guard cb(callback_mu_);
    on_found_(*announce);
  }
}

std::vector<Service> ScanState::Results() const {
  std::lock_guard lock(mu_);
  std::vector<Service> out;
  for (const auto& [k, s] : results_) out.push_back(s);
  return out;
}

std::vector<Service> ScanWith(const vesk::Context& ctx, const Options& opts, const Targets& targets) {
  auto timeout = opts.Timeout.count() <= 0 ? kDefaultTimeout : opts.Timeout;
  auto scan_pair = vesk::WithTimeout(ctx, timeout);
  const vesk::Context& scan_ctx = scan_pair.first;
  vesk::CancelFunc& cancel = scan_pair.second;
  ScanState state(opts.OnFound);
  ReportFunc report = [&state](const Service& s) { state.Report(s); };
  std::vector<std::thread> probes;
  if (targets.udp) probes.emplace_back([&] { probeEmbyJellyfinUDP(scan_ctx, report, targets); });
  if (targets.gdm) probes.emplace_back([&] { probePlexGDM(scan_ctx, report, targets); });
  if (targets.mdns) probes.emplace_back([&] { probeMDNS(scan_ctx, report, targets); });
  if (targets.wsd) probes.emplace_back([&] { probeWSD(scan_ctx, report, targets); });
  if (targets.local) probes.emplace_back([&] { probeLocalWellKnown(scan_ctx, report, targets); });
  // The threads hold references to |state|, |report| and |scan_ctx|, so all must finish before
  // this function returns. A scan therefore lasts as long as its slowest probe.
  for (auto& t : probes) t.join();
  auto list = state.Results();
  SortServices(list);
  cancel();
  return list;
}

}  // namespace internal

void SortServices(std::vector<Service>& list) {
  // Each name is lower-cased once, not at every comparison: the application
  // sorts its whole list again at every report.
  struct Key {
    int rank;
    std::string name;
    // Index into |list|, which serves both the URL comparison and the final move.
    size_t at;
  };
  std::vector<Key> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    keys.push_back({internal::KindRank(list[i].Type), vesk::ToLower(list[i].Name), i});
  }
  std::sort(keys.begin(), keys.end(), [&list](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.name != b.name) return a.name < b.name;
    // The URL settles equal names, so the order does not depend on which probe reported first.
    return list[a.at].URL < list[b.at].URL;
  });
  std::vector<Service> sorted;
  sorted.reserve(list.size());
  // Moved only after sorting, since the comparison still reads URLs from |list|.
  for (const Key& k : keys) sorted.push_back(std::move(list[k.at]));
  list = std::move(sorted);
}

std::vector<Service> Scan(const vesk::Context& ctx, const Options& opts) {
  return internal::ScanWith(ctx, opts, internal::Targets{});
}

}  // namespace orvan::discover
