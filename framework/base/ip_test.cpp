/*
 * Table-driven tests of the IPv4 reader and printer and of the general literal reader, covering
 * accepted forms and near misses such as ports, brackets and zones.
 */
#include "framework/base/ip.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Ip, DottedQuads) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ip;
  };
  constexpr Case kCases[] = {
      {"0.0.0.0", true, 0},
      {"192.168.1.20", true, 0xc0a80114},
      {"255.255.255.255", true, 0xffffffff},
      {"10.0.0.001", true, 0x0a000001},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"256.1.1.1", false, 0},
      {"1.2.3.1000", false, 0},
      {"a.b.c.d", false, 0},
      {"", false, 0},
      {"1..2.3", false, 0},
      {"1.2.3.-4", false, 0},
      {" 1.2.3.4", false, 0},
      {"1.2.3.4:80", false, 0},
  };
  for (const auto& c : kCases) {
    // The 7 is a marker: a failed parse must leave the caller's number untouched, which the else
    // branch checks.
    uint32_t ip = 7;
    EXPECT_EQ(ParseIPv4(c.text, &ip), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ip, c.ip) << c.text;
      EXPECT_EQ(ParseIPv4(IPv4Text(ip), &ip) && ip == c.ip, true) << c.text;
    } else {
      EXPECT_EQ(ip, 7u) << c.text;
    }
  }
  EXPECT_EQ(IPv4Text(0xc0a80114), "192.168.1.20");
}

TEST(Ip, Literals) {
  struct Case {
    const char* text;
    bool ok;
    bool v4;
    std::array<unsigned char, 16> bytes;
  };
  const Case kCases[] = {
      {"10.1.2.3", true, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}},
      {"::1", true, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"::ffff:10.1.2.3", true, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}},
      {"fe80::1:2", true, false, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2}},
      {"[::1]", false, false, {}},
      {"fe80::1%eth0", false, false, {}},
      {"1.2.3.4:80", false, false, {}},
      {"media-pi", false, false, {}},
      {"", false, false, {}},
  };
  for (const auto& c : kCases) {
    std::array<unsigned char, 16> got{};
    // Starts as the opposite of the expected answer, so a ParseIp that forgot to set it would fail
    // the check below.
    bool v4 = !c.v4;
    ASSERT_EQ(ParseIp(c.text, &got, &v4), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(v4, c.v4) << c.text;
    EXPECT_EQ(got, c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace vesk
