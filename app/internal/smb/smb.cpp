/*
 * Parses an SMB address into a Target and serves the files behind it through libsmbclient
 * sessions. Stat and ReadDir split a path into a share and a path inside it, then go through
 * withShare, which finds or dials the shared session, mounts the share and tries once more on a
 * new session when the old one may have gone stale. OpenRange dials a separate session for each
 * stream. One mutex guards the shared session, its set of mounted shares, the closed flag and the
 * remembered guest name and dialect, and it is not held during network calls.
 */
#include "app/internal/smb/smb.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/internal/config/servertype.h"
#include "app/internal/smb/smb_client.h"
#include "framework/base/numbers.h"
#include "framework/base/paths.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace orvan::smb {
namespace {

using filesource::Entry;
using internal::Session;

// libsmbclient reads files in 1 MiB calls: 64 KiB calls were four times slower.
constexpr size_t kReadChunk = 1 << 20;

// Strips slashes at the two ends only: "/a//b/" becomes "a//b", and "///" becomes empty.
std::string_view TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

vesk::Error InvalidArgument() { return vesk::Error(vesk::ErrorCode::kInvalidArgument, "invalid argument"); }

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The library gives errno texts; these four mean the TCP connect itself failed,
// so no other user or dialect can help.
bool IsDialFailure(const vesk::Error& e) {
  // The root message is compared because wrapping adds text around it, and only its end, so a
  // prefix before the errno text does no harm.
  const std::string& text = e.Root().Message();
  for (int code : {ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH})
    if (text.ends_with(std::strerror(code))) return true;
  return false;
}

// A trailing '$' marks an administrative share such as "IPC$". Blank names count as hidden too,
// since they could not be opened by name.
bool IsHiddenShare(std::string_view name) {
  std::string_view t = vesk::TrimSpace(name);
  return t.empty() || t.back() == '$';
}

// Owns one open file and the context it was opened with. A null file_ is the closed state, so Read
// fails after Close and a second Close is a plain success.
class SmbStream final : public filesource::ReadStream {
 public:
  SmbStream(std::unique_ptr<internal::File> file, vesk::Context ctx) : file_(std::move(file)), ctx_(std::move(ctx)) {}
  ~SmbStream() override { (void)Close(); }

  vesk::Result<size_t> Read(std::span<char> buf) override {
    if (!file_) return vesk::Fail(filesource::ClosedError());
    RETURN_IF_ERROR(ctx_.Check());
    // One call returns at most 1 MiB: a 5 MiB buffer is filled by five calls at best, so callers
    // must loop on the returned size.
    return file_->Read(ctx_, buf.data(), std::min(buf.size(), kReadChunk));
  }

  vesk::Status Close() override {
    if (!file_) return vesk::Ok();
    // Moving the file out first leaves the stream closed even when the library's close fails, so
    // the destructor does not close it a second time.
    auto file = std::move(file_);
    return file->Close(ctx_);
  }

 private:
  std::unique_ptr<internal::File> file_;
  vesk::Context ctx_;
};

}  // namespace

vesk::Result<Target> ParseTarget(std::string_view address, std::string_view username, std::string_view password) {
  auto bad = [&] {
    // The typed address may contain a password, so it is reduced and redacted before it goes into
    // the error text.
    return vesk::Failf(vesk::ErrorCode::kInvalidArgument, "smb: expected smb://host[:port][/share], got {}",
                       vesk::Quote(vesk::RedactSecrets(config::AddressForErrors(address, config::kServerSMB))));
  };
  if (HasNul(address)) return bad();
  auto stripped = config::StripURLCredentialsForType(address, username, password, config::kServerSMB);
  auto url = vesk::Url::Parse(stripped.url);
  if (!url || !vesk::EqualFoldAscii(url->scheme, "smb") || url->Hostname().empty()) return bad();
  Target t;
  t.Host = url->Hostname();
  t.Port = url->Port().empty() ? "445" : url->Port();
  // The library reads port 0 as "its default ports": ":0" would open the share
  // on 445 or 139 instead of the port that was typed.
  if (const auto port = vesk::ParseInt<uint16_t>(t.Port); !port || *port == 0) return bad();
  std::string_view path = TrimSlashes(url->path);
  if (!path.empty()) {
    // Splits the first path segment from the rest: "/media/films/4k/" gives the share "media" and
    // the subpath "films/4k". Without a slash, substr takes the whole path as the share and
    // Subpath stays empty.
    size_t slash = path.find('/');
    t.Share = std::string(path.substr(0, slash));
    if (slash != std::string_view::npos) t.Subpath = std::string(TrimSlashes(path.substr(slash + 1)));
  }
  // An escaped NUL ("%00") survives the check above; the library would read the
  // name only up to it, and so open another share or folder than the one named.
  if (HasNul(t.Host) || HasNul(t.Share) || HasNul(t.Subpath)) return bad();
  std::string_view user = stripped.username;
  size_t split = user.find('\\');
  if (split == std::string_view::npos) split = user.find(';');
  if (split != std::string_view::npos) {
    t.Domain = std::string(user.substr(0, split));
    t.Username = std::string(user.substr(split + 1));
  } else {
    t.Username = std::string(user);
  }
  t.Password = stripped.password;
  // Keeps the stripped address, not the typed one, so credentials written into the URL are not
  // carried along in it.
  t.RawURL = stripped.url;
  return t;
}

