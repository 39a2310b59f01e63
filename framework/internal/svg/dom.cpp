/*
 * Turns the text of an SVG document into a tree of elements. A tokenizer hands out start, end and
 * character tokens one at a time, closing unmatched elements itself, so the tree builder sees an
 * end for each start it gets unless an error stops it. The builder keeps a stack of open elements,
 * drops what lies too deep, and returns as soon as the root closes. Parents own their children
 * through kids, while parent is a plain back pointer. The tokenizer's position, namespace bindings
 * and pending closes persist between calls, so one decoder serves one pass over one document. The
 * remaining helpers walk the finished tree and collect names for the report.
 */
#include "framework/internal/svg/dom.h"

#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "framework/base/str_util.h"
#include "framework/base/utf8.h"

namespace vesk::svg {

namespace {

constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Setting bit 0x20 folds ASCII capitals onto small letters. All bytes from 0x80 up pass, so a
// multi-byte character is taken whole; readName checks its encoding afterwards.
bool isNameStart(unsigned char c) {
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The characters XML 1.0 allows: this leaves out most control characters, the surrogates, U+FFFE
// and U+FFFF. It applies to literal text and to numeric references, but an illegal literal is an
// error while an illegal reference stays as written.
bool legalChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

struct xname {
  std::string space;
  std::string local;
};

struct xattr {
  xname name;
  std::string value;
};

// The caller reuses one token for the whole document, so kind decides which fields count: data for
// kChars, name for kStart and kEnd, attrs for kStart. The others may hold leftovers from an
// earlier token.
struct token {
  enum Kind { kStart, kEnd, kChars };
  Kind kind = kChars;
  xname name;
  std::vector<xattr> attrs;
  std::string data;
};

// A lenient XML tokenizer: it knows the five predefined entities and numeric
// references only, keeps unknown references as written, skips DOCTYPE
// declarations (internal subsets included) without expanding anything, hands
// CDATA over as character data and resolves namespace prefixes, returning an
// undeclared prefix as its own namespace. An end tag that does not match the
// innermost open element closes it and is tried against the next one, so one
// that matches no open element closes them all; with nothing open it is
// ignored.
class xmlDecoder {
 public:
  xmlDecoder(std::string_view in) : in_(in) {}

  // Fills t with the next token; false at the end of the input.
  Result<bool> next(token& t);

 private:
  struct openElem {
    std::string qname;
    std::vector<std::string> prefixes;  // namespace bindings it declared
  };

  std::unexpected<Error> fail(std::string_view what) const;
  // Near the end of the input substr returns a shorter piece, which simply compares unequal. pos_
  // must not exceed in_.size(), or substr throws.
  bool at(std::string_view s) const { return in_.substr(pos_, s.size()) == s; }
  Status skipPast(std::string_view end);
  Status skipDirective();
  Status readProcInst();
  Status readStart(token& t);
  Status readEnd(bool& skip);
  Status readText(char stop, std::string& out, bool to_tag);
  Status readName(std::string& out);
  Status checkText(std::string_view s, size_t from) const;
  void popElem(token& t);
  xname resolve(std::string_view qname, bool attribute) const;

  // Views the caller's document, which must outlive the decoder, until a Latin-1 declaration
  // points it at owned_.
  std::string_view in_;
  std::string owned_;  // the re-encoded rest of a Latin-1 document
  size_t pos_ = 0;
  // Line breaks in the part dropped when in_ was switched to owned_, so that error messages still
  // count from the top of the document.
  size_t lines_before_ = 0;
  bool charset_done_ = false;
  std::vector<openElem> stack_;
  // Each prefix maps to a stack of bindings with the innermost last; the empty key holds the
  // default namespace. popElem undoes what readStart pushed.
  std::unordered_map<std::string, std::vector<std::string>> ns_;
  // Set by a start tag ending in "/>", so that the following call to next() delivers the end
  // token.
  bool self_close_ = false;
  std::string close_to_;  // set while a mismatched end tag closes elements
};

std::unexpected<Error> xmlDecoder::fail(std::string_view what) const {
  size_t line = lines_before_ + 1;
  for (size_t i = 0; i < pos_ && i < in_.size(); i++) line += in_[i] == '\n';
  return Failf("line {}: {}", line, what);
}

Status xmlDecoder::skipPast(std::string_view end) {
  size_t at = in_.find(end, pos_);
  if (at == std::string_view::npos) {
    pos_ = in_.size();
    return fail("unexpected end of input");
  }
  pos_ = at + end.size();
  return Ok();
}

// Skips a <!...> declaration: quoted strings, an internal subset in brackets
// and comments inside it may all hold ">".
Status xmlDecoder::skipDirective() {
  // depth counts open brackets and nested declarations together. In <!DOCTYPE svg [<!ENTITY a
  // "x>y">]> the "[" makes it 1 and the inner "<" 2, the quoted ">" is passed over, the inner ">"
  // and the "]" bring it back to 0, and the last ">" ends the declaration.
  int depth = 0;
  char quote = 0;
  while (pos_ < in_.size()) {
    char c = in_[pos_];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (at("<!--")) {
      pos_ += 4;
      RETURN_IF_ERROR(skipPast("-->"));
      continue;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '<') {
      depth++;
    } else if ((c == ']' || c == '>') && depth > 0) {
      depth--;
    } else if (c == '>') {
      pos_++;
      return Ok();
    }
    pos_++;
  }
  return fail("unexpected end of input");
}

Status xmlDecoder::readProcInst() {
  size_t from = pos_;
  while (pos_ < in_.size() && isNameChar(static_cast<unsigned char>(in_[pos_]))) pos_++;
  std::string_view target = in_.substr(from, pos_ - from);
  size_t body = pos_;
  RETURN_IF_ERROR(skipPast("?>"));
  // Only the first xml declaration can choose an encoding. A second switch would overwrite owned_
  // while in_ may already point into it.
  if (target != "xml" || charset_done_) return Ok();
  charset_done_ = true;
  std::string_view decl = in_.substr(body, pos_ - 2 - body);
  size_t e = decl.find("encoding");
  if (e == std::string_view::npos) return Ok();
  size_t q = decl.find_first_of("\"'", e);
  if (q == std::string_view::npos) return Ok();
  size_t q2 = decl.find(decl[q], q + 1);
  if (q2 == std::string_view::npos) return Ok();
  std::string_view label = decl.substr(q + 1, q2 - q - 1);
  if (label.empty() || EqualFoldAscii(label, "utf-8")) return Ok();
  auto recoded = charsetReader(label, in_.substr(pos_));
  // With an encoding charsetReader does not know, the bytes are read on as they are, and checkText
  // rejects them if they are not UTF-8.
  if (!recoded) return Ok();
  // The lines must be counted before in_ is replaced and pos_ reset, because fail() can then no
  // longer see the text before this point.
  for (size_t i = 0; i < pos_; i++) lines_before_ += in_[i] == '\n';
  owned_ = std::move(*recoded);
  in_ = owned_;
  pos_ = 0;
  return Ok();
}

Status xmlDecoder::checkText(std::string_view s, size_t from) const {
  for (size_t i = from; i < s.size();) {
    int width;
    const int cp = DecodeUTF8(s, i, &width);
    if (cp < 0) return fail("invalid UTF-8");
    if (!legalChar(static_cast<uint32_t>(cp))) return fail(fmt::format("illegal character code U+{:04X}", cp));
    i += static_cast<size_t>(width);
  }
  return Ok();
}

// Reads character data up to stop (or to the next "<" for text), decoding
// references. Unknown or malformed references stay as written.
Status xmlDecoder::readText(char stop, std::string& out, bool to_tag) {
  // out may already hold text; only what this call appends is checked at the end.
  size_t start_len = out.size();
  while (pos_ < in_.size()) {
    char c = in_[pos_];
    if (to_tag ? c == '<' : c == stop) break;
    if (c != '&') {
      size_t from = pos_;
      while (pos_ < in_.size() && in_[pos_] != '&' && in_[pos_] != (to_tag ? '<' : stop)) pos_++;
      out.append(in_.substr(from, pos_ - from));
      continue;
    }
    // The search for ";" allows a reference of at most 32 characters, so a stray "&" costs little.
    // In an attribute it may run past the closing quote, which does no harm: no known reference
    // contains a quote, so just the "&" is taken and reading goes on behind it.
    size_t semi = pos_ + 1;
    while (semi < in_.size() && semi - pos_ <= 32 && in_[semi] != ';' && in_[semi] != '&' && in_[semi] != '<') semi++;
    if (semi >= in_.size() || in_[semi] != ';') {
      out += '&';
      pos_++;
      continue;
    }
    std::string_view ref = in_.substr(pos_ + 1, semi - pos_ - 1);
    bool done = true;
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "apos") out += '\'';
    else if (ref == "quot") out += '"';
    else if (ref.size() > 1 && ref[0] == '#') {
      // Only a small "x" marks hexadecimal. "&#x41;" gives 4, then 4 * 16 + 1 = 65, the letter A;
      // "&#X41;" fails at the "X" and stays as written.
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10
                                                                 : -1;
        // Testing cp before the multiplication keeps it within 32 bits: at most 0x10FFFF * 16 +
        // 15. A last digit that goes beyond the Unicode range is caught by legalChar.
        if (v < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (ok && legalChar(cp)) AppendUTF8(out, cp);
      else done = false;
    } else {
      done = false;
    }
    if (done) {
      pos_ = semi + 1;
    } else {
      // Only the "&" is consumed; the rest of the reference is read again as ordinary text.
      out += '&';
      pos_++;
    }
  }
  return checkText(out, start_len);
}

Status xmlDecoder::readName(std::string& out) {
  size_t from = pos_;
  // A missing name is no error here: out stays empty, and the callers test for that to give their
  // own message.
  if (pos_ >= in_.size() || !isNameStart(static_cast<unsigned char>(in_[pos_]))) return Ok();
  while (pos_ < in_.size() && isNameChar(static_cast<unsigned char>(in_[pos_]))) pos_++;
  out.assign(in_.substr(from, pos_ - from));
  return checkText(out, 0);
}

xname xmlDecoder::resolve(std::string_view qname, bool attribute) const {
  size_t colon = qname.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == qname.size()) {
    // The default namespace applies to elements only; an attribute without a prefix has no
    // namespace. A colon at either end of the name does not count as a prefix.
    if (attribute) return {"", std::string(qname)};
    auto it = ns_.find("");
    return {it == ns_.end() || it->second.empty() ? "" : it->second.back(), std::string(qname)};
  }
  std::string prefix(qname.substr(0, colon));
  std::string local(qname.substr(colon + 1));
  if (prefix == "xml") return {std::string(kXMLNamespace), local};
  if (prefix == "xmlns") return {"xmlns", local};
  auto it = ns_.find(prefix);
  if (it == ns_.end() || it->second.empty()) return {prefix, local};
  return {it->second.back(), local};
}

Status xmlDecoder::readStart(token& t) {
  std::string qname;
  RETURN_IF_ERROR(readName(qname));
  if (qname.empty()) return fail("expected element name after <");
  struct rawAttr {
    std::string name;
    std::string value;
  };
  std::vector<rawAttr> raw;
  for (;;) {
    while (pos_ < in_.size() && isSpace(in_[pos_])) pos_++;
    if (pos_ >= in_.size()) return fail("unexpected end of input");
    if (in_[pos_] == '>') {
      pos_++;
      break;
    }
    if (at("/>")) {
      pos_ += 2;
      self_close_ = true;
      break;
    }
    rawAttr a;
    RETURN_IF_ERROR(readName(a.name));
    if (a.name.empty()) return fail("expected attribute name in element");
    while (pos_ < in_.size() && isSpace(in_[pos_])) pos_++;
    if (pos_ < in_.size() && in_[pos_] == '=') {
      pos_++;
      while (pos_ < in_.size() && isSpace(in_[pos_])) pos_++;
      if (pos_ >= in_.size()) return fail("unexpected end of input");
      char q = in_[pos_];
      if (q == '"' || q == '\'') {
        pos_++;
        RETURN_IF_ERROR(readText(q, a.value, false));
        if (pos_ >= in_.size()) return fail("unexpected end of input");
        pos_++;
      } else {
        // Unquoted values run to white space or the end of the tag.
        size_t from = pos_;
        while (pos_ < in_.size() && !isSpace(in_[pos_]) && in_[pos_] != '>') pos_++;
        // In <a b=c/> the loop has taken "c/" up to the ">". Stepping back one leaves "c" as the
        // value and lets the next round see "/>".
        if (pos_ > from && in_[pos_ - 1] == '/' && pos_ < in_.size() && in_[pos_] == '>') pos_--;
        a.value.assign(in_.substr(from, pos_ - from));
        RETURN_IF_ERROR(checkText(a.value, 0));
      }
    } else {
      // An attribute without a value takes its own name as the value.
      a.value = a.name;
    }
    raw.push_back(std::move(a));
  }
  // Namespaces are bound only after all attributes are read, since a declaration may follow the
  // names that use it in the same tag. A prefix declared twice is pushed and recorded twice, so
  // popElem removes both.
  openElem open{qname, {}};
  for (const auto& a : raw) {
    if (a.name == "xmlns") {
      ns_[""].push_back(a.value);
      open.prefixes.push_back("");
    } else if (a.name.starts_with("xmlns:") && a.name.size() > 6) {
      std::string prefix = a.name.substr(6);
      ns_[prefix].push_back(a.value);
      open.prefixes.push_back(prefix);
    }
  }
  t.kind = token::kStart;
  t.name = resolve(qname, false);
  t.attrs.clear();
  for (auto& a : raw) t.attrs.push_back({resolve(a.name, true), std::move(a.value)});
  stack_.push_back(std::move(open));
  return Ok();
}

void xmlDecoder::popElem(token& t) {
  openElem& top = stack_.back();
  t.kind = token::kEnd;
  // The name must be resolved before the bindings go, as an element's own declarations cover its
  // end tag too.
  t.name = resolve(top.qname, false);
  t.attrs.clear();
  for (const auto& p : top.prefixes) ns_[p].pop_back();
  stack_.pop_back();
}

Status xmlDecoder::readEnd(bool& skip) {
  std::string qname;
  RETURN_IF_ERROR(readName(qname));
  if (qname.empty()) return fail("expected element name after </");
  while (pos_ < in_.size() && isSpace(in_[pos_])) pos_++;
  if (pos_ >= in_.size()) return fail("unexpected end of input");
  if (in_[pos_] != '>') return fail(fmt::format("invalid characters between </{} and >", qname));
  pos_++;
  skip = stack_.empty();
  // Only the raw name is noted; next() does the closing. Names are compared with their prefixes,
  // not by namespace. A non-empty close_to_ implies that an element is open, which next() relies
  // on when it calls stack_.back().
  if (!skip) close_to_ = std::move(qname);
  return Ok();
}

Result<bool> xmlDecoder::next(token& t) {
  if (self_close_) {
    self_close_ = false;
    popElem(t);
    return true;
  }
  if (!close_to_.empty()) {
    // Closes one element per call. With g, a and rect open, "</g>" yields the ends of rect, a and
    // g over three calls; a name that matches nothing stops at the outermost element.
    bool last = stack_.back().qname == close_to_ || stack_.size() == 1;
    popElem(t);
    if (last) close_to_.clear();
    return true;
  }
  for (;;) {
    if (pos_ >= in_.size()) {
      if (!stack_.empty()) return fail("unexpected end of input");
      return false;
    }
    if (in_[pos_] != '<') {
      t.kind = token::kChars;
      t.data.clear();
      RETURN_IF_ERROR(readText(0, t.data, true));
      return true;
    }
    pos_++;
    if (pos_ >= in_.size()) return fail("unexpected end of input");
    char c = in_[pos_];
    if (c == '/') {
      pos_++;
      bool skip = false;
      RETURN_IF_ERROR(readEnd(skip));
      if (skip) continue;
      return next(t);
    }
    if (c == '?') {
      pos_++;
      RETURN_IF_ERROR(readProcInst());
      continue;
    }
    if (c == '!') {
      pos_++;
      if (at("--")) {
        pos_ += 2;
        RETURN_IF_ERROR(skipPast("-->"));
        continue;
      }
      if (at("[CDATA[")) {
        pos_ += 7;
        size_t from = pos_;
        RETURN_IF_ERROR(skipPast("]]>"));
        // CDATA bypasses readText, so "&amp;" inside it stays five characters. The 3 taken off is
        // the length of "]]>".
        t.kind = token::kChars;
        t.data.assign(in_.substr(from, pos_ - 3 - from));
        RETURN_IF_ERROR(checkText(t.data, 0));
        return true;
      }
      RETURN_IF_ERROR(skipDirective());
      continue;
    }
    RETURN_IF_ERROR(readStart(t));
    return true;
  }
}

const std::set<std::string, std::less<>>& unsupportedElems() {
  static const std::set<std::string, std::less<>> kNames = {
      "image", "foreignObject", "textPath", "video", "canvas", "iframe",
      "animate", "animateMotion", "animateTransform", "animateColor", "set"};
  return kNames;
}

}  // namespace

// Keeps the order of first mention: seen filters repeats, and once items reaches kMaxReport
// further entries are dropped silently.
void report::add(std::string_view s) {
  if (items.size() >= kMaxReport || seen.contains(s)) return;
  items.emplace_back(s);
  seen.emplace(s);
}

std::optional<std::string> charsetReader(std::string_view label, std::string_view rest) {
  std::string l = AsciiLower(label);
  if (l != "cp1252" && l != "latin1" && l != "latin-1" && l != "iso-8859-1" && l != "windows-1252") {
    return std::nullopt;
  }
  // Every byte becomes the code point of its value, 0x80 to 0x9F included.
  std::string out;
  out.reserve(rest.size() + rest.size() / 4);
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. The byte 0xE9
  // becomes U+00E9, two bytes in UTF-8.
  for (char c : rest) AppendUTF8(out, static_cast<unsigned char>(c));
  return out;
}

Result<std::unique_ptr<elem>> parseXML(std::string_view doc) {
  xmlDecoder dec(doc);
  std::unique_ptr<elem> root;
  std::vector<elem*> stack;
  // skip counts the open elements being dropped and text_depth the open ones from the outermost
  // text element inwards: 2 inside <text><tspan>. nodes counts elements and #text nodes alike.
  size_t skip = 0, text_depth = 0, nodes = 0;
  token t;
  for (;;) {
    auto more = dec.next(t);
    if (!more) return Fail(Error::Wrap(more.error(), "svg"));
    // Reached only when the input holds no element at all: a closed root returns below, and an
    // unclosed one makes next() fail.
    if (!*more) return Failf("svg: no svg element");
    switch (t.kind) {
      case token::kStart: {
        // Once one element is too deep, everything inside it is skipped as well, and each start is
        // matched by its end until skip is 0 again. Skipped elements do not count towards
        // kMaxNodes.
        if (skip > 0 || stack.size() >= kMaxDepth) {
          skip++;
          break;
        }
        if (nodes + 1 > kMaxNodes) return Failf("svg: too many elements");
        auto e = std::make_unique<elem>();
        e->name = std::move(t.name.local);
        for (auto& a : t.attrs) {
          if (a.name.space == kXMLNamespace) {
            if (a.name.local == "space") e->attrs["xml:space"] = std::move(a.value);
          } else if (a.name.space.empty()) {
            e->attrs[a.name.local] = std::move(a.value);
          } else if (a.name.space != "xmlns" && a.name.local == "href" && !e->attrs.contains("href")) {
            // An un-prefixed href stored later replaces this one, so it wins in
            // either order.
            e->attrs["href"] = std::move(a.value);
          }
        }
        // The raw pointer stays valid after the move, and when kids grows, because the element
        // itself stays where it is on the heap.
        elem* raw = e.get();
        if (stack.empty()) {
          root = std::move(e);
        } else {
          raw->parent = stack.back();
          stack.back()->kids.push_back(std::move(e));
        }
        stack.push_back(raw);
        nodes++;
        if (text_depth > 0 || raw->name == "text") text_depth++;
        break;
      }
      case token::kEnd:
        if (skip > 0) {
          skip--;
          break;
        }
        stack.pop_back();
        if (stack.empty()) {
          // Whatever follows the root is never read.
          if (root->name != "svg") return Failf("svg: no svg element");
          return root;
        }
        if (text_depth > 0) text_depth--;
        break;
      case token::kChars: {
        if (skip > 0 || stack.empty()) break;
        elem* top = stack.back();
        // Appended rather than assigned, as text and CDATA sections arrive as separate tokens.
        // Character data outside style and text elements is dropped.
        if (top->name == "style") {
          top->text += t.data;
        } else if (text_depth > 0) {
          if (nodes + 1 > kMaxNodes) return Failf("svg: too many elements");
          auto e = std::make_unique<elem>();
          e->name = "#text";
          e->text = std::move(t.data);
          e->parent = top;
          top->kids.push_back(std::move(e));
          nodes++;
        }
        break;
      }
    }
  }
}

// Visits a parent before its children, in document order. The recursion is as deep as the tree,
// which parseXML limits through kMaxDepth.
void walk(elem& e, const std::function<void(elem&)>& fn) {
  fn(e);
  for (auto& k : e.kids) walk(*k, fn);
}

void reportElems(elem& root, report* rep) {
  if (!rep) return;
  walk(root, [&](elem& e) {
    if (unsupportedElems().contains(e.name)) rep->add("<" + e.name + ">");
  });
}

}  // namespace vesk::svg
