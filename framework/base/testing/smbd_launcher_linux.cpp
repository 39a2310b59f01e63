/*
 * Runs a private smbd for tests, and clears away the processes it leaves behind. Start() prepares
 * the folders, writes the configuration, registers the password and then launches, retrying on a
 * fresh port when the first is lost. The configuration path ties the steps together: smbpasswd and
 * smbd both read that file, and leftover helpers are recognised by it in /proc. Hence each
 * teardown stops the main process first and sweeps up the helpers second.
 */
#include "framework/base/testing/smbd_launcher.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace vesk::testing {

namespace {
constexpr const char* kSmbd = "/usr/sbin/smbd";
constexpr const char* kSmbpasswd = "/usr/bin/smbpasswd";

// Guests read as "nobody": every folder above a share must be traversable.
void OpenUp(const std::string& path) {
  std::filesystem::path p(path);
  // Climbs from the share to just below the root, only adding permission bits: 0700 becomes 0755,
  // while 01777 keeps its sticky bit. A folder whose mode we may not change is passed over
  // silently.
  for (; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) ::chmod(p.c_str(), (st.st_mode & 07777) | 0755);
  }
}
// smbd starts samba-dcerpcd and its workers in sessions of their own; they are
// found by the configuration file they were given, which is ours alone.
std::vector<pid_t> HelpersOf(const std::string& conf) {
  std::vector<pid_t> out;
  std::string needle = "--configfile=" + conf;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadProcFile(e.path() / "cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(needle) != std::string::npos) out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// Helpers are not our children, so waitpid cannot report their end; /proc is scanned again
// instead, for 50 rounds of 20 ms, before SIGKILL.
void StopHelpers(const std::string& conf) {
  for (pid_t pid : HelpersOf(conf)) ::kill(pid, SIGTERM);
  for (int i = 0; i < 50 && !HelpersOf(conf).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (pid_t pid : HelpersOf(conf)) ::kill(pid, SIGKILL);
}

}  // namespace

std::unique_ptr<SmbdLauncher> SmbdLauncher::Start(const std::vector<Share>& shares) {
  if (::access(kSmbd, X_OK) != 0) return nullptr;
  std::unique_ptr<SmbdLauncher> l(new SmbdLauncher());
  const std::string& d = l->dir_.path();
  struct passwd* pw = ::getpwuid(::geteuid());
  l->user_ = pw ? pw->pw_name : "root";
  for (const char* sub : {"lock", "state", "cache", "pid", "private", "ncalrpc"})
    std::filesystem::create_directories(d + "/" + sub);
  l->conf_ = d + "/smb.conf";
  for (const auto& s : shares) OpenUp(s.path);
  l->shares_ = shares;
  // The password database goes by the configuration's folders, not its port.
  l->port_ = FreeLoopbackPort();
  l->WriteConfig();
  // The configuration must be on disk by now, since smbpasswd finds the password database through
  // it. With -s it reads the new password and its confirmation from standard input, hence the two
  // lines.
  if (RunToEnd({kSmbpasswd, "-c", l->conf_, "-s", "-a", l->user_}, l->password_ + "\n" + l->password_ + "\n") != 0)
    return nullptr;
  // Another process may take the port before smbd binds it; then a fresh one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      l->port_ = FreeLoopbackPort();
      l->WriteConfig();
    }
    switch (l->Launch()) {
      case ListenWait::kListening:
        return l;
      // Dropping the launcher here runs its destructor, which stops the smbd still starting.
      case ListenWait::kTimedOut:
        return nullptr;
      case ListenWait::kPortTaken:
      case ListenWait::kEnded:
        l->process_.Stop();
        StopHelpers(l->conf_);
        break;
    }
  }
  return nullptr;
}

void SmbdLauncher::WriteConfig() {
  const std::string& d = dir_.path();
  std::ofstream conf(conf_);
  conf << "[global]\n"
       << "  smb ports = " << port_ << "\n"
       << "  interfaces = lo\n  bind interfaces only = yes\n"
       << "  lock directory = " << d << "/lock\n"
       << "  state directory = " << d << "/state\n"
       << "  cache directory = " << d << "/cache\n"
       << "  pid directory = " << d << "/pid\n"
       << "  private dir = " << d << "/private\n"
       << "  ncalrpc dir = " << d << "/ncalrpc\n"
       << "  log file = " << d << "/log.smbd\n"
       << "  passdb backend = tdbsam:" << d << "/private/passdb.tdb\n"
       << "  server role = standalone server\n  server min protocol = SMB2\n"
       << "  map to guest = Bad User\n  disable netbios = yes\n"
       << "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n";
  for (const auto& s : shares_) {
    conf << "[" << s.name << "]\n  path = " << s.path << "\n  read only = yes\n";
    if (s.access == kGuest) {
      conf << "  guest ok = yes\n";
    } else {
      conf << "  guest ok = no\n  valid users = " << user_ << "\n";
    }
  }
}

ListenWait SmbdLauncher::Launch() {
  // --foreground keeps smbd under the pid we forked, the one WaitForListener() checks;
  // --no-process-group keeps it in the group that Stop() signals.
  process_.Start({kSmbd, "--foreground", "--no-process-group", "--configfile=" + conf_, "--debug-stdout"},
                 dir_.path() + "/smbd.out");
  return WaitForListener(process_.pid(), port_, std::chrono::seconds(30));
}

// Port, configuration and passwords are reused, with a single attempt: if the port was taken
// meanwhile, the result is false.
bool SmbdLauncher::Restart() {
  process_.Stop();
  StopHelpers(conf_);
  return Launch() == ListenWait::kListening;
}

SmbdLauncher::~SmbdLauncher() {
  process_.Stop();
  // An empty path would reduce the search text to "--configfile=", matching unrelated processes.
  if (!conf_.empty()) StopHelpers(conf_);
}

}  // namespace vesk::testing
