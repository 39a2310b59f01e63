// An SMB 2/3 share (or a server's list of shares) as a file source, over
// libsmbclient with NTLM.
//
// Browsing and stat calls share one session, dialled on first use and repaired
// once when an operation fails on a broken session. Every stream of OpenRange
// has a session of its own that lives exactly as long as the stream. A dialect
// and a guest name that worked once are tried first on later dials.
//
// THREAD-SAFETY: any number of tasks may call one FS at once. mu_ is never held
// during network traffic; every result is checked again under it afterwards.
#ifndef APP_INTERNAL_SMB_SMB_H_
#define APP_INTERNAL_SMB_SMB_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/filesource/remote_fs.h"

namespace orvan::smb {

namespace internal {
class Session;
}

struct Target {
  std::string Host;     // As written, no brackets or port.
  std::string Port;     // "445" when the address has none.
  std::string Share;    // Empty: the address names only the server.
  std::string Subpath;  // Inside the share, no leading or trailing slashes.
  std::string Domain;
  std::string Username;  // Empty: guest access.
  std::string Password;
  std::string RawURL;  // Normalised, without credentials.
  friend bool operator==(const Target&, const Target&) = default;
};

// "smb://host[:port][/share[/sub]]", UNC paths and "cifs://" included. A user
// name "DOMAIN\user" or "DOMAIN;user" carries its domain.
vesk::Result<Target> ParseTarget(std::string_view address, std::string_view username, std::string_view password);

// True for errors that mean the server refused this user (try the next one).
bool isCredentialRejection(const vesk::Error& e);

class FS final : public filesource::RemoteFS {
 public:
  ~FS() override;
  // Closes the shared session; streams already open are not touched.
  vesk::Status Close() override;
  std::string DisplayName() const override;
  config::ServerType Kind() const override { return config::ServerType(config::kServerSMB); }
  vesk::Result<filesource::OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path,
                                                  int64_t offset) override;
  vesk::Status Ping(const vesk::Context& ctx) override;
  vesk::Result<std::vector<filesource::Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) override;
  std::string RootURL() const override { return target_.RawURL; }
  vesk::Result<filesource::Entry> Stat(const vesk::Context& ctx, std::string_view path) override;

  const Target& target() const { return target_; }
  // What was learned by earlier dials.
  uint16_t KnownDialectForTesting();
  std::string KnownGuestForTesting();

  // The order a dial tries users and dialects in.
  std::vector<std::string> candidateUsers();
  std::vector<uint16_t> candidateDialects();

 private:
  friend vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view, std::string_view, std::string_view);
  explicit FS(Target target) : target_(std::move(target)) {}

  using SessionPtr = std::shared_ptr<internal::Session>;
  struct Resolved {
    std::string share;
    std::string inside;  // Path inside the share, "." for its root.
    bool root = false;
  };

  std::string DialAddress() const;
  uint16_t PortNumber() const;
  std::string ShareURL(const std::string& share, const std::string& inside = "") const;
  Resolved resolveSharePath(const std::string& clean) const;

  // A new session on which |probe| succeeded. A probe failing with kNotFound
  // ends the dial with that error when |missing_ends| is set.
  vesk::Result<SessionPtr> dialSession(const vesk::Context& ctx,
                                       const std::function<vesk::Status(const SessionPtr&)>& probe,
                                       bool missing_ends = false);
  // A session that lists |share| ("": the server's share list).
  vesk::Result<SessionPtr> dialSession(const vesk::Context& ctx, const std::string& probe_share);
  vesk::Result<SessionPtr> getOrDialSession(const vesk::Context& ctx);
  void dropSession(const SessionPtr& session);
  vesk::Status mountUNC(const vesk::Context& ctx, const SessionPtr& session, const std::string& share);
  vesk::Result<SessionPtr> getOrMountShare(const vesk::Context& ctx, const std::string& share);
  vesk::Status withSession(const vesk::Context& ctx, const std::function<vesk::Status(const SessionPtr&)>& action);
  vesk::Status withShare(const vesk::Context& ctx, const std::string& share,
                         const std::function<vesk::Status(const SessionPtr&)>& action);
  vesk::Result<std::vector<std::string>> listVisibleShares(const vesk::Context& ctx);

  const Target target_;

  std::mutex mu_;
  // Guarded by mu_.
  bool closed_ = false;
  SessionPtr session_;
  std::set<std::string> shares_;  // Mounted on session_.
  uint16_t known_dialect_ = 0;
  std::string known_guest_;
};

// Parses the address; no network access.
vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view address, std::string_view username,
                                        std::string_view password);

}  // namespace orvan::smb

#endif  // APP_INTERNAL_SMB_SMB_H_
