/*
 * Server text is decoded here in two stages: pugixml builds the tree with its own escape handling
 * switched off, and TextOf then resolves the references of each wanted element through
 * AppendDecoded. decodeMultistatus walks response, propstat and prop by local name and copies the
 * texts unjudged, so status, size and date still have to be interpreted by the caller. A bad
 * reference is noted during the walk and fails the whole document after it. parseContentRange and
 * ParseHttpDate stand apart from that path and answer unreadable text with nullopt.
 */
#include "app/internal/webdav/multistatus.h"

#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

#include "framework/base/http_date.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"
#include "framework/base/utf8.h"
#include "framework/base/wall_time.h"

namespace orvan::webdav::internal {
namespace {

// "D:href" and "href" both give "href". The view points into the document's own text and must not
// outlive it.
std::string_view LocalName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A character that an XML document may hold.
bool IsXmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Decodes the references of parsed character data. The parser is not left to
// do it: it would write the character of "&#0;" into its own NUL-terminated
// text, and the href or length would silently end there. References to
// characters XML does not have fail; anything else after an "&" stays as
// written. Each reference is read no further than its own characters, so a
// text of many "&" costs no more than its length.
bool AppendDecoded(std::string_view text, std::string& out) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto is_hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto is_alnum = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  while (!text.empty()) {
    size_t amp = text.find('&');
    out.append(text.substr(0, amp));
    if (amp == std::string_view::npos) return true;
    text.remove_prefix(amp);
    size_t i = 1;
    bool decoded = false;
    if (i < text.size() && text[i] == '#') {
      ++i;
      const bool hex = i < text.size() && text[i] == 'x';
      if (hex) ++i;
      const size_t first = i;
      while (i < text.size() && (hex ? is_hex(text[i]) : is_digit(text[i]))) ++i;
      // "&#;" has no digit and "&#65" no semicolon, so neither is taken as a reference and both
      // stay as text.
      if (i > first && i < text.size() && text[i] == ';') {
        uint32_t cp = 0;
        auto [end, ec] = std::from_chars(text.data() + first, text.data() + i, cp, hex ? 16 : 10);
        // "&#4294967296;" does not fit 32 bits and fails in from_chars; "&#xD800;" converts but is
        // a surrogate, which IsXmlChar refuses.
        if (ec != std::errc() || end != text.data() + i || !IsXmlChar(cp)) return false;
        vesk::AppendUTF8(out, static_cast<char32_t>(cp));
        decoded = true;
      }
    } else {
      while (i < text.size() && is_alnum(text[i])) ++i;
      if (i < text.size() && text[i] == ';') {
        const std::string_view name = text.substr(1, i - 1);
        for (const auto& [entity, c] : kNamed) {
          if (name == entity) {
            out.push_back(c);
            decoded = true;
          }
        }
      }
    }
    // Only the "&" is consumed, because a real reference may start right after it: "&a&lt;"
    // becomes "&a<".
    if (!decoded) {
      out.push_back('&');
      text.remove_prefix(1);
      continue;
    }
    // Here i stands on the semicolon: for "&#x41;" it is 5, and six characters go.
    text.remove_prefix(i + 1);
  }
  return true;
}

// The text of a simple element, its child elements' text left out; nullopt
// when a character reference names no character.
std::optional<std::string> TextOf(const pugi::xml_node& n) {
  std::string out;
  for (auto child : n.children()) {
    // CDATA is literal, so "&amp;" inside it stays five characters. Text may be split over several
    // nodes, hence the appending.
    if (child.type() == pugi::node_cdata) out += child.value();
    if (child.type() == pugi::node_pcdata && !AppendDecoded(child.value(), out)) return std::nullopt;
  }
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
  auto parsed =
      doc.load_buffer(body.data(), body.size(), pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_utf8);
  if (!parsed) return vesk::Failf("webdav XML decode: {} at offset {}", parsed.description(), parsed.offset);
  pugi::xml_node root = doc.document_element();
  if (!root) return vesk::Failf("webdav XML decode: no root element");
  std::vector<davResponse> out;
  bool bad_reference = false;
  // ForChildren cannot be stopped from its callback, so a failure is kept in the flag. A repeated
  // element overwrites the field, and the last one wins.
  auto text = [&](const pugi::xml_node& n, std::string& field) {
    if (auto t = TextOf(n)) {
      field = *std::move(t);
    } else {
      bad_reference = true;
    }
  };
  ForChildren(root, "response", [&](const pugi::xml_node& r) {
    davResponse resp;
    ForChildren(r, "href", [&](const pugi::xml_node& h) { text(h, resp.Href); });
    ForChildren(r, "propstat", [&](const pugi::xml_node& ps) {
      davPropstat stat;
      ForChildren(ps, "status", [&](const pugi::xml_node& s) { text(s, stat.Status); });
      ForChildren(ps, "prop", [&](const pugi::xml_node& p) {
        ForChildren(p, "resourcetype", [&](const pugi::xml_node& rt) {
          ForChildren(rt, "collection", [&](const pugi::xml_node&) { stat.Prop.Collection = true; });
        });
        ForChildren(p, "getcontentlength", [&](const pugi::xml_node& n) { text(n, stat.Prop.ContentLength); });
        ForChildren(p, "getlastmodified", [&](const pugi::xml_node& n) { text(n, stat.Prop.LastModified); });
      });
      // Propstats are not merged here, since each has a status that decides whether its properties
      // count.
      resp.Propstats.push_back(std::move(stat));
    });
    out.push_back(std::move(resp));
  });
  if (bad_reference) return vesk::Failf("webdav XML decode: character reference to no XML character");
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
  // An unreadable total does not discard the answer, because the start offset is still of use.
  // With "*" the default of -1 stands.
  if (total != "*" && !ParseDecimal(total, &cr.total)) cr.total = -1;
  return cr;
}

filesource::TimePoint ParseHttpDate(std::string_view text) {
  auto secs = vesk::ParseHttpDate(text);
  if (!secs) return std::nullopt;
  return vesk::UnixTime(*secs);
}

}  // namespace orvan::webdav::internal
