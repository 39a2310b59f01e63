// One scan on the protocols' own ports and groups, inside a network namespace of
// the test's own making (a veth pair, 10.77.0.1/24), so that broadcasts and
// multicast never leave the machine. The peers there: wsdd, python3-zeroconf,
// and UDP responders answering the Emby/Jellyfin and GDM queries as those
// servers document.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "app/internal/discover/probes.h"
#include "app/internal/discover/udp_peer_test.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::discover::internal {
namespace {

using namespace std::chrono_literals;

// This environment variable tells the two runs of the test binary apart: unset in the outer run,
// set by the script for the copy inside the namespace.
constexpr const char* kInside = "ORVAN_DISCOVER_NETNS";
const uint32_t kHostIP = IPv4(10, 77, 0, 1);

// Returns a listening descriptor or -1. Nothing accepts on it: the kernel completes connections
// into the backlog of 16, which is enough for a peer that merely connects.
int ListenTCP(uint32_t ip, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(ip);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs in the inner process only. The peers are created before Scan so that they already listen
// when its first queries go out.
void RunInside() {
  int smb = ListenTCP(kHostIP, 445);
  ASSERT_GE(smb, 0) << "port 445 is taken";
  UdpPeer emby(
      [](const std::string& q) -> std::vector<std::string> {
        if (q != "who is EmbyServer?") return {};
        return {R"({"Address":"http://10.77.0.1:8096","Id":"e1","Name":"Den"})"};
      },
      0, 7359);
  UdpOptions gdm_opts;
  gdm_opts.reuse = true;
  gdm_opts.join_group = IPv4(239, 0, 0, 250);
  gdm_opts.join_iface = kHostIP;
  UdpPeer gdm(
      [](const std::string& q) -> std::vector<std::string> {
        if (q != "M-SEARCH * HTTP/1.0\r\n\r\n") return {};
        return {"HTTP/1.0 200 OK\r\nName: Attic\r\nResource-Identifier: px\r\nVersion: 1.40\r\n"};
      },
      0, 32414, gdm_opts);
  ASSERT_NE(emby.endpoint().port, 0) << "port 7359 is taken";
  ASSERT_NE(gdm.endpoint().port, 0) << "port 32414 is taken";

  std::vector<Service> found;
  std::mutex mu;
  Options opts;
  // OnFound runs on the probe threads, so the list is locked here; once Scan has returned those
  // threads are joined, and it is read below without the lock.
  opts.OnFound = [&](const Service& s) {
    std::lock_guard lock(mu);
    found.push_back(s);
  };
  auto list = Scan(vesk::Context::Background(), opts);
  std::map<std::string, Service> by_key;
  for (const auto& s : list) by_key[s.Source + " " + s.URL] = s;
  // The keys are joined into one string so that a failed assertion shows what the scan did find.
  std::string all;
  for (const auto& [k, s] : by_key) all += k + "; ";
  ASSERT_TRUE(by_key.contains("udp http://10.77.0.1:8096")) << all;
  EXPECT_EQ(by_key["udp http://10.77.0.1:8096"].Name, "Den");
  ASSERT_TRUE(by_key.contains("gdm http://10.77.0.1:32400")) << all;
  EXPECT_EQ(by_key["gdm http://10.77.0.1:32400"].ID, "px");
  ASSERT_TRUE(by_key.contains("mdns smb://192.168.1.30")) << all;
  EXPECT_EQ(by_key["mdns smb://192.168.1.30"].Name, "Office NAS");
  ASSERT_TRUE(by_key.contains("mdns http://192.168.1.31:32400")) << all;
  ASSERT_TRUE(by_key.contains("wsd smb://10.77.0.1")) << all;
  // wsdd's match carries its types and an IP-literal address list, no computer
  // element: the sender's address is the name.
  EXPECT_EQ(by_key["wsd smb://10.77.0.1"].Name, "10.77.0.1");
  // Holds only while no record is replaced by a preferred one during the scan, since a replacement
  // is announced again.
  EXPECT_EQ(found.size(), list.size()) << "each record announced once";
  ::close(smb);
}

// The outer run writes a shell script, starts it in a fresh network namespace and judges its exit
// status; the script starts the peers and runs this binary again, filtered to this test, which
// then takes the branch below.
TEST(DiscoverNamespace, ScanOnRealPorts) {
  if (std::getenv(kInside) != nullptr) {
    RunInside();
    return;
  }
  if (geteuid() != 0 ||
      std::system("command -v unshare >/dev/null && command -v ip >/dev/null && command -v wsdd >/dev/null && "
                  "/usr/bin/python3 -c 'import zeroconf' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root, unshare, ip, wsdd and python3-zeroconf for a private network namespace";
  vesk::testing::TempDir dir("discover-netns");
  std::string script = dir.path() + "/run.sh";
  std::string zlog = dir.path() + "/zeroconf.log";
  std::ofstream out(script);
  // Exit codes 90 to 92 are reserved for failed interface setup, so that the outer run can tell a
  // machine that cannot do this from a failed scan.
  out << "ip link set lo up || exit 90\n"
         "ip link add v0 type veth peer name v1 || exit 91\n"
         "ip addr add 10.77.0.1/24 dev v0 && ip link set v0 multicast on up && ip link set v1 up || exit 92\n"
         "wsdd -i v0 -4 -n FILESRV -w WORKGROUP >/dev/null 2>&1 & W=$!\n"
         "/usr/bin/python3 testdata/zeroconf_peer.py 10.77.0.1 >" << zlog << " 2>&1 & Z=$!\n"
         "for i in $(seq 100); do grep -q ready " << zlog << " && break; sleep 0.1; done\n"
         "sleep 1\n"  // wsdd has no ready line; give it the same start.
         << kInside << "=1 \"$1\" --gtest_filter=DiscoverNamespace.ScanOnRealPorts\n"
         "rc=$?\nkill $W $Z 2>/dev/null\nwait\nexit $rc\n";
  // Flushes the script to disk before the shell reads it.
  out.close();
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink adds no terminator; the buffer was passed one byte short to leave room for it.
  exe[n] = '\0';
  int rc = std::system(fmt::format("timeout 90 unshare -n sh {} {} >{}/inner.log 2>&1", script, exe, dir.path()).c_str());
  std::ifstream in(dir.path() + "/inner.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Anything but a normal exit, such as death by signal, becomes -1 and fails below with the inner
  // log.
  int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  if (status >= 90 && status <= 92) GTEST_SKIP() << "cannot make the namespace's interfaces here";
  EXPECT_EQ(status, 0) << log;
}

}  // namespace
}  // namespace orvan::discover::internal
