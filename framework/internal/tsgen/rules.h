// Which value types may cross the page bridge, and how a typed page client sees
// them: the special types, JSON field tags and the members of a record.
//
// THREAD-SAFETY: every function here reads immutable descriptions and may be
// called from any thread.
#ifndef FRAMEWORK_INTERNAL_TSGEN_RULES_H_
#define FRAMEWORK_INTERNAL_TSGEN_RULES_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "framework/base/error.h"
#include "framework/base/json_fields.h"
#include "framework/internal/tsgen/type.h"

namespace vesk::tsgen {

// One member of a record as the JSON encoding sees it.
struct field {
  std::string name;  // Empty for a fallback field without a tag name.
  const Type* typ = nullptr;
  bool optional = false;
  bool quoted = false;
  std::string goName;  // The declared name.
  const Type* owner = nullptr;
  int depth = 0;
  bool tagged = false;
  bool fallback = false;
};

using Visited = std::unordered_set<const Type*>;

// The marshaling interfaces, each a set of method bits.
inline constexpr unsigned kJSONMarshalers = kMarshalJSON | kMarshalJSONTo;
inline constexpr unsigned kJSONUnmarshalers = kUnmarshalJSON | kUnmarshalJSONFrom;
inline constexpr unsigned kTextWriters = kMarshalText | kAppendText;
inline constexpr unsigned kAllMethods = kJSONMarshalers | kJSONUnmarshalers | kTextWriters | kUnmarshalText;

// A member the bridge may read and write. Class members named with a trailing
// underscore are private by the house rules and never cross.
bool exported(const DeclaredField& f);

// The member counts as embedded: an anonymous member whose tag gives no name, or
// one whose tag has the option "embed".
bool embedded(const DeclaredField& f);

// Whether |t|, or a pointer to it when |t| is not a pointer, has the method
// |method| (a single Method bit).
bool implements(const Type* t, Method method);

// The client type text of a special type ("string", "number", "unknown").
std::optional<std::string_view> special(const Type* t);

// The type writes its own JSON or text.
bool customMarshaler(const Type* t);

// The type has any of the seven JSON and text (un)marshaling forms.
bool customJSONMethods(const Type* t);

using json::ParseTag;
inline json::Tag parseTag(std::string_view tag) { return ParseTag(tag); }

// The client type rules for one type; |visited| is shared by a whole check.
Status validate(const Type* t, Visited& visited);

// The members of record |s| in collection order, ambiguous names dropped.
std::vector<field> structFields(const Type* s);

// The name of a type in the typed client, for the types that have one fixed.
std::optional<std::string_view> ClientTypeName(const Type* t);

}  // namespace vesk::tsgen

#endif  // FRAMEWORK_INTERNAL_TSGEN_RULES_H_
