/*
 * Checks the mDNS code from single names up to a whole probe run. The lower tests hand datagrams
 * built with Msg to an mdnsState and look at its tables, its follow-up names and the services it
 * resolves, with no socket involved. The probe tests run probeMDNS against a peer on loopback and
 * look at what the Collector took in. A test that spans several packets keeps one mdnsState for
 * them, and one asked set where follow-ups matter, since the caps and the once-per-run rule are
 * counted there. Packets go in before follow-ups or services are read, because both are derived
 * from what the packets left behind.
 */
#include "app/internal/discover/mdns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/internal/discover/probes.h"
#include "app/internal/discover/udp_peer_test.h"
#include "framework/base/testing/peer_process.h"

namespace orvan::discover::internal {
namespace {

using namespace std::chrono_literals;

// A response datagram built record by record.
class Msg {
 public:
  // The header starts as 12 zero bytes. 0x84 in byte 2 sets the response and authoritative bits;
  // without it the message is a query, which the state must ignore.
  explicit Msg(bool response = true, int questions = 0) : questions_(questions) {
    head_ = std::string(12, '\0');
    if (response) head_[2] = static_cast<char>(0x84);
  }
  // Does not raise questions_: the number given to the constructor has to match the calls made
  // here, or the reader takes the question for a record.
  Msg& Question(std::string_view name) {
    body_ = appendDNSName(body_, name);
    body_ += std::string("\0\x0c\x80\x01", 4);
    return *this;
  }
  // Writes the owner in full, then type, class IN with the cache-flush bit (0x8001), a TTL of 0x78
  // = 120 seconds, the data length and the data. The length field has 16 bits, so data beyond
  // 65535 bytes would get a wrong length.
  Msg& Record(std::string_view owner, uint16_t type, std::string data) {
    body_ = appendDNSName(body_, owner);
    Put16(body_, type);
    Put16(body_, 0x8001);
    body_ += std::string("\0\0\0\x78", 4);
    Put16(body_, static_cast<uint16_t>(data.size()));
    body_ += data;
    ++records_;
    return *this;
  }
  Msg& PTR(std::string_view owner, std::string_view target) { return Record(owner, kTypePTR, appendDNSName("", target)); }
  // The data starts with four zero bytes for priority and weight, so the port lands at offset 4
  // and the target name at offset 6.
  Msg& SRV(std::string_view owner, uint16_t port, std::string_view target) {
    std::string d(4, '\0');
    Put16(d, port);
    return Record(owner, kTypeSRV, appendDNSName(d, target));
  }
  Msg& A(std::string_view owner, uint32_t ip) {
    std::string d;
    Put16(d, static_cast<uint16_t>(ip >> 16));
    Put16(d, static_cast<uint16_t>(ip & 0xffff));
    return Record(owner, kTypeA, d);
  }
  // Puts a single length byte before each string, so a string must not be longer than 255 bytes.
  Msg& TXT(std::string_view owner, std::vector<std::string> strings) {
    std::string d;
    for (auto& s : strings) d += static_cast<char>(s.size()) + s;
    return Record(owner, kTypeTXT, d);
  }
  // Appends bytes unchecked. |records| says how many records they are to count for in the header,
  // so that a broken record can be announced like a good one.
  Msg& Raw(std::string bytes, int records = 0) {
    body_ += bytes;
    records_ += records;
    return *this;
  }
  // With counts as given, or as written when |counts| is empty.
  std::string Bytes(std::optional<std::array<uint16_t, 4>> counts = std::nullopt) const {
    // Works on a copy of the header, so the same Msg can be extended or written again. The four
    // counts sit big-endian from byte 4 on: the answer count is i = 1 and goes to bytes 6 and 7.
    // Without |counts|, records are declared as answers and the last two sections as empty.
    std::string h = head_;
    std::array<uint16_t, 4> c = counts ? *counts : std::array<uint16_t, 4>{uint16_t(questions_), uint16_t(records_), 0, 0};
    for (int i = 0; i < 4; ++i) {
      h[4 + 2 * i] = static_cast<char>(c[i] >> 8);
      h[5 + 2 * i] = static_cast<char>(c[i] & 255);
    }
    return h + body_;
  }

 private:
  // Network byte order: port 445 = 0x01BD is written as 01 BD.
  static void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 255);
  }
  std::string head_, body_;
  int questions_ = 0, records_ = 0;
};

// The address in the A records differs from the one the datagrams come from, so a resolved URL
// shows which of the two was used.
const uint32_t kNAS = IPv4(192, 168, 1, 30);
const uint32_t kSender = IPv4(192, 168, 1, 77);

