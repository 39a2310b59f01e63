// Parses any bytes as a catalog message and formats what parses, with argument
// values of every kind, in locales of different number systems and plural rules.
//
// Input: <locale byte> <kinds byte> <message> [NUL <text value>]. Each argument the
// message names gets a value picked by the kinds byte and its name; text values
// are the bytes after the NUL, so decimal text reaches the number formatting too.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "framework/i18n/message.h"

namespace {

using vesk::i18n::Args;
using vesk::i18n::node;
using vesk::i18n::Value;

constexpr std::string_view kLocales[] = {"en", "de", "fr", "ru", "ar-EG", "ja", "pl", "cy", "he", "en-IN", "fa", ""};

void Names(const std::vector<node>& nodes, std::vector<std::string>& out) {
  for (const node& n : nodes) {
    if (n.kind != vesk::i18n::nodeKind::kLiteral && n.kind != vesk::i18n::nodeKind::kHash) out.push_back(n.text);
    for (const auto& c : n.cases) Names(c.nodes, out);
  }
}

Value Pick(size_t k, std::string_view text) {
  using std::chrono::system_clock;
  switch (k % 14) {
    case 0: return int64_t{1};
    case 1: return int64_t{0};
    case 2: return std::numeric_limits<int64_t>::min();
    case 3: return std::numeric_limits<uint64_t>::max();
    case 4: return 2.5;
    case 5: return -0.0;
    case 6: return std::numeric_limits<double>::quiet_NaN();
    case 7: return std::numeric_limits<double>::infinity();
    case 8: return 1e300;
    case 9: return 0.1f;
    case 10: return vesk::i18n::Operands{1000000, 2, 1, 50, 5, 6};
    case 11: return system_clock::time_point{};
    case 12: return system_clock::time_point::max();
    default: return std::string(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view locale = kLocales[data[0] % std::size(kLocales)];
  const uint8_t kinds = data[1];
  std::string_view msg(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string_view text = "1";
  if (size_t nul = msg.find('\0'); nul != std::string_view::npos) {
    text = msg.substr(nul + 1);
    msg = msg.substr(0, nul);
  }

  auto m = vesk::i18n::parseMessage(msg);
  if (!m) {
    (void)m.error().Error();
    return 0;
  }
  std::vector<std::string> names;
  Names(m->nodes(), names);
  Args args;
  for (const std::string& name : names) args.emplace(name, Pick(kinds + std::hash<std::string>()(name), text));
  (void)m->format(locale, locale, args);
  (void)m->format("en", "ar", {});
  return 0;
}
