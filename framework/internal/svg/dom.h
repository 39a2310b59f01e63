// The SVG element tree: the first stage of parsing. parseXML turns document
// bytes into elem records (local names, the attributes the renderer can use,
// and the character data of text and style elements); later stages annotate
// the tree with cascaded declarations and custom properties.
//
// The tree belongs to one parse: kids own their nodes, parent is a plain
// pointer into the same tree.
#ifndef FRAMEWORK_INTERNAL_SVG_DOM_H_
#define FRAMEWORK_INTERNAL_SVG_DOM_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::svg {

// One cascaded declaration: the name is lower case except for custom
// properties, the value trimmed and without "!important".
struct decl {
  std::string name;
  std::string value;
  friend bool operator==(const decl&, const decl&) = default;
};

// Custom properties in scope, shared between an element and its descendants
// until one of them declares its own.
using varMap = std::map<std::string, std::string, std::less<>>;

struct elem {
  std::string name;  // local name, or "#text"
  std::map<std::string, std::string, std::less<>> attrs;
  std::vector<std::unique_ptr<elem>> kids;
  elem* parent = nullptr;
  std::string text;  // a "#text" node's data, or a style element's sheet
  std::vector<decl> props;
  std::shared_ptr<const varMap> vars;

  // The attribute's value, or nullptr.
  const std::string* attr(std::string_view key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? nullptr : &it->second;
  }
};

// Names of features the document uses and the renderer does not support, in
// order of first report; at most kMaxReport distinct strings.
struct report {
  static constexpr size_t kMaxReport = 256;
  std::vector<std::string> items;
  std::set<std::string, std::less<>> seen;

  void add(std::string_view s);
};

// Past this many nodes (elements and text nodes) the parse fails.
inline constexpr size_t kMaxNodes = 262'144;
// Elements nested deeper are left out with their subtrees.
inline constexpr size_t kMaxDepth = 256;

// The root of the document, whose name is "svg", or an error beginning "svg: ".
Result<std::unique_ptr<elem>> parseXML(std::string_view doc);

// The character-set hook for a declared encoding other than UTF-8: the Latin-1
// labels give the rest of the input re-encoded as UTF-8; any other label gives
// nullopt, and the input goes on being read as UTF-8.
std::optional<std::string> charsetReader(std::string_view label, std::string_view rest);

// Visits e and every node below it, pre-order, text nodes included.
void walk(elem& e, const std::function<void(elem&)>& fn);

// Reports every element named in the unsupported-element list as "<name>".
void reportElems(elem& root, report* rep);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_DOM_H_
