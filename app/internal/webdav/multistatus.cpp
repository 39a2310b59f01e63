#include "app/internal/webdav/multistatus.h"

#include <pugixml.hpp>

#include <chrono>
#include <cstring>

#include "framework/base/http_date.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"
#include "framework/base/wall_time.h"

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
  auto secs = vesk::ParseHttpDate(text);
  if (!secs) return std::nullopt;
  return vesk::UnixTime(*secs);
}

}  // namespace orvan::webdav::internal
