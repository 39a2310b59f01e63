// Language tags from the system, a server or a settings file: any bytes through
// parsing, canonical form, parents and matching.
//
// Input: "<tag>\n<preferred,...>\n<supported,...>"; the tag alone when there is no
// newline, and then it is matched against itself and a few common languages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/i18n/tags.h"

namespace {

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    size_t c = s.find(',');
    out.emplace_back(s.substr(0, c));
    if (c == std::string_view::npos) break;
    s.remove_prefix(c + 1);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view tag = in.substr(0, in.find('\n'));
  std::vector<std::string> preferred{std::string(tag)};
  std::vector<std::string> supported{"en", "de-CH", "zh-Hant", "pt-BR", std::string(tag)};
  if (size_t nl = in.find('\n'); nl != std::string_view::npos) {
    std::string_view rest = in.substr(nl + 1);
    size_t nl2 = rest.find('\n');
    preferred = Split(rest.substr(0, nl2));
    if (nl2 != std::string_view::npos) supported = Split(rest.substr(nl2 + 1));
  }

  vesk::i18n::Tag t;
  if (vesk::i18n::parse(tag, &t)) {
    vesk::i18n::Confidence c;
    (void)t.Script(&c);
    (void)t.Region(&c);
  }
  // The canonical text is a fixed point: normalising it again changes nothing.
  const std::string canonical = vesk::i18n::Normalize(tag);
  if (!canonical.empty() && vesk::i18n::Normalize(canonical) != canonical) std::abort();
  (void)vesk::i18n::stripExtensions(tag);
  (void)vesk::i18n::Parent(tag);
  if (vesk::i18n::chain(tag).size() > 8) std::abort();
  (void)vesk::i18n::Direction(tag);
  (void)vesk::i18n::LikelyScript(tag);
  (void)vesk::i18n::Match(preferred, supported);
  return 0;
}
