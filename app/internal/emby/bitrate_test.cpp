/*
 * Checks the local-address test, the automatic cap, the bandwidth text and the null-proxy calls.
 * The first three are tables of inputs and wanted results, so a new edge case needs one more row.
 * Each table check prints its input on failure, and EXPECT lets the remaining rows run.
 */
#include "app/internal/emby/bitrate.h"

#include <gtest/gtest.h>

namespace orvan::emby {
namespace {

TEST(IsLocalServerURL, Table) {
  struct Case {
    const char* in;
    bool want;
  };
  constexpr Case kCases[] = {
      {"http://192.168.1.20:8096", true},
      {"http://10.1.2.3", true},
      {"http://172.16.0.1", true},
      {"http://172.31.255.1", true},
      {"http://172.32.0.1", false},
      {"https://[fd12:3456::1]:8920", true},
      {"http://[fe80::1]:8096", true},
      {"http://[::1]:8096", true},
      {"http://[2001:db8::1]", false},
      {"http://169.254.10.20:8096", true},
      {"http://127.0.0.1:8096", true},
      {"http://nas.local:8096", true},
      {"http://media.lan", true},
      {"http://LOCALHOST:8096", true},
      {"  http://192.168.0.5  ", true},
      {"http://8.8.8.8:8096", false},
      {"https://media.example.com", false},
      {"https://example.local.com", false},
      {"", false},
      {"not a url", false},
      {"C:\\Movies", true},
      {"/srv/media", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsLocalServerURL(c.in), c.want) << c.in;
}

TEST(SelectAutoBitrate, Ladder) {
  struct Case {
    bool lan;
    int64_t measured;
    int64_t source;
    AutoBitrate want;
  };
  // 35 Mbps and 34 Mbps with an unknown source straddle the uncapped threshold: the second has a
  // budget of 25.5 Mbps and so gets 20 Mbps. Zero and negative measurements both mean unmeasured.
  constexpr Case kCases[] = {
      {false, 10'000'000, 0, {6'000'000, false}},  // budget 7.5 Mbps
      {false, 10'000'000, 5'000'000, {0, true}},
      {false, 10'000'000, 7'500'000, {0, true}},  // exactly the budget still fits
      {false, 10'000'000, 20'000'000, {6'000'000, false}},
      {false, 1'000'000, 0, {1'500'000, false}},  // below the ladder: its lowest cap
      {false, 40'000'000, 0, {0, true}},
      {false, 35'000'000, 0, {0, true}},
      {false, 34'000'000, 0, {20'000'000, false}},
      {false, 40'000'000, 50'000'000, {20'000'000, false}},
      {false, 100'000'000, 80'000'000, {40'000'000, false}},
      {true, 1'000'000, 50'000'000, {0, true}},
      {false, 0, 50'000'000, {0, true}},
      {false, -5, 0, {0, true}},
  };
  for (const auto& c : kCases) {
    NetworkProfile p;
    p.IsLAN = c.lan;
    p.MeasuredBps = c.measured;
    EXPECT_EQ(SelectAutoBitrate(p, c.source), c.want) << c.measured << " " << c.source;
  }
}

TEST(FormatBandwidthMbps, Table) {
  struct Case {
    int64_t in;
    const char* want;
  };
  // These rows pin rounding next to the unit changes. 99,960,000 is below 100 Mbps, so it keeps
  // one decimal and rounds up to "100.0 Mbps"; 500 is half a kilobit and rounds to the even digit,
  // 0.
  constexpr Case kCases[] = {
      {999'999, "1000 Kbps"}, {1'000'000, "1.0 Mbps"}, {12'345'678, "12.3 Mbps"}, {100'000'000, "100 Mbps"},
      {0, ""},                {-1, ""},                {500, "0 Kbps"},           {99'960'000, "100.0 Mbps"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatBandwidthMbps(c.in), c.want) << c.in;
}

TEST(HLSProxy, AbsentProxy) {
  EXPECT_EQ(HLSProxy::SpeedBPS(nullptr), 0);
  HLSProxy::Close(nullptr);  // must not crash
}

}  // namespace
}  // namespace orvan::emby
