/*
 * Turns style sheet text into rules and settles which declarations each element ends up with.
 * parseSheets gathers the style elements and parseAt splits their text into rules, each with one
 * selector, a declaration list shared across its selector list, and a mask of the colour schemes
 * it applies in. cascade then walks the tree for one scheme, matches the rules, orders
 * declarations from weakest to strongest and replaces var() references, leaving the results in
 * each element's props and vars. Custom properties are inherited through vars, so a parent has to
 * be visited before its children. Limits on rules, matching work, copied bytes and substitutions
 * bound the cost of large input, and an optional report collects what is not supported.
 */
#include "framework/internal/svg/css.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "framework/base/str_util.h"

namespace vesk::svg {

namespace {

// Takes an unsigned char so that bytes from 0x80 up, the parts of non-ASCII UTF-8 characters,
// compare as large values and count as name characters. Setting bit 0x20 folds capitals onto small
// letters: 'A' is 0x41 and becomes 0x61.
bool isIdent(unsigned char c) {
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80;
}
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The pieces are views into s, so the caller has to keep that text alive while using them.
std::vector<std::string_view> splitWhite(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    if (isWhite(s[i])) {
      i++;
      continue;
    }
    size_t from = i;
    while (i < s.size() && !isWhite(s[i])) i++;
    out.push_back(s.substr(from, i - from));
  }
  return out;
}

// Whether the white-space separated list holds want; matching runs for every
// element and ancestor tested, so it does not allocate.
bool hasClass(std::string_view list, std::string_view want) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && isWhite(list[i])) i++;
    size_t from = i;
    while (i < list.size() && !isWhite(list[i])) i++;
    // Compares whole words with case, so "ab" does not hold "a". The i > from test keeps trailing
    // white space from matching an empty want.
    if (i > from && list.substr(from, i - from) == want) return true;
  }
  return false;
}

// The block opened by the "{" at open: the index just past its matching "}"
// (or the text's end when it is unterminated) and the text between the braces.
struct block {
  size_t end;
  std::string_view body;
};
// s[open] must be the "{", since the depth starts from it. For "{a{b}c}" and open 0 the depth
// returns to zero at index 6, giving end 7 and the body "a{b}c".
block findBlock(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); i++) {
    if (s[i] == '{') depth++;
    if (s[i] == '}' && --depth == 0) return {i + 1, s.substr(open + 1, i - open - 1)};
  }
  return {s.size(), s.substr(open + 1)};
}

// std::less<> lets a string_view be looked up without building a string. Lookups are
// case-sensitive, so callers with CSS names lower them first.
const std::set<std::string, std::less<>>& styleProps() {
  static const std::set<std::string, std::less<>> kNames = {
      "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
      "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "opacity", "color",
      "display", "visibility", "paint-order", "clip-path", "clip-rule", "mask", "mask-type", "stop-color",
      "stop-opacity", "font", "font-family", "font-size", "font-weight", "font-style", "letter-spacing",
      "text-anchor", "dominant-baseline", "alignment-baseline", "white-space", "marker", "marker-start",
      "marker-mid", "marker-end", "overflow"};
  return kNames;
}

// textLength and lengthAdjust can match only as attribute names, which cascade passes as written;
// parseDecls lowers its names before asking.
const std::set<std::string, std::less<>>& unsupportedProps() {
  static const std::set<std::string, std::less<>> kNames = {
      "filter", "mix-blend-mode", "vector-effect", "text-decoration", "word-spacing", "writing-mode",
      "baseline-shift", "font-variant", "font-stretch", "textLength", "lengthAdjust"};
  return kNames;
}

}  // namespace

bool isStyleProp(std::string_view name) { return styleProps().contains(name); }
bool isUnsupportedProp(std::string_view name) { return unsupportedProps().contains(name); }

std::string stripComments(std::string_view text) {
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t open = text.find("/*", i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      return out;
    }
    out.append(text.substr(i, open - i));
    size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) return out;
    out += ' ';
    i = close + 2;
  }
}

