// WS-Discovery (April 2005) probes for computers and devices, each answering
// host then checked for an SMB port.
#include "app/internal/discover/wsd.h"

#include <expat.h>

#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/internal/discover/probes.h"
#include "framework/base/cancel_hook.h"
#include "framework/base/random.h"
#include "framework/base/slots.h"
#include "framework/base/str_util.h"
#include "framework/base/timer.h"
#include "framework/base/url.h"

namespace orvan::discover::internal {
namespace {

using namespace std::chrono_literals;
constexpr auto kResendDelay = 450ms;
// Serves both as the size of the receive buffer and as the limit on gathered element text.
constexpr size_t kReadBuffer = 16384;
constexpr int kMaxChecks = 24;
constexpr int kCheckSlots = 8;
constexpr auto kSMBConnectLimit = 400ms;

// What the expat callbacks share during one parse. The in_ flags say which element the pending
// text belongs to. The have_ flags keep the first non-blank value, so a later Computer or XAddrs
// element does not replace it.
struct MatchReader {
  bool in_types = false, in_computer = false, in_xaddrs = false;
  bool marked = false;
  bool have_computer = false, have_xaddrs = false;
  std::string computer, xaddrs;
  std::string text;  // character data of the current element, gathered across calls
  XML_Parser parser = nullptr;
};

// "pub:Computer" becomes "computer". The prefix is dropped without a look at its namespace, so
// elements match by local name alone.
std::string LocalLower(const char* name) {
  std::string_view n(name);
  // Expat without namespace processing hands "prefix:local".
  size_t colon = n.rfind(':');
  if (colon != std::string_view::npos) n = n.substr(colon + 1);
  return vesk::AsciiLower(n);
}

// Files the pending text under the element that is open, then empties it. It runs at each tag and
// once after the parse, so text split over several OnText calls is judged as a whole.
void FlushText(MatchReader* r) {
  std::string_view t = vesk::TrimSpace(r->text);
  if (!t.empty()) {
    if (r->in_types) {
      std::string lower = vesk::AsciiLower(t);
      // A substring is enough: "wsdp:Device" marks the reply and "dn:Printer" does not.
      if (lower.find("computer") != std::string::npos || lower.find("device") != std::string::npos) r->marked = true;
    } else if (r->in_computer && !r->have_computer) {
      r->computer = std::string(t);
      r->have_computer = true;
    } else if (r->in_xaddrs && !r->have_xaddrs) {
      r->xaddrs = std::string(t);
      r->have_xaddrs = true;
    }
  }
  r->text.clear();
}

void OnStart(void* data, const char* name, const char**) {
  auto* r = static_cast<MatchReader*>(data);
  // Must come before the flags change, or text in front of this tag would be credited to the new
  // element.
  FlushText(r);
  std::string n = LocalLower(name);
  if (n == "types") r->in_types = true;
  if (n == "computer") r->in_computer = true;
  if (n == "xaddrs") r->in_xaddrs = true;
}

void OnEnd(void* data, const char* name) {
  auto* r = static_cast<MatchReader*>(data);
  // The flag of the closing element has to be still set here, since this is where "NAS-1" in
  // <Computer>NAS-1</Computer> gets stored.
  FlushText(r);
  std::string n = LocalLower(name);
  if (n == "types") r->in_types = false;
  if (n == "computer") r->in_computer = false;
  if (n == "xaddrs") r->in_xaddrs = false;
}

void OnText(void* data, const char* s, int len) {
  auto* r = static_cast<MatchReader*>(data);
  // The size is tested before the append, so the text can pass the limit by one piece but does not
  // grow after that.
  if (r->text.size() < kReadBuffer) r->text.append(s, static_cast<size_t>(len));
}

// Declarations can define entities; a reply has no business carrying one.
void OnDoctype(void* data, const char*, const char*, const char*, int) {
  // XML_FALSE makes the stop final: the parse cannot be resumed and XML_Parse returns with an
  // error.
  XML_StopParser(static_cast<MatchReader*>(data)->parser, XML_FALSE);
}

bool IsIPLiteral(std::string_view host) {
  uint32_t ip;
  // Any colon marks the host as an IPv6 literal, as in "fe80::1".
  return ParseIPv4(host, &ip) || host.find(':') != std::string_view::npos;
}

}  // namespace

std::string randomWSDUUID() {
  unsigned char b[16];
  vesk::RandomBytes(b);
  // Sets the version digit to 4 and, in the next line, the variant bits to binary 10. For example,
  // 0xAB becomes 0x4B in byte 6 and 0xFF becomes 0xBF in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", b[i]);
  }
  return hex;
}

