// The CSS subset of the SVG renderer: the style sheets of style elements merged
// into one sheet, media queries reduced to the light and dark colour schemes,
// selectors of type, id, class and :root compounds joined by child and
// descendant combinators, and the cascade that gives every element its ordered
// declarations (props) and its resolved custom properties (vars).
//
// Nothing here fails a document: what the subset cannot express is dropped and,
// for the listed cases, named in the report.
#ifndef FRAMEWORK_INTERNAL_SVG_CSS_H_
#define FRAMEWORK_INTERNAL_SVG_CSS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/svg/dom.h"

namespace vesk::svg {

// Scheme mask bits: the light and the dark cascade pass.
inline constexpr uint8_t kLight = 1;
inline constexpr uint8_t kDark = 2;

inline constexpr size_t kMaxRules = 4096;
// Deeper @media blocks are skipped: each level costs a stack frame.
inline constexpr int kMaxMediaNesting = 32;
inline constexpr int kMaxVarDepth = 32;
inline constexpr size_t kMaxVarOutput = 16384;
// var() replacements allowed per element; references that fan out can
// otherwise cost exponential time while the output stays empty.
inline constexpr int kVarBudget = 65536;
// var() replacements allowed in one whole cascade: a rule that matches every
// element can spend kVarBudget at each of them.
inline constexpr int64_t kMaxCascadeVars = int64_t{1} << 22;
// What the rules may cost one cascade: every element takes its own copy of
// the declarations of every rule it matches, so a few thousand rules that
// match everything over a few thousand elements made gigabytes. Matching
// costs each candidate rule one, and its compounds but the last times the
// element's depth more. From the element at which either runs out on,
// elements get nothing from the rules.
inline constexpr int64_t kMaxCascadeDecls = int64_t{1} << 20;
inline constexpr int64_t kMaxMatchWork = int64_t{1} << 28;
// The bytes of names and values that the copies of rule declarations may
// hold in one cascade: one rule with a value of a megabyte copied to every
// element made gigabytes within the count above. Spent like it.
inline constexpr int64_t kMaxCascadeDeclBytes = int64_t{1} << 26;
// The bytes that one cascade may make of custom properties: the maps that
// elements declaring their own take, each a copy of everything inherited,
// and the values that var() replacements give. Every element keeps both, so
// a thousand inherited properties under a hundred thousand elements that each
// declare one made ten gigabytes. Past it an element's own custom properties
// are not taken and references that would make more text are unset.
inline constexpr int64_t kMaxCascadeVarBytes = int64_t{1} << 26;
// What an entry of a custom-property map costs besides its name and value.
inline constexpr int64_t kVarEntryBytes = 64;

struct compound {
  std::string tag;  // empty: any element
  std::string id;   // empty: no id test
  std::vector<std::string> classes;
  bool root = false;

  bool match(const elem& e) const;
};

struct selector {
  std::vector<compound> parts;  // outermost first; the last is the key
  std::vector<bool> child;      // between parts[i] and parts[i + 1]
  // 10000 per id, 100 per class or :root, 1 per tag. 64 bits: a selector of
  // a few hundred thousand ids, a few hundred kilobytes of text, overflows 32.
  int64_t specificity = 0;

  bool match(const elem& e) const;
};

struct rule {
  selector sel;
  std::shared_ptr<const std::vector<decl>> decls;  // shared by a selector list
  uint8_t media = kLight | kDark;
};

struct sheet {
  std::vector<rule> rules;
  bool scheme = false;  // some query tested prefers-color-scheme

  // Appends the rules of text with scheme mask m.
  void parse(std::string_view text, uint8_t m, report* rep) { parseAt(text, m, rep, 0); }
  // The scheme mask for which an @media prelude applies.
  uint8_t media(std::string_view prelude, report* rep);

 private:
  void parseAt(std::string_view text, uint8_t m, report* rep, int nesting);
};

// The rules of every CSS style element in tree order, cut to kMaxRules.
sheet parseSheets(elem& root, report* rep);

// Fills props and vars of every node for the light or dark pass.
void cascade(elem& root, const sheet& sh, bool dark, report* rep);

std::optional<selector> parseSelector(std::string_view text);
// A compound and its specificity.
std::optional<std::pair<compound, int64_t>> parseCompound(std::string_view text);
std::vector<decl> parseDecls(std::string_view text, report* rep);
void reportProp(std::string_view name, std::string_view value, report* rep);
std::string stripComments(std::string_view text);
// Whether a selector uses a pseudo-class of user interaction.
bool dynamic(std::string_view text);
bool isStyleProp(std::string_view name);
bool isUnsupportedProp(std::string_view name);

// The element's custom properties: the inherited map itself when it declares
// none, else a new map with its own entries resolved. A new map spends its
// size on *bytes; when that is short the element keeps the inherited map.
std::shared_ptr<const varMap> customProps(const std::shared_ptr<const varMap>& inherited,
                                          const std::vector<decl>& list, int* budget, int64_t* bytes);
// value with every var() replaced, or nullopt; each replacement spends one unit
// of *budget.
std::optional<std::string> substitute(std::string_view value, const varMap& vars, int depth, int* budget);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_CSS_H_