// Decides whether dialSession goes on to the next user name. Besides the error code it matches
// lower-cased message text; "account" counts only together with "disabled", since the word alone
// says nothing about a refusal.
bool isCredentialRejection(const vesk::Error& e) {
  if (e.Is(vesk::ErrorCode::kPermissionDenied)) return true;
  std::string m = vesk::AsciiLower(e.Message());
  auto has = [&](std::string_view w) { return m.find(w) != std::string::npos; };
  return has("logon") || has("access denied") || has("wrong password") || (has("account") && has("disabled")) ||
         has("no such user") || has("invalid credentials");
}

vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view address, std::string_view username,
                                        std::string_view password) {
  ASSIGN_OR_RETURN(Target t, ParseTarget(address, username, password));
  return std::shared_ptr<FS>(new FS(std::move(t)));
}

FS::~FS() { (void)Close(); }

std::string FS::DisplayName() const {
  if (target_.Share.empty()) return target_.Host;
  // With a subpath the host is left out: "media/films" for a folder, but "nas/media" for a whole
  // share.
  if (!target_.Subpath.empty()) return target_.Share + "/" + target_.Subpath;
  return target_.Host + "/" + target_.Share;
}

std::string FS::DialAddress() const {
  // An IPv6 host contains colons itself and needs brackets to set the port apart: "::1" gives
  // "[::1]:445".
  if (target_.Host.find(':') != std::string::npos) return fmt::format("[{}]:{}", target_.Host, target_.Port);
  return fmt::format("{}:{}", target_.Host, target_.Port);
}

// ParseTarget has already parsed this text with the same call, so the fallback does not apply to a
// target it returned.
uint16_t FS::PortNumber() const { return vesk::ParseInt<uint16_t>(target_.Port).value_or(445); }

// The URL carries no port; the session gets it from PortNumber instead. Share and inside are taken
// unescaped and escaped here, so passing an escaped name would escape it twice. An inside of "."
// means the top of the share and adds nothing.
std::string FS::ShareURL(const std::string& share, const std::string& inside) const {
  std::string host = target_.Host.find(':') != std::string::npos ? "[" + target_.Host + "]" : target_.Host;
  std::string url = "smb://" + host + "/";
  if (share.empty()) return url;
  url += internal::EscapePath(share);
  if (!inside.empty() && inside != ".") url += "/" + internal::EscapePath(inside);
  return url;
}

// Expects a cleaned path with a leading slash, which is cut off unchecked. With the target
// "media/films", "/a/b" becomes the share "media" and inside "films/a/b". With no share in the
// target, the first segment names it: "/media/a/b" gives "media" and "a/b", "/media" gives "media"
// and ".", and "/" is the list of shares.
FS::Resolved FS::resolveSharePath(const std::string& clean) const {
  std::string rel = clean.substr(1);
  Resolved r;
  if (!target_.Share.empty()) {
    r.share = target_.Share;
    if (!target_.Subpath.empty()) {
      r.inside = rel.empty() ? target_.Subpath : target_.Subpath + "/" + rel;
    } else {
      r.inside = rel.empty() ? "." : rel;
    }
    return r;
  }
  if (rel.empty()) {
    r.root = true;
    return r;
  }
  size_t slash = rel.find('/');
  r.share = rel.substr(0, slash);
  r.inside = slash == std::string::npos ? "." : rel.substr(slash + 1);
  return r;
}

// A given user name is the only candidate. Without one, two spellings of the guest account are
// tried until one has worked, and from then on only that one.
std::vector<std::string> FS::candidateUsers() {
  if (!target_.Username.empty()) return {target_.Username};
  std::lock_guard lock(mu_);
  if (!known_guest_.empty()) return {known_guest_};
  return {"guest", "Guest"};
}