// Both arguments go in without escaping, so they must be fit for XML text. A prefix used in |type|
// has to be one declared on the envelope, such as wsdp or pub.
std::string buildWSDProbe(std::string_view message_id, std::string_view type) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
      " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
      " xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\""
      " xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\">"
      "<soap:Header>"
      "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
      "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
      "<wsa:MessageID>urn:uuid:{}</wsa:MessageID>"
      "</soap:Header>"
      "<soap:Body><wsd:Probe><wsd:Types>{}</wsd:Types></wsd:Probe></soap:Body>"
      "</soap:Envelope>",
      message_id, type);
}

// On false, |name| and |addr| are left untouched. The address is taken from the datagram's sender
// and not from the message, so the later port check goes to the host that answered.
bool parseWSDProbeMatch(std::string_view data, uint32_t sender, std::string* name, std::string* addr) {
  if (sender == 0 || (sender >> 24) == 127) return false;
  std::string_view text = vesk::TrimSpace(data);
  // Turns away other messages, such as another machine's Probe, before a parser is created.
  if (text.find("ProbeMatch") == std::string_view::npos) return false;

  MatchReader r;
  XML_Parser p = XML_ParserCreate(nullptr);
  if (p == nullptr) return false;
  r.parser = p;
  XML_SetUserData(p, &r);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnText);
  XML_SetStartDoctypeDeclHandler(p, OnDoctype);
  // No external entities, and internal ones never expand: a DOCTYPE stops the
  // parse before any is declared.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  // The result is ignored on purpose: a reply that breaks off after its name still counts for what
  // was read up to there.
  XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE);
  // Picks up text whose closing tag never came. With "N" followed by an invalid byte, the parse
  // stops inside Computer and "N" is stored here.
  FlushText(&r);
  XML_ParserFree(p);

  if (!r.marked && r.computer.empty() && r.xaddrs.empty()) return false;
  std::string n = r.computer;
  size_t cut = n.find_first_of("/\\");
  // "NAS-1/Workgroup:WORKGROUP" is cut to "NAS-1". A separator in first place is left alone,
  // because cutting there would leave no name.
  if (cut != std::string::npos && cut != 0) n = n.substr(0, cut);
  n = std::string(vesk::TrimSpace(n));
  if (n.empty() && !r.xaddrs.empty()) {
    std::string_view rest = r.xaddrs;
    // XAddrs is a list of URLs separated by white space. The first host that is a real name wins,
    // since an IP address would say no more than the sender's does.
    while (!rest.empty() && n.empty()) {
      size_t sp = rest.find_first_of(" \t\r\n");
      std::string_view entry = rest.substr(0, sp);
      rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
      if (entry.empty()) continue;
      auto u = vesk::Url::Parse(entry);
      if (!u) continue;
      std::string host = u->Hostname();
      if (!host.empty() && !IsIPLiteral(host)) n = host;
    }
  }
  *addr = IPv4Text(sender);
  *name = n.empty() ? *addr : cleanText(n);
  return true;
}