// Tells selectors that depend on user interaction or the address from plain unsupported ones, so
// that parseAt can drop them without reporting them.
bool dynamic(std::string_view text) {
  for (std::string_view p : {":hover", ":active", ":focus", ":visited", ":target"}) {
    if (text.find(p) != std::string_view::npos) return true;
  }
  return false;
}

void reportProp(std::string_view name, std::string_view value, report* rep) {
  if (!rep) return;
  std::string v = AsciiLower(TrimSpace(value));
  // With these values an unsupported property is taken to ask for nothing, so leaving it out is
  // not worth reporting.
  static const std::set<std::string, std::less<>> kNeutral = {
      "", "0", "lr", "auto", "none", "lr-tb", "unset", "normal", "inherit", "initial", "baseline", "horizontal-tb"};
  if (kNeutral.contains(v)) return;
  rep->add(name);
}

// Keeps source order and duplicates, since a later declaration has to win over an earlier one.
// Unknown names vanish silently; known but unsupported ones go to the report.
std::vector<decl> parseDecls(std::string_view text, report* rep) {
  std::vector<decl> out;
  auto piece = [&](std::string_view p) {
    // Only the first colon splits, so a value such as url(data:x) may hold more of them.
    size_t colon = p.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = TrimSpace(p.substr(0, colon));
    std::string_view value = TrimSpace(p.substr(colon + 1));
    // The position is found in the lowered copy but used on value, which relies on lowering
    // keeping the length.
    size_t imp = AsciiLower(value).find("!important");
    if (imp != std::string::npos) value = TrimSpace(value.substr(0, imp));
    // Custom property names keep their case and may have an empty value. Style properties are
    // lowered and dropped when empty.
    if (name.size() >= 2 && name.starts_with("--")) {
      out.push_back({std::string(name), std::string(value)});
      return;
    }
    std::string lower = AsciiLower(name);
    if (isStyleProp(lower)) {
      if (!value.empty()) out.push_back({std::move(lower), std::string(value)});
    } else if (isUnsupportedProp(lower) || lower == "transform") {
      // transform is reported only as a declaration; cascade asks isUnsupportedProp alone, so the
      // attribute of that name is not reported.
      reportProp(lower, value, rep);
    }
  };
  // A ";" inside parentheses belongs to the value, so "fill:url(a;b);stroke:red" gives two pieces.
  // A stray ")" must not take the depth below zero, or no later ";" would split again.
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '(') depth++;
    else if (c == ')' && depth > 0) depth--;
    else if (c == ';' && depth == 0) {
      piece(text.substr(from, i - from));
      from = i + 1;
    }
  }
  piece(text.substr(from));
  return out;
}

// Parses one selector piece without combinators and gives its weight: 1 for a tag, 100 for each
// class or :root, 10000 for each id, so "rect.a#b" weighs 10101. "*" leaves the tag empty, which
// match takes as any element. Anything else, such as "[x]" or ":hover", gives nullopt.
std::optional<std::pair<compound, int64_t>> parseCompound(std::string_view t) {
  compound c;
  int64_t specificity = 0;
  size_t i = 0;
  if (i < t.size() && t[i] == '*') {
    i++;
  } else if (i < t.size() && isIdent(static_cast<unsigned char>(t[i]))) {
    while (i < t.size() && isIdent(static_cast<unsigned char>(t[i]))) i++;
    c.tag.assign(t.substr(0, i));
    specificity += 1;
  }
  while (i < t.size()) {
    char marker = t[i++];
    size_t from = i;
    while (i < t.size() && isIdent(static_cast<unsigned char>(t[i]))) i++;
    std::string_view run = t.substr(from, i - from);
    // Refuses a marker with no name after it, which covers "a..b", a lone "+" and the double colon
    // of "::before".
    if (run.empty()) return std::nullopt;
    switch (marker) {
      case '#':
        c.id.assign(run);
        specificity += 10000;
        break;
      case '.':
        c.classes.emplace_back(run);
        specificity += 100;
        break;
      case ':':
        if (AsciiLower(run) != "root") return std::nullopt;
        c.root = true;
        specificity += 100;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::pair{std::move(c), specificity};
}

// child[i] tells whether parts[i] must be the direct parent of parts[i + 1] or may be any
// ancestor, so child is one shorter than parts. "g>rect .a" gives the parts g, rect and .a, child
// {true, false} and specificity 102.
std::optional<selector> parseSelector(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '>') spaced += " > ";
    else spaced += c;
  }
  selector s;
  bool pending_child = false;
  for (auto tok : splitWhite(spaced)) {
    if (tok == ">") {
      // A ">" needs a compound on both sides: a leading or doubled one fails here, a trailing one
      // after the loop.
      if (s.parts.empty() || pending_child) return std::nullopt;
      pending_child = true;
      continue;
    }
    auto c = parseCompound(tok);
    if (!c) return std::nullopt;
    if (!s.parts.empty()) s.child.push_back(pending_child);
    pending_child = false;
    s.parts.push_back(std::move(c->first));
    s.specificity += c->second;
  }
  if (s.parts.empty() || pending_child) return std::nullopt;
  return s;
}