// Pins the query down byte by byte. The flags are zero, which marks a query, and the 4 in byte 5
// is the question count, one for each browsed type. Adding a type to kMDNSServiceTypes therefore
// means changing the expected header too.
TEST(DiscoverMDNS, QueryBytes) {
  std::vector<std::string> types(kMDNSServiceTypes.begin(), kMDNSServiceTypes.end());
  std::string q = buildMDNSQueryWithClass(types, kTypePTR, kClassUnicastIN);
  std::string want("\0\0\0\0\0\x04\0\0\0\0\0\0", 12);
  for (auto t : kMDNSServiceTypes) want += appendDNSName("", t) + std::string("\0\x0c\x80\x01", 4);
  EXPECT_EQ(q, want);
  EXPECT_EQ(appendDNSName("", "_smb._tcp.local."), std::string("\x04_smb\x04_tcp\x05local\0", 17));
  EXPECT_EQ(appendDNSName("", ".a..b."), std::string("\x01" "a\x01" "b\0", 5)) << "empty labels are left out";
  // A length byte can express at most 63, so a label of 64 is dropped while the rest of the name
  // is still written.
  EXPECT_EQ(appendDNSName("", std::string(64, 'x') + ".ok"), std::string("\x02ok\0", 4));

  // A long follow-up is split, each part a whole query of its own.
  std::vector<std::string> many;
  // Written out in full, a name takes 52 or 53 bytes here and its type and class 4 more. Sixty
  // questions come to 3410 bytes, well over the limit of 1400 for one query.
  for (int i = 0; i < 60; ++i) many.push_back(fmt::format("Instance number {} with a long name._smb._tcp.local", i));
  auto parts = buildMDNSQueries(many, kTypeSRV, kClassUnicastIN);
  ASSERT_GT(parts.size(), 1u);
  size_t total = 0;
  for (const auto& p : parts) {
    EXPECT_LE(p.size(), kMaxMDNSQueryBytes);
    // Bytes 4 and 5 hold the question count of a part. The sum shows that splitting neither lost a
    // name nor asked one twice. The casts keep bytes from 0x80 up from turning negative.
    total += (static_cast<unsigned char>(p[4]) << 8) | static_cast<unsigned char>(p[5]);
  }
  EXPECT_EQ(total, many.size());
}

TEST(DiscoverMDNS, ReadName) {
  struct Case {
    const char* what;
    std::string msg;
    size_t offset;
    bool ok;
    const char* name;
    // Where reading goes on in the message after the name. Once a pointer was followed, that is
    // the byte after the first pointer, not the place it led to.
    size_t next;
  };
  const std::string base = std::string("\x03" "abc\x05local\0", 11);
  // In "pointer", the label x fills bytes 11 and 12 and the pointer bytes 13 and 14, so reading
  // resumes at 15 although the name ends back at 10. In "pointer to pointer" the walk goes from 13
  // to 11 to 4, and next is 15 again. Length bytes from 0x40 to 0xBF are neither a label (up to
  // 0x3F) nor a pointer (from 0xC0), so they are refused at both ends of that range. "dot in
  // label" shows that a dot inside a label is kept as it is and looks like a separator afterwards.
  const Case kCases[] = {
      {"plain", base, 0, true, "abc.local", 11},
      {"pointer", base + std::string("\x01x\xc0\x00", 4), 11, true, "x.abc.local", 15},
      {"pointer to pointer", base + std::string("\xc0\x04\xc0\x0b", 4), 13, true, "local", 15},
      {"loop", std::string("\xc0\x00", 2), 0, false, "", 0},
      {"two-step loop", std::string("\x01" "a\xc0\x04\xc0\x00", 6), 0, false, "", 0},
      {"pointer past end", std::string("\xc0\x20", 2), 0, false, "", 0},
      {"pointer cut", std::string("\x01" "a\xc0", 3), 0, false, "", 0},
      {"label 64", std::string("\x40" "abc", 4), 0, false, "", 0},
      {"label byte 0x80", std::string("\x80" "abc", 4), 0, false, "", 0},
      {"label byte 191", std::string("\xbf" "abc", 4), 0, false, "", 0},
      {"label past end", std::string("\x05" "ab", 3), 0, false, "", 0},
      {"no terminator", std::string("\x01" "a", 2), 0, false, "", 0},
      {"offset outside", base, 11, false, "", 0},
      {"dot in label", std::string("\x03" "a.b\0", 5), 0, true, "a.b", 5},
  };
  for (const auto& c : kCases) {
    std::string name;
    size_t next = 0;
    bool ok = readDNSName(c.msg, c.offset, &name, &next);
    EXPECT_EQ(ok, c.ok) << c.what;
    // The outputs are compared on success alone; the test sets no expectation for what a failed
    // read leaves in them.
    if (ok && c.ok) {
      EXPECT_EQ(name, c.name) << c.what;
      EXPECT_EQ(next, c.next) << c.what;
    }
  }
  // 64 steps at most: 63 labels and the end still read; 64 labels do not.
  std::string long_name;
  // The longer of the two names takes 129 bytes on the wire, far from the 255 allowed, so the
  // refusal below can come from the step limit alone.
  for (int i = 0; i < 63; ++i) long_name += std::string("\x01" "a", 2);
  std::string name;
  size_t next;
  EXPECT_TRUE(readDNSName(long_name + '\0', 0, &name, &next));
  EXPECT_FALSE(readDNSName(long_name + std::string("\x01" "a", 2) + '\0', 0, &name, &next));
  // 255 bytes on the wire at most, the length bytes and the end included.
  std::string label63 = '\x3f' + std::string(63, 'a');
  // Three labels take 3 * 64 = 192 bytes. A fourth of 61 adds 62 and the end adds 1, which makes
  // exactly 255; a label of 62 makes 256 and is refused. The readable form has 253 characters, as
  // the first length byte and the end have no counterpart in it.
  std::string wide = label63 + label63 + label63;
  EXPECT_TRUE(readDNSName(wide + '\x3d' + std::string(61, 'b') + '\0', 0, &name, &next));
  EXPECT_EQ(name.size(), 253u);
  EXPECT_FALSE(readDNSName(wide + '\x3e' + std::string(62, 'b') + '\0', 0, &name, &next));
}

