// Multicast DNS browsing of the SMB, WebDAV and Plex service types.
#include "app/internal/discover/mdns.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/internal/discover/probes.h"
#include "framework/base/cancel_hook.h"
#include "framework/base/str_util.h"
#include "framework/base/timer.h"

namespace orvan::discover::internal {
namespace {

using namespace std::chrono_literals;
constexpr auto kResendDelay = 500ms;
// Large enough for any UDP datagram, so no reply is cut short.
constexpr size_t kReadBuffer = 65535;
// Labels and pointers each use up a step, which ends a name whose pointers form a loop.
constexpr int kMaxNameSteps = 64;
constexpr size_t kMaxNameBytes = 255;

// The caller must have checked that at + 1 is inside m. The casts keep bytes above 127 from being
// sign-extended into the result.
uint16_t Be16(std::string_view m, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(m[at]) << 8) | static_cast<unsigned char>(m[at + 1]));
}

void PutBe16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 255);
}

std::string TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Both take normalised names; the browsed types are written in lower case.
bool IsBrowsedType(std::string_view type) {
  for (std::string_view t : kMDNSServiceTypes) {
    t.remove_suffix(1);  // the trailing "."
    if (t == type) return true;
  }
  return false;
}

bool HasBrowsedTypeSuffix(std::string_view name) {
  for (std::string_view t : kMDNSServiceTypes) {
    t.remove_suffix(1);
    // The dot before the type must be there, so "nas._smb._tcp.local" matches, but neither the
    // bare type nor "x_smb._tcp.local" does.
    if (name.size() > t.size() && name.ends_with(t) && name[name.size() - t.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace

// Writes each label behind its length byte and ends with a zero byte: "nas.local" becomes 3 "nas"
// 5 "local" 0, 11 bytes. Dots at either end are ignored, and an empty name is the single zero
// byte.
std::string appendDNSName(std::string out, std::string_view name) {
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  while (!name.empty()) {
    size_t dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // An empty label would write a zero length and end the name early. A length above 63 would set
    // one of the top two bits, which readDNSName does not take as a label length.
    if (label.empty() || label.size() > 63) continue;
    out += static_cast<char>(label.size());
    out += label;
  }
  out += '\0';
  return out;
}

// The header is six 16-bit fields: ID, flags, question count and three record counts, of which
// only the question count is set here. The names are written without compression, which lets
// buildMDNSQueries work out the size in advance.
std::string buildMDNSQueryWithClass(const std::vector<std::string>& names, uint16_t qtype, uint16_t qclass) {
  std::string out;
  PutBe16(out, 0);
  PutBe16(out, 0);
  PutBe16(out, static_cast<uint16_t>(names.size()));
  PutBe16(out, 0);
  PutBe16(out, 0);
  PutBe16(out, 0);
  for (const auto& n : names) {
    out = appendDNSName(std::move(out), n);
    PutBe16(out, qtype);
    PutBe16(out, qclass);
  }
  return out;
}

// Splits the names over as many messages as the size limit needs, in their given order. An empty
// list gives no message.
std::vector<std::string> buildMDNSQueries(const std::vector<std::string>& names, uint16_t qtype, uint16_t qclass) {
  std::vector<std::string> out;
  std::vector<std::string> batch;
  size_t size = 12;
  for (const auto& n : names) {
    // The 4 bytes are the question's type and class: "nas.local" costs 11 + 4 = 15 on top of the
    // 12-byte header.
    size_t q = appendDNSName("", n).size() + 4;
    // A name that exceeds the limit by itself still goes out, alone in its message; without the
    // empty check an empty query would be sent before it.
    if (!batch.empty() && size + q > kMaxMDNSQueryBytes) {
      out.push_back(buildMDNSQueryWithClass(batch, qtype, qclass));
      batch.clear();
      size = 12;
    }
    batch.push_back(n);
    size += q;
  }
  if (!batch.empty()) out.push_back(buildMDNSQueryWithClass(batch, qtype, qclass));
  return out;
}

// Reads the name at |offset|, following compression pointers, and sets |next| to the first byte
// after it. Both outputs are written only on success. |offset| is a copy, so callers may pass the
// same variable as |next|.
bool readDNSName(std::string_view msg, size_t offset, std::string* name, size_t* next) {
  if (offset >= msg.size()) return false;
  std::vector<std::string_view> labels;
  size_t pos = offset;
  std::optional<size_t> after_pointer;
  // Names are at most 255 bytes on the wire. Longer ones, cheap to build from
  // pointers, would go back out as follow-up questions many times their size.
  size_t wire = 1;
  for (int step = 0; step < kMaxNameSteps; ++step) {
    if (pos >= msg.size()) return false;
    unsigned char len = static_cast<unsigned char>(msg[pos]);
    if (len == 0) {
      std::string out;
      for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out += '.';
        out += labels[i];
      }
      *name = std::move(out);
      *next = after_pointer ? *after_pointer : pos + 1;
      return true;
    }
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= msg.size()) return false;
      // The lower 14 bits are an offset from the start of the message: bytes C0 0C point to 12,
      // right behind the header.
      size_t target = ((len & 0x3F) << 8) | static_cast<unsigned char>(msg[pos + 1]);
      if (target >= msg.size()) return false;
      // Only the first pointer settles where the caller goes on, two bytes after it; later jumps
      // happen elsewhere in the message.
      if (!after_pointer) after_pointer = pos + 2;
      pos = target;
      continue;
    }
    if ((len & 0xC0) != 0) return false;
    if (pos + 1 + len > msg.size()) return false;
    // Counts the bytes of the expanded name, starting from 1 for the final zero byte. Pointers add
    // nothing, as they are not part of that form.
    wire += 1 + len;
    if (wire > kMaxNameBytes) return false;
    labels.push_back(msg.substr(pos + 1, len));
    pos += 1 + len;
  }
  return false;
}

std::string normalizeDNSName(std::string_view name) {
  std::string_view n = vesk::TrimSpace(name);
  if (!n.empty() && n.back() == '.') n.remove_suffix(1);
  return vesk::AsciiLower(n);
}

std::string friendlyMDNSInstance(std::string_view name, std::string_view service_type) {
  std::string_view rest = name;
  std::string suffix = "." + vesk::AsciiLower(service_type);
  // Lowering ASCII letters keeps the length, so the suffix found in the lowered copy can be cut
  // from the original, whose spelling is kept: "Living Room._SMB._tcp.local" gives "Living Room".
  // If nothing would be left, the whole name is returned.
  if (vesk::AsciiLower(rest).ends_with(suffix)) rest.remove_suffix(suffix.size());
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  return rest.empty() ? std::string(name) : std::string(rest);
}

namespace {

// Reads length-prefixed "key=value" strings. A null |keep| keeps every key; otherwise its entries
// must be lower case, since keys are lowered before the comparison. A later duplicate replaces the
// earlier value.
std::map<std::string, std::string> ParseTXT(std::string_view data, const std::vector<std::string_view>* keep) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t len = static_cast<unsigned char>(data[pos]);
    // A zero length or a string that runs past the end stops the parse; pairs already read are
    // returned.
    if (len == 0 || pos + 1 + len > data.size()) break;
    std::string_view s = data.substr(pos + 1, len);
    pos += 1 + len;
    // The first '=' separates, so "path=/a=b" has the value "/a=b". Strings without one are
    // skipped.
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = vesk::AsciiLower(vesk::TrimSpace(s.substr(0, eq)));
    if (keep != nullptr && std::find(keep->begin(), keep->end(), key) == keep->end()) continue;
    out[std::move(key)] = std::string(vesk::TrimSpace(s.substr(eq + 1)));
  }
  return out;
}