std::vector<uint16_t> FS::candidateDialects() {
  std::lock_guard lock(mu_);
  // The dialect that worked last goes first, with the full list behind it in case the server has
  // changed. The repeated value is skipped by dialSession.
  if (known_dialect_ != 0) return {known_dialect_, 0, 0x0302, 0x0210, 0x0202};
  return {0, 0x0302, 0x0210, 0x0202};
}

uint16_t FS::KnownDialectForTesting() {
  std::lock_guard lock(mu_);
  return known_dialect_;
}

std::string FS::KnownGuestForTesting() {
  std::lock_guard lock(mu_);
  return known_guest_;
}

vesk::Result<FS::SessionPtr> FS::dialSession(const vesk::Context& ctx, const std::string& probe_share) {
  // The probe mounts the share on the way. A server that has no such share says
  // so whatever the user or dialect, and going on would only bury that answer
  // under the failure of an older dialect it does not speak.
  auto s = dialSession(
      ctx, [&](const SessionPtr& session) { return session->Probe(ctx, ShareURL(probe_share)); },
      /*missing_ends=*/true);
  if (!s && s.error().IsNotFound()) return vesk::Wrapf(s.error(), "smb auth {}", DialAddress());
  return s;
}

// Tries each user with each dialect until a probe succeeds. A refused logon ends the dialects of
// that user and moves to the next one; any other failure tries the next dialect, and once all have
// failed no other user is tried. So "guest" refused at the first dialect leads straight to
// "Guest", while "guest" failing four times for other reasons ends the search.
vesk::Result<FS::SessionPtr> FS::dialSession(const vesk::Context& ctx,
                                             const std::function<vesk::Status(const SessionPtr&)>& probe_fn,
                                             bool missing_ends) {
  std::string addr = DialAddress();
  std::optional<vesk::Error> last;
  bool looked_up = false;
  for (const std::string& user : candidateUsers()) {
    std::set<uint16_t> tried;
    bool rejected = false;
    for (uint16_t dialect : candidateDialects()) {
      if (!tried.insert(dialect).second) continue;
      RETURN_IF_ERROR(ctx.Check());
      ASSIGN_OR_RETURN(SessionPtr s,
                       Session::New(ctx, PortNumber(), dialect, {user, target_.Password, target_.Domain}));
      auto probe = probe_fn(s);
      if (probe) {
        std::lock_guard lock(mu_);
        // Zero is not stored, because a known_dialect_ of 0 means that none is known.
        if (dialect != 0) known_dialect_ = dialect;
        if (target_.Username.empty()) known_guest_ = user;
        return s;
      }
      const bool dial_failed = IsDialFailure(probe.error());
      // A host name that does not resolve gives no more than "invalid
      // argument" on a share, and "connection refused" on the server's share
      // list; no other user or dialect changes either.
      if (!looked_up && (dial_failed || probe.error().Is(vesk::ErrorCode::kInvalidArgument))) {
        // The lookup runs at most once per call and only after a suspicious failure, so a
        // successful dial does not pay for it.
        looked_up = true;
        if (auto found = internal::LookupHost(target_.Host); !found)
          return vesk::Wrapf(found.error(), "smb dial {}", addr);
      }
      if (dial_failed) return vesk::Wrapf(probe.error(), "smb dial {}", addr);
      // Returned without the "smb auth" prefix; the caller adds the wording that fits a missing
      // share or file.
      if (missing_ends && probe.error().IsNotFound()) return vesk::Fail(probe.error());
      last = vesk::Error::Wrap(probe.error(), fmt::format("smb auth {}", addr));
      if (isCredentialRejection(probe.error())) {
        rejected = true;
        break;
      }
    }
    if (!rejected) break;
  }
  if (last) return vesk::Fail(*last);
  return vesk::Failf("smb auth {}: failed", addr);
}

vesk::Result<FS::SessionPtr> FS::getOrDialSession(const vesk::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return vesk::Fail(filesource::ClosedError());
    if (session_) return session_;
  }
  // Dialed without the lock, so several threads may dial at once. Both the closed flag and the
  // session must therefore be checked again below: Close may have run, or another thread may have
  // stored its session first.
  ASSIGN_OR_RETURN(SessionPtr s, dialSession(ctx, target_.Share));
  std::lock_guard lock(mu_);
  // A loser's session is released when |s| goes out of scope.
  if (closed_) return vesk::Fail(filesource::ClosedError());
  if (session_) return session_;
  session_ = s;
  shares_.clear();
  // The probe in dialSession has already mounted the target's share, so getOrMountShare need not
  // do it again.
  if (!target_.Share.empty()) shares_.insert(target_.Share);
  return s;
}