// Each empty field sets no condition, so a default compound matches every element.
bool compound::match(const elem& e) const {
  if (!tag.empty() && tag != e.name) return false;
  if (!id.empty()) {
    const std::string* v = e.attr("id");
    if (!v || *v != id) return false;
  }
  if (root && e.parent) return false;
  if (!classes.empty()) {
    const std::string* cls = e.attr("class");
    if (!cls) return false;
    for (const auto& want : classes) {
      if (!hasClass(*cls, want)) return false;
    }
  }
  return true;
}

// Works from the last compound to the first, keeping the set of all ancestor positions where the
// part handled so far can sit. Taking only the nearest fit would miss matches: for "svg > g rect"
// on svg, g, g, rect the inner g fits first, but only the outer one has svg as its parent.
bool selector::match(const elem& e) const {
  size_t n = parts.size();
  if (n == 0 || !parts.back().match(e)) return false;
  if (n == 1) return true;
  // Up to 32 ancestors the chain and both position sets live on the stack.
  constexpr size_t kInline = 32;
  std::array<const elem*, kInline> chain_buf;
  std::array<uint8_t, kInline> old_buf, new_buf;
  std::vector<const elem*> chain_heap;
  std::vector<uint8_t> old_heap, new_heap;
  size_t len = 0;
  for (const elem* p = &e; p; p = p->parent) len++;
  // Each compound needs an element of its own on the chain; this also keeps the max_k subtraction
  // below from wrapping.
  if (len < n) return false;
  const elem** chain = chain_buf.data();
  uint8_t* olds = old_buf.data();
  uint8_t* news = new_buf.data();
  if (len > kInline) {
    chain_heap.resize(len);
    old_heap.resize(len);
    new_heap.resize(len);
    chain = chain_heap.data();
    olds = old_heap.data();
    news = new_heap.data();
  }
  size_t k = 0;
  for (const elem* p = &e; p; p = p->parent) chain[k++] = p;
  std::fill(olds, olds + len, 0);
  // Position 0 is the element itself, which the last compound has already matched; the root sits
  // at len - 1.
  olds[0] = 1;
  for (size_t i = n - 1; i-- > 0;) {
    // Compounds 0..i-1 still need an ancestor each above position k.
    size_t max_k = len - 1 - i;
    bool any = false;
    bool below = olds[0] != 0;  // some position under k is in the old set
    // The element is not its own ancestor, so slot 0 is cleared. Each pass writes all the slots,
    // so the buffers can be swapped without clearing.
    news[0] = 0;
    for (size_t pos = 1; pos < len; pos++) {
      bool ok = false;
      if (pos <= max_k && (child[i] ? olds[pos - 1] != 0 : below) && parts[i].match(*chain[pos])) ok = true;
      // Updated after the test, so that below covers only positions strictly under pos.
      below = below || olds[pos] != 0;
      news[pos] = ok;
      any = any || ok;
    }
    if (!any) return false;
    std::swap(olds, news);
  }
  return true;
}

