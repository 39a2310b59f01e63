#include "framework/base/testing/webdav_launcher.h"

#include <unistd.h>

#include <fstream>

#include "framework/base/testing/test_certs.h"

namespace vesk::testing {
namespace {
constexpr const char* kRclone = "/usr/bin/rclone";
}

std::unique_ptr<WebdavLauncher> WebdavLauncher::Start(const std::string& dir, Options options) {
  if (::access(kRclone, X_OK) != 0) return nullptr;
  std::unique_ptr<WebdavLauncher> l(new WebdavLauncher());
  l->options_ = std::move(options);
  const std::string& d = l->dir_.path();
  std::ofstream(d + "/rclone.conf").close();
  l->port_ = FreeLoopbackPort();
  std::vector<std::string> argv = {kRclone,  "serve", "webdav", dir,
                                   "--addr", "127.0.0.1:" + std::to_string(l->port_),
                                   "--user", l->options_.user, "--pass", l->options_.password,
                                   "--baseurl", l->options_.base_path, "--config", d + "/rclone.conf"};
  if (l->options_.tls) {
    const auto& certs = TestCertificates();
    std::ofstream(d + "/cert.pem") << certs.server_cert_pem;
    std::ofstream(d + "/key.pem") << certs.server_key_pem;
    argv.insert(argv.end(), {"--cert", d + "/cert.pem", "--key", d + "/key.pem"});
  }
  l->process_.Start(argv, d + "/rclone.log");
  if (!WaitForLoopbackPort(l->port_, std::chrono::seconds(15))) return nullptr;
  return l;
}

std::string WebdavLauncher::Url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + options_.base_path;
}

std::string WebdavLauncher::CaFile() const { return options_.tls ? TestCertificates().ca_file : ""; }

std::unique_ptr<RcloneHttpLauncher> RcloneHttpLauncher::Start(const std::string& remote) {
  if (::access(kRclone, X_OK) != 0) return nullptr;
  std::unique_ptr<RcloneHttpLauncher> l(new RcloneHttpLauncher());
  const std::string& d = l->dir_.path();
  std::ofstream(d + "/rclone.conf").close();
  l->port_ = FreeLoopbackPort();
  l->process_.Start({kRclone, "serve", "http", remote, "--addr", "127.0.0.1:" + std::to_string(l->port_), "--config",
                     d + "/rclone.conf"},
                    d + "/rclone.log");
  if (!WaitForLoopbackPort(l->port_, std::chrono::seconds(15))) return nullptr;
  return l;
}

}  // namespace vesk::testing