// What a record is built from. A TXT record may hold thousands of strings, for
// every instance: the rest is not kept.
const std::vector<std::string_view> kTXTKeys = {"path", "machine", "version"};

}  // namespace

std::map<std::string, std::string> parseDNSTXT(std::string_view data) { return ParseTXT(data, nullptr); }

std::map<std::string, std::string> parseDNSTXT(std::string_view data, const std::vector<std::string_view>& keep) {
  return ParseTXT(data, &keep);
}

void mdnsState::addPTR(const std::string& service_type, const std::string& instance) {
  auto& list = ptrs[service_type];
  if (std::find(list.begin(), list.end(), instance) == list.end()) list.push_back(instance);
}

// Merges the records of one response into the state. A malformed record ends the packet, but what
// was read before it stays. The maps are keyed by normalised names, so spellings that differ in
// case meet in one entry.
void mdnsState::ingestPacket(std::string_view m, std::optional<uint32_t> sender) {
  if (m.size() < 12) return;
  // The top bit of the flags marks a response. Queries, including our own when they are heard
  // back, are ignored.
  if ((static_cast<unsigned char>(m[2]) & 0x80) == 0) return;
  size_t qd = Be16(m, 4);
  // Answer, authority and additional records are read alike, as the SRV, TXT and A records may
  // come in any of these sections.
  size_t records = size_t(Be16(m, 6)) + Be16(m, 8) + Be16(m, 10);
  size_t pos = 12;
  std::string name;
  for (size_t i = 0; i < qd; ++i) {
    if (!readDNSName(m, pos, &name, &pos) || pos + 4 > m.size()) return;
    pos += 4;
  }
  // An instance or host beyond the caps is dropped; what is known stays usable.
  // |browsed|: the name is an instance of a browsed type.
  auto known = [&](const std::string& inst) { return instances.contains(inst) || others.contains(inst); };
  auto instance_room = [&](const std::string& inst, bool browsed) {
    return known(inst) || (browsed ? instances.size() < kMaxMDNSInstances : others.size() < kMaxMDNSOtherInstances);
  };
  auto remember = [&](const std::string& inst, bool browsed) {
    // An instance stays in the set it first entered, so it is never counted against both caps.
    if (!known(inst)) (browsed ? instances : others).insert(inst);
  };
  // An SRV or TXT record may come before the PTR that names its owner.
  auto browsed_owner = [&](const std::string& owner) {
    return instances.contains(owner) || HasBrowsedTypeSuffix(owner);
  };
  // The browsed types always have room; other announcements only up to a cap.
  size_t other_types = 0;
  for (const auto& [type, list] : ptrs) other_types += IsBrowsedType(type) ? 0 : 1;
  auto type_room = [&](const std::string& type) {
    if (ptrs.contains(type) || IsBrowsedType(type)) return true;
    if (other_types >= kMaxMDNSOtherTypes) return false;
    ++other_types;
    return true;
  };
  for (size_t i = 0; i < records; ++i) {
    std::string owner_raw;
    // Ten fixed bytes follow the owner: type, class, a four-byte lifetime and the data length at
    // offset 8.
    if (!readDNSName(m, pos, &owner_raw, &pos) || pos + 10 > m.size()) return;
    uint16_t type = Be16(m, pos);
    size_t rdlen = Be16(m, pos + 8);
    size_t data = pos + 10;
    if (data + rdlen > m.size()) return;
    // Moving on by the declared length before looking at the data means that a record skipped
    // below does not disturb the next one.
    pos = data + rdlen;
    std::string owner = normalizeDNSName(owner_raw);
    std::string target;
    size_t ignored;
    switch (type) {
      case kTypePTR: {
        // Names inside the data are read from the whole message, because their pointers count from
        // its start.
        if (!readDNSName(m, data, &target, &ignored)) break;
        std::string inst = normalizeDNSName(target);
        const bool browsed = IsBrowsedType(owner);
        // type_room uses up a slot when it accepts a new type, so it is asked last, once the
        // instance is known to fit.
        if (!instance_room(inst, browsed) || !type_room(owner)) break;
        remember(inst, browsed);
        // Keeps the first spelling seen on the wire, for display and for follow-up questions.
        if (display[inst].empty()) display[inst] = target;
        if (sender && !instSender.contains(inst)) instSender[inst] = *sender;
        addPTR(owner, inst);
        break;
      }
      case kTypeSRV: {
        // Priority, weight and port take two bytes each, so the port is at offset 4 and the target
        // name at 6.
        if (rdlen < 6 || !readDNSName(m, data + 6, &target, &ignored)) break;
        const bool browsed = browsed_owner(owner);
        if (!instance_room(owner, browsed)) break;
        remember(owner, browsed);
        srvs[owner] = mdnsSRV{normalizeDNSName(target), Be16(m, data + 4)};
        if (browsed && browsed_targets.size() < kMaxMDNSHosts) browsed_targets.insert(srvs[owner].target);
        // The sender of an SRV record replaces the one noted from a PTR record. resolveServices
        // uses it as the host when the target's address is unknown.
        if (sender) instSender[owner] = *sender;
        break;
      }
      case kTypeTXT: {
        const bool browsed = browsed_owner(owner);
        if (!instance_room(owner, browsed)) break;
        remember(owner, browsed);
        txts[owner] = parseDNSTXT(m.substr(data, rdlen), kTXTKeys);
        break;
      }
      case kTypeA:
        if (rdlen != 4) break;
        // The caps apply to new hosts only; a known host can always have its address updated.
        if (!ips.contains(owner)) {
          // The addresses of other hosts leave room for the browsed instances' own.
          const bool target = browsed_targets.contains(owner);
          // Hosts that no browsed SRV record has named so far may fill at most half of the table.
          if (ips.size() >= kMaxMDNSHosts || (!target && other_hosts >= kMaxMDNSHosts / 2)) break;
          if (!target) ++other_hosts;
        }
        ips[owner] = (uint32_t(static_cast<unsigned char>(m[data])) << 24) |
                     (uint32_t(static_cast<unsigned char>(m[data + 1])) << 16) |
                     (uint32_t(static_cast<unsigned char>(m[data + 2])) << 8) | static_cast<unsigned char>(m[data + 3]);
        break;
      default:
        break;
    }
  }
}

