// URLs: parse and rebuild with the standard URL syntax, plus the escaping and
// query helpers the network clients share.
//
// Parse splits scheme (lower-cased), user information, host (as typed, with its
// port), path (percent-escapes decoded; the original spelling is kept in raw_path
// when it differs from the default encoding), query (raw) and fragment. String()
// rebuilds the text, so Parse(s)->String() == s for every well-formed s in the
// canonical encoding.
#ifndef FRAMEWORK_BASE_URL_H_
#define FRAMEWORK_BASE_URL_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk {

// Query parameters. Keys are kept sorted by byte order, which is the order
// Encode() writes them in; the values of one key keep their order.
class QueryValues {
 public:
  // The first value of |key|, or "".
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  void Set(std::string key, std::string value);
  void Add(std::string key, std::string value);
  void Del(std::string_view key);
  bool empty() const { return values_.empty(); }
  const std::map<std::string, std::vector<std::string>, std::less<>>& All() const { return values_; }
  // "a=1&b=x+y": keys sorted, each escaped with QueryEscape.
  std::string Encode() const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

// Parses "a=1&b=2". Pairs that fail to unescape, or that hold a ';', are skipped
// and the first such problem is returned alongside the values that did parse.
struct ParsedQuery {
  QueryValues values;
  std::optional<Error> error;
};
ParsedQuery ParseQuery(std::string_view query);

// Escaping for a query component ("a b&c" -> "a+b%26c") and for one path
// segment ("a b/c" -> "a%20b%2Fc").
std::string QueryEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);
std::string PathEscape(std::string_view s);
// |s| as one whole path segment: PathEscape, and "." or ".." escaped too, so a
// name or id taken from a peer never climbs to another route.
std::string PathSegment(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

struct Url {
  std::string scheme;
  std::string opaque;  // "mailto:x" keeps "x" here
  bool has_user = false;
  std::string username;
  bool has_password = false;
  std::string password;
  std::string host;  // "host", "host:port", "[::1]:8096"
  std::string path;
  std::string raw_path;
  bool force_query = false;  // a lone trailing "?"
  std::string raw_query;
  std::string fragment;
  std::string raw_fragment;
  bool omit_host = false;  // "file:/x": a scheme and an absolute path, no "//"

  static Result<Url> Parse(std::string_view text);

  std::string String() const;
  // String() with the password, if any, shown as "xxxxx".
  std::string Redacted() const;
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // Path and query as sent on a request line ("/a%20b?x=1"; "/" when empty).
  std::string RequestUri() const;

  // The host without port or IPv6 brackets.
  std::string Hostname() const;
  // The port after the host, or "".
  std::string Port() const;
  QueryValues Query() const;
  void SetPath(std::string_view decoded);
  void ClearUser() {
    has_user = has_password = false;
    username.clear();
    password.clear();
  }

  bool IsAbs() const { return !scheme.empty(); }
  // Resolves |ref| against this URL as a browser resolves a link.
  Url ResolveReference(const Url& ref) const;
  Result<Url> Resolve(std::string_view ref) const;

  // Scheme, lower-cased host and effective port ("https://h:443"): two URLs are of
  // one origin when these match.
  std::string Origin() const;
};

bool SameOrigin(const Url& a, const Url& b);

// A request line's target in origin form: an absolute-form http target
// ("http://host:port/a?x", as proxies and some tools send it) gives its path
// and query ("/a?x"); any other target is returned as it is.
std::string OriginFormTarget(std::string_view target);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_URL_H_