// Pointers make long names cheap to send, but every follow-up question writes
// its name out in full to the whole network: what one datagram makes the probe
// ask stays within a small multiple of its size.
TEST(DiscoverMDNS, FollowupsDoNotAmplify) {
  // The suffix is 61 * 64 + 1 = 3905 bytes long. A name made of one label, the pointer, 61 labels
  // and the end stays within 64 steps, so the step limit would let it pass; it is the limit of 255
  // bytes that stops it.
  std::string suffix;
  for (int i = 0; i < 61; ++i) suffix += '\x3f' + std::string(63, 'a');
  suffix += '\0';
  // The suffix sits in the data of a record of no interest, at offset 12 + 9 + 10.
  Msg m;
  m.Record("x.local", 99, suffix);
  // A PTR record of this kind costs 32 to 34 bytes, as its target is one short label and a pointer
  // to offset 0x1f = 31, where the suffix begins.
  for (int i = 0; i < 500; ++i) {
    std::string label = fmt::format("i{}", i);
    m.Record("_smb._tcp.local", kTypePTR, static_cast<char>(label.size()) + label + std::string("\xc0\x1f", 2));
  }
  std::string datagram = m.Bytes();
  mdnsState st;
  st.ingestPacket(datagram, kSender);
  std::set<std::string> asked;
  std::vector<std::string> srv_names, a_names;
  st.pendingFollowups(asked, &srv_names, &a_names);
  // Counts whole queries, headers included. The datagram is 20826 bytes, so the bound is 333216,
  // while 500 names written out with their suffix would come to about 1.95 million.
  size_t sent = 0;
  for (const auto& q : buildMDNSQueries(srv_names, kTypeSRV, kClassUnicastIN)) sent += q.size();
  for (const auto& q : buildMDNSQueries(a_names, kTypeA, kClassUnicastIN)) sent += q.size();
  EXPECT_LE(sent, 16 * datagram.size());
}

TEST(DiscoverMDNS, TXTAndNames) {
  // Covers the rules of a TXT string in one go: "noeq" has no equals sign and is skipped, "
  // Version=1 " loses its outer spaces, "a=b=c" is split at the first equals sign, and keys are
  // lower-cased, so the later PATH=x replaces path=dav.
  auto t = parseDNSTXT(std::string("\x08path=dav\x04noeq\x0b Version=1 \x05" "a=b=c\x06PATH=x", 39));
  EXPECT_EQ(t, (std::map<std::string, std::string>{{"path", "x"}, {"version", "1"}, {"a", "b=c"}}));
  EXPECT_EQ(parseDNSTXT(std::string("\x03" "a=1\0\x03" "b=2", 9)).size(), 1u) << "a zero length ends the walk";
  EXPECT_TRUE(parseDNSTXT(std::string("\x09" "a=1", 4)).empty()) << "a string past the data ends the walk";
  // The filter is applied to the lower-cased key: PATH still matches "path" and still replaces the
  // earlier value.
  EXPECT_EQ(parseDNSTXT(std::string("\x08path=dav\x04noeq\x0b Version=1 \x05" "a=b=c\x06PATH=x", 39), {"path", "a"}),
            (std::map<std::string, std::string>{{"path", "x"}, {"a", "b=c"}}));

  EXPECT_EQ(normalizeDNSName(" Office._SMB._tcp.local. "), "office._smb._tcp.local");
  struct Case {
    const char* name;
    const char* type;
    const char* want;
  };
  // The type is matched without regard to case. A name that ends in a dot does not match the type
  // given here, so it loses the dot and keeps its suffix. A name that is nothing but the type
  // comes back whole, so that the result is not empty.
  constexpr Case kCases[] = {{"Office NAS._smb._tcp.local", "_smb._tcp.local", "Office NAS"},
                             {"Office NAS._SMB._tcp.local", "_smb._tcp.local", "Office NAS"},
                             {"Office NAS._smb._tcp.local.", "_smb._tcp.local", "Office NAS._smb._tcp.local"},
                             {"_smb._tcp.local", "_smb._tcp.local", "_smb._tcp.local"},
                             {"Plain.", "_smb._tcp.local", "Plain"}};
  for (const auto& c : kCases) EXPECT_EQ(friendlyMDNSInstance(c.name, c.type), c.want) << c.name;
}

