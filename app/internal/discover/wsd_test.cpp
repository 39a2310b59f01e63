/*
 * Tests the WS-Discovery probe from its messages up to a full run. Parsing is checked with a table
 * of replies, whole and broken, and the outgoing probe by its text. The full run sets a UdpPeer as
 * the multicast group and a local TCP listener as the SMB port, then looks at what probeWSD hands
 * to a Collector. The listener has to be open for the first run and closed for the second, which
 * must report nothing.
 */
#include "app/internal/discover/wsd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "app/internal/discover/probes.h"
#include "app/internal/discover/udp_peer_test.h"

namespace orvan::discover::internal {
namespace {

using namespace std::chrono_literals;

const uint32_t kNAS = IPv4(192, 168, 1, 40);

// Wraps |body| in a reply envelope. The wsdp and dn prefixes used by some cases are not declared
// here, which does no harm because the parser runs without namespace processing.
std::string Match(std::string body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
         "xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\">"
         "<soap:Body><wsd:ProbeMatches><wsd:ProbeMatch>" +
         body + "</wsd:ProbeMatch></wsd:ProbeMatches></soap:Body></soap:Envelope>";
}

TEST(DiscoverWSD, ParseProbeMatch) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t sender;
    bool ok;
    const char* name;
  };
  // A reply passes if it gives a computer name, an address list or a fitting type. The name comes
  // from Computer, then from the first named host in XAddrs, then from the sender's address.
  // Broken replies are judged by what came before the fault: "NAS-2" was complete, while
  // "<pub:Comp" gave nothing. The &amp; row shows that XML's built-in entities still work although
  // a DOCTYPE is refused.
  const Case kCases[] = {
      {"computer name cut", Match("<pub:Computer>NAS-1/Workgroup:WORKGROUP</pub:Computer>"), kNAS, true, "NAS-1"},
      {"backslash cut", Match("<pub:Computer>DESKTOP-7\\Domain:CORP</pub:Computer>"), kNAS, true, "DESKTOP-7"},
      {"leading slash kept", Match("<pub:Computer>/odd</pub:Computer>"), kNAS, true, "/odd"},
      {"blank name", Match("<pub:Computer>   </pub:Computer><wsd:Types>wsdp:Device</wsd:Types>"), kNAS, true,
       "192.168.1.40"},
      {"name from xaddrs",
       Match("<wsd:XAddrs>http://192.168.1.40:5357/uuid http://nas-1:5357/uuid</wsd:XAddrs>"), kNAS, true, "nas-1"},
      {"only ip xaddrs", Match("<wsd:XAddrs>http://192.168.1.40:5357/u http://[fe80::1]:5357/u</wsd:XAddrs>"), kNAS,
       true, "192.168.1.40"},
      {"types only", Match("<wsd:Types>wsdp:Device</wsd:Types>"), kNAS, true, "192.168.1.40"},
      {"types of another kind", Match("<wsd:Types>dn:Printer</wsd:Types>"), kNAS, false, ""},
      {"a probe, not a match", "<wsd:Probe><wsd:Types>pub:Computer</wsd:Types></wsd:Probe>", kNAS, false, ""},
      {"loopback sender", Match("<pub:Computer>NAS-1</pub:Computer>"), IPv4(127, 0, 0, 1), false, ""},
      {"unknown sender", Match("<pub:Computer>NAS-1</pub:Computer>"), 0, false, ""},
      {"read up to the fault", Match("<pub:Computer>NAS-2</pub:Computer><broken").substr(0, 400), kNAS, true, "NAS-2"},
      {"cut before the name", Match("<pub:Comp"), kNAS, false, ""},
      {"doctype refused",
       "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"NAS-EVIL\">]><ProbeMatch><Computer>&a;</Computer></ProbeMatch>",
       kNAS, false, ""},
      {"entity not expanded", "<ProbeMatch><Computer>&amp;</Computer><Types>computer</Types></ProbeMatch>", kNAS, true,
       "&"},
      {"invalid utf-8 ends the read", Match("<pub:Computer>N\xff</pub:Computer>"), kNAS, true, "N"},
  };
  for (const auto& c : kCases) {
    std::string name, addr;
    bool ok = parseWSDProbeMatch(c.data, c.sender, &name, &addr);
    EXPECT_EQ(ok, c.ok) << c.what;
    // The outputs are set only on success, so there is nothing to compare after a refusal.
    if (ok && c.ok) {
      EXPECT_EQ(name, c.name) << c.what;
      EXPECT_EQ(addr, IPv4Text(c.sender)) << c.what;
    }
  }
}

