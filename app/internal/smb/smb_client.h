// The one wrapper of libsmbclient. A Session is one SMBCCTX: an NTLM identity,
// a port, an 8 s time-out and a dialect range; the library opens its TCP
// connections and trees inside it on demand.
//
// THREAD-SAFETY: libsmbclient cannot run two calls at once in one process, even
// on separate contexts (its talloc stack frames get corrupted), so every call
// below takes one process-wide lock for that single call and never across
// calls. A caller waiting for the lock gives up when its context ends; a call
// already inside the library ends within the 8 s time-out.
#ifndef APP_INTERNAL_SMB_SMB_CLIENT_H_
#define APP_INTERNAL_SMB_SMB_CLIENT_H_

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/internal/filesource/remote_fs.h"
#include "framework/base/context.h"
#include "framework/base/error.h"

struct _SMBCCTX;
struct _SMBCFILE;

namespace orvan::smb::internal {

struct Identity {
  std::string user;
  std::string password;
  std::string domain;
};

struct DirItem {
  std::string name;
  bool is_dir = false;
  int64_t size = 0;
  filesource::TimePoint mod_time;
};

struct StatInfo {
  bool is_dir = false;
  int64_t size = 0;
  filesource::TimePoint mod_time;
};

class File;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // A context for |dialect| (0: SMB2_02 to SMB3_11, else exactly that one).
  static vesk::Result<std::shared_ptr<Session>> New(const vesk::Context& ctx, uint16_t port, uint16_t dialect,
                                                    Identity identity);
  // Frees the context after shortening its time-out to 1.5 s.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // |url|s are "smb://host/share/path" with each element escaped.
  vesk::Result<StatInfo> Stat(const vesk::Context& ctx, const std::string& url);
  // Every item but "." and "..", in no particular order.
  vesk::Result<std::vector<DirItem>> ReadDir(const vesk::Context& ctx, const std::string& url);
  // The names of the file shares of the server at |url| ("smb://host/").
  vesk::Result<std::vector<std::string>> ListShares(const vesk::Context& ctx, const std::string& url);
  // Opens and closes the folder at |url|: connects, logs on and mounts its tree.
  vesk::Status Probe(const vesk::Context& ctx, const std::string& url);
  vesk::Result<std::unique_ptr<File>> Open(const vesk::Context& ctx, const std::string& url);

 private:
  friend class File;
  explicit Session(Identity identity) : identity_(std::move(identity)) {}
  static void AuthCallback(_SMBCCTX* c, const char* srv, const char* shr, char* wg, int wglen, char* un, int unlen,
                           char* pw, int pwlen);

  const Identity identity_;
  _SMBCCTX* ctx_ = nullptr;
};

// One open remote file. Holds its session alive.
class File {
 public:
  ~File();
  vesk::Result<StatInfo> Fstat(const vesk::Context& ctx);
  vesk::Status Seek(const vesk::Context& ctx, int64_t offset);
  vesk::Result<size_t> Read(const vesk::Context& ctx, char* buf, size_t size);
  vesk::Status Close(const vesk::Context& ctx);

 private:
  friend class Session;
  File(std::shared_ptr<Session> session, _SMBCFILE* file, std::string what)
      : session_(std::move(session)), file_(file), what_(std::move(what)) {}
  std::shared_ptr<Session> session_;
  _SMBCFILE* file_;
  std::string what_;
};

// Ok when the system resolves |host| to an address; else why not, as
// "lookup %s: %s".
vesk::Status LookupHost(const std::string& host);

// "%" and bytes outside the unreserved set escaped, "/" kept: the library
// decodes URLs and would take "?" for its options.
std::string EscapePath(std::string_view path);

}  // namespace orvan::smb::internal

#endif  // APP_INTERNAL_SMB_SMB_CLIENT_H_