// Gives the colour schemes a media query list applies in, as the union over its comma-separated
// queries. "print, screen" gives 0 for the first and both bits for the second, so it applies in
// both. Sets scheme as soon as any query asks for the preferred colour scheme.
uint8_t sheet::media(std::string_view prelude, report* rep) {
  uint8_t result = 0;
  size_t from = 0;
  for (;;) {
    size_t comma = prelude.find(',', from);
    std::string_view piece = prelude.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    std::string spaced;
    for (char c : piece) {
      if (c == '(' || c == ')') {
        spaced += ' ';
        spaced += c;
        spaced += ' ';
      } else {
        spaced += c;
      }
    }
    std::string lower = AsciiLower(spaced);
    auto tok = splitWhite(lower);
    size_t i = 0;
    bool negated = false;
    if (!tok.empty() && (tok[0] == "not" || tok[0] == "only")) {
      negated = tok[0] == "not";
      i = 1;
    }
    // Starts with both schemes and narrows, so an empty query applies to both.
    uint8_t mask = kLight | kDark;
    for (; i < tok.size(); i++) {
      std::string_view t = tok[i];
      if (t == "screen" || t == "all" || t == "and") continue;
      if (t != "(") {
        // Goes on instead of leaving the loop, so that later features are still reported and
        // scheme is still noticed.
        mask = 0;
        continue;
      }
      size_t close = i + 1;
      while (close < tok.size() && tok[close] != ")") close++;
      // An unclosed parenthesis makes the whole list apply nowhere, including queries already
      // read.
      if (close >= tok.size()) return 0;
      // joined drops all white space, so "prefers-color-scheme : dark" compares equal too;
      // spaced_out keeps single spaces for the report.
      std::string joined, spaced_out;
      for (size_t k = i + 1; k < close; k++) {
        joined += tok[k];
        if (k > i + 1) spaced_out += ' ';
        spaced_out += tok[k];
      }
      if (joined == "prefers-color-scheme:dark") {
        scheme = true;
        mask &= kDark;
      } else if (joined == "prefers-color-scheme:light") {
        scheme = true;
        mask &= kLight;
      } else {
        if (rep) rep->add("@media (" + spaced_out + ")");
        mask = 0;
      }
      i = close;
    }
    // The complement is cut back to the two scheme bits because ~ works on an int and sets all the
    // higher ones. "not screen and (prefers-color-scheme: dark)" has the mask kDark and comes out
    // as kLight.
    result |= negated ? static_cast<uint8_t>(~mask & (kLight | kDark)) : mask;
    if (comma == std::string_view::npos) return result;
    from = comma + 1;
  }
}