// The fields one resolved Service must have. |kind| is compared with Type, and an empty |version|
// means that none was announced.
struct Expect {
  const char* kind;
  const char* name;
  const char* url;
  const char* host;
  const char* id;
  const char* version;
};

// Whole datagrams in, resolved records out.
TEST(DiscoverMDNS, Resolve) {
  const char* inst = "Office NAS._smb._tcp.local";
  // The datagrams of a case go into the same state in the order given, each with the same
  // |sender|; an empty |want| says that nothing may be resolved.
  struct Case {
    const char* what;
    std::vector<std::string> datagrams;
    std::optional<uint32_t> sender;
    std::vector<Expect> want;
  };
  // The host is taken from the A record of the SRV target, else from the sender, else from the
  // target name itself. The scheme's usual port is left out of URL and Host: 445 for smb, 80 for
  // webdav, 443 for webdavs. An SRV port of 0 counts as not given, which leaves smb without a port
  // and gives plex 32400. An smb ID is built from the host, a webdav ID from the URL, and the plex
  // ID is the Machine value of the TXT record. In "read up to a fault" the A record follows the
  // broken one and is not reached, hence the sender's address.
  const Case kCases[] = {
      {"smb in one datagram",
       {Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, "office-nas.local").A("office-nas.local", kNAS).Bytes()},
       kSender,
       {{"smb", "Office NAS", "smb://192.168.1.30", "192.168.1.30", "smb|192.168.1.30", ""}}},
      {"smb on another port",
       {Msg().PTR("_smb._tcp.local", inst).SRV(inst, 139, "office-nas.local").A("office-nas.local", kNAS).Bytes()},
       kSender,
       {{"smb", "Office NAS", "smb://192.168.1.30:139", "192.168.1.30:139", "smb|192.168.1.30:139", ""}}},
      {"sender when no A", {Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, "office-nas.local").Bytes()}, kSender,
       {{"smb", "Office NAS", "smb://192.168.1.77", "192.168.1.77", "smb|192.168.1.77", ""}}},
      {"target when nothing else", {Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, "Office-NAS.local.").Bytes()},
       std::nullopt, {{"smb", "Office NAS", "smb://office-nas.local", "office-nas.local", "smb|office-nas.local", ""}}},
      {"records across datagrams",
       {Msg().PTR("_smb._tcp.local", inst).Bytes(), Msg().SRV(inst, 0, "n.local").Bytes(),
        Msg().A("n.local", kNAS).Bytes()},
       std::nullopt,
       {{"smb", "Office NAS", "smb://192.168.1.30", "192.168.1.30", "smb|192.168.1.30", ""}}},
      {"webdav with path",
       {Msg().PTR("_webdav._tcp.local", "Files._webdav._tcp.local").SRV("Files._webdav._tcp.local", 8080, "h.local")
            .A("h.local", kNAS).TXT("Files._webdav._tcp.local", {"path=dav"}).Bytes()},
       std::nullopt,
       {{"webdav", "Files", "http://192.168.1.30:8080/dav", "192.168.1.30:8080",
         "webdav|http://192.168.1.30:8080/dav", ""}}},
      {"webdav port 80 and slashes",
       {Msg().PTR("_webdav._tcp.local", "F._webdav._tcp.local").SRV("F._webdav._tcp.local", 80, "h.local")
            .A("h.local", kNAS).TXT("F._webdav._tcp.local", {"PATH= /files/ "}).Bytes()},
       std::nullopt,
       {{"webdav", "F", "http://192.168.1.30/files", "192.168.1.30", "webdav|http://192.168.1.30/files", ""}}},
      {"webdavs on 443",
       {Msg().PTR("_webdavs._tcp.local", "S._webdavs._tcp.local").SRV("S._webdavs._tcp.local", 443, "h.local")
            .A("h.local", kNAS).Bytes()},
       std::nullopt,
       {{"webdav", "S", "https://192.168.1.30", "192.168.1.30", "webdav|https://192.168.1.30", ""}}},
      {"plex",
       {Msg().PTR("_plexmediasvr._tcp.local", "Den._plexmediasvr._tcp.local")
            .SRV("Den._plexmediasvr._tcp.local", 0, "h.local").A("h.local", kNAS)
            .TXT("Den._plexmediasvr._tcp.local", {"Machine=abc", "version=1.40"}).Bytes()},
       std::nullopt,
       {{"plex", "Den", "http://192.168.1.30:32400", "192.168.1.30:32400", "abc", "1.40"}}},
      {"query ignored",
       {Msg(false).PTR("_smb._tcp.local", inst).SRV(inst, 445, "n.local").A("n.local", kNAS).Bytes()},
       kSender, {}},
      {"other service types",
       {Msg().PTR("_http._tcp.local", "W._http._tcp.local").SRV("W._http._tcp.local", 80, "n.local").Bytes()},
       kSender, {}},
      {"answer after a question",
       {Msg(true, 1).Question("_smb._tcp.local").PTR("_smb._tcp.local", inst).SRV(inst, 445, "n.local").Bytes()},
       kSender,
       {{"smb", "Office NAS", "smb://192.168.1.77", "192.168.1.77", "smb|192.168.1.77", ""}}},
      {"read up to a fault",
       {Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, "n.local").Raw(std::string("\xc0\xff", 2), 1)
            .A("n.local", kNAS).Bytes()},
       kSender,
       {{"smb", "Office NAS", "smb://192.168.1.77", "192.168.1.77", "smb|192.168.1.77", ""}}},
      {"counts beyond the message",
       {Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, "n.local").Bytes(std::array<uint16_t, 4>{0, 2, 9, 9})},
       kSender,
       {{"smb", "Office NAS", "smb://192.168.1.77", "192.168.1.77", "smb|192.168.1.77", ""}}},
      {"short SRV and long A skipped",
       {Msg().PTR("_smb._tcp.local", inst).Record(inst, kTypeSRV, "\0\0\0").Record("n.local", kTypeA, "12345")
            .Bytes()},
       kSender, {}},
      {"short datagram", {std::string("\0\0\x84\0\0\0\0\x01", 8)}, kSender, {}},
  };
  for (const auto& c : kCases) {
    mdnsState st;
    for (const auto& d : c.datagrams) st.ingestPacket(d, c.sender);
    auto got = st.resolveServices();
    // Has to be fatal: the loop below indexes |want| by the positions of |got|.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& w = c.want[i];
      EXPECT_EQ(got[i].Type, w.kind) << c.what;
      EXPECT_EQ(got[i].Name, w.name) << c.what;
      EXPECT_EQ(got[i].URL, w.url) << c.what;
      EXPECT_EQ(got[i].Host, w.host) << c.what;
      EXPECT_EQ(got[i].ID, w.id) << c.what;
      EXPECT_EQ(got[i].Version, w.version) << c.what;
      EXPECT_EQ(got[i].Source, "mdns") << c.what;
    }
  }
}

