#include "framework/netproxy/netproxy.h"

#include <cstdlib>
#include <memory>

#include "framework/netproxy/rules.h"

namespace vesk::netproxy {
namespace {

internal::Resolver& SharedResolver() {
  static internal::Resolver* resolver = new internal::Resolver(
      internal::System, [] { return internal::Cache::Clock::now(); },
      [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v != nullptr ? v : "");
      });
  return *resolver;
}

}  // namespace

Result<std::string> Proxy(const Url& url) { return SharedResolver().Proxy(url); }

const HttpClientOptions& Transport() {
  static const HttpClientOptions* options = [] {
    auto* o = new HttpClientOptions();
    o->proxy = [](const Url& url) { return Proxy(url); };
    return o;
  }();
  return *options;
}

HttpClient& TransportClient() {
  static HttpClient* client = new HttpClient(Transport());
  return *client;
}

}  // namespace vesk::netproxy
