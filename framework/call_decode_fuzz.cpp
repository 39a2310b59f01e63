// Call bodies come from page documents; a trusted document can still be
// made to send anything by what it loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "framework/services.h"

namespace {

int Add(int a, int b) { return a + b; }

struct Pt {
  int64_t X = 0;
  std::vector<uint8_t> Raw;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("X", &Pt::X, "x"), Tagged("Raw", &Pt::Raw, "raw,omitempty")};
  }
};

// Reads and writes itself as text.
struct Word {
  std::string w;
  std::string MarshalText() const { return w; }
  vesk::Status UnmarshalText(std::string_view s) {
    if (s.size() > 8) return vesk::Failf("too long");
    w = std::string(s);
    return vesk::Ok();
  }
};

bool operator<(const Word& a, const Word& b) { return a.w < b.w; }

// Numbers in strings, an embedded record and the members no field takes.
struct Priced {
  Pt At;
  int64_t Cents = 0;
  bool Paid = false;
  vesk::json::Json Rest;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Embedded("Pt", &Priced::At), Tagged("Cents", &Priced::Cents, "cents,string"),
                      Tagged("Paid", &Priced::Paid, "paid,string,omitzero"), Embedded("Rest", &Priced::Rest)};
  }
};

void Bind() {
  static std::once_flag once;
  std::call_once(once, [] {
    vesk::Status st = vesk::bindFuncs(
        "fuzz:calc", std::pair{std::string_view("Add"), &Add},
        std::pair{std::string_view("Echo"), [](const vesk::json::Json& v) { return v; }},
        std::pair{std::string_view("Stream"), [](vesk::bridge::Channel<int> ch) { return ch.Send(1).has_value(); }},
        std::pair{std::string_view("Time"), [](std::chrono::system_clock::time_point t) { return t; }},
        std::pair{std::string_view("Span"), [](std::chrono::nanoseconds d) { return d; }},
        std::pair{std::string_view("Bytes"), [](std::vector<uint8_t> b) { return b; }},
        std::pair{std::string_view("Key"), [](std::array<uint8_t, 4> k) { return k; }},
        std::pair{std::string_view("Three"), [](std::array<Pt, 3> a) { return a; }},
        std::pair{std::string_view("Index"), [](std::map<int32_t, std::unique_ptr<Pt>> m) { return m; }},
        std::pair{std::string_view("Maybe"), [](std::unique_ptr<Pt> p) { return std::shared_ptr<Pt>(std::move(p)); }},
        std::pair{std::string_view("Word"), [](Word w) { return w; }},
        std::pair{std::string_view("Scores"), [](std::map<double, int> m) { return m; }},
        std::pair{std::string_view("Words"), [](std::map<Word, int> m) { return m; }},
        std::pair{std::string_view("Stamps"), [](std::map<std::chrono::system_clock::time_point, int> m) { return m; }},
        std::pair{std::string_view("Price"), [](Priced p) { return p; }});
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
