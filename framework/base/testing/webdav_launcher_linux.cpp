/*
 * Runs rclone as a child process that serves a folder over WebDAV, or a remote over plain HTTP, on
 * a loopback port. Both Start functions first put what rclone reads into the launcher's private
 * folder, then let StartOnFreePort pick the port and wait until rclone listens. The launcher owns
 * folder and process together, so it must outlive the clients that use the server.
 */
#include "framework/base/testing/webdav_launcher.h"

#include <unistd.h>

#include <fstream>
#include <functional>

#include "framework/base/testing/test_certs.h"

namespace vesk::testing {
namespace {
constexpr const char* kRclone = "/usr/bin/rclone";

// Starts rclone listening on a fresh port; |argv_for| builds its arguments for
// a port. Another process may take the port before rclone binds it, and then
// rclone ends: that start is repeated on another port.
bool StartOnFreePort(PeerProcess& process, uint16_t& port, const std::string& log,
                     const std::function<std::vector<std::string>(uint16_t)>& argv_for) {
  // |port| is rewritten on each try, so on success it is the one rclone listens on. A timeout is
  // final, since three of them would take 90 s; an rclone that ends for another reason, such as a
  // bad argument, is also tried three times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port = FreeLoopbackPort();
    process.Start(argv_for(port), log);
    switch (WaitForListener(process.pid(), port, std::chrono::seconds(30))) {
      case ListenWait::kListening:
        return true;
      case ListenWait::kTimedOut:
        return false;
      case ListenWait::kPortTaken:
      case ListenWait::kEnded:
        process.Stop();
        break;
    }
  }
  return false;
}
}

std::unique_ptr<WebdavLauncher> WebdavLauncher::Start(const std::string& dir, Options options) {
  if (::access(kRclone, X_OK) != 0) return nullptr;
  // The members go in reverse order, so process_ is destroyed before the folder whose files it
  // uses.
  std::unique_ptr<WebdavLauncher> l(new WebdavLauncher());
  l->options_ = std::move(options);
  const std::string& d = l->dir_.path();
  // An empty config file, passed with --config, keeps the user's own rclone settings out of the
  // test.
  std::ofstream(d + "/rclone.conf").close();
  // Captures |l| and |d| by reference, which is enough because it is called only within this
  // function.
  auto argv_for = [&](uint16_t port) {
    std::vector<std::string> argv = {kRclone,  "serve", "webdav", dir,
                                     "--addr", "127.0.0.1:" + std::to_string(port),
                                     "--user", l->options_.user, "--pass", l->options_.password,
                                     "--baseurl", l->options_.base_path, "--config", d + "/rclone.conf"};
    if (l->options_.tls) argv.insert(argv.end(), {"--cert", d + "/cert.pem", "--key", d + "/key.pem"});
    return argv;
  };
  // The files must exist before rclone starts, as their paths are on its command line.
  if (l->options_.tls) {
    const auto& certs = TestCertificates();
    std::ofstream(d + "/cert.pem") << certs.server_cert_pem;
    std::ofstream(d + "/key.pem") << certs.server_key_pem;
  }
  if (!StartOnFreePort(l->process_, l->port_, d + "/rclone.log", argv_for)) return nullptr;
  return l;
}

std::string WebdavLauncher::Url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + options_.base_path;
}

// TestCertificates() returns the same set for the whole process, so this CA is the one behind the
// certificate written in Start().
std::string WebdavLauncher::CaFile() const { return options_.tls ? TestCertificates().ca_file : ""; }

std::unique_ptr<RcloneHttpLauncher> RcloneHttpLauncher::Start(const std::string& remote) {
  if (::access(kRclone, X_OK) != 0) return nullptr;
  std::unique_ptr<RcloneHttpLauncher> l(new RcloneHttpLauncher());
  const std::string& d = l->dir_.path();
  std::ofstream(d + "/rclone.conf").close();
  auto argv_for = [&](uint16_t port) {
    return std::vector<std::string>{kRclone, "serve", "http", remote, "--addr", "127.0.0.1:" + std::to_string(port),
                                    "--config", d + "/rclone.conf"};
  };
  if (!StartOnFreePort(l->process_, l->port_, d + "/rclone.log", argv_for)) return nullptr;
  return l;
}

}  // namespace vesk::testing
