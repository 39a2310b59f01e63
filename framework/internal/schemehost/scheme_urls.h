// Application URLs under their web form.
//
// A page loaded from an application scheme (app://files/a) is shown to the
// browser engine as http://files.app.localhost/a, and every request the engine
// makes under that form is turned back before a handler sees it. The functions
// are pure and never fail: what cannot be mapped comes back unchanged, so a
// caller compares the answer with its input to learn whether a mapping happened.
#ifndef FRAMEWORK_INTERNAL_SCHEMEHOST_SCHEME_URLS_H_
#define FRAMEWORK_INTERNAL_SCHEMEHOST_SCHEME_URLS_H_

#include <functional>
#include <string>
#include <string_view>

namespace vesk::schemehost {

// Whether a lower-case scheme name is one of the application's schemes.
using SchemePredicate = std::function<bool(std::string_view)>;

struct SplitHost {
  std::string scheme;
  std::string host;
  bool ok = false;
};

// Whether a lower-case host name is well formed: 1 to 253 bytes of labels of
// 1 to 63 bytes from [a-z0-9-], none beginning or ending with "-".
bool validHost(std::string_view host);

// Splits "<host>.<scheme>.localhost" (or "<scheme>.localhost", host
// "localhost"), trying the longest candidate scheme first.
SplitHost AppHost(std::string_view web_host, const SchemePredicate& is_app);

// app://files/a -> http://files.app.localhost/a; app://localhost/ ->
// http://app.localhost/.
std::string WebURLOf(std::string_view raw, std::string_view web_scheme, const SchemePredicate& is_app);
// The reverse of WebURLOf.
std::string AppURLOf(std::string_view raw, std::string_view web_scheme, const SchemePredicate& is_app);
// http://files.app.localhost (or with a lone "/") -> app://files.
std::string AppOrigin(std::string_view origin, const SchemePredicate& is_app);

}  // namespace vesk::schemehost

#endif  // FRAMEWORK_INTERNAL_SCHEMEHOST_SCHEME_URLS_H_
