// A real WebDAV server for tests: rclone serving a folder on 127.0.0.1, under a
// base path, with a user and password, over HTTP or HTTPS with the test CA.
// Start it once per test binary (a gtest Environment).
#ifndef FRAMEWORK_BASE_TESTING_WEBDAV_LAUNCHER_H_
#define FRAMEWORK_BASE_TESTING_WEBDAV_LAUNCHER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "framework/base/testing/peer_process.h"
#include "framework/base/testing/temp_dir.h"

namespace vesk::testing {

class WebdavLauncher {
 public:
  struct Options {
    std::string base_path = "/dav";
    std::string user = "davuser";
    std::string password = "dav-pw";
    bool tls = false;
  };
  // Null when rclone is not installed or does not come up within 30 s.
  static std::unique_ptr<WebdavLauncher> Start(const std::string& dir, Options options);
  ~WebdavLauncher() = default;

  uint16_t port() const { return port_; }
  const Options& options() const { return options_; }
  // "http(s)://127.0.0.1:PORT" + base path.
  std::string Url() const;
  // The CA that signed the server's certificate ("" without TLS).
  std::string CaFile() const;

 private:
  WebdavLauncher() = default;
  TempDir dir_{"rclone"};
  Options options_;
  uint16_t port_ = 0;
  PeerProcess process_;
};

// rclone serving a folder of a peer as plain HTTP (for benchmarks): |remote| is
// an rclone remote such as ":smb,host=127.0.0.1,port=P,user=guest:Share".
class RcloneHttpLauncher {
 public:
  static std::unique_ptr<RcloneHttpLauncher> Start(const std::string& remote);
  uint16_t port() const { return port_; }

 private:
  RcloneHttpLauncher() = default;
  TempDir dir_{"rclone-http"};
  uint16_t port_ = 0;
  PeerProcess process_;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_WEBDAV_LAUNCHER_H_