void FS::dropSession(const SessionPtr& session) {
  // Declared before the lock so that it is destroyed after it: the session is then torn down with
  // the mutex already released.
  SessionPtr dropped;
  std::lock_guard lock(mu_);
  // Another thread may have replaced the failed session already; its new one must not be thrown
  // away.
  if (session_ != session) return;
  dropped = std::move(session_);
  shares_.clear();
}

vesk::Status FS::mountUNC(const vesk::Context& ctx, const SessionPtr& session, const std::string& share) {
  auto st = session->Probe(ctx, ShareURL(share));
  if (!st) return vesk::Wrapf(st.error(), "smb mount {}", vesk::Quote(share));
  return vesk::Ok();
}

vesk::Result<FS::SessionPtr> FS::getOrMountShare(const vesk::Context& ctx, const std::string& share) {
  // Loops because the mount runs without the lock. If the session was replaced meanwhile, the
  // mount belongs to the old one, and shares_ must list only shares mounted on the current
  // session.
  for (;;) {
    ASSIGN_OR_RETURN(SessionPtr s, getOrDialSession(ctx));
    {
      std::lock_guard lock(mu_);
      if (session_ == s && shares_.contains(share)) return s;
    }
    if (auto st = mountUNC(ctx, s, share); !st) {
      // Marks a failure after a session was obtained.
      return vesk::Fail(vesk::Error::WithText(st.error(), st.error().Message()));
    }
    std::lock_guard lock(mu_);
    if (closed_) return vesk::Fail(filesource::ClosedError());
    if (session_ != s) continue;
    shares_.insert(share);
    return s;
  }
}

// The action may run twice, so it must be repeatable and overwrite its results instead of adding
// to them.
vesk::Status FS::withSession(const vesk::Context& ctx, const std::function<vesk::Status(const SessionPtr&)>& action) {
  ASSIGN_OR_RETURN(SessionPtr s, getOrDialSession(ctx));
  auto st = action(s);
  if (st) return st;
  const vesk::Error& first = st.error();
  // Not found and permission denied are answers from a working server, which a new session would
  // only repeat. Other failures may come from a dead connection and earn one retry.
  if (first.IsNotFound() || first.Is(vesk::ErrorCode::kPermissionDenied) || ctx.Done()) return st;
  dropSession(s);
  auto again = getOrDialSession(ctx);
  // The first error is returned, since it tells more about the request than the failed redial.
  if (!again) return st;
  return action(*again);
}

vesk::Status FS::withShare(const vesk::Context& ctx, const std::string& share,
                           const std::function<vesk::Status(const SessionPtr&)>& action) {
  SessionPtr had;
  {
    std::lock_guard lock(mu_);
    // Remembers whether a session existed before the call. If there was none before and none
    // after, the dial itself failed, and dialSession has already tried its candidates, so a retry
    // is pointless.
    had = session_;
  }
  auto s = getOrMountShare(ctx, share);
  if (!s) {
    SessionPtr now;
    {
      std::lock_guard lock(mu_);
      now = session_;
    }
    bool got_session = now != nullptr || had != nullptr;
    if (!got_session || ctx.Done() || s.error().Is(vesk::ErrorCode::kPermissionDenied)) return vesk::Fail(s.error());
    dropSession(now ? now : had);
    auto again = getOrMountShare(ctx, share);
    if (!again) return vesk::Fail(s.error());
    return action(*again);
  }
  auto st = action(*s);
  if (st) return st;
  const vesk::Error& first = st.error();
  if (first.IsNotFound() || first.Is(vesk::ErrorCode::kPermissionDenied) || ctx.Done()) return st;
  dropSession(*s);
  auto again = getOrMountShare(ctx, share);
  if (!again) return st;
  return action(*again);
}

vesk::Result<std::vector<std::string>> FS::listVisibleShares(const vesk::Context& ctx) {
  std::vector<std::string> names;
  auto st = withSession(ctx, [&](const SessionPtr& s) -> vesk::Status {
    ASSIGN_OR_RETURN(names, s->ListShares(ctx, ShareURL("")));
    return vesk::Ok();
  });
  if (!st)
    return vesk::Wrapf(st.error(), "smb list shares on {} (try smb://{}/sharename)", target_.Host, target_.Host);
  std::erase_if(names, IsHiddenShare);
  // Every letter is folded, not only ASCII: share names are often in the
  // server's own language.
  std::vector<std::pair<std::string, std::string>> keyed;
  // std::move is only a cast here: ToLower reads the name before the pair's constructor moves it
  // away.
  for (auto& n : names) keyed.emplace_back(vesk::ToLower(n), std::move(n));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  names.clear();
  for (auto& [key, n] : keyed) names.push_back(std::move(n));
  return names;
}

