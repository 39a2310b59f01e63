#include "framework/base/netif.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/base/ip.h"

namespace vesk {
namespace {

// The loopback interface comes with its address and mask in host byte order
// and its flags and index read: a swapped or dropped field would show here.
TEST(ListInterfaces, LoopbackWithAddressMaskAndFlags) {
  auto ifaces = ListInterfaces();
  ASSERT_TRUE(ifaces) << ifaces.error().Message();
  const NetIface* lo = nullptr;
  for (const auto& iface : *ifaces) {
    for (const auto& a : iface.addrs)
      if (a.ip == 0x7F000001) lo = &iface;
  }
  if (lo == nullptr) GTEST_SKIP() << "no interface holds 127.0.0.1";
  EXPECT_NE(lo->flags & kIfaceLoopback, 0u) << lo->name;
  EXPECT_GT(lo->index, 0) << lo->name;
  for (const auto& a : lo->addrs) {
    if (a.ip == 0x7F000001) {
      EXPECT_EQ(IPv4Text(a.mask), "255.0.0.0") << lo->name;
    }
  }
  std::set<std::string> names;
  for (const auto& iface : *ifaces) EXPECT_TRUE(names.insert(iface.name).second) << "listed twice: " << iface.name;
}

}  // namespace
}  // namespace vesk
