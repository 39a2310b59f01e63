/*
 * Decides which described types can be encoded as JSON and which members a record shows. For a
 * record, Collect flattens embedded structures into a list of candidates and structFields settles
 * clashes between their names by depth and tag. validate recurses through element and member types
 * and takes a record's members from structFields, so a hidden or ambiguous member is not checked.
 * Descriptions are only read; the state of a recursion lives in containers handed down by the
 * caller.
 */
#include "framework/internal/tsgen/rules.h"

#include <map>

namespace vesk::tsgen {
namespace {

// An embedded member's type, through one level of pointer that has no name of
// its own.
const Type* EmbeddedType(const Type* t, bool* crossed) {
  if (t->kind == Kind::kPointer && !t->named) {
    if (crossed != nullptr) *crossed = true;
    return t->elem;
  }
  return t;
}

// Other kinds, bool included, need a method that writes text; one that only reads text is not
// enough.
bool ValidMapKey(const Type* k) {
  switch (k->kind) {
    case Kind::kString:
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat:
      return true;
    default:
      return implements(k, kMarshalText) || implements(k, kAppendText);
  }
}

// |path| holds the structures being listed right now, not all seen so far. Each is removed again
// at the end, so a structure reached along two branches is listed twice and its names can clash in
// structFields.
void Collect(const Type* s, int depth, bool via_pointer, std::vector<const Type*>& path,
             std::vector<field>& out) {
  for (const Type* p : path) {
    if (p == s) return;  // A cycle: this structure is already being listed above.
  }
  path.push_back(s);
  for (const DeclaredField& f : s->fields) {
    if (f.tag == "-") continue;
    json::Tag tag = parseTag(f.tag);
    bool is_embedded = embedded(f);
    bool crossed = false;
    const Type* ft = is_embedded ? EmbeddedType(f.type, &crossed) : f.type;
    // A special structure, such as a time point, has a client type of its own and stays one member
    // instead of being flattened.
    if (is_embedded && ft->kind == Kind::kStruct && !special(ft)) {
      Collect(ft, depth + 1, via_pointer || crossed, path, out);
      continue;
    }
    bool fallback = is_embedded && (ft->builtin == Builtin::kRawJson ||
                                    (ft->kind == Kind::kMap && ft->key->kind == Kind::kString));
    // Tested only after the embedded branch, so a private embedded structure has already handed up
    // its members, while a private plain member is dropped here.
    if (!exported(f)) continue;
    field r;
    r.tagged = !tag.name.empty();
    r.name = r.tagged ? std::string(tag.name) : fallback ? std::string() : f.name;
    r.typ = f.type;
    // A pointer crossed anywhere on the way down may be null, so every member below it becomes
    // optional.
    r.optional = via_pointer || tag.Has("omitempty") || tag.Has("omitzero");
    r.quoted = tag.Has("string");
    r.goName = f.name;
    r.owner = s;
    r.depth = depth;
    r.fallback = fallback;
    out.push_back(std::move(r));
  }
  path.pop_back();
}

}  // namespace

bool exported(const DeclaredField& f) { return !f.name.empty() && f.name.back() != '_'; }

bool embedded(const DeclaredField& f) {
  json::Tag tag = parseTag(f.tag);
  return (f.anonymous && tag.name.empty()) || tag.Has("embed");
}

bool implements(const Type* t, Method method) {
  // A pointer's methods are those of what it points to (TypeOf fills them in),
  // so asking a pointer to a non-pointer |t| gives the same answer as |t|.
  return (t->methods & method) != 0;
}

// The order decides: builtin types come before methods and JSON methods before text ones, so a
// type with both MarshalJSON and MarshalText is "unknown", not "string". No value means an
// ordinary type.
std::optional<std::string_view> special(const Type* t) {
  switch (t->builtin) {
    case Builtin::kTime:
      return "string";
    case Builtin::kDuration:
      return "number";
    case Builtin::kRawJson:
      return "unknown";
    default:
      break;
  }
  for (Method m : {kMarshalJSON, kMarshalJSONTo, kUnmarshalJSON, kUnmarshalJSONFrom}) {
    if (implements(t, m)) return "unknown";
  }
  if (implements(t, kMarshalText) || implements(t, kAppendText)) return "string";
  if (implements(t, kUnmarshalText)) return "unknown";
  if ((t->kind == Kind::kList || t->kind == Kind::kArray) && t->elem->builtin == Builtin::kByte) return "string";
  return std::nullopt;
}

bool customMarshaler(const Type* t) {
  for (Method m : {kMarshalJSON, kMarshalJSONTo, kMarshalText, kAppendText}) {
    if (implements(t, m)) return true;
  }
  return false;
}

bool customJSONMethods(const Type* t) {
  for (Method m : {kMarshalJSON, kMarshalJSONTo, kUnmarshalJSON, kUnmarshalJSONFrom, kMarshalText, kAppendText,
                   kUnmarshalText}) {
    if (implements(t, m)) return true;
  }
  return false;
}

// A type is marked before it is examined, which ends the recursion on types that contain
// themselves. A type that failed is marked as well and would pass when met again, so the first
// error has to end the whole check.
Status validate(const Type* t, Visited& visited) {
  if (!visited.insert(t).second) return Ok();
  // Both conditions are needed: a type that only reads JSON is special too, but its members are
  // still what gets encoded, so they are checked below.
  if (special(t) && customMarshaler(t)) return Ok();
  switch (t->kind) {
    case Kind::kComplex:
    case Kind::kTaskChannel:
    case Kind::kFunc:
    case Kind::kRawPointer:
      return Failf("type {} cannot be encoded as JSON", t->name);
    case Kind::kArray:
    case Kind::kPointer:
    case Kind::kList:
      return validate(t->elem, visited);
    case Kind::kMap:
      if (!ValidMapKey(t->key)) return Failf("map key type {} cannot be encoded as JSON", t->key->name);
      return validate(t->elem, visited);
    case Kind::kStruct:
      break;
    default:
      return Ok();
  }
  for (const DeclaredField& f : t->fields) {
    // Looks at the declared members, because structFields no longer shows which structures were
    // embedded.
    if (!embedded(f)) continue;
    const Type* ft = EmbeddedType(f.type, nullptr);
    if (ft->kind == Kind::kStruct && customJSONMethods(ft))
      return Failf("embedded field {} must not implement marshal or unmarshal methods", f.name);
  }
  for (const field& f : structFields(t)) {
    Status s = validate(f.typ, visited);
    if (!s) return Wrapf(s.error(), "field {}", f.goName);
  }
  return Ok();
}

std::vector<field> structFields(const Type* s) {
  std::vector<field> candidates;
  std::vector<const Type*> path;
  Collect(s, 0, false, path, candidates);
  if (candidates.empty()) return {};
  // Per name, the index of the candidate that stays, or -1 when the name is
  // ambiguous.
  std::map<std::string, int> keep;
  std::map<std::string, std::vector<int>> groups;
  for (size_t i = 0; i < candidates.size(); ++i) groups[candidates[i].name].push_back(static_cast<int>(i));
  for (const auto& [name, members] : groups) {
    int min_depth = candidates[static_cast<size_t>(members.front())].depth;
    // Only candidates at the smallest depth compete; deeper ones are out even if the shallow ones
    // cancel each other.
    for (int i : members) min_depth = std::min(min_depth, candidates[static_cast<size_t>(i)].depth);
    int shallow = 0, shallow_index = -1, tagged = 0, tagged_index = -1;
    for (int i : members) {
      const field& f = candidates[static_cast<size_t>(i)];
      if (f.depth != min_depth) continue;
      ++shallow;
      shallow_index = i;
      if (f.tagged) {
        ++tagged;
        tagged_index = i;
      }
    }
    // Two untagged "ID" members at depth 1 give shallow = 2 and tagged = 0, hence -1 and no "ID"
    // at all. If exactly one of them is tagged, that one stays.
    keep[name] = shallow == 1 ? shallow_index : tagged == 1 ? tagged_index : -1;
  }
  std::vector<field> out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Walking the candidates rather than the map keeps collection order. The name is read before
    // its candidate is moved from, and no index is visited twice.
    if (keep[candidates[i].name] == static_cast<int>(i)) out.push_back(std::move(candidates[i]));
  }
  return out;
}

std::optional<std::string_view> ClientTypeName(const Type* t) {
  if (t->name == "vesk::ThemePreferences") return "ThemePreferences";
  return std::nullopt;
}

}  // namespace vesk::tsgen