// Reads rules from text and calls itself for the body of a media block. m holds the schemes that
// all enclosing blocks allow, so a nested block can only narrow it. Each round removes something
// from the front of rest, and text cut off before its "{" or ";" ends the parse.
void sheet::parseAt(std::string_view text, uint8_t m, report* rep, int nesting) {
  std::string_view rest = text;
  for (;;) {
    rest = TrimSpace(rest);
    if (rest.empty()) return;
    if (rest.starts_with("/*")) {
      size_t close = rest.find("*/", 2);
      if (close == std::string_view::npos) return;
      rest.remove_prefix(close + 2);
      continue;
    }
    // Only the markers themselves are dropped; rules wrapped in an HTML comment still count.
    if (rest.starts_with("<!--")) {
      rest.remove_prefix(4);
      continue;
    }
    if (rest.starts_with("-->")) {
      rest.remove_prefix(3);
      continue;
    }
    if (rest[0] == '@') {
      size_t stop = rest.find_first_of(";{");
      if (stop == std::string_view::npos) return;
      size_t n = 1;
      while (n < rest.size() && isIdent(static_cast<unsigned char>(rest[n]))) n++;
      std::string name = AsciiLower(rest.substr(1, n - 1));
      if (rest[stop] == ';') {
        if (name == "import" && rep) rep->add("@import");
        rest.remove_prefix(stop + 1);
        continue;
      }
      block blk = findBlock(rest, stop);
      if (name == "layer" || name == "property" || name == "supports" || name == "container" ||
          name == "font-face" || name == "keyframes") {
        if (rep) rep->add("@" + name);
      } else if (name == "media") {
        uint8_t q = media(stripComments(rest.substr(n, stop - n)), rep);
        // A block that applies in no scheme, or lies too deep, is skipped whole, and its contents
        // are not reported either.
        if ((m & q) != 0 && nesting < kMaxMediaNesting) parseAt(blk.body, m & q, rep, nesting + 1);
      }
      rest.remove_prefix(blk.end);
      continue;
    }
    size_t open = rest.find('{');
    if (open == std::string_view::npos) return;
    block blk = findBlock(rest, open);
    // Parsed once and shared by all selectors of the list, so "a, b" costs one copy and reports an
    // unsupported property once.
    auto decls = std::make_shared<const std::vector<decl>>(parseDecls(stripComments(blk.body), rep));
    std::string prelude = stripComments(rest.substr(0, open));
    std::string_view pv = prelude;
    size_t from = 0;
    for (;;) {
      size_t comma = pv.find(',', from);
      std::string_view piece =
          TrimSpace(pv.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
      // Each selector stands alone: in "a, b:hover" a still gets its rule, while b:hover is
      // dropped without a report.
      if (auto sel = parseSelector(piece)) {
        // Past the limit the rules would only be cut off again, after every
        // two bytes of "a," had cost a rule's memory.
        if (rules.size() < kMaxRules) rules.push_back({std::move(*sel), decls, m});
      } else if (!piece.empty() && !dynamic(piece) && rep) {
        rep->add("selector " + std::string(piece));
      }
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    rest.remove_prefix(blk.end);
  }
}

sheet parseSheets(elem& root, report* rep) {
  sheet sh;
  walk(root, [&](elem& e) {
    if (e.name != "style") return;
    const std::string* type = e.attr("type");
    // A missing or empty type counts as CSS.
    if (type && !type->empty() && *type != "text/css") return;
    sh.parse(e.text, kLight | kDark, rep);
  });
  if (sh.rules.size() > kMaxRules) sh.rules.resize(kMaxRules);
  return sh;
}

// Replaces the var() references in value and in the values they lead to. One reference that cannot
// be resolved fails the whole text. With --a set to 2px, "calc(var(--a)*2)" gives "calc(2px*2)".
std::optional<std::string> substitute(std::string_view value, const varMap& vars, int depth, int* budget) {
  // Also ends cycles: "--a: var(--a)" keeps going one level deeper until it fails here or runs out
  // of budget.
  if (depth > kMaxVarDepth) return std::nullopt;
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t at = value.find("var(", i);
    if (at == std::string_view::npos) {
      out.append(value.substr(i));
      return out;
    }
    out.append(value.substr(i, at - i));
    size_t open = at + 3;
    int level = 0;
    size_t close = std::string_view::npos;
    // Counts parentheses so that a nested fallback such as "var(--a, var(--b))" closes at its
    // outer one.
    for (size_t k = open; k < value.size(); k++) {
      if (value[k] == '(') level++;
      if (value[k] == ')' && --level == 0) {
        close = k;
        break;
      }
    }
    if (close == std::string_view::npos) return std::nullopt;
    // The budget is shared through all levels of recursion, so values that multiply by referring
    // to each other several times cannot grow without end.
    if (*budget <= 0) return std::nullopt;
    --*budget;
    std::string_view inner = value.substr(open + 1, close - open - 1);
    // Everything after the first comma is the fallback, so "var(--f, Arial, serif)" falls back to
    // "Arial, serif". It is used when the name is missing and also when its value fails.
    size_t comma = inner.find(',');
    std::string_view name = TrimSpace(inner.substr(0, comma));
    std::optional<std::string> got;
    auto it = vars.find(name);
    if (it != vars.end()) got = substitute(it->second, vars, depth + 1, budget);
    if (!got && comma != std::string_view::npos) {
      got = substitute(TrimSpace(inner.substr(comma + 1)), vars, depth + 1, budget);
    }
    if (!got) return std::nullopt;
    out += *got;
    if (out.size() > kMaxVarOutput) return std::nullopt;
    i = close + 1;
  }
}

namespace {

// The fixed part makes sure that many tiny or empty entries still use up the allowance.
int64_t entryBytes(std::string_view name, std::string_view value) {
  return static_cast<int64_t>(name.size() + value.size()) + kVarEntryBytes;
}

}  // namespace

// Gives the custom properties visible on an element. With none of its own it shares the inherited
// map instead of copying it. When the copy would cost more than *bytes, the element's own
// properties are dropped and the inherited map is shared as well.
std::shared_ptr<const varMap> customProps(const std::shared_ptr<const varMap>& inherited,
                                          const std::vector<decl>& list, int* budget, int64_t* bytes) {
  varMap own;
  for (const auto& d : list) {
    // The last value of a name stays, so list must run from weakest to strongest.
    if (d.name.size() >= 2 && d.name.starts_with("--")) own[d.name] = d.value;
  }
  if (own.empty()) return inherited;
  // The copy of what is inherited is priced before it is made, and stops
  // being priced as soon as it is too dear.
  int64_t copied = 0;
  if (inherited) {
    for (const auto& [k, v] : *inherited) {
      if (own.contains(k)) continue;
      copied += entryBytes(k, v);
      if (copied > *bytes) return inherited;
    }
  }
  *bytes -= copied;
  // Holds the new values still unresolved on top of the inherited ones, so properties of one
  // element can refer to each other in any order.
  varMap merged = inherited ? *inherited : varMap{};
  for (const auto& [k, v] : own) merged[k] = v;
  auto result = std::make_shared<varMap>();
  if (inherited) {
    for (const auto& [k, v] : *inherited) {
      if (!own.contains(k)) result->emplace(k, v);
    }
  }
  for (const auto& [k, v] : own) {
    auto r = substitute(v, merged, 0, budget);
    // A property that fails is left out altogether; the parent's value does not come back, since
    // it was not copied above.
    if (!r || entryBytes(k, *r) > *bytes) continue;
    *bytes -= entryBytes(k, *r);
    result->emplace(k, std::move(*r));
  }
  return result;
}

void cascade(elem& root, const sheet& sh, bool dark, report* rep) {
  uint8_t bit = dark ? kDark : kLight;
  // Each rule is filed once, under the strictest key of its last compound: id, then first class,
  // then tag. An element then tests only rules that could fit. The keys are views into the
  // selectors, so sh must not change during the walk.
  std::unordered_map<std::string_view, std::vector<int>> by_id, by_class, by_tag;
  std::vector<int> universal;
  for (size_t i = 0; i < sh.rules.size(); i++) {
    const rule& r = sh.rules[i];
    if ((r.media & bit) == 0) continue;
    const compound& key = r.sel.parts.back();
    int idx = static_cast<int>(i);
    if (!key.id.empty()) by_id[key.id].push_back(idx);
    else if (!key.classes.empty()) by_class[key.classes[0]].push_back(idx);
    else if (!key.tag.empty()) by_tag[key.tag].push_back(idx);
    else universal.push_back(idx);
  }
  // One shared empty map for the root, so e.vars is not null when it is read below.
  auto empty = std::make_shared<const varMap>();
  std::vector<int> hits;
  std::vector<decl> list;
  int64_t decls_left = kMaxCascadeDecls, match_left = kMaxMatchWork, vars_left = kMaxCascadeVars;
  int64_t decl_bytes_left = kMaxCascadeDeclBytes, var_bytes_left = kMaxCascadeVarBytes;
  walk(root, [&](elem& e) {
    e.props.clear();
    e.vars = e.parent ? e.parent->vars : empty;
    if (e.name == "#text") return;
    list.clear();
    // The shorthand goes first so that marker-start, marker-mid or marker-end win wherever they
    // stand among the attributes.
    if (const std::string* marker = e.attr("marker")) list.push_back({"marker", std::string(TrimSpace(*marker))});
    for (const auto& [name, value] : e.attrs) {
      if (name == "marker") continue;
      if (isStyleProp(name)) list.push_back({name, std::string(TrimSpace(value))});
      else if (isUnsupportedProp(name)) reportProp(name, value, rep);
    }
    hits.clear();
    int64_t depth = 0;
    for (const elem* p = &e; p; p = p->parent) depth++;
    bool spent = match_left <= 0 || decls_left <= 0;
    auto tryRule = [&](int i) {
      const rule& r = sh.rules[i];
      // Charged before matching, by the most compound tests that match can make: a selector of
      // three parts at depth 5 costs 1 + 2 x 5 = 11.
      match_left -= 1 + static_cast<int64_t>(r.sel.parts.size() - 1) * depth;
      if (match_left < 0) spent = true;
      if (!spent && r.sel.match(e)) hits.push_back(i);
    };
    auto take = [&](const auto& index, std::string_view key) {
      auto it = index.find(key);
      if (it == index.end()) return;
      for (int i : it->second) {
        if (spent) return;
        tryRule(i);
      }
    };
    for (int i : universal) {
      if (spent) break;
      tryRule(i);
    }
    take(by_tag, e.name);
    if (const std::string* id = e.attr("id"); id && !id->empty()) take(by_id, *id);
    if (const std::string* cls = e.attr("class")) {
      // A class written twice takes its rules once: each repetition tested
      // them all again and kept the same hits again, so a class attribute of
      // one name 65,536 times over 4,096 rules cost a gigabyte and the rest of
      // the cascade its allowance.
      auto names = splitWhite(*cls);
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      for (auto c : names) take(by_class, c);
    }
    // Weakest first, with source order breaking ties, because later declarations in list win.
    std::sort(hits.begin(), hits.end(), [&](int a, int b) {
      int64_t sa = sh.rules[a].sel.specificity, sb = sh.rules[b].sel.specificity;
      return sa != sb ? sa < sb : a < b;
    });
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    for (int i : hits) {
      decls_left -= static_cast<int64_t>(sh.rules[i].decls->size());
      for (const decl& d : *sh.rules[i].decls) decl_bytes_left -= static_cast<int64_t>(d.name.size() + d.value.size());
      if (decls_left < 0 || decl_bytes_left < 0) break;
    }
    // Once an allowance runs out, no rules apply to this element, not even the ones already found,
    // which avoids styling it by an arbitrary part of them. Setting match_left to 0 makes each
    // later element start out spent; attributes and style attributes still count.
    if (spent || decls_left < 0 || decl_bytes_left < 0) {
      hits.clear();
      decls_left = std::max<int64_t>(decls_left, 0);
      decl_bytes_left = std::max<int64_t>(decl_bytes_left, 0);
      match_left = 0;
    }
    for (int i : hits) {
      const auto& d = *sh.rules[i].decls;
      // Copied because the rules share these lists, while the loop below changes and moves its
      // entries.
      list.insert(list.end(), d.begin(), d.end());
    }
    if (const std::string* style = e.attr("style")) {
      auto d = parseDecls(*style, rep);
      list.insert(list.end(), std::make_move_iterator(d.begin()), std::make_move_iterator(d.end()));
    }
    // One element may use up to kVarBudget substitutions, or what is left for the whole walk if
    // that is less. Custom properties and ordinary values draw on the same budget.
    const int allowed = static_cast<int>(std::min<int64_t>(kVarBudget, vars_left));
    int budget = allowed;
    // Has to come before the loop below, whose var() references read the finished map.
    e.vars = customProps(e.vars, list, &budget, &var_bytes_left);
    for (auto& d : list) {
      if (d.name.size() >= 2 && d.name.starts_with("--")) continue;
      if (d.value.find("var(") != std::string::npos) {
        auto r = substitute(d.value, *e.vars, 0, &budget);
        std::string_view v = r ? TrimSpace(*r) : std::string_view();
        if (r && static_cast<int64_t>(v.size()) <= var_bytes_left) {
          var_bytes_left -= static_cast<int64_t>(v.size());
          d.value = std::string(v);
        } else {
          // The declaration stays as unset instead of being removed, so for
          // "fill:red;fill:var(--none)" the earlier red does not return.
          d.value = "unset";
        }
      }
      e.props.push_back(std::move(d));
    }
    // Charges only what was used. substitute does not take the budget below zero, so vars_left
    // does not turn negative.
    vars_left -= allowed - budget;
  });
}

}  // namespace vesk::svg