// With a share in the target this checks the subpath as well, because "/" resolves to it; a
// missing folder fails the ping. Without a share, listing the shares is the test.
vesk::Status FS::Ping(const vesk::Context& ctx) {
  if (target_.Share.empty()) {
    ASSIGN_OR_RETURN(auto shares, listVisibleShares(ctx));
    (void)shares;
    return vesk::Ok();
  }
  ASSIGN_OR_RETURN(auto root, Stat(ctx, "/"));
  (void)root;
  return vesk::Ok();
}

vesk::Result<Entry> FS::Stat(const vesk::Context& ctx, std::string_view path) {
  if (HasNul(path)) return vesk::Fail(InvalidArgument());
  std::string clean = filesource::CleanPath(path);
  Resolved r = resolveSharePath(clean);
  // The list of shares is no real folder on the server, so it is answered without a connection.
  if (r.root) return Entry{"/", "/", true, 0, std::nullopt};
  internal::StatInfo info;
  RETURN_IF_ERROR(withShare(ctx, r.share, [&](const SessionPtr& s) -> vesk::Status {
    ASSIGN_OR_RETURN(info, s->Stat(ctx, ShareURL(r.share, r.inside)));
    return vesk::Ok();
  }));
  std::string name = clean == "/" ? "/" : clean.substr(clean.rfind('/') + 1);
  return Entry{clean, name, info.is_dir, info.size, info.mod_time};
}

vesk::Result<std::vector<Entry>> FS::ReadDir(const vesk::Context& ctx, std::string_view path) {
  if (HasNul(path)) return vesk::Fail(InvalidArgument());
  std::string clean = filesource::CleanPath(path);
  Resolved r = resolveSharePath(clean);
  std::vector<Entry> out;
  if (r.root) {
    ASSIGN_OR_RETURN(auto shares, listVisibleShares(ctx));
    for (auto& name : shares) out.push_back(Entry{"/" + name, name, true, 0, std::nullopt});
    return out;
  }
  std::vector<internal::DirItem> items;
  RETURN_IF_ERROR(withShare(ctx, r.share, [&](const SessionPtr& s) -> vesk::Status {
    ASSIGN_OR_RETURN(items, s->ReadDir(ctx, ShareURL(r.share, r.inside)));
    return vesk::Ok();
  }));
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // Avoids a double slash at the top: "/" gives "/a.mkv", "/films" gives "/films/a.mkv".
  std::string prefix = clean == "/" ? "/" : clean + "/";
  for (auto& item : items)
    out.push_back(Entry{prefix + item.name, item.name, item.is_dir, item.is_dir ? 0 : item.size, item.mod_time});
  return out;
}

// Closing the FS later does not end a stream opened here, since the stream's session is never
// stored in session_. A successful open still updates the remembered guest name and dialect.
vesk::Result<filesource::OpenedRange> FS::OpenRange(const vesk::Context& ctx, std::string_view path,
                                                    int64_t offset) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return vesk::Fail(filesource::ClosedError());
  }
  if (HasNul(path)) return vesk::Fail(InvalidArgument());
  Resolved r = resolveSharePath(filesource::CleanPath(path));
  // Neither the list of shares nor an empty share name is a file that can be opened.
  if (r.root || r.share.empty()) return vesk::Fail(InvalidArgument());
  // A session of the stream's own. Opening the file is its probe: the library
  // connects, logs on and mounts the share on the way, and a seek costs no
  // extra round trips.
  std::unique_ptr<internal::File> file;
  auto s = dialSession(
      ctx,
      [&](const SessionPtr& session) -> vesk::Status {
        ASSIGN_OR_RETURN(file, session->Open(ctx, ShareURL(r.share, r.inside)));
        return vesk::Ok();
      },
      /*missing_ends=*/true);
  if (!s) return vesk::Fail(s.error());
  ASSIGN_OR_RETURN(auto info, file->Fstat(ctx));
  if (offset > 0) RETURN_IF_ERROR(file->Seek(ctx, offset));
  // The size is that of the whole file, not of what remains after offset. The stream keeps the
  // context, so the reads end when the context of this call does.
  return filesource::OpenedRange{std::make_unique<SmbStream>(std::move(file), ctx), info.size};
}

// Final, as closed_ is not reset: later dials are refused, and a dial in progress finds the flag
// before it can store its session. The session is moved out under the lock and released after it.
vesk::Status FS::Close() {
  SessionPtr session;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    session = std::move(session_);
    shares_.clear();
  }
  return vesk::Ok();
}

}  // namespace orvan::smb