// Collects the questions still open: SRV for instances without one, and A for targets without an
// address. |asked| remembers them across calls, so none is returned twice.
void mdnsState::pendingFollowups(std::set<std::string>& asked, std::vector<std::string>* srv_names,
                                 std::vector<std::string>* a_names) {
  // The browsed instances and all others each have their own share of questions.
  for (const auto& [type, list] : ptrs) {
    size_t& count = IsBrowsedType(type) ? browsed_asks : other_asks;
    for (const auto& inst : list) {
      if (srvs.contains(inst)) continue;
      if (count >= kMaxMDNSFollowups) break;
      // The cap is tested before this insert, so a question refused for lack of room is not marked
      // as asked, and only new ones are counted.
      if (!asked.insert("srv|" + inst).second) continue;
      ++count;
      auto d = display.find(inst);
      srv_names->push_back(d != display.end() && !d->second.empty() ? d->second : inst);
    }
  }
  for (const auto& [inst, srv] : srvs) {
    if (srv.target.empty() || ips.contains(srv.target)) continue;
    size_t& count = instances.contains(inst) ? browsed_asks : other_asks;
    if (count >= kMaxMDNSFollowups) continue;
    // The key is the target, so several instances on one host lead to a single address question.
    if (!asked.insert("a|" + srv.target).second) continue;
    ++count;
    a_names->push_back(srv.target);
  }
}

