// Call bodies come from page documents; a trusted document can still be
// made to send anything by what it loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "framework/services.h"

namespace {

int Add(int a, int b) { return a + b; }

void Bind() {
  static std::once_flag once;
  std::call_once(once, [] {
    vesk::Status st = vesk::bindFuncs(
        "fuzz:calc", std::pair{std::string_view("Add"), &Add},
        std::pair{std::string_view("Echo"), [](const vesk::json::Json& v) { return v; }},
        std::pair{std::string_view("Stream"), [](vesk::bridge::Channel<int> ch) { return ch.Send(1).has_value(); }});
    if (!st) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bind();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto decoded = vesk::decodeCall(in);
  auto reply = vesk::runCall(nullptr, nullptr, in);
  // Exactly the bodies that decode get a reply.
  if (decoded.has_value() != reply.has_value()) std::abort();
  if (reply) {
    // The reply is evaluated as script: it must be one JSON value with none of
    // the separators that end a script line.
    std::string text = reply->text();
    if (text.find("\xE2\x80\xA8") != std::string::npos || text.find("\xE2\x80\xA9") != std::string::npos) std::abort();
    if (!nlohmann::json::accept(text)) std::abort();
  }
  return 0;
}