// The state hears the same PTR three times, yet the question goes out once, because |asked|
// outlives the single call. No A question can come up before an SRV record has named a target.
TEST(DiscoverMDNS, FollowupsOncePerRun) {
  mdnsState st;
  std::set<std::string> asked;
  const char* inst = "Office NAS._smb._tcp.local";
  for (int i = 0; i < 3; ++i) {
    st.ingestPacket(Msg().PTR("_smb._tcp.local", inst).Bytes(), kSender);
    std::vector<std::string> srv, a;
    st.pendingFollowups(asked, &srv, &a);
    if (i == 0) {
      EXPECT_EQ(srv, std::vector<std::string>{inst}) << "asked by the name as first received";
    } else {
      EXPECT_TRUE(srv.empty());
    }
    EXPECT_TRUE(a.empty());
  }
  st.ingestPacket(Msg().SRV(inst, 445, "nas.local").Bytes(), kSender);
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> srv, a;
    st.pendingFollowups(asked, &srv, &a);
    EXPECT_TRUE(srv.empty());
    // The second round finds the host in |asked| and stays quiet, even though no A record has
    // arrived in between.
    EXPECT_EQ(a, i == 0 ? std::vector<std::string>{"nas.local"} : std::vector<std::string>{});
  }
}

// Announcements past the caps are dropped; memory stays bounded.
TEST(DiscoverMDNS, FloodsAreCapped) {
  // The 2000 instances share one address, and 512 services are still expected: resolveServices
  // yields one per instance and does not merge those with equal URLs.
  mdnsState st;
  for (int i = 0; i < 2000; ++i) {
    std::string inst = fmt::format("i{}._smb._tcp.local", i);
    st.ingestPacket(Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, fmt::format("h{}.local", i))
                        .A(fmt::format("h{}.local", i), kNAS + 0).Bytes(), kSender);
  }
  EXPECT_LE(st.instances.size(), kMaxMDNSInstances);
  EXPECT_LE(st.ips.size(), kMaxMDNSHosts);
  EXPECT_EQ(st.resolveServices().size(), kMaxMDNSInstances);
}

