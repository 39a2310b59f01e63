#include "app/internal/webdav/multistatus.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>

#include "framework/base/str_util.h"
#include "framework/base/numbers.h"

namespace orvan::webdav::internal {
namespace {

std::string_view LocalName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The text of a simple element, its child elements' text left out.
std::string TextOf(const pugi::xml_node& n) {
  std::string out;
  for (auto child : n.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  return out;
}

template <class Fn>
void ForChildren(const pugi::xml_node& n, std::string_view local, Fn fn) {
  for (auto child : n.children())
    if (child.type() == pugi::node_element && LocalName(child) == local) fn(child);
}

bool ParseDecimal(std::string_view s, int64_t* out) {
  auto v = vesk::ParseDigits<int64_t>(s);
  if (!v) return false;
  *out = *v;
  return true;
}

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// A cursor over a date text that matches one piece at a time.
struct Scanner {
  std::string_view s;
  bool ok = true;
  void Lit(std::string_view lit) {
    if (ok && s.starts_with(lit)) {
      s.remove_prefix(lit.size());
    } else {
      ok = false;
    }
  }
  int Digits(size_t n, bool space_pad = false) {
    if (!ok || s.size() < n) return ok = false, 0;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[i];
      if (space_pad && i == 0 && c == ' ' && n > 1) continue;
      if (c < '0' || c > '9') return ok = false, 0;
      v = v * 10 + (c - '0');
    }
    s.remove_prefix(n);
    return v;
  }
  template <size_t N>
  int OneOf(const std::array<std::string_view, N>& names) {
    if (!ok) return 0;
    for (size_t i = 0; i < N; ++i) {
      if (s.starts_with(names[i])) {
        s.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok = false;
    return 0;
  }
};

filesource::TimePoint Make(int year, int month, int day, int h, int m, int sec) {
  if (month < 0 || month > 11 || day < 1 || day > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day));
  int64_t secs = days * 86400 + h * 3600 + m * 60 + sec;
  return std::chrono::system_clock::time_point(std::chrono::seconds(secs));
}

}  // namespace

vesk::Result<std::vector<davResponse>> decodeMultistatus(std::string_view body) {
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return vesk::Failf("webdav XML decode: {} at offset {}", parsed.description(), parsed.offset);
  pugi::xml_node root = doc.document_element();
  if (!root) return vesk::Failf("webdav XML decode: no root element");
  std::vector<davResponse> out;
  ForChildren(root, "response", [&](const pugi::xml_node& r) {
    davResponse resp;
    ForChildren(r, "href", [&](const pugi::xml_node& h) { resp.Href = TextOf(h); });
    ForChildren(r, "propstat", [&](const pugi::xml_node& ps) {
      davPropstat stat;
      ForChildren(ps, "status", [&](const pugi::xml_node& s) { stat.Status = TextOf(s); });
      ForChildren(ps, "prop", [&](const pugi::xml_node& p) {
        ForChildren(p, "resourcetype", [&](const pugi::xml_node& rt) {
          ForChildren(rt, "collection", [&](const pugi::xml_node&) { stat.Prop.Collection = true; });
        });
        ForChildren(p, "getcontentlength", [&](const pugi::xml_node& n) { stat.Prop.ContentLength = TextOf(n); });
        ForChildren(p, "getlastmodified", [&](const pugi::xml_node& n) { stat.Prop.LastModified = TextOf(n); });
      });
      resp.Propstats.push_back(std::move(stat));
    });
    out.push_back(std::move(resp));
  });
  return out;
}

std::optional<ContentRange> parseContentRange(std::string_view header) {
  header = vesk::TrimSpace(header);
  if (!vesk::HasPrefixFoldAscii(header, "bytes ")) return std::nullopt;
  std::string_view rest = vesk::TrimSpace(header.substr(6));
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view range = rest.substr(0, slash);
  std::string_view total = vesk::TrimSpace(rest.substr(slash + 1));
  size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  ContentRange cr;
  if (!ParseDecimal(vesk::TrimSpace(range.substr(0, dash)), &cr.first)) return std::nullopt;
  if (total != "*" && !ParseDecimal(total, &cr.total)) cr.total = -1;
  return cr;
}

filesource::TimePoint ParseHttpDate(std::string_view text) {
  {  // Sun, 06 Nov 1994 08:49:37 GMT
    Scanner sc{text};
    sc.OneOf(kDays);
    sc.Lit(", ");
    int day = sc.Digits(2);
    sc.Lit(" ");
    int month = sc.OneOf(kMonths);
    sc.Lit(" ");
    int year = sc.Digits(4);
    sc.Lit(" ");
    int h = sc.Digits(2);
    sc.Lit(":");
    int m = sc.Digits(2);
    sc.Lit(":");
    int s = sc.Digits(2);
    sc.Lit(" GMT");
    if (sc.ok && sc.s.empty()) return Make(year, month, day, h, m, s);
  }
  {  // Sunday, 06-Nov-94 08:49:37 GMT
    Scanner sc{text};
    sc.OneOf(kLongDays);
    sc.Lit(", ");
    int day = sc.Digits(2);
    sc.Lit("-");
    int month = sc.OneOf(kMonths);
    sc.Lit("-");
    int yy = sc.Digits(2);
    sc.Lit(" ");
    int h = sc.Digits(2);
    sc.Lit(":");
    int m = sc.Digits(2);
    sc.Lit(":");
    int s = sc.Digits(2);
    sc.Lit(" GMT");
    if (sc.ok && sc.s.empty()) return Make(yy >= 69 ? 1900 + yy : 2000 + yy, month, day, h, m, s);
  }
  {  // Sun Nov  6 08:49:37 1994
    Scanner sc{text};
    sc.OneOf(kDays);
    sc.Lit(" ");
    int month = sc.OneOf(kMonths);
    sc.Lit(" ");
    int day = sc.Digits(2, /*space_pad=*/true);
    sc.Lit(" ");
    int h = sc.Digits(2);
    sc.Lit(":");
    int m = sc.Digits(2);
    sc.Lit(":");
    int s = sc.Digits(2);
    sc.Lit(" ");
    int year = sc.Digits(4);
    if (sc.ok && sc.s.empty()) return Make(year, month, day, h, m, s);
  }
  return std::nullopt;
}

}  // namespace orvan::webdav::internal
