// The mDNS probe's message writer, its reader and the knowledge of one run.
#ifndef APP_INTERNAL_DISCOVER_MDNS_H_
#define APP_INTERNAL_DISCOVER_MDNS_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/discover/service.h"

namespace orvan::discover::internal {

inline constexpr uint16_t kTypeA = 1, kTypePTR = 12, kTypeTXT = 16, kTypeSRV = 33;
inline constexpr uint16_t kClassIN = 1, kClassUnicastIN = 0x8001;
// A flood of announcements must not grow the state without end. The instances
// of the browsed types have room of their own, apart from every other name the
// network announces, so that a busy network's other services cannot crowd out
// the ones looked for.
// Of the hosts, at most half are ones that no browsed instance names as its SRV
// target.
inline constexpr size_t kMaxMDNSInstances = 512, kMaxMDNSOtherInstances = 512, kMaxMDNSHosts = 512;
// Service types of PTR records besides the browsed ones, and follow-up questions
// asked per run (as many again for the browsed instances as for all others):
// both are named by the peers too.
inline constexpr size_t kMaxMDNSOtherTypes = 64, kMaxMDNSFollowups = kMaxMDNSInstances + kMaxMDNSHosts;
// Records reported per run: a peer can move an instance to ever new addresses.
inline constexpr size_t kMaxMDNSReports = kMaxMDNSInstances;
// Follow-up questions are split so that no query exceeds this.
inline constexpr size_t kMaxMDNSQueryBytes = 1400;

inline const std::array<std::string_view, 4> kMDNSServiceTypes = {
    "_smb._tcp.local.", "_webdav._tcp.local.", "_webdavs._tcp.local.", "_plexmediasvr._tcp.local."};

std::string appendDNSName(std::string out, std::string_view name);
std::string buildMDNSQueryWithClass(const std::vector<std::string>& names, uint16_t qtype, uint16_t qclass);
// Queries for |names|, as many as it takes to keep each within kMaxMDNSQueryBytes.
std::vector<std::string> buildMDNSQueries(const std::vector<std::string>& names, uint16_t qtype, uint16_t qclass);
bool readDNSName(std::string_view msg, size_t offset, std::string* name, size_t* next);
std::string normalizeDNSName(std::string_view name);
std::string friendlyMDNSInstance(std::string_view name, std::string_view service_type);
std::map<std::string, std::string> parseDNSTXT(std::string_view data);
// The same, holding only the (lower-case) keys in |keep|.
std::map<std::string, std::string> parseDNSTXT(std::string_view data, const std::vector<std::string_view>& keep);

struct mdnsSRV {
  std::string target;
  uint16_t port = 0;
};

struct mdnsState {
  std::map<std::string, std::vector<std::string>> ptrs;
  std::map<std::string, std::string> display;
  std::map<std::string, uint32_t> instSender;
  std::map<std::string, mdnsSRV> srvs;
  std::map<std::string, std::map<std::string, std::string>> txts;
  std::map<std::string, uint32_t> ips;
  // Every instance named so far, for the caps: those under the browsed types, and
  // all others.
  std::set<std::string> instances, others;
  // Follow-up questions asked so far, for the caps.
  size_t browsed_asks = 0, other_asks = 0;
  // SRV targets of the browsed instances, and the hosts in |ips| that are none,
  // for the cap on hosts.
  std::set<std::string> browsed_targets;
  size_t other_hosts = 0;

  // |sender|: IPv4 in host order, nullopt when unknown.
  void ingestPacket(std::string_view data, std::optional<uint32_t> sender);
  void pendingFollowups(std::set<std::string>& asked, std::vector<std::string>* srv_names,
                        std::vector<std::string>* a_names);
  std::vector<Service> resolveServices() const;
  void addPTR(const std::string& service_type, const std::string& instance);
};

}  // namespace orvan::discover::internal

#endif  // APP_INTERNAL_DISCOVER_MDNS_H_
