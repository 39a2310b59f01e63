// Any text through both mappings and the origin mapping, with schemes that
// hold dots so that the longest-first split is exercised. A URL that was mapped
// to its web form must map back to the lower-cased application form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/internal/schemehost/scheme_urls.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsApp(std::string_view s) { return s == "app" || s == "b" || s == "a.b" || s == "x-y"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::schemehost;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)validHost(in);
  (void)AppHost(in, IsApp);
  (void)AppOrigin(in, IsApp);
  const std::string back = AppURLOf(in, "http", IsApp);
  if (back != in) {
    const SplitHost split = AppHost(vesk::Url::Parse(in)->Hostname(), IsApp);
    Check(split.ok && IsApp(split.scheme));
  }
  const std::string web = WebURLOf(in, "http", IsApp);
  if (web != in) {
    auto app = vesk::Url::Parse(in);
    Check(app.has_value());
    app->host = vesk::AsciiLower(app->host);
    Check(AppURLOf(web, "http", IsApp) == app->String());
  }
  return 0;
}
