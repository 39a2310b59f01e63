/*
 * Checks the address predicates, the classification of made-up adapter lists, the live address
 * list with a running server, and the QR matrix. The table cases need no network, while the live
 * test depends on the machine's own adapters and opens a loopback port. The QR test hands its
 * picture to an external reader, so it does not rely on the encoder to judge itself.
 */
#include "app/internal/remote/addresses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/internal/remote/server.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::remote {
namespace {

using internal::addrCandidate;
using internal::ifaceInfo;

// A text that does not parse is reported as a failure, but the test goes on.
uint32_t IP(const char* text) {
  uint32_t v = 0;
  EXPECT_TRUE(internal::ParseIPv4(text, &v)) << text;
  return v;
}

// Flags of an ordinary working adapter; cases for a down or loopback adapter change them.
constexpr unsigned kUp = internal::kIfaceUp | internal::kIfaceBroadcast | internal::kIfaceMulticast;

TEST(RemoteAddresses, Predicates) {
  struct Case {
    const char* ip;
    bool tailscale;
    bool fake;
  };
  constexpr Case kCases[] = {
      {"100.64.0.1", true, false},   {"100.127.255.254", true, false}, {"100.128.0.1", false, false},
      {"100.63.0.1", false, false},  {"127.0.0.1", false, true},       {"169.254.10.1", false, true},
      {"0.0.0.0", false, true},      {"224.0.0.251", false, true},     {"239.255.255.250", false, true},
      {"198.18.0.1", false, true},   {"198.19.255.254", false, true},  {"198.20.0.1", false, false},
      {"192.168.0.0", false, true},  {"192.168.0.8", false, false},    {"10.0.0.5", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(internal::isTailscaleIP(IP(c.ip)), c.tailscale) << c.ip;
    EXPECT_EQ(internal::isFakeOrUnreachableIP(IP(c.ip)), c.fake) << c.ip;
  }
  struct Name {
    const char* name;
    bool want;
  };
  // "VMware Network Adapter VMnet8" matches by a word and not a prefix, and " VETH123 " matches
  // only after trimming and lowering. Empty and blank names count as real adapters.
  constexpr Name kNames[] = {
      {"eth0", false},          {"Wi-Fi", false},          {"en0", false},      {"", false},
      {"  ", false},            {"vEthernet (WSL)", true}, {"VMware Network Adapter VMnet8", true},
      {"Clash", true},          {"wg0", true},             {"docker0", true},   {"br-1a2b", true},
      {"Tailscale", true},      {"utun3", true},           {"ap1", true},       {"Meta Tunnel", true},
      {" VETH123 ", true},      {"Loopback Pseudo-Interface 1", true},
  };
  for (const auto& c : kNames) EXPECT_EQ(internal::isVirtualInterfaceName(c.name), c.want) << c.name;

  uint32_t out;
  // Too few or too many parts, an octet above 255, letters, an empty part and a sign must each be
  // refused.
  for (auto bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "", "1..2.3", "1.2.3.-4"})
    EXPECT_FALSE(internal::ParseIPv4(bad, &out)) << bad;
}

TEST(RemoteAddresses, Classify) {
  struct Case {
    const char* what;
    std::vector<ifaceInfo> ifaces;
    const char* primary;
    std::vector<addrCandidate> want;
  };
  const Case kCases[] = {
      {"one wi-fi address", {{"wlan0", kUp, {IP("192.168.0.8")}}}, "", {{"wlan0", "lan", "LAN", "192.168.0.8", 0}}},
      {"default route first",
       {{"eth0", kUp, {IP("192.168.0.8")}}, {"eth1", kUp, {IP("10.0.0.5")}}},
       "10.0.0.5",
       {{"eth1", "lan", "LAN (10.0.0.5)", "10.0.0.5", -1}, {"eth0", "lan", "LAN (192.168.0.8)", "192.168.0.8", 0}}},
      {"tailscale on a virtual name",
       {{"Tailscale", kUp, {IP("100.101.102.103")}}},
       "",
       {{"Tailscale", "tailscale", "Tailscale", "100.101.102.103", 2}}},
      {"virtual adapters left out",
       {{"vEthernet (WSL)", kUp, {IP("172.20.0.1")}},
        {"VMware Network Adapter VMnet8", kUp, {IP("192.168.50.1")}},
        {"Clash", kUp, {IP("10.1.0.1")}},
        {"wg0", kUp, {IP("10.2.0.1")}}},
       "",
       {}},
      {"made-up and unreachable addresses",
       {{"eth0", kUp, {IP("198.18.0.1"), IP("169.254.10.1"), IP("192.168.0.0"), IP("127.0.0.1")}}},
       "",
       {}},
      {"down and loopback adapters",
       {{"eth0", internal::kIfaceBroadcast, {IP("192.168.0.8")}},
        {"lo", kUp | internal::kIfaceLoopback, {IP("10.0.0.1")}}},
       "",
       {}},
      {"address on virtual then real adapter",
       {{"docker0", kUp, {IP("192.168.0.8")}}, {"eth0", kUp, {IP("192.168.0.8")}}, {"eth1", kUp, {IP("192.168.0.8")}}},
       "",
       {{"eth0", "lan", "LAN", "192.168.0.8", 0}}},
      {"rank order",
       {{"a", kUp, {IP("172.16.0.2"), IP("8.8.4.4"), IP("10.0.0.9"), IP("192.168.1.2")}},
        {"b", kUp, {IP("100.64.0.9")}}},
       "",
       {{"a", "lan", "LAN (192.168.1.2)", "192.168.1.2", 0},
        {"a", "lan", "LAN (10.0.0.9)", "10.0.0.9", 1},
        {"b", "tailscale", "Tailscale", "100.64.0.9", 2},
        {"a", "lan", "LAN (8.8.4.4)", "8.8.4.4", 2},
        {"a", "lan", "LAN (172.16.0.2)", "172.16.0.2", 3}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::classifyInterfaceAddrs(c.ifaces, c.primary), c.want) << c.what;
}

TEST(RemoteAddresses, LocalAddressesAndServer) {
  EXPECT_TRUE(LocalAddresses(0, "t").empty());
  EXPECT_TRUE(LocalAddresses(-1, "t").empty());
  auto list = LocalAddresses(18642, "abc");
  ASSERT_FALSE(list.empty());
  for (const auto& a : list) {
    EXPECT_EQ(a.BaseURL, "http://" + a.Host + ":18642");
    EXPECT_EQ(a.PairURL, a.BaseURL + "/?t=abc");
  }
  // Without a token there is no query part to add.
  for (const auto& a : LocalAddresses(18642, "")) EXPECT_EQ(a.PairURL, a.BaseURL);

  // The live listing holds this machine's own address (or falls back to Local).
  std::string primary = internal::primaryOutboundIPv4();
  bool found = false;
  for (const auto& a : list) found = found || a.Host == primary || (primary.empty() && a.Kind == "local");
  EXPECT_TRUE(found) << "primary " << primary;

  auto server = Server::NewServer(nullptr, nullptr);
  // A server that has not been started has no port to list.
  EXPECT_TRUE(server->Addresses().empty());
  // Port 0 lets the system choose a free one, so the expected link below is built from
  // server->Port().
  ASSERT_TRUE(server->StartOnAddr("127.0.0.1:0").has_value());
  auto addrs = server->Addresses();
  ASSERT_FALSE(addrs.empty());
  EXPECT_TRUE(addrs[0].PairURL.ends_with(fmt::format(":{}/?t={}", server->Port(), server->currentAuth().token)));
}

// The matrix, drawn with a quiet zone, must read back byte for byte.
TEST(RemoteQR, ReadsBack) {
  // A missing reader skips the test instead of failing it.
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  vesk::testing::TempDir dir("remote-qr");
  // Version 3 at level M holds 42 bytes and version 4 holds 62, so these texts all need version 4.
  const std::string kTexts[] = {
      "http://192.168.100.200:18642/?t=0123456789abcdef01234567",  // 56 bytes
      "http://10.0.0.5:18642/?t=0123456789abcdef01234567",         // 51 bytes
      "http://1.2.3.4:5/?t=0123456789abcdef012345670",             // 46 bytes
  };
  for (const auto& text : kTexts) {
    auto m = QRMatrix(text);
    ASSERT_TRUE(m.has_value());
    size_t n = m->size();
    // Stops here on a smaller matrix, because n - 17 is unsigned and would wrap below 17.
    ASSERT_GE(n, 21u);
    EXPECT_EQ((n - 17) % 4, 0u) << "a QR symbol is 17 + 4v modules wide";
    // Each module becomes 4 by 4 pixels, with a light border 4 modules wide. For n = 33 the
    // picture is (33 + 8) * 4 = 164 pixels wide.
    const int scale = 4, quiet = 4;
    size_t w = (n + 2 * quiet) * scale;
    std::string path = dir.path() + "/qr.pbm";
    std::ofstream out(path);
    out << "P1\n" << w << " " << w << "\n";
    for (size_t y = 0; y < w; ++y) {
      for (size_t x = 0; x < w; ++x) {
        // Signed, because the border gives negative modules: pixel 0 maps to -4, pixel 16 to
        // module 0 and pixel 147 to module 32, the last of 33.
        long my = static_cast<long>(y / scale) - quiet, mx = static_cast<long>(x / scale) - quiet;
        // The range tests come first and keep the border from indexing the matrix.
        bool dark = my >= 0 && mx >= 0 && my < static_cast<long>(n) && mx < static_cast<long>(n) && (*m)[my][mx];
        out << (dark ? '1' : '0');
      }
      out << "\n";
    }
    // Flushes the picture to disk before the reader opens it.
    out.close();
    // With --raw the reader prints the content without a symbol-type prefix; the newline it adds
    // is stripped before the comparison.
    std::string cmd = "zbarimg --raw -q " + path + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) got += buf;
    pclose(p);
    while (!got.empty() && got.back() == '\n') got.pop_back();
    EXPECT_EQ(got, text);
  }
  // The 52-character pairing link fits version 4 at level M.
  auto m = QRMatrix("http://192.168.1.9:18642/?t=0123456789abcdef01234567");
  ASSERT_TRUE(m.has_value());
  // 17 + 4 * 4 = 33 modules.
  EXPECT_EQ(m->size(), 33u);
}

}  // namespace
}  // namespace orvan::remote