// A TXT record can carry thousands of strings, and every instance one of them:
// what the records are not built from is not kept.
TEST(DiscoverMDNS, OnlyTheTXTKeysInUseAreKept) {
  const char* inst = "Files._webdav._tcp.local";
  std::vector<std::string> strings;
  // The strings add up to 30900 bytes with their length bytes, which still fits the 16-bit data
  // length that Record writes. The one key of use comes last, so the walk has to get past the
  // other 4000 to find it.
  for (int i = 0; i < 4000; ++i) strings.push_back(fmt::format("k{}=v", i));
  strings.push_back("Path=/dav");
  mdnsState st;
  st.ingestPacket(Msg().PTR("_webdav._tcp.local", inst).SRV(inst, 8080, "files.local").A("files.local", kNAS)
                      .TXT(inst, strings).Bytes(),
                  kSender);
  // The tables are keyed by normalized names, hence the lower-case "files". The check is fatal
  // because at() throws when the key is missing.
  ASSERT_TRUE(st.txts.contains("files._webdav._tcp.local"));
  EXPECT_EQ(st.txts.at("files._webdav._tcp.local"), (std::map<std::string, std::string>{{"path", "/dav"}}));
  auto list = st.resolveServices();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].URL, "http://192.168.1.30:8080/dav");
}

// The peers name the service types and the SRV targets as well: a flood of
// either must not grow the state or the follow-ups, and the browsed types
// still get in after it.
TEST(DiscoverMDNS, FloodsOfTypesAndTargetsAreCapped) {
  mdnsState st;
  std::set<std::string> asked;
  // One instance is enough for both floods: it is named under a new type in each round, and its
  // SRV record moves to a new target, which would call for another A question.
  for (int i = 0; i < 2000; ++i) {
    st.ingestPacket(Msg().PTR(fmt::format("_t{}._tcp.local", i), "junk._x._tcp.local").Bytes(), kSender);
    st.ingestPacket(Msg().SRV("junk._x._tcp.local", 1, fmt::format("h{}.local", i)).Bytes(), kSender);
    std::vector<std::string> srv_names, a_names;
    st.pendingFollowups(asked, &srv_names, &a_names);
  }
  // No browsed type has been heard yet, so the 64 entries are those of other types.
  EXPECT_EQ(st.ptrs.size(), kMaxMDNSOtherTypes);
  // The names asked for belong to no browsed instance, so they draw on the others' share alone,
  // which is 1024.
  EXPECT_LE(asked.size(), kMaxMDNSFollowups);

  const char* inst = "Office NAS._smb._tcp.local";
  st.ingestPacket(
      Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, "office-nas.local").A("office-nas.local", kNAS).Bytes(),
      kSender);
  bool found = false;
  for (const auto& s : st.resolveServices()) found = found || s.URL == "smb://192.168.1.30";
  EXPECT_TRUE(found);
}

