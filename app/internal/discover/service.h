// LAN discovery: one scan runs five probes at once, merges what they find and
// hands each newly found server to a callback while it runs.
//
// THREAD-SAFETY: Scan blocks its caller (a background task); OnFound runs on the
// probes' threads, one call at a time, never after Scan returns. Nothing is kept
// between scans. Discovery reports no errors and writes no log.
#ifndef APP_INTERNAL_DISCOVER_SERVICE_H_
#define APP_INTERNAL_DISCOVER_SERVICE_H_

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/config/servertype.h"
#include "framework/base/context.h"

namespace orvan::discover {

struct Service {
  std::string ID;
  std::string Name;
  config::ServerType Type;
  std::string URL;
  std::string Host;
  std::string Version;
  std::string Source;  // "udp", "gdm", "mdns", "wsd" or "local"
  friend bool operator==(const Service&, const Service&) = default;
};

struct Options {
  // Zero or negative: 2.5 s.
  std::chrono::milliseconds Timeout{0};
  std::function<void(const Service&)> OnFound;
};

std::vector<Service> Scan(const vesk::Context& ctx, const Options& opts);
void SortServices(std::vector<Service>& list);

namespace internal {

Service normalizeService(Service s);
std::string canonicalServiceKey(const Service& s);
// Empty when the record knows no identifier of its own.
std::string identityKey(const Service& s);
// |kept| with its gaps filled from |other|.
Service mergeService(Service kept, const Service& other);
bool preferService(const Service& fresh, const Service& old);
bool isLoopbackURL(std::string_view url);
// Replaces invalid UTF-8, drops control characters and caps at 256 bytes: names
// and versions from the network go to the UI as they are.
std::string cleanText(std::string_view s);

using ReportFunc = std::function<void(const Service&)>;

// The merging sink of one scan.
class ScanState {
 public:
  explicit ScanState(std::function<void(const Service&)> on_found) : on_found_(std::move(on_found)) {}
  void Report(const Service& s);
  std::vector<Service> Results() const;

 private:
  const std::function<void(const Service&)> on_found_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, Service> results_;
  std::map<std::string, std::string> identity_;
  std::mutex callback_mu_;  // One OnFound call at a time.
};

}  // namespace internal
}  // namespace orvan::discover

#endif  // APP_INTERNAL_DISCOVER_SERVICE_H_
