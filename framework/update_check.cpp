/*
 * Decides whether a newer version is on offer. UpdaterModule::Check asks Enabled first, then takes
 * the source and version set for tests, or else a feedSource on the configured manifest URL and
 * App.Version(), and hands them to checkUpdate. That reads and parses the manifest, compares
 * versions, insists that the signature fields are present and packs everything an install needs
 * into an Update. The key is passed along in the Update without being used during the check. Last
 * of all, Check drops an offer that skipsUpdate rejects.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "framework/application.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/redact.h"
#include "framework/internal/update/feed.h"
#include "framework/internal/update/version.h"
#include "framework/process.h"
#include "framework/single_instance.h"
#include "framework/update_http.h"
#include "framework/update_rollback.h"
#include "framework/update_swap.h"
#include "framework/updater.h"

namespace vesk {

namespace fs = std::filesystem;

UpdaterModule Updater;

namespace {

constexpr size_t kManifestLimit = 1 << 20;

// Held just long enough to copy or replace the two values below, never across a fetch.
std::mutex g_mu;
std::shared_ptr<UpdateSource> g_source;  // Guarded by g_mu.
std::string g_version;                   // Guarded by g_mu.

Result<std::unique_ptr<update::Body>> defaultFetch(const Context& ctx, const std::string& url) {
  return httpGet(ctx, url);
}

// Either the build setting "1" or VESK_ENV=production is enough; any other value of either counts
// as not production.
bool productionRun(const updateSettings& s) {
  const char* env = std::getenv("VESK_ENV");
  return s.production == "1" || (env != nullptr && std::string_view(env) == "production");
}

// Reads at most |limit| bytes; the rest of the stream is left unread.
Result<std::string> readBounded(update::Body& body, size_t limit) {
  std::string data;
  char buf[16384];
  while (data.size() < limit) {
    // The request shrinks near the limit, so data never grows past it: with 10 bytes left to go,
    // Read is asked for 10, not 16384.
    ASSIGN_OR_RETURN(size_t n, body.Read(buf, std::min(sizeof buf, limit - data.size())));
    if (n == 0) break;
    data.append(buf, n);
  }
  return data;
}

// Reads n decimal digits of s starting at index at. It clears *ok on a short string or a non-digit
// and never sets it, so one flag can collect the outcome of many calls; the returned number means
// nothing until the caller has seen ok still true.
int digits(std::string_view s, size_t at, size_t n, bool* ok) {
  int v = 0;
  if (at + n > s.size()) {
    *ok = false;
    return 0;
  }
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') *ok = false;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

const Error& ErrUpdatesNotEnabled() {
  static const Error e("vesk: updates are not enabled for this build");
  return e;
}

void setUpdateSourceForTest(std::shared_ptr<UpdateSource> source) {
  std::lock_guard lock(g_mu);
  g_source = std::move(source);
}

void setUpdateVersionForTest(std::string version) {
  std::lock_guard lock(g_mu);
  g_version = std::move(version);
}

std::string updateIdentifier() {
  const updateSettings& s = buildUpdateSettings();
  return s.identifier.empty() ? build().identifier : s.identifier;
}

std::string updateTarget() {
  const updateSettings& s = buildUpdateSettings();
  return s.target.empty() ? "windows-amd64" : s.target;
}

// Accepts the whole text or nothing: date, 'T' or 't', time, an optional fraction, then 'Z', 'z'
// or a numeric offset, with nothing after it. The result is in UTC.
std::optional<std::chrono::system_clock::time_point> parseRFC3339(std::string_view t) {
  bool ok = true;
  std::tm tm{};
  tm.tm_year = digits(t, 0, 4, &ok) - 1900;
  tm.tm_mon = digits(t, 5, 2, &ok) - 1;
  tm.tm_mday = digits(t, 8, 2, &ok);
  tm.tm_hour = digits(t, 11, 2, &ok);
  tm.tm_min = digits(t, 14, 2, &ok);
  tm.tm_sec = digits(t, 17, 2, &ok);
  // The order matters: the length test must come before the separators are indexed, as t may be
  // empty. 20 is the shortest valid form, 19 characters of date and time plus a 'Z'.
  if (!ok || t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
      t[16] != ':') {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60) {
    return std::nullopt;
  }
  // timegm would carry a day past the month's end into the next month.
  const std::chrono::year_month_day ymd{std::chrono::year(tm.tm_year + 1900),
                                        std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                        std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
  if (!ymd.ok()) return std::nullopt;
  // The clock counts nanoseconds in 64 bits: only years 1678 to 2262 fit, so a
  // date outside them (with a day to spare for the offset) is malformed.
  if (tm.tm_year + 1900 < 1679 || tm.tm_year + 1900 > 2261) return std::nullopt;
  size_t at = 19;
  std::chrono::nanoseconds frac{0};
  if (t[at] == '.') {
    ++at;
    const size_t start = at;
    // The first fraction digit is worth 100,000,000 ns, so ".5" gives 500,000,000. After nine
    // digits scale has reached 0 and further digits are read but add nothing.
    int64_t scale = 100000000, ns = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      ns += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
    frac = std::chrono::nanoseconds(ns);
  }
  if (at >= t.size()) return std::nullopt;
  int offset = 0;
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    const int sign = t[at] == '-' ? -1 : 1;
    const int h = digits(t, at + 1, 2, &ok), m = digits(t, at + 4, 2, &ok);
    // For "+02:00" the sign is at index at, the hours at at+1, the colon at at+3 and the minutes
    // at at+4, six characters in all. ok being true means both numbers lie inside t, so the colon
    // can be indexed.
    if (!ok || t.size() < at + 6 || t[at + 3] != ':' || h > 23 || m > 59) return std::nullopt;
    offset = sign * (h * 3600 + m * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  // An offset says how far local time is ahead of UTC, so it is subtracted: 07:06:07+02:00 becomes
  // 05:06:07 UTC.
  const time_t secs = timegm(&tm) - offset;
  return std::chrono::system_clock::from_time_t(secs) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(frac);
}

feedSource::feedSource(std::string url, fetchFunc fetch) : url_(std::move(url)), fetch_(std::move(fetch)) {
  // An empty fetch function selects httpGet, with its HTTPS rule, retries and stall watch.
  if (!fetch_) fetch_ = defaultFetch;
}

Result<std::unique_ptr<update::Body>> feedSource::Manifest(const Context& ctx, bool prerelease) {
  // The configured URL is resolved to the manifest's real one first. The resolver gets the same
  // fetch_, so its requests go the same way as the manifest's.
  Result<std::string> url =
      prerelease ? update::ResolvePrereleaseFeed(ctx, url_, fetch_) : update::ResolveFeed(ctx, url_, fetch_);
  if (!url) return Fail(url.error());
  return fetch_(ctx, *url);
}

Result<std::unique_ptr<update::Body>> feedSource::Open(const Context& ctx, const std::string& url) {
  return fetch_(ctx, url);
}

// Returns the folder that holds the running program, which is what an update replaces. It fails
// inside an AppImage, recognised by a non-empty APPIMAGE variable.
Result<std::string> installTarget() {
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage != nullptr && *appimage != '\0') return Fail(Error("vesk: AppImages cannot update themselves"));
  std::string exe = startExecutable();
  if (exe.empty()) {
    Result<std::string> found = executablePath();
    if (!found) return Fail(found.error());
    exe = *found;
  }
  // The path is resolved before its parent is taken, so the folder is that of the resolved program
  // file.
  return Utf8FromPath(PathFromUtf8(resolvedPath(exe)).parent_path());
}

bool UpdaterModule::Enabled() {
  const updateSettings& s = buildUpdateSettings();
  if (s.manifestURL.empty() || s.publicKey.empty()) return false;
  if (!productionRun(s)) return false;
  Result<std::string> install = installTarget();
  if (!install) return false;
  // Creates a folder beside the install folder and removes it again, to learn whether an update
  // could put its work folder there. This touches the disk, so the cheaper conditions come first.
  Result<std::string> probe = makeWorkDir(Utf8FromPath(PathFromUtf8(*install).parent_path()), ".vesk-update-");
  if (!probe) return false;
  std::error_code ec;
  fs::remove(PathFromUtf8(*probe), ec);
  return true;
}

Result<std::optional<Update>> UpdaterModule::Check(const Context& ctx) {
  if (!Enabled()) return Fail(ErrUpdatesNotEnabled());
  const updateSettings& s = buildUpdateSettings();
  std::shared_ptr<UpdateSource> source;
  std::string current;
  {
    // Copies both values so that the lock is free during the network request; the shared_ptr keeps
    // the source alive even if a test replaces it meanwhile.
    std::lock_guard lock(g_mu);
    source = g_source;
    current = g_version;
  }
  if (!source) source = std::make_shared<feedSource>(s.manifestURL);
  if (current.empty()) current = App.Version();
  Result<std::optional<Update>> found = checkUpdate(ctx, source, s.publicKey, current, false);
  if (!found) return found;
  // A skipped version is reported as no update, not as an error.
  if (*found && skipsUpdate((*found)->Version)) return std::optional<Update>();
  return found;
}

Result<std::optional<Update>> checkUpdate(const Context& ctx, const std::shared_ptr<UpdateSource>& source,
                                          const std::string& key, const std::string& current, bool prerelease) {
  Result<std::unique_ptr<update::Body>> body = source->Manifest(ctx, prerelease);
  // Fetch and read errors can quote the URL, so they are redacted before they leave.
  if (!body) return Fail(RedactSecrets(Error::Wrap(body.error(), "vesk: checking for updates")));
  Result<std::string> text = readBounded(**body, kManifestLimit);
  (void)(*body)->Close();
  if (!text) return Fail(RedactSecrets(Error::Wrap(text.error(), "vesk: checking for updates")));
  Result<update::Manifest> m = update::ParseManifest(*text);
  if (!m) return Fail(Error::Wrap(m.error(), "vesk: checking for updates"));
  if (m->Version.empty() || m->URL.empty()) return Fail(Error("vesk: checking for updates: incomplete manifest"));
  // Compared before the signature tests, so a manifest for the same or an older version means no
  // update even when it is unsigned.
  if (update::Compare(m->Version, current) <= 0) return std::optional<Update>();
  if (m->Signature2.empty()) {
    return Failf("vesk: checking for updates: the manifest of {} has no signature2: build it with this Vesk",
                 m->Version);
  }
  const std::string missing = update::MissingSignature(buildUpdateSettings().requiredAlgorithms, m->Signatures);
  if (!missing.empty()) {
    return Failf("vesk: checking for updates: the manifest of {} has no {} signature", m->Version, missing);
  }
  Update u;
  u.Version = m->Version;
  // NotesSince must run before the manifest is moved and its changelog cleared two steps on.
  u.Notes = m->NotesSince(current);
  // A missing or malformed date does not spoil the offer; Date just keeps its initial value.
  if (auto date = parseRFC3339(m->Date)) u.Date = *date;
  u.manifest = std::move(*m);
  u.manifest.Changelog.clear();
  u.key = key;
  u.source = source;
  u.current = current;
  return std::optional<Update>(std::move(u));
}

}  // namespace vesk
