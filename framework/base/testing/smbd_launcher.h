// A real smbd on 127.0.0.1 for tests, with its own configuration, state and
// log in a private folder. Start it once per test binary (a gtest Environment):
// it takes about a second.
//
//   auto smbd = SmbdLauncher::Start({{"Share", dir, SmbdLauncher::kGuest},
//                                    {"Private", dir2, SmbdLauncher::kUserOnly}});
//   ... smb://127.0.0.1:<smbd->port()>/Share ...
//
// The user share admits the Unix account the tests run as, with the password
// of User()/Password(); unknown user names are mapped to guest. Share folders
// are made world-readable so that guest access works.
#ifndef FRAMEWORK_BASE_TESTING_SMBD_LAUNCHER_H_
#define FRAMEWORK_BASE_TESTING_SMBD_LAUNCHER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/testing/peer_process.h"
#include "framework/base/testing/temp_dir.h"

namespace vesk::testing {

class SmbdLauncher {
 public:
  enum Access { kGuest, kUserOnly };
  struct Share {
    std::string name;
    std::string path;
    Access access = kGuest;
  };

  // Null when smbd is not installed or does not come up within 30 s.
  static std::unique_ptr<SmbdLauncher> Start(const std::vector<Share>& shares);
  ~SmbdLauncher();

  uint16_t port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& ConfigFile() const { return conf_; }
  // Stops smbd and starts it again on the same port.
  bool Restart();

 private:
  SmbdLauncher() = default;
  void WriteConfig();
  ListenWait Launch();

  TempDir dir_{"smbd"};
  std::string conf_;
  std::string user_;
  std::string password_ = "s3cret-pw";
  std::vector<Share> shares_;
  uint16_t port_ = 0;
  PeerProcess process_;
};

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_SMBD_LAUNCHER_H_