// The listeners hear every service of the network, and a busy one names more
// instances, hosts and follow-ups than the caps hold: an SMB instance heard
// after that still gets its follow-ups asked and is resolved to its address.
TEST(DiscoverMDNS, OtherServicesLeaveRoomForTheBrowsedOnes) {
  struct Case {
    const char* what;
    std::function<std::string(int)> datagram;
  };
  // Each case fills a different part of the state with names nobody browses for: the instance set,
  // the SRV and TXT tables, instances together with their hosts, the follow-up budget by way of a
  // single instance, and the address table.
  const Case kCases[] = {
      {"instances of another type",
       [](int i) { return Msg().PTR("_airplay._tcp.local", fmt::format("d{}._airplay._tcp.local", i)).Bytes(); }},
      {"records of names no PTR named",
       [](int i) {
         std::string inst = fmt::format("d{}._raop._tcp.local", i);
         return Msg().SRV(inst, 7000, fmt::format("h{}.local", i)).TXT(inst, {"am=x"}).Bytes();
       }},
      {"instances of another type with their records",
       [](int i) {
         std::string inst = fmt::format("d{}._airplay._tcp.local", i);
         return Msg().PTR("_airplay._tcp.local", inst).SRV(inst, 7000, fmt::format("h{}.local", i)).Bytes();
       }},
      {"an instance of another type moving to ever new targets",
       [](int i) { return Msg().SRV("tv._airplay._tcp.local", 7000, fmt::format("h{}.local", i)).Bytes(); }},
      // Without the A record the sender (192.168.1.77) would stand in for the host.
      {"addresses of other hosts", [](int i) { return Msg().A(fmt::format("h{}.local", i), kNAS + 1).Bytes(); }},
  };
  const char* inst = "Office NAS._smb._tcp.local";
  for (const auto& c : kCases) {
    mdnsState st;
    std::set<std::string> asked;
    std::vector<std::string> srv, a;
    // 1500 rounds exceed the caps of 512 on instances and hosts as well as the 1024 follow-ups, so
    // a room shared with the browsed types would be used up by the end.
    for (int i = 0; i < 1500; ++i) {
      st.ingestPacket(c.datagram(i), kSender);
      st.pendingFollowups(asked, &srv, &a);
    }
    EXPECT_LE(st.instances.size(), kMaxMDNSInstances) << c.what;
    EXPECT_LE(st.others.size(), kMaxMDNSOtherInstances) << c.what;
    EXPECT_LE(st.srvs.size(), kMaxMDNSInstances + kMaxMDNSOtherInstances) << c.what;
    EXPECT_LE(st.ips.size(), kMaxMDNSHosts) << c.what;
    // Browsed instances and other names have a follow-up budget of 1024 each, which makes 2048 the
    // most one run can ask.
    EXPECT_LE(asked.size(), 2 * kMaxMDNSFollowups) << c.what;

    st.ingestPacket(Msg().PTR("_smb._tcp.local", inst).Bytes(), kSender);
    // Emptied, so that names left over from the flood do not enter the exact comparison below.
    srv.clear();
    a.clear();
    st.pendingFollowups(asked, &srv, &a);
    EXPECT_EQ(srv, std::vector<std::string>{inst}) << c.what;
    st.ingestPacket(Msg().SRV(inst, 445, "office-nas.local").Bytes(), kSender);
    srv.clear();
    st.pendingFollowups(asked, &srv, &a);
    EXPECT_EQ(a, std::vector<std::string>{"office-nas.local"}) << c.what;
    st.ingestPacket(Msg().A("office-nas.local", kNAS).Bytes(), kSender);
    bool found = false;
    for (const auto& s : st.resolveServices()) found = found || s.URL == "smb://192.168.1.30";
    EXPECT_TRUE(found) << c.what;
  }
}

// The probe against a scripted responder: PTR, then the SRV and A follow-ups it
// asks for, each once although the PTR query is sent three times.
TEST(DiscoverMDNS, ProbeAsksFollowupsAndReportsOnce) {
  const char* inst = "Office NAS._smb._tcp.local";
  // Answers by the first question of a query alone. The steps depend on each other: the probe
  // learns the instance from the PTR answer, the host from the SRV answer and the address from the
  // A answer.
  UdpPeer peer([&](const std::string& q) -> std::vector<std::string> {
    // A 12-byte header and at least one byte of name are needed before there is anything to read.
    if (q.size() < 13) return {};
    uint16_t qtype = 0;
    std::string name;
    size_t next;
    // |next| points behind the name, where two bytes of type and two of class must still follow.
    if (!readDNSName(q, 12, &name, &next) || next + 4 > q.size()) return {};
    qtype = static_cast<uint16_t>((static_cast<unsigned char>(q[next]) << 8) | static_cast<unsigned char>(q[next + 1]));
    if (qtype == kTypePTR) return {Msg().PTR("_smb._tcp.local", inst).Bytes()};
    // Compared with case and spaces intact, so the probe has to ask for the instance by the name
    // it received, not by its normalized form.
    if (qtype == kTypeSRV && name == inst) return {Msg().SRV(inst, 445, "office-nas.local").Bytes()};
    if (qtype == kTypeA && name == "office-nas.local") return {Msg().A("office-nas.local", kNAS).Bytes()};
    return {};
  });
  Targets t;
  t.ifaces = std::vector<lanIface>{};
  // The peer's own endpoint takes the place of the multicast group, so the queries reach the
  // responder above and not the network.
  t.mdns_group = peer.endpoint();
  t.mdns_listen = false;
  Collector got;
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 1200ms);
  probeMDNS(ctx, got.Func(), t);
  cancel();
  auto list = got.Take();
  // Before the A record the SRV's sender stands in for the host; each address is
  // reported once however often the instance is heard.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].URL, "smb://127.0.0.1");
  EXPECT_EQ(list[1].URL, "smb://192.168.1.30");
  int srv_queries = 0, a_queries = 0;
  for (const auto& q : peer.Queries()) {
    std::string name;
    size_t next;
    if (!readDNSName(q, 12, &name, &next)) continue;
    // The type is in the two bytes after the name and the class in the two after that, both
    // big-endian.
    uint16_t qtype = static_cast<uint16_t>((static_cast<unsigned char>(q[next]) << 8) | static_cast<unsigned char>(q[next + 1]));
    uint16_t qclass = static_cast<uint16_t>((static_cast<unsigned char>(q[next + 2]) << 8) | static_cast<unsigned char>(q[next + 3]));
    if (qtype == kTypeSRV) {
      ++srv_queries;
      EXPECT_EQ(qclass, kClassUnicastIN);
    }
    if (qtype == kTypeA) ++a_queries;
  }
  EXPECT_EQ(srv_queries, 1);
  EXPECT_EQ(a_queries, 1);
}