// Blocks until the context's deadline or its cancel has ended the readers and the started checks
// are done. |report| is called from the check threads, so it must bear calls from several at once.
void probeWSD(const vesk::Context& ctx, const ReportFunc& report, const Targets& t) {
  std::vector<std::unique_ptr<UdpSocket>> socks;
  for (const auto& li : t.Ifaces()) {
    auto s = listenMulticastSendUDP(li.ip);
    if (s) socks.push_back(std::move(*s));
  }
  // One socket on address 0 and port 0 stands in when no interface gave one. An empty interface
  // list also leads here.
  if (socks.empty()) {
    auto s = UdpSocket::Open(0, 0);
    if (!s) return;
    socks.push_back(std::move(*s));
  }
  std::vector<UdpSocket*> raw;
  for (auto& s : socks) raw.push_back(s.get());
  // Closing the sockets is what wakes readers blocked in Recv when the context is cancelled.
  vesk::CancelHook closer(ctx, [raw] {
    for (auto* s : raw) s->Close();
  });
  Endpoint group = t.wsd_group;
  auto send_all = [raw, group] {
    std::string computer = buildWSDProbe(randomWSDUUID(), "pub:Computer");
    std::string device = buildWSDProbe(randomWSDUUID(), "wsdp:Device");
    for (auto* s : raw) {
      s->SendTo(computer, group);
      s->SendTo(device, group);
    }
  };
  send_all();
  // A second round with fresh message IDs, since UDP may lose the first.
  vesk::DelayedCall resend = vesk::AfterDelay(kResendDelay, [ctx, send_all] {
    if (!ctx.Done()) send_all();
  });

  std::mutex mu;
  // Guarded by mu.
  std::set<std::string> taken;
  std::vector<std::thread> checks;
  int started = 0;
  vesk::Slots slots(kCheckSlots);
  uint16_t smb_port = t.smb_port;

  std::vector<std::thread> readers;
  for (auto* s : raw) {
    // The references stay valid because every reader is joined before this function returns. |s|
    // is copied, as it changes with each turn of the loop.
    readers.emplace_back([&, s] {
      std::vector<char> buf(kReadBuffer);
      for (;;) {
        Endpoint from;
        auto n = s->Recv(buf.data(), buf.size(), &from, ctx.Deadline());
        if (!n) return;
        std::string name, addr;
        if (!parseWSDProbeMatch(std::string_view(buf.data(), *n), from.ip, &name, &addr)) continue;
        // Several readers can hear the same host, so the lookup, the insert and the growth of
        // |checks| must be one step.
        std::lock_guard lock(mu);
        if (taken.contains(addr) || started >= kMaxChecks) continue;
        // Marked before the port is tried, so a host whose port is closed is not checked again in
        // this scan.
        taken.insert(addr);
        ++started;
        // |name| and |addr| are copied because the thread outlives this turn of the loop.
        checks.emplace_back([&ctx, &report, &slots, smb_port, name, addr] {
          // Up to 24 checks may be started but only 8 connect at a time. Without a slot there is
          // nothing to release, hence the early return.
          if (!slots.Acquire(ctx)) return;
          bool open = tcpPortOpen(ctx, addr + ":" + std::to_string(smb_port), kSMBConnectLimit);
          if (open && !ctx.Done()) {
            Service svc;
            svc.Type = "smb";
            svc.Source = "wsd";
            svc.ID = "smb|" + vesk::AsciiLower(addr);
            svc.Name = name;
            svc.URL = "smb://" + addr;
            svc.Host = addr;
            report(svc);
          }
          slots.Release();
        });
      }
    });
  }
  // Readers go first: they alone add to |checks|, so after this the vector can be walked without
  // the lock.
  for (auto& r : readers) r.join();
  for (auto& c : checks) c.join();
  // Both callbacks hold bare pointers to the sockets, so they are called off while |socks| still
  // owns them.
  resend.Cancel();
  closer.Withdraw();
}

}  // namespace orvan::discover::internal