// Builds the list anew from everything known so far; the caller must filter out what it has
// already reported. An instance without an SRV record is left out until one arrives.
std::vector<Service> mdnsState::resolveServices() const {
  std::vector<Service> out;
  for (const auto& [type, list] : ptrs) {
    // Runs at every datagram: the other services' instances are passed over at once.
    if (!IsBrowsedType(type)) continue;
    for (const auto& inst : list) {
      auto srv = srvs.find(inst);
      if (srv == srvs.end()) continue;
      std::string host;
      // The target's own address comes first, then the address the announcement came from, and
      // last the bare target name.
      if (auto ip = ips.find(srv->second.target); ip != ips.end()) host = IPv4Text(ip->second);
      else if (auto snd = instSender.find(inst); snd != instSender.end()) host = IPv4Text(snd->second);
      else host = srv->second.target;
      if (!host.empty() && host.back() == '.') host.pop_back();
      if (host.empty()) continue;
      auto d = display.find(inst);
      std::string name = friendlyMDNSInstance(d != display.end() && !d->second.empty() ? d->second : inst, type);
      static const std::map<std::string, std::string> kNoTXT;
      auto t = txts.find(inst);
      const auto& txt = t == txts.end() ? kNoTXT : t->second;
      auto get = [&](const char* k) {
        auto it = txt.find(k);
        return it == txt.end() ? std::string() : it->second;
      };
      // Names read from the wire may hold ':' or '[': a host is bracketed when it is one.
      std::string bracketed = host.find(':') != std::string::npos ? "[" + host + "]" : host;
      uint16_t port = srv->second.port;
      Service s;
      s.Name = name;
      s.Source = "mdns";
      auto with_port = [&](uint16_t omit) {
        return port == 0 || port == omit ? host : bracketed + ":" + std::to_string(port);
      };
      auto dav_path = [&] {
        std::string p(vesk::TrimSpace(get("path")));
        // "dav/" becomes "/dav", while "/" and a missing path both become empty, so the URL has no
        // trailing slash.
        if (!p.empty() && p.front() != '/') p = "/" + p;
        return TrimTrailingSlashes(p);
      };
      if (type == "_smb._tcp.local") {
        s.Type = "smb";
        s.Host = with_port(445);
        s.URL = "smb://" + s.Host;
        s.ID = "smb|" + vesk::AsciiLower(s.Host);
      } else if (type == "_webdav._tcp.local") {
        s.Type = "webdav";
        s.Host = with_port(80);
        s.URL = "http://" + s.Host + dav_path();
        s.ID = "webdav|" + vesk::AsciiLower(s.URL);
      } else if (type == "_webdavs._tcp.local") {
        s.Type = "webdav";
        s.Host = with_port(443);
        s.URL = "https://" + s.Host + dav_path();
        s.ID = "webdav|" + vesk::AsciiLower(s.URL);
      } else if (type == "_plexmediasvr._tcp.local") {
        s.Type = "plex";
        s.Host = bracketed + ":" + std::to_string(port == 0 ? 32400 : port);
        s.URL = "http://" + s.Host;
        s.ID = get("machine");
        s.Version = get("version");
      } else {
        continue;
      }
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Blocks until every reader has ended, which happens when its receive fails, at the deadline or
// after cancellation has closed the sockets. |report| is called from the reader threads, possibly
// from several at once.
void probeMDNS(const vesk::Context& ctx, const ReportFunc& report, const Targets& t) {
  auto lan = t.Ifaces();
  std::vector<std::unique_ptr<UdpSocket>> senders, listeners;
  for (const auto& li : lan) {
    auto s = listenMulticastSendUDP(li.ip);
    if (s) senders.push_back(std::move(*s));
  }
  if (senders.empty()) {
    // With no sender on any interface, one general socket is tried; if that fails too, there is
    // nothing to browse with.
    auto s = UdpSocket::Open(0, 0);
    if (!s) return;
    senders.push_back(std::move(*s));
  }
  if (t.mdns_listen) {
    for (const auto& li : lan) {
      UdpOptions o;
      // Every listener binds the same port, one for each interface, which needs address reuse.
      o.reuse = true;
      o.join_group = t.mdns_group.ip;
      o.join_iface = li.ip;
      auto s = UdpSocket::Open(0, t.mdns_group.port, o);
      if (s) listeners.push_back(std::move(*s));
    }
  }
  // These plain pointers are copied into the hook, the timer and the readers. The sockets remain
  // owned by the two vectors above, which must not change or go away while any of those can still
  // run.
  std::vector<UdpSocket*> send_raw, all_raw;
  for (auto& s : senders) send_raw.push_back(s.get());
  all_raw = send_raw;
  for (auto& s : listeners) all_raw.push_back(s.get());
  vesk::CancelHook closer(ctx, [all_raw] {
    for (auto* s : all_raw) s->Close();
  });
  Endpoint group = t.mdns_group;
  auto send_each = [send_raw, group](const std::vector<std::string>& msgs) {
    for (const auto& msg : msgs)
      for (auto* s : send_raw) s->SendTo(msg, group);
  };
  std::vector<std::string> types(kMDNSServiceTypes.begin(), kMDNSServiceTypes.end());
  // This class asks for replies sent straight to the sending socket; the plain class below asks
  // for multicast replies, which the listeners can hear.
  std::string unicast_q = buildMDNSQueryWithClass(types, kTypePTR, kClassUnicastIN);
  send_each({unicast_q});
  send_each({buildMDNSQueryWithClass(types, kTypePTR, kClassIN)});
  // Datagrams can be lost, so the question is repeated once. The captures are copies because the
  // call runs later, on its own.
  vesk::DelayedCall resend = vesk::AfterDelay(kResendDelay, [ctx, send_each, unicast_q] {
    if (!ctx.Done()) send_each({unicast_q});
  });

  std::mutex mu;
  // Guarded by mu.
  mdnsState state;
  // Shared by all readers, so a question is asked once and a service reported once, whichever
  // socket hears of it first.
  std::set<std::string> asked, reported;
  std::vector<std::thread> readers;
  for (auto* s : all_raw) {
    readers.emplace_back([&, s] {
      std::vector<char> buf(kReadBuffer);
      for (;;) {
        Endpoint from;
        auto n = s->Recv(buf.data(), buf.size(), &from, ctx.Deadline());
        if (!n) return;
        std::vector<std::string> srv_names, a_names;
        std::vector<Service> fresh;
        {
          // The lock covers the state alone. Sending and reporting wait until it is released, so a
          // slow callback does not hold up the other readers.
          std::lock_guard lock(mu);
          state.ingestPacket(std::string_view(buf.data(), *n), from.ip);
          state.pendingFollowups(asked, &srv_names, &a_names);
          for (auto& svc : state.resolveServices()) {
            if (reported.size() >= kMaxMDNSReports) break;
            Service norm = normalizeService(svc);
            // The normalised copy serves just for the key; the service is passed on as it was
            // resolved.
            if (reported.insert(canonicalServiceKey(norm)).second) fresh.push_back(std::move(svc));
          }
        }
        if (!srv_names.empty()) send_each(buildMDNSQueries(srv_names, kTypeSRV, kClassUnicastIN));
        if (!a_names.empty()) send_each(buildMDNSQueries(a_names, kTypeA, kClassUnicastIN));
        for (const auto& svc : fresh)
          if (!ctx.Done()) report(svc);
      }
    });
  }
  // The readers hold references to locals of this function, so they must finish first. The timer
  // and the hook are then withdrawn while the sockets they point to still exist.
  for (auto& r : readers) r.join();
  resend.Cancel();
  closer.Withdraw();
}

}  // namespace orvan::discover::internal