// One instance moved to a new address in every datagram is a new record each
// time: the reports per run are capped all the same.
TEST(DiscoverMDNS, ProbeCapsReportsOfAMovingInstance) {
  // 512 + 100 = 612 moves, enough to run past the cap with a margin.
  constexpr int kMoves = kMaxMDNSReports + 100;
  auto sock = UdpSocket::Open(IPv4(127, 0, 0, 1), 0);
  ASSERT_TRUE(sock.has_value());
  UdpSocket* peer = sock->get();
  // The thread borrows the socket through a raw pointer, so it has to be joined before |sock| goes
  // away. A fatal assertion between here and the join would leave the test with the thread still
  // joinable, which ends the process.
  std::thread answer([peer] {
    char buf[2048];
    Endpoint probe;
    // The first query tells the thread which address and port to send to. The deadline keeps the
    // join from hanging should no query come.
    if (!peer->Recv(buf, sizeof buf, &probe, std::chrono::steady_clock::now() + 5s)) return;
    const char* inst = "Office NAS._smb._tcp.local";
    for (int i = 0; i < kMoves; ++i) {
      peer->SendTo(Msg().PTR("_smb._tcp.local", inst).SRV(inst, 445, "office-nas.local")
                       .A("office-nas.local", IPv4(10, 1, uint8_t(i >> 8), uint8_t(i))).Bytes(),
                   probe);
      // Paced, so that the probe's socket buffer drops none.
      if (i % 20 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  Targets t;
  t.ifaces = std::vector<lanIface>{};
  t.mdns_group = peer->Local();
  t.mdns_listen = false;
  Collector got;
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 1500ms);
  probeMDNS(ctx, got.Func(), t);
  cancel();
  peer->Close();
  answer.join();
  EXPECT_EQ(got.Take().size(), kMaxMDNSReports);
}

// python3-zeroconf answers the unicast-response query on loopback with PTR,
// SRV, TXT and A records and compressed names.
TEST(DiscoverMDNS, ZeroconfPeer) {
  if (std::system("/usr/bin/python3 -c 'import zeroconf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-zeroconf is not installed";
  std::string log = ::testing::TempDir() + "zeroconf_peer.log";
  // A log left by an earlier run could already contain "ready" and end the wait before this peer
  // is up.
  std::remove(log.c_str());
  vesk::testing::PeerProcess peer;
  peer.Start({"/usr/bin/python3", "testdata/zeroconf_peer.py", "127.0.0.1"}, log);
  bool ready = false;
  // Waits up to 200 * 50 ms = 10 seconds. The log is opened anew in each round and read from the
  // start, so a line written in pieces is found once it is complete.
  for (int i = 0; i < 200 && !ready; ++i) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ready = text.find("ready") != std::string::npos;
    if (!ready) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(ready) << "the zeroconf peer did not start";
  Targets t;
  t.ifaces = std::vector<lanIface>{{"lo", 1, IPv4(127, 0, 0, 1)}};
  t.mdns_group = {IPv4(127, 0, 0, 1), 5353};
  t.mdns_listen = false;
  Collector got;
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 1500ms);
  probeMDNS(ctx, got.Func(), t);
  cancel();
  // Looked up by URL, as neither the order nor the number of reports is fixed here: an instance
  // may also be reported under the sender's address before its A record is known.
  std::map<std::string, Service> by_url;
  for (const auto& s : got.Take()) by_url[s.URL] = s;
  ASSERT_TRUE(by_url.contains("smb://192.168.1.30")) << by_url.size();
  EXPECT_EQ(by_url["smb://192.168.1.30"].Name, "Office NAS");
  // Fatal, like the check above, because operator[] would add an empty Service for a missing URL
  // and the comparisons would then fail with a misleading message.
  ASSERT_TRUE(by_url.contains("http://192.168.1.31:32400"));
  EXPECT_EQ(by_url["http://192.168.1.31:32400"].ID, "abc");
  EXPECT_EQ(by_url["http://192.168.1.31:32400"].Version, "1.40");
}

}  // namespace
}  // namespace orvan::discover::internal