TEST(DiscoverWSD, ProbeMessages) {
  std::set<std::string> ids;
  // The fixed 4 and the [89ab] digit are the version and variant bits that randomWSDUUID forces.
  // The other digits are random.
  const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (int i = 0; i < 50; ++i) {
    std::string id = randomWSDUUID();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    ids.insert(id);
  }
  // The set drops repeats, so 50 entries mean that no two IDs were alike.
  EXPECT_EQ(ids.size(), 50u);
  std::string probe = buildWSDProbe("abc", "pub:Computer");
  EXPECT_TRUE(probe.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope"));
  EXPECT_NE(probe.find("<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"), std::string::npos);
  EXPECT_NE(probe.find("<wsa:MessageID>urn:uuid:abc</wsa:MessageID>"), std::string::npos);
  EXPECT_NE(probe.find("<wsd:Probe><wsd:Types>pub:Computer</wsd:Types></wsd:Probe>"), std::string::npos);
  // No blanks between elements and no Scopes element: the probe asks by type alone.
  EXPECT_EQ(probe.find("> <"), std::string::npos);
  EXPECT_EQ(probe.find("Scopes"), std::string::npos);
}

// A listener on |ip| at an ephemeral port; 0 when it cannot be made.
int Listen(uint32_t ip, uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and the system picks a free one. getsockname below reads back which
  // it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    // Callers tell failure by a negative result, since 0 is a valid descriptor.
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Replies come from this machine's own LAN address (loopback senders are
// ignored), so nothing leaves the machine.
TEST(DiscoverWSD, ProbeChecksEachHostOnce) {
  uint32_t own = OwnAddress();
  if (own == 0) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
  std::vector<std::string> types;
  // Guards |types|, which the peer's thread fills while the test's own thread reads it.
  std::mutex mu;
  UdpPeer peer(
      [&](const std::string& q) -> std::vector<std::string> {
        std::lock_guard lock(mu);
        // Keeps the order of arrival, so the check at the end sees both rounds and the order
        // within each.
        types.push_back(q.find("pub:Computer") != std::string::npos ? "computer" : "device");
        return {Match("<pub:Computer>FILESRV/Workgroup:WORKGROUP</pub:Computer>")};
      },
      own);
  uint16_t smb_port = 0;
  int smb = Listen(own, &smb_port);
  ASSERT_GE(smb, 0);
  Targets t;
  // With no interfaces, probeWSD falls back to a single socket. Each round is then exactly one
  // computer query and one device query.
  t.ifaces = std::vector<lanIface>{};
  t.wsd_group = peer.endpoint();
  t.smb_port = smb_port;
  Collector got;
  // Leaves room for the second round at 450 ms and a connect of up to 400 ms after it, 850 ms in
  // all.
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 1200ms);
  probeWSD(ctx, got.Func(), t);
  cancel();
  auto list = got.Take();
  // All four answers come from one address, and the probe checks an address once however often it
  // replies.
  ASSERT_EQ(list.size(), 1u) << "four answers, one check";
  EXPECT_EQ(list[0].Name, "FILESRV");
  EXPECT_EQ(list[0].URL, "smb://" + IPv4Text(own));
  EXPECT_EQ(list[0].ID, "smb|" + IPv4Text(own));
  EXPECT_EQ(list[0].Source, "wsd");
  {
    // The peer's thread may still be answering a late probe.
    std::lock_guard lock(mu);
    EXPECT_EQ(types, (std::vector<std::string>{"computer", "device", "computer", "device"}));
  }

  // The same host without its SMB port is not reported.
  ::close(smb);
  // A new collector, so the service found in the first run cannot hide a wrong report in this one.
  Collector none;
  auto [ctx2, cancel2] = vesk::WithTimeout(vesk::Context::Background(), 800ms);
  probeWSD(ctx2, none.Func(), t);
  cancel2();
  EXPECT_TRUE(none.Take().empty());
}

TEST(DiscoverWSD, PortCheck) {
  uint16_t port = 0;
  int fd = Listen(IPv4(127, 0, 0, 1), &port);
  ASSERT_GE(fd, 0);
  // Nobody calls accept. The system completes the connection from the listen backlog, and that is
  // enough for the port to count as open.
  EXPECT_TRUE(tcpPortOpen(vesk::Context::Background(), "127.0.0.1:" + std::to_string(port), 400ms));
  ::close(fd);
  // The same port again, now without its listener, so the connection is refused.
  EXPECT_FALSE(tcpPortOpen(vesk::Context::Background(), "127.0.0.1:" + std::to_string(port), 400ms));
  EXPECT_FALSE(tcpPortOpen(vesk::Context::Background(), "nas.local:445", 400ms)) << "IPv4 literals only";
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  cancel();
  // The context has ended before the call, so the answer is false whatever the port would say.
  EXPECT_FALSE(tcpPortOpen(ctx, "127.0.0.1:9", 400ms));
}

}  // namespace
}  // namespace orvan::discover::internal
