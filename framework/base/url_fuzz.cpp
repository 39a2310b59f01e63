// Parses any bytes as a URL, and the rest of what a server or a user can hand to
// the URL code: a reference resolved against it, its query and escapes.
//
// Input: "<url>\n<reference>"; without a newline only the URL is used.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/url.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Exercise(const vesk::Url& u) {
  (void)u.Redacted();
  (void)u.RequestUri();
  (void)u.Hostname();
  (void)u.Port();
  (void)u.Origin();
  (void)u.Query().Encode();
  // What String() writes must parse again and then stay as it is.
  const std::string text = u.String();
  auto again = vesk::Url::Parse(text);
  Check(again.has_value());
  Check(again->String() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view ref;
  if (size_t nl = in.find('\n'); nl != std::string_view::npos) {
    ref = in.substr(nl + 1);
    in = in.substr(0, nl);
  }

  (void)vesk::ParseQuery(in);
  if (auto q = vesk::QueryUnescape(in)) Check(vesk::QueryUnescape(vesk::QueryEscape(*q)) == *q);
  if (auto p = vesk::PathUnescape(in)) Check(vesk::PathUnescape(vesk::PathEscape(*p)) == *p);

  auto base = vesk::Url::Parse(in);
  if (!base) return 0;
  Exercise(*base);
  if (auto r = base->Resolve(ref)) Exercise(*r);
  return 0;
}
