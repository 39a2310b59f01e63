// Declarative JSON field lists: one definition per record gives both directions.
//
// A record lists its fields once, in a static member function:
//
//   struct Person {
//     std::string ID, Name;
//     std::optional<int64_t> Age;
//     static constexpr auto JsonFields() {
//       using namespace vesk::json;
//       return std::tuple{Field("Id", &Person::ID, kFlexibleId),
//                         Field("Name", &Person::Name),
//                         Field("Age", &Person::Age, kOmitEmpty)};
//     }
//   };
//
// Writing (Encode, ToText) emits the keys in declaration order into an
// ordered_json; a field marked kOmitEmpty is left out when its value is empty
// (false, 0, empty text, empty vector or map, absent optional). Records are never
// empty. Vectors are written as arrays (an empty one as null under kNullEmpty);
// maps with their keys in byte order.
//
// Reading (Decode, FromText) is lenient: unknown keys are ignored, a missing key or
// a null leaves the field as it is (an optional becomes absent), and keys match
// without regard to ASCII letter case, an exact match winning over a case-folded
// one whatever their order in the object. A value of the wrong JSON type fails
// the decode with its path ("json: Items[3].Name: want text, got number").
// kFlexibleId reads a text field from a JSON string, a number (its decimal text)
// or null (empty), as servers send ids either way.
//
// Records that cross the page bridge declare fields with Tagged / Embedded
// instead, naming the C++ member and giving a "json" tag ("id,omitempty"); the
// bridge's client type rules read the tag, and a "-" tag keeps the field out of
// both directions here too.
//
// Field types: bool, integers, floating point, std::string, std::vector (of
// uint8_t: Base64 text), std::array (exactly its length; of uint8_t: Base64),
// std::map / std::unordered_map with text or integer keys, std::optional,
// std::unique_ptr / std::shared_ptr (null when empty), plain pointers (written
// only), nested records, classes that code themselves (SelfCoded below),
// nlohmann::json (kept as it is). Other types specialise vesk::json::Codec<T>
// with static Decode/Encode/Empty (see the primary template below).
//
// Speed: each record type builds its key table once (a case-folded hash with
// open addressing); an incoming key is matched without allocating. Decoding from
// an rvalue json moves the strings out of it.
#ifndef FRAMEWORK_BASE_JSON_FIELDS_H_
#define FRAMEWORK_BASE_JSON_FIELDS_H_

#include <algorithm>
#include <array>
#include <cmath>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/base64.h"
#include "framework/base/error.h"

namespace vesk::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that a parsed text may have.
// Copying, writing out and comparing a tree recurse once per level, so a reply
// of a few hundred kilobytes of "[" would overflow the stack once parsed.
inline constexpr size_t kMaxNesting = 512;

// Whether |text| opens more than |limit| arrays and objects inside one another,
// counting brackets outside texts only: a check made before parsing.
bool NestsDeeperThan(std::string_view text, size_t limit);

// Whether |text| holds the \u escape of a surrogate, paired or not.
bool HasSurrogateEscape(std::string_view text);

// Rewrites in place every \u escape in a text of |text| that names half a
// surrogate pair outside a pair as \ufffd: a writer that cut a character in
// two leaves one, and the parser would refuse the whole document for it. The
// length stays, so byte positions in errors stay true.
void RepairLoneSurrogates(std::string& text);

// The one compact text of a JSON value (request bodies, stored fields): no
// spaces, invalid UTF-8 in texts replaced rather than thrown on.
std::string CompactText(const Json& j);
std::string CompactText(const OrderedJson& j);

// A parse failure without the piece of the input the parser quotes at its end
// ("; last read: '...'"): the input may hold a secret, and failures are logged
// and shown. What went wrong and where stays.
Error WithoutQuotedInput(const Error& e);

enum FieldFlags : unsigned {
  kNone = 0,
  // Left out of the output when the value is empty.
  kOmitEmpty = 1u << 0,
  // A text field read from a JSON string, number or null.
  kFlexibleId = 1u << 1,
  // An empty list written as null rather than [] (for clients that tell "none"
  // from "no list" the way Go's encoder does).
  kNullEmpty = 1u << 2,
  // Read from a field's "json" tag (see Tagged): the options "omitzero",
  // "string" and "embed", and the tag "-" that keeps the field off the wire.
  kOmitZero = 1u << 3,
  kQuoted = 1u << 4,
  kEmbed = 1u << 5,
  kSkip = 1u << 6,
};

// A "json" tag: the member name before the first ",", then options separated by
// ",". A name in single quotes loses them, so that names holding a "," or
// starting with "-" can be written.
struct Tag {
  std::string_view name;
  std::string_view options;

  constexpr bool Has(std::string_view option) const {
    std::string_view rest = options;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view one = rest.substr(0, comma);
      if (one == option) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return false;
  }
};

constexpr Tag ParseTag(std::string_view tag) {
  Tag t;
  if (tag.size() >= 2 && tag.front() == '\'') {
    size_t close = tag.find('\'', 1);
    if (close != std::string_view::npos && (close + 1 == tag.size() || tag[close + 1] == ',')) {
      t.name = tag.substr(1, close - 1);
      if (close + 1 < tag.size()) t.options = tag.substr(close + 2);
      return t;
    }
  }
  size_t comma = tag.find(',');
  t.name = tag.substr(0, comma);
  if (comma != std::string_view::npos) t.options = tag.substr(comma + 1);
  return t;
}

template <class R, class M>
struct FieldDef {
  std::string_view key;
  M R::*member;
  unsigned flags;
  // Set by Tagged and Embedded only: the declared member name and its "json"
  // tag, which the bridge's client type rules read; Field leaves them empty.
  std::string_view name{};
  std::string_view tag{};
  // An embedded record, whose fields the bridge lists as the outer record's own.
  bool anonymous = false;
  using Record = R;
  using Member = M;
};

template <class R, class M>
constexpr FieldDef<R, M> Field(std::string_view key, M R::*member, unsigned flags = kNone) {
  return FieldDef<R, M>{key, member, flags};
}

// A field declared with its C++ name and a "json" tag: the key is the tag's name,
// else the declared name; "omitempty", "omitzero", "string" and "embed" set the
// matching flags, and a tag of exactly "-" keeps the field out of both
// directions.
template <class R, class M>
constexpr FieldDef<R, M> Tagged(std::string_view name, M R::*member, std::string_view tag) {
  Tag t = ParseTag(tag);
  unsigned flags = kNone;
  if (tag == "-") flags |= kSkip;
  if (t.Has("omitempty")) flags |= kOmitEmpty;
  if (t.Has("omitzero")) flags |= kOmitZero;
  if (t.Has("string")) flags |= kQuoted;
  if (t.Has("embed")) flags |= kEmbed;
  std::string_view key = (flags & kSkip) != 0 || t.name.empty() ? name : t.name;
  return FieldDef<R, M>{key, member, flags, name, tag, false};
}

// An embedded record member (the C++ stand-in for an anonymous field); |name|
// is its declared name, usually the record's type name.
template <class R, class M>
constexpr FieldDef<R, M> Embedded(std::string_view name, M R::*member, std::string_view tag = {}) {
  FieldDef<R, M> f = Tagged(name, member, tag);
  f.anonymous = true;
  return f;
}

template <class T>
concept Record = requires { T::JsonFields(); };

// A class that writes or reads its own form through any of these members:
//   MarshalJSON() const -> std::string or Result<std::string>: JSON text
//   MarshalJSONTo(std::string&) const -> void or Status: appends JSON text
//   UnmarshalJSON(std::string_view) -> void or Status: from JSON text
//   UnmarshalJSONFrom(const Json&) -> void or Status: from the value
//   MarshalText() const -> std::string or Result<std::string>
//   AppendText(std::string&) const -> void or Status
//   UnmarshalText(std::string_view) -> void or Status: from a JSON string
// Writing prefers MarshalJSONTo, MarshalJSON, AppendText, MarshalText; reading
// UnmarshalJSONFrom, UnmarshalJSON, UnmarshalText. A direction it has no
// member for goes through its field list when it has one.
template <class T>
concept SelfCoded = std::is_class_v<T> &&
                    (requires { &T::MarshalJSON; } || requires { &T::MarshalJSONTo; } ||
                     requires { &T::UnmarshalJSON; } || requires { &T::UnmarshalJSONFrom; } ||
                     requires { &T::MarshalText; } || requires { &T::AppendText; } ||
                     requires { &T::UnmarshalText; });

// What a self-coded writer throws when it fails; Encode has no other way out,
// and the callers that take outside types (the page bridge) catch it.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decoder's state: a failure message and the path to it, built while the
// failure unwinds (only failures pay for it).
struct DecodeState {
  std::string message;
  std::string path;
  // Record keys match only exactly (no case folding), for documents whose
  // writer spells every key as the record does.
  bool exact_keys = false;
  bool Fail(std::string msg) {
    message = std::move(msg);
    return false;
  }
};

namespace internal {

std::string_view TypeName(const Json& j);
std::string_view TypeName(const OrderedJson& j);

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline uint32_t FoldHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(FoldAscii(c));
    h *= 16777619u;
  }
  return h;
}

inline bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// A null empties these as it does an optional.
template <class T, class D>
struct IsOptional<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsOptional<std::shared_ptr<T>> : std::true_type {};

// A key table for case-insensitive lookup, built once per record type.
class KeyTable {
 public:
  struct Match {
    int field = -1;
    bool exact = false;
  };

  template <size_t N>
  explicit KeyTable(const std::array<std::string_view, N>& keys)
      : KeyTable(std::vector<std::string_view>(keys.begin(), keys.end())) {}
  explicit KeyTable(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
    size_t cap = 8;
    while (cap < keys_.size() * 2 + 2) cap *= 2;
    mask_ = static_cast<uint32_t>(cap - 1);
    slots_.assign(cap, Slot{0, -1});
    for (size_t f = 0; f < keys_.size(); ++f) {
      uint32_t h = FoldHash(keys_[f]);
      uint32_t i = h & mask_;
      while (slots_[i].field >= 0) i = (i + 1) & mask_;
      slots_[i] = Slot{h, static_cast<int>(f)};
    }
  }

  // The field whose key equals |key| exactly, else the first declared field whose
  // key equals it case-folded.
  Match Find(std::string_view key) const {
    uint32_t h = FoldHash(key);
    Match folded;
    for (uint32_t i = h & mask_; slots_[i].field >= 0; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.hash != h) continue;
      std::string_view k = keys_[static_cast<size_t>(s.field)];
      if (k == key) return Match{s.field, true};
      if (EqualFold(k, key) && (folded.field < 0 || s.field < folded.field)) folded = Match{s.field, false};
    }
    return folded;
  }

 private:
  struct Slot {
    uint32_t hash;
    int field;
  };
  std::vector<std::string_view> keys_;
  std::vector<Slot> slots_;
  uint32_t mask_ = 0;
};

}  // namespace internal

// Codec<T>: how one value type is read and written. J is the source json type,
// possibly const (a non-const source may be moved from).
template <class T, class Enable = void>
struct Codec {
  static_assert(sizeof(T) == 0, "vesk::json: no Codec for this field type");
};

// Reads |j| into |out|; a null leaves |out| unchanged, except that an optional
// becomes absent.
template <class T, class J>
bool DecodeValue(J& j, T& out, DecodeState& st) {
  if (j.is_null()) {
    if constexpr (internal::IsOptional<T>::value) out.reset();
    return true;
  }
  return Codec<T>::Decode(j, out, st);
}

template <class T>
OrderedJson EncodeValue(const T& v) {
  return Codec<T>::Encode(v);
}

template <class T>
bool IsEmptyValue(const T& v) {
  return Codec<T>::Empty(v);
}

template <>
struct Codec<bool> {
  template <class J>
  static bool Decode(J& j, bool& out, DecodeState& st) {
    if (!j.is_boolean()) return st.Fail(fmt::format("want boolean, got {}", internal::TypeName(j)));
    out = j.template get<bool>();
    return true;
  }
  static OrderedJson Encode(bool v) { return v; }
  static bool Empty(bool v) { return !v; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  template <class J>
  static bool Decode(J& j, T& out, DecodeState& st) {
    if (j.is_number_integer() && !j.is_number_unsigned()) {
      int64_t v = j.template get<int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<int64_t>(std::numeric_limits<T>::max()))
          return st.Fail(fmt::format("number {} out of range", v));
      } else {
        if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<T>::max())
          return st.Fail(fmt::format("number {} out of range", v));
      }
      out = static_cast<T>(v);
      return true;
    }
    if (j.is_number_unsigned()) {
      uint64_t v = j.template get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return st.Fail(fmt::format("number {} out of range", v));
      out = static_cast<T>(v);
      return true;
    }
    if (j.is_number_float()) {
      // Some servers write whole numbers as 1.0; anything with a fraction is wrong.
      // The range is checked before converting: a double past the target's range
      // has no defined conversion. 2^digits is the first value past the maximum
      // and, unlike the maximum of a 64-bit type, a double holds it exactly.
      double d = j.template get<double>();
      const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
      if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) && d < upper) || d != std::trunc(d))
        return st.Fail(fmt::format("want integer, got {}", d));
      out = static_cast<T>(d);
      return true;
    }
    return st.Fail(fmt::format("want integer, got {}", internal::TypeName(j)));
  }
  static OrderedJson Encode(T v) { return v; }
  static bool Empty(T v) { return v == 0; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  template <class J>
  static bool Decode(J& j, T& out, DecodeState& st) {
    if (!j.is_number()) return st.Fail(fmt::format("want number, got {}", internal::TypeName(j)));
    if constexpr (std::numeric_limits<T>::max() < std::numeric_limits<double>::max()) {
      // A double past a float's range has no defined conversion to it.
      const double d = j.template get<double>();
      if (std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
        return st.Fail(fmt::format("number {} out of range", d));
    }
    out = j.template get<T>();
    return true;
  }
  // Whole values are written without a fraction ("1", not "1.0"), as other JSON
  // writers do, so that files read and written again stay the same.
  static OrderedJson Encode(T v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
      if (v == 0 && std::signbit(v)) return v;
      return static_cast<int64_t>(v);
    }
    return v;
  }
  static bool Empty(T v) { return v == 0; }
};

template <>
struct Codec<std::string> {
  template <class J>
  static bool Decode(J& j, std::string& out, DecodeState& st) {
    if (!j.is_string()) return st.Fail(fmt::format("want text, got {}", internal::TypeName(j)));
    if constexpr (std::is_const_v<J>) {
      out = *j.template get_ptr<const std::string*>();
    } else {
      out = std::move(*j.template get_ptr<std::string*>());
    }
    return true;
  }
  static OrderedJson Encode(const std::string& v) { return v; }
  static bool Empty(const std::string& v) { return v.empty(); }
};

template <class T>
struct Codec<std::optional<T>> {
  template <class J>
  static bool Decode(J& j, std::optional<T>& out, DecodeState& st) {
    if (!out) out.emplace();
    return DecodeValue(j, *out, st);
  }
  static OrderedJson Encode(const std::optional<T>& v) { return v ? EncodeValue(*v) : OrderedJson(nullptr); }
  static bool Empty(const std::optional<T>& v) { return !v.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  template <class J>
  static bool Decode(J& j, std::vector<T>& out, DecodeState& st) {
    if (!j.is_array()) return st.Fail(fmt::format("want array, got {}", internal::TypeName(j)));
    out.clear();
    out.resize(j.size());
    size_t i = 0;
    for (auto& e : j) {
      if (!DecodeValue(e, out[i], st)) {
        st.path.insert(0, fmt::format("[{}]", i));
        return false;
      }
      ++i;
    }
    return true;
  }
  static OrderedJson Encode(const std::vector<T>& v) {
    OrderedJson a = OrderedJson::array();
    for (const auto& e : v) a.push_back(EncodeValue(e));
    return a;
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
};

namespace internal {
template <class MapT, class J>
bool DecodeMap(J& j, MapT& out, DecodeState& st) {
  if (!j.is_object()) return st.Fail(fmt::format("want object, got {}", TypeName(j)));
  out.clear();
  for (auto& kv : j.items()) {
    auto& slot = out[kv.key()];
    if (!DecodeValue(kv.value(), slot, st)) {
      st.path.insert(0, "[" + kv.key() + "]");
      return false;
    }
  }
  return true;
}
}  // namespace internal

template <class T>
struct Codec<std::map<std::string, T>> {
  template <class J>
  static bool Decode(J& j, std::map<std::string, T>& out, DecodeState& st) {
    return internal::DecodeMap(j, out, st);
  }
  static OrderedJson Encode(const std::map<std::string, T>& v) {
    OrderedJson o = OrderedJson::object();
    for (const auto& [k, e] : v) o.emplace(k, EncodeValue(e));
    return o;
  }
  static bool Empty(const std::map<std::string, T>& v) { return v.empty(); }
};

template <class T>
struct Codec<std::unordered_map<std::string, T>> {
  template <class J>
  static bool Decode(J& j, std::unordered_map<std::string, T>& out, DecodeState& st) {
    return internal::DecodeMap(j, out, st);
  }
  // Keys in byte order, so that the output does not depend on hashing.
  static OrderedJson Encode(const std::unordered_map<std::string, T>& v) {
    std::vector<const typename std::unordered_map<std::string, T>::value_type*> items;
    items.reserve(v.size());
    for (const auto& kv : v) items.push_back(&kv);
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
    OrderedJson o = OrderedJson::object();
    for (auto* kv : items) o.emplace(kv->first, EncodeValue(kv->second));
    return o;
  }
  static bool Empty(const std::unordered_map<std::string, T>& v) { return v.empty(); }
};

template <>
struct Codec<Json> {
  template <class J>
  static bool Decode(J& j, Json& out, DecodeState&) {
    out = j;
    return true;
  }
  static OrderedJson Encode(const Json& v) { return OrderedJson::parse(CompactText(v)); }
  static bool Empty(const Json& v) { return v.is_null(); }
};

// Byte strings travel as Base64 text, as every JSON writer of byte strings does.
template <>
struct Codec<std::vector<uint8_t>> {
  template <class J>
  static bool Decode(J& j, std::vector<uint8_t>& out, DecodeState& st) {
    if (!j.is_string()) return st.Fail(fmt::format("want Base64 text, got {}", internal::TypeName(j)));
    std::optional<std::string> bytes = Base64Decode(*j.template get_ptr<const std::string*>());
    if (!bytes) return st.Fail("invalid Base64 text");
    out.assign(bytes->begin(), bytes->end());
    return true;
  }
  static OrderedJson Encode(const std::vector<uint8_t>& v) {
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  static bool Empty(const std::vector<uint8_t>& v) { return v.empty(); }
};

// Fixed arrays take exactly their length: a shorter or longer list is an error
// rather than zeros or values silently dropped.
template <class T, size_t N>
struct Codec<std::array<T, N>> {
  template <class J>
  static bool Decode(J& j, std::array<T, N>& out, DecodeState& st) {
    if (!j.is_array()) return st.Fail(fmt::format("want array, got {}", internal::TypeName(j)));
    if (j.size() != N) return st.Fail(fmt::format("want an array of {}, got {}", N, j.size()));
    size_t i = 0;
    for (auto& e : j) {
      if (!DecodeValue(e, out[i], st)) {
        st.path.insert(0, fmt::format("[{}]", i));
        return false;
      }
      ++i;
    }
    return true;
  }
  static OrderedJson Encode(const std::array<T, N>& v) {
    OrderedJson a = OrderedJson::array();
    for (const auto& e : v) a.push_back(EncodeValue(e));
    return a;
  }
  // Like any value of a fixed shape, never empty by size: empty when all zero.
  static bool Empty(const std::array<T, N>& v) {
    return std::all_of(v.begin(), v.end(), [](const T& e) { return IsEmptyValue(e); });
  }
};

template <size_t N>
struct Codec<std::array<uint8_t, N>> {
  template <class J>
  static bool Decode(J& j, std::array<uint8_t, N>& out, DecodeState& st) {
    if (!j.is_string()) return st.Fail(fmt::format("want Base64 text, got {}", internal::TypeName(j)));
    std::optional<std::string> bytes = Base64Decode(*j.template get_ptr<const std::string*>());
    if (!bytes) return st.Fail("invalid Base64 text");
    if (bytes->size() != N) return st.Fail(fmt::format("want {} bytes, got {}", N, bytes->size()));
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
  }
  static OrderedJson Encode(const std::array<uint8_t, N>& v) {
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(v.data()), N));
  }
  static bool Empty(const std::array<uint8_t, N>& v) {
    return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
  }
};

namespace internal {

template <class K>
concept IntegerKey = (std::is_integral_v<K> && !std::is_same_v<K, bool>) || std::is_enum_v<K>;

// A map key written as decimal text: no sign but "-", no leading zeros, so one
// number has one spelling and two members can never fill the same key.
template <IntegerKey K>
bool ParseIntegerKey(std::string_view text, K& out) {
  using Wide = typename std::conditional_t<std::is_enum_v<K>, std::underlying_type<K>, std::type_identity<K>>::type;
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || (text.front() == '-' && digits == "0"))
    return false;
  Wide v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = static_cast<K>(v);
  return true;
}

template <IntegerKey K>
std::string IntegerKeyText(K k) {
  if constexpr (std::is_enum_v<K>) {
    return std::to_string(static_cast<std::underlying_type_t<K>>(k));
  } else {
    return std::to_string(k);
  }
}

template <class MapT, class J>
bool DecodeIntegerMap(J& j, MapT& out, DecodeState& st) {
  if (!j.is_object()) return st.Fail(fmt::format("want object, got {}", TypeName(j)));
  out.clear();
  for (auto& kv : j.items()) {
    typename MapT::key_type key{};
    if (!ParseIntegerKey(std::string_view(kv.key()), key)) {
      st.path.insert(0, "[" + kv.key() + "]");
      return st.Fail("want an integer key");
    }
    if (!DecodeValue(kv.value(), out[key], st)) {
      st.path.insert(0, "[" + kv.key() + "]");
      return false;
    }
  }
  return true;
}

// Keys in numeric order, whatever the map's own order.
template <class MapT>
OrderedJson EncodeIntegerMap(const MapT& v) {
  std::vector<const typename MapT::value_type*> items;
  items.reserve(v.size());
  for (const auto& kv : v) items.push_back(&kv);
  std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
  OrderedJson o = OrderedJson::object();
  for (auto* kv : items) o.emplace(IntegerKeyText(kv->first), EncodeValue(kv->second));
  return o;
}

}  // namespace internal

template <internal::IntegerKey K, class T>
struct Codec<std::map<K, T>> {
  template <class J>
  static bool Decode(J& j, std::map<K, T>& out, DecodeState& st) {
    return internal::DecodeIntegerMap(j, out, st);
  }
  static OrderedJson Encode(const std::map<K, T>& v) { return internal::EncodeIntegerMap(v); }
  static bool Empty(const std::map<K, T>& v) { return v.empty(); }
};

template <internal::IntegerKey K, class T>
struct Codec<std::unordered_map<K, T>> {
  template <class J>
  static bool Decode(J& j, std::unordered_map<K, T>& out, DecodeState& st) {
    return internal::DecodeIntegerMap(j, out, st);
  }
  static OrderedJson Encode(const std::unordered_map<K, T>& v) { return internal::EncodeIntegerMap(v); }
  static bool Empty(const std::unordered_map<K, T>& v) { return v.empty(); }
};

// Owning pointers: null both ways, else the value they hold. A value read
// into an empty pointer gets a new object.
template <class T>
struct Codec<std::unique_ptr<T>> {
  template <class J>
  static bool Decode(J& j, std::unique_ptr<T>& out, DecodeState& st) {
    if (!out) out = std::make_unique<T>();
    return DecodeValue(j, *out, st);
  }
  static OrderedJson Encode(const std::unique_ptr<T>& v) { return v ? EncodeValue(*v) : OrderedJson(nullptr); }
  static bool Empty(const std::unique_ptr<T>& v) { return v == nullptr; }
};

template <class T>
struct Codec<std::shared_ptr<T>> {
  template <class J>
  static bool Decode(J& j, std::shared_ptr<T>& out, DecodeState& st) {
    // A shared object may be seen elsewhere: read into a new one.
    auto fresh = std::make_shared<T>();
    if (!DecodeValue(j, *fresh, st)) return false;
    out = std::move(fresh);
    return true;
  }
  static OrderedJson Encode(const std::shared_ptr<T>& v) { return v ? EncodeValue(*v) : OrderedJson(nullptr); }
  static bool Empty(const std::shared_ptr<T>& v) { return v == nullptr; }
};

// A plain pointer is written only: a value read from outside needs an owner.
template <class T>
struct Codec<T*> {
  static OrderedJson Encode(const T* v) { return v ? EncodeValue(*v) : OrderedJson(nullptr); }
  static bool Empty(const T* v) { return v == nullptr; }
};

namespace internal {

// Text of a flexible id: a string as it is, null as empty, anything else as its
// JSON text with surrounding double quotes removed.
template <class J>
void DecodeFlexibleId(J& j, std::string& out) {
  if (j.is_string()) {
    if constexpr (std::is_const_v<J>) {
      out = *j.template get_ptr<const std::string*>();
    } else {
      out = std::move(*j.template get_ptr<std::string*>());
    }
    return;
  }
  if (j.is_null()) {
    out.clear();
    return;
  }
  std::string text = CompactText(j);
  size_t b = text.find_first_not_of('"');
  size_t e = text.find_last_not_of('"');
  out = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

template <class T>
bool IsZeroValue(const T& v);

// Field types that the "string" tag option applies to: numbers and booleans,
// also behind an optional; any other type ignores the option.
template <class T>
inline constexpr bool kQuotable = std::is_arithmetic_v<T> || std::is_enum_v<T>;
template <class T>
inline constexpr bool kQuotable<std::optional<T>> = std::is_arithmetic_v<T> || std::is_enum_v<T>;

// A quoted field: the value's own JSON text inside a JSON string.
template <class T>
OrderedJson EncodeQuoted(const T& v) {
  OrderedJson j = EncodeValue(v);
  if (j.is_null()) return j;
  return j.dump();
}

Result<Json> ParseText(std::string_view text);
// ParseText without the nesting limit, for readers that walk the tree they get
// without recursing and never copy or write it out whole.
Result<Json> ParseTextAtAnyDepth(std::string_view text);

template <class T, class J>
bool DecodeQuoted(J& j, T& out, DecodeState& st) {
  if (j.is_null()) return DecodeValue(j, out, st);
  if (!j.is_string()) return st.Fail(fmt::format("want a quoted number or boolean, got {}", TypeName(j)));
  Result<Json> inner = ParseText(*j.template get_ptr<const std::string*>());
  if (!inner || !(inner->is_number() || inner->is_boolean())) return st.Fail("want a quoted number or boolean");
  return DecodeValue(*inner, out, st);
}

// Records with embedded records: their fields are listed as the outer
// record's own (see Flat below).
template <class R>
struct Flat;

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};
template <class T>
struct Unwrapped<std::unique_ptr<T>> {
  using type = T;
};
template <class T>
struct Unwrapped<std::shared_ptr<T>> {
  using type = T;
};

// The field is embedded in the JSON sense: an embedded member whose tag gives
// no name, or one with the option "embed".
template <class F>
constexpr bool IsEmbeddedField(const F& f) {
  return (f.flags & kSkip) == 0 && ((f.anonymous && ParseTag(f.tag).name.empty()) || (f.flags & kEmbed) != 0);
}

template <class T>
inline constexpr bool kFallbackType = std::is_same_v<T, Json>;
template <class T>
inline constexpr bool kFallbackType<std::map<std::string, T>> = true;
template <class T>
inline constexpr bool kFallbackType<std::unordered_map<std::string, T>> = true;

// An embedded field whose members become the outer record's: a record (also
// behind one optional or owning pointer) that does not write itself, or a raw
// JSON value or text-keyed map that collects the members no field takes.
template <class F>
constexpr bool IsInlined(const F& f) {
  using M = typename F::Member;
  using E = typename Unwrapped<M>::type;
  if (!IsEmbeddedField(f)) return false;
  if constexpr (Record<E> && !SelfCoded<E>) {
    return true;
  } else {
    return kFallbackType<M>;
  }
}

template <class R>
constexpr bool HasInlined() {
  return std::apply([](const auto&... f) { return (IsInlined(f) || ...); }, R::JsonFields());
}

template <class R>
struct RecordInfo {
  static constexpr auto kFields = R::JsonFields();
  static constexpr size_t kCount = std::tuple_size_v<decltype(kFields)>;

  template <size_t... I>
  static constexpr std::array<std::string_view, kCount> Keys(std::index_sequence<I...>) {
    return {std::get<I>(kFields).key...};
  }

  static const KeyTable& Table() {
    static const KeyTable table(Keys(std::make_index_sequence<kCount>{}));
    return table;
  }

  template <class J>
  using Setter = bool (*)(R&, J&, DecodeState&);

  template <size_t I, class J>
  static bool Set(R& r, J& j, DecodeState& st) {
    constexpr auto f = std::get<I>(kFields);
    using M = typename decltype(f)::Member;
    if constexpr ((f.flags & kSkip) != 0) {
      return true;
    } else if constexpr ((f.flags & kFlexibleId) != 0) {
      static_assert(std::is_same_v<M, std::string>, "vesk::json: kFlexibleId needs a std::string field");
      DecodeFlexibleId(j, r.*(f.member));
      return true;
    } else if constexpr ((f.flags & kQuoted) != 0 && kQuotable<M>) {
      return DecodeQuoted(j, r.*(f.member), st);
    } else {
      return DecodeValue(j, r.*(f.member), st);
    }
  }

  template <class J, size_t... I>
  static constexpr std::array<Setter<J>, kCount> Setters(std::index_sequence<I...>) {
    return {&Set<I, J>...};
  }

  template <size_t I>
  static void Reset(R& r) {
    constexpr auto f = std::get<I>(kFields);
    r.*(f.member) = typename decltype(f)::Member{};
  }
  template <size_t... I>
  static constexpr std::array<void (*)(R&), kCount> Resetters(std::index_sequence<I...>) {
    return {&Reset<I>...};
  }

  template <class J>
  static bool Decode(J& j, R& out, DecodeState& st) {
    if constexpr (HasInlined<R>()) {
      return Flat<R>::Decode(j, out, st);
    } else {
      return DecodeOwn(j, out, st);
    }
  }

  template <class J>
  static bool DecodeOwn(J& j, R& out, DecodeState& st) {
    if (!j.is_object()) return st.Fail(fmt::format("want object, got {}", TypeName(j)));
    static constexpr auto kSetters = Setters<J>(std::make_index_sequence<kCount>{});
    static constexpr auto kResetters = Resetters(std::make_index_sequence<kCount>{});
    static constexpr auto kKeys = Keys(std::make_index_sequence<kCount>{});
    const KeyTable& table = Table();
    std::bitset<kCount> seen, exact;
    for (auto& kv : j.items()) {
      const std::string& key = kv.key();
      KeyTable::Match m = table.Find(key);
      if (m.field < 0 || (st.exact_keys && !m.exact)) continue;
      size_t f = static_cast<size_t>(m.field);
      if (exact[f]) continue;  // An exact key already filled this field.
      // The exact key comes later in the object and wins: the folded one is not
      // read at all, so that a value of another type under it ("Rating": [...]
      // beside "rating": 7.5) cannot fail the record.
      if (!m.exact && j.contains(kKeys[f])) continue;
      if (seen[f]) kResetters[f](out);
      seen[f] = true;
      if (m.exact) exact[f] = true;
      if (!kSetters[f](out, kv.value(), st)) {
        st.path.insert(0, key);
        st.path.insert(0, ".");
        return false;
      }
    }
    return true;
  }

  template <size_t... I>
  static void EncodeFields(const R& r, OrderedJson& o, std::index_sequence<I...>) {
    if constexpr (HasInlined<R>()) {
      Flat<R>::Encode(r, o);
    } else {
      (EncodeField<I>(r, o), ...);
    }
  }
  template <size_t I>
  static void EncodeField(const R& r, OrderedJson& o) {
    constexpr auto f = std::get<I>(kFields);
    const auto& v = r.*(f.member);
    if constexpr ((f.flags & kSkip) != 0) return;
    if constexpr ((f.flags & kOmitEmpty) != 0) {
      if (IsEmptyValue(v)) return;
    }
    if constexpr ((f.flags & kOmitZero) != 0) {
      if (IsZeroValue(v)) return;
    }
    // Field keys are distinct, so the duplicate search of emplace() is skipped.
    using Object = OrderedJson::object_t;
    auto& items = static_cast<typename Object::Container&>(o.get_ref<Object&>());
    if constexpr ((f.flags & kNullEmpty) != 0) {
      if (IsEmptyValue(v)) {
        items.emplace_back(std::string(f.key), OrderedJson(nullptr));
        return;
      }
    }
    if constexpr ((f.flags & kQuoted) != 0 && kQuotable<typename decltype(f)::Member>) {
      items.emplace_back(std::string(f.key), EncodeQuoted(v));
    } else {
      items.emplace_back(std::string(f.key), EncodeValue(v));
    }
  }

  // Every field holds its zero value.
  template <size_t... I>
  static bool AllZero(const R& r, std::index_sequence<I...>) {
    return (IsZeroValue(r.*(std::get<I>(kFields).member)) && ...);
  }
};

// The source json types a flat record reads from, as an index.
template <class J>
constexpr size_t kSourceIndex = std::is_same_v<J, Json>                ? 0
                                : std::is_same_v<J, const Json>        ? 1
                                : std::is_same_v<J, OrderedJson>       ? 2
                                                                       : 3;

// One field of a record with embedded records, reached from the outer record
// through |path|: each step goes from a record to one embedded in it (|get|
// answers null for an empty pointer, |make| fills one). The operations work on
// the record that declares the field.
struct flatStep {
  const void* (*get)(const void* outer);
  void* (*make)(void* outer);
};
struct flatField {
  std::string_view key;
  int depth = 0;
  bool tagged = false;
  bool fallback = false;
  std::vector<flatStep> path;
  void (*encode)(const void* owner, OrderedJson& o, const KeyTable* known) = nullptr;
  std::array<bool (*)(void* owner, const void* j, DecodeState& st), 4> decode{};
  // A fallback field: one member no other field takes.
  std::array<bool (*)(void* owner, const std::string& key, const void* j, DecodeState& st), 4> decodeRest{};
  void (*reset)(void* owner) = nullptr;
};

template <class R>
struct Flat {
  template <class O, size_t I>
  struct Leaf {
    static constexpr auto f = std::get<I>(RecordInfo<O>::kFields);
    using M = typename decltype(f)::Member;
    using E = typename Unwrapped<M>::type;

    static const void* Get(const void* outer) {
      const M& m = static_cast<const O*>(outer)->*(f.member);
      if constexpr (std::is_same_v<M, E>) {
        return &m;
      } else {
        return m ? &*m : nullptr;
      }
    }
    static void* Make(void* outer) {
      M& m = static_cast<O*>(outer)->*(f.member);
      if constexpr (std::is_same_v<M, E>) {
        return &m;
      } else {
        if (!m) {
          if constexpr (std::is_same_v<M, std::optional<E>>) {
            m.emplace();
          } else if constexpr (std::is_same_v<M, std::shared_ptr<E>>) {
            m = std::make_shared<E>();
          } else {
            m = std::make_unique<E>();
          }
        }
        return &*m;
      }
    }
    static void Encode(const void* owner, OrderedJson& o, const KeyTable*) {
      RecordInfo<O>::template EncodeField<I>(*static_cast<const O*>(owner), o);
    }
    template <class J>
    static bool Decode(void* owner, const void* j, DecodeState& st) {
      return RecordInfo<O>::template Set<I, J>(*static_cast<O*>(owner), *static_cast<J*>(const_cast<void*>(j)), st);
    }
    static void Reset(void* owner) { RecordInfo<O>::template Reset<I>(*static_cast<O*>(owner)); }

    // The fallback's members after the fields, leaving out any that a field
    // already wrote.
    static void EncodeRest(const void* owner, OrderedJson& o, const KeyTable* known) {
      const M& m = static_cast<const O*>(owner)->*(f.member);
      using Object = OrderedJson::object_t;
      auto& items = static_cast<typename Object::Container&>(o.get_ref<Object&>());
      auto add = [&](const std::string& key, OrderedJson value) {
        if (known->Find(key).exact) return;
        items.emplace_back(key, std::move(value));
      };
      if constexpr (std::is_same_v<M, Json>) {
        if (!m.is_object()) return;
        for (const auto& kv : m.items()) add(kv.key(), EncodeValue(kv.value()));
      } else {
        std::vector<const typename M::value_type*> order;
        for (const auto& kv : m) order.push_back(&kv);
        std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (auto* kv : order) add(kv->first, EncodeValue(kv->second));
      }
    }
    template <class J>
    static bool DecodeRest(void* owner, const std::string& key, const void* j, DecodeState& st) {
      M& m = static_cast<O*>(owner)->*(f.member);
      J& v = *static_cast<J*>(const_cast<void*>(j));
      if constexpr (std::is_same_v<M, Json>) {
        if (!m.is_object()) m = Json::object();
        return DecodeValue(v, m[key], st);
      } else {
        return DecodeValue(v, m[key], st);
      }
    }
  };

  template <class O, size_t I>
  static void CollectField(std::vector<flatField>& out, const std::vector<flatStep>& path, int depth,
                           std::vector<const void*>& visiting) {
    using L = Leaf<O, I>;
    constexpr auto f = L::f;
    if constexpr ((f.flags & kSkip) != 0) {
      return;
    } else if constexpr (IsInlined(f) && Record<typename L::E> && !SelfCoded<typename L::E>) {
      std::vector<flatStep> inner = path;
      inner.push_back(flatStep{&L::Get, &L::Make});
      Collect<typename L::E>(out, inner, depth + 1, visiting);
    } else {
      flatField ff;
      ff.fallback = IsInlined(f);
      ff.key = ff.fallback ? std::string_view() : f.key;
      ff.depth = depth;
      ff.tagged = !ParseTag(f.tag).name.empty();
      ff.path = path;
      ff.reset = &L::Reset;
      if constexpr (IsInlined(f)) {
        ff.encode = &L::EncodeRest;
        ff.decodeRest = {&L::template DecodeRest<Json>, &L::template DecodeRest<const Json>,
                         &L::template DecodeRest<OrderedJson>, &L::template DecodeRest<const OrderedJson>};
      } else {
        ff.encode = &L::Encode;
        ff.decode = {&L::template Decode<Json>, &L::template Decode<const Json>, &L::template Decode<OrderedJson>,
                     &L::template Decode<const OrderedJson>};
      }
      out.push_back(std::move(ff));
    }
  }

  // The fields of |O| at |depth|; a record already on the embedding path ends
  // the walk there, so a record that embeds itself is listed once.
  template <class O>
  static void Collect(std::vector<flatField>& out, const std::vector<flatStep>& path, int depth,
                      std::vector<const void*>& visiting) {
    static constexpr char kId = 0;
    if (std::find(visiting.begin(), visiting.end(), &kId) != visiting.end()) return;
    visiting.push_back(&kId);
    [&]<size_t... I>(std::index_sequence<I...>) {
      (CollectField<O, I>(out, path, depth, visiting), ...);
    }(std::make_index_sequence<RecordInfo<O>::kCount>{});
    visiting.pop_back();
  }

  struct table {
    std::vector<flatField> fields;
    std::optional<flatField> fallback;
    KeyTable keys{std::vector<std::string_view>{}};
  };

  // The fields that stay: for each name the shallowest candidate when it is
  // the only one at its depth, else the only tagged one there; a name still
  // shared is left out altogether. Collection order is kept.
  static const table& Table() {
    static const table* const t = [] {
      std::vector<flatField> all;
      std::vector<const void*> visiting;
      Collect<R>(all, {}, 0, visiting);
      auto* out = new table;
      for (size_t i = 0; i < all.size(); ++i) {
        int best = INT32_MAX;
        for (const flatField& c : all) {
          if (c.fallback == all[i].fallback && c.key == all[i].key) best = std::min(best, c.depth);
        }
        if (all[i].depth != best) continue;
        size_t at_best = 0, tagged = 0;
        for (const flatField& c : all) {
          if (c.fallback != all[i].fallback || c.key != all[i].key || c.depth != best) continue;
          ++at_best;
          if (c.tagged) ++tagged;
        }
        if (at_best != 1 && !(tagged == 1 && all[i].tagged)) continue;
        if (all[i].fallback) {
          out->fallback = all[i];
        } else {
          out->fields.push_back(all[i]);
        }
      }
      std::vector<std::string_view> keys;
      for (const flatField& ff : out->fields) keys.push_back(ff.key);
      out->keys = KeyTable(std::move(keys));
      return out;
    }();
    return *t;
  }

  static const void* Owner(const void* r, const flatField& ff) {
    for (const flatStep& step : ff.path) {
      r = step.get(r);
      if (r == nullptr) return nullptr;
    }
    return r;
  }
  static void* MadeOwner(void* r, const flatField& ff) {
    for (const flatStep& step : ff.path) r = step.make(r);
    return r;
  }

  static void Encode(const R& r, OrderedJson& o) {
    const table& t = Table();
    for (const flatField& ff : t.fields) {
      if (const void* owner = Owner(&r, ff)) ff.encode(owner, o, &t.keys);
    }
    if (t.fallback) {
      if (const void* owner = Owner(&r, *t.fallback)) t.fallback->encode(owner, o, &t.keys);
    }
  }

  template <class J>
  static bool Decode(J& j, R& out, DecodeState& st) {
    if (!j.is_object()) return st.Fail(fmt::format("want object, got {}", TypeName(j)));
    constexpr size_t src = kSourceIndex<J>;
    const table& t = Table();
    std::vector<bool> seen(t.fields.size()), exact(t.fields.size());
    for (auto& kv : j.items()) {
      const std::string& key = kv.key();
      KeyTable::Match m = t.keys.Find(key);
      bool ok = true;
      if (m.field < 0 || (st.exact_keys && !m.exact)) {
        if (!t.fallback) continue;
        ok = t.fallback->decodeRest[src](MadeOwner(&out, *t.fallback), key, &kv.value(), st);
      } else {
        size_t f = static_cast<size_t>(m.field);
        if (exact[f]) continue;  // An exact key already filled this field.
        const flatField& ff = t.fields[f];
        if (!m.exact && j.contains(ff.key)) continue;  // The exact key wins (see DecodeOwn).
        void* owner = MadeOwner(&out, ff);
        if (seen[f]) ff.reset(owner);
        seen[f] = true;
        if (m.exact) exact[f] = true;
        ok = ff.decode[src](owner, &kv.value(), st);
      }
      if (!ok) {
        st.path.insert(0, key);
        st.path.insert(0, ".");
        return false;
      }
    }
    return true;
  }
};

}  // namespace internal

template <Record R>
  requires(!SelfCoded<R>)
struct Codec<R> {
  template <class J>
  static bool Decode(J& j, R& out, DecodeState& st) {
    return internal::RecordInfo<R>::Decode(j, out, st);
  }
  static OrderedJson Encode(const R& v) {
    OrderedJson o = OrderedJson::object();
    internal::RecordInfo<R>::EncodeFields(v, o, std::make_index_sequence<internal::RecordInfo<R>::kCount>{});
    return o;
  }
  static bool Empty(const R&) { return false; }
};

namespace internal {

// The text a self-coded writer returned, or what it failed with.
template <class V>
std::string OwnText(V&& v) {
  if constexpr (std::is_convertible_v<V, std::string_view>) {
    return std::string(std::string_view(v));
  } else {
    if (!v) throw EncodeError(v.error().Message());
    return std::string(std::move(*v));
  }
}

// Runs a self-coded member that returns nothing or a Status.
template <class F>
bool OwnStatus(F&& f, DecodeState& st) {
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    return true;
  } else {
    auto s = f();
    if (!s) return st.Fail(s.error().Message());
    return true;
  }
}

template <class F>
void OwnWrite(F&& f) {
  if constexpr (!std::is_void_v<decltype(f())>) {
    auto s = f();
    if (!s) throw EncodeError(s.error().Message());
  } else {
    f();
  }
}

OrderedJson ParseOwnJSON(std::string_view text);

template <class T>
concept WritesOwnJSON = requires(const T& v, std::string& s) { v.MarshalJSONTo(s); } ||
                        requires(const T& v) { v.MarshalJSON(); };
template <class T>
concept WritesOwnText = requires(const T& v, std::string& s) { v.AppendText(s); } ||
                        requires(const T& v) { v.MarshalText(); };
template <class T>
concept ReadsOwn = requires(T& v, const Json& j) { v.UnmarshalJSONFrom(j); } ||
                   requires(T& v, std::string_view s) { v.UnmarshalJSON(s); } ||
                   requires(T& v, std::string_view s) { v.UnmarshalText(s); };

}  // namespace internal

template <SelfCoded T>
struct Codec<T> {
  template <class J>
    requires(internal::ReadsOwn<T> || Record<T>)
  static bool Decode(J& j, T& out, DecodeState& st) {
    if constexpr (requires(const Json& doc) { out.UnmarshalJSONFrom(doc); }) {
      if constexpr (std::is_same_v<std::remove_const_t<J>, Json>) {
        return internal::OwnStatus([&] { return out.UnmarshalJSONFrom(j); }, st);
      } else {
        Json doc(j);
        return internal::OwnStatus([&] { return out.UnmarshalJSONFrom(doc); }, st);
      }
    } else if constexpr (requires(std::string_view s) { out.UnmarshalJSON(s); }) {
      std::string text = CompactText(j);
      return internal::OwnStatus([&] { return out.UnmarshalJSON(std::string_view(text)); }, st);
    } else if constexpr (requires(std::string_view s) { out.UnmarshalText(s); }) {
      if (!j.is_string()) return st.Fail(fmt::format("want text, got {}", internal::TypeName(j)));
      std::string_view text = *j.template get_ptr<const std::string*>();
      return internal::OwnStatus([&] { return out.UnmarshalText(text); }, st);
    } else {
      return internal::RecordInfo<T>::Decode(j, out, st);
    }
  }
  static OrderedJson Encode(const T& v)
    requires(internal::WritesOwnJSON<T> || internal::WritesOwnText<T> || Record<T>)
  {
    if constexpr (requires(std::string& s) { v.MarshalJSONTo(s); }) {
      std::string text;
      internal::OwnWrite([&] { return v.MarshalJSONTo(text); });
      return internal::ParseOwnJSON(text);
    } else if constexpr (requires { v.MarshalJSON(); }) {
      return internal::ParseOwnJSON(internal::OwnText(v.MarshalJSON()));
    } else if constexpr (requires(std::string& s) { v.AppendText(s); }) {
      std::string text;
      internal::OwnWrite([&] { return v.AppendText(text); });
      return text;
    } else if constexpr (requires { v.MarshalText(); }) {
      return internal::OwnText(v.MarshalText());
    } else {
      OrderedJson o = OrderedJson::object();
      internal::RecordInfo<T>::EncodeFields(v, o, std::make_index_sequence<internal::RecordInfo<T>::kCount>{});
      return o;
    }
  }
  static bool Empty(const T&) { return false; }
};

namespace internal {

template <class T>
struct IsStdArray : std::false_type {};
template <class T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// The "omitzero" test: a record is zero when all its fields are, an array when
// all its elements are; a type may say itself through IsZero(). Lists, maps,
// texts and pointers are zero when empty.
template <class T>
bool IsZeroValue(const T& v) {
  if constexpr (requires { { v.IsZero() } -> std::convertible_to<bool>; }) {
    return v.IsZero();
  } else if constexpr (IsStdArray<T>::value) {
    return std::all_of(v.begin(), v.end(), [](const auto& e) { return IsZeroValue(e); });
  } else if constexpr (Record<T> && !SelfCoded<T>) {
    return RecordInfo<T>::AllZero(v, std::make_index_sequence<RecordInfo<T>::kCount>{});
  } else if constexpr (std::is_floating_point_v<T>) {
    return v == 0 && !std::signbit(v);
  } else {
    return Codec<T>::Empty(v);
  }
}

}  // namespace internal

// Map keys that are neither texts nor integers: KeyText<K> turns a key into its
// member name (Write, which may throw EncodeError) and back (Read). Defined for
// floating-point numbers, for classes that write themselves as text, and by
// other headers for their own types.
template <class K, class Enable = void>
struct KeyText {
  static constexpr bool kDefined = false;
};

template <class K>
concept TextKey = KeyText<K>::kDefined;

namespace internal {

// A JSON number, whole: "-"? int frac? exp?.
inline bool IsNumberText(std::string_view t) {
  size_t i = 0;
  auto digit = [&](size_t at) { return at < t.size() && t[at] >= '0' && t[at] <= '9'; };
  if (i < t.size() && t[i] == '-') ++i;
  if (!digit(i)) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < t.size() && t[i] == '.') {
    if (!digit(++i)) return false;
    while (digit(i)) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == t.size();
}

// The member name of a number as a page's script writes it (String(n)): the
// shortest digits that read back to the same value, in plain notation from
// 1e-6 up to 1e21 and in exponent notation ("1e+21", "1.5e-7") beyond.
template <class F>
std::string FloatKeyText(F v) {
  if (std::isnan(v)) throw EncodeError("json: a map key of NaN has no JSON form");
  if (std::isinf(v)) throw EncodeError("json: an infinite map key has no JSON form");
  if (v == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  int k = static_cast<int>(digits.size()), n = exp + 1;
  std::string_view d = digits;
  if (k <= n && n <= 21) {
    out.append(d).append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(d.substr(0, static_cast<size_t>(n))).append(".").append(d.substr(static_cast<size_t>(n)));
  } else if (-6 < n && n <= 0) {
    out.append("0.").append(static_cast<size_t>(-n), '0').append(d);
  } else {
    out.append(d.substr(0, 1));
    if (k > 1) out.append(".").append(d.substr(1));
    fmt::format_to(std::back_inserter(out), "e{}{}", n - 1 >= 0 ? "+" : "-", std::abs(n - 1));
  }
  return out;
}

}  // namespace internal

template <class F>
struct KeyText<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static constexpr bool kDefined = true;
  static std::string Write(F v) { return internal::FloatKeyText(v); }
  static bool Read(std::string_view text, F& out, DecodeState& st) {
    if (!internal::IsNumberText(text)) return st.Fail("want a number key");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) return st.Fail("want a number key");
    return true;
  }
};

// Classes that write themselves as text; reading needs UnmarshalText, and a key
// type without it fails when a map of it is read.
template <class K>
  requires(SelfCoded<K> && internal::WritesOwnText<K>)
struct KeyText<K> {
  static constexpr bool kDefined = true;
  static std::string Write(const K& k) {
    if constexpr (requires(std::string& s) { k.AppendText(s); }) {
      std::string text;
      internal::OwnWrite([&] { return k.AppendText(text); });
      return text;
    } else {
      return internal::OwnText(k.MarshalText());
    }
  }
  static bool Read(std::string_view text, K& out, DecodeState& st) {
    if constexpr (requires { out.UnmarshalText(text); }) {
      return internal::OwnStatus([&] { return out.UnmarshalText(text); }, st);
    } else {
      return st.Fail("map key type reads no text");
    }
  }
};

namespace internal {

template <class MapT, class J>
bool DecodeTextKeyMap(J& j, MapT& out, DecodeState& st) {
  using K = typename MapT::key_type;
  if (!j.is_object()) return st.Fail(fmt::format("want object, got {}", TypeName(j)));
  out.clear();
  for (auto& kv : j.items()) {
    K key{};
    bool ok = KeyText<K>::Read(std::string_view(kv.key()), key, st);
    // Two spellings of one key ("1" and "1.0", one time in two zones) would
    // let the later member replace the earlier unseen.
    if (ok && out.contains(key)) ok = st.Fail("key repeats an earlier member's");
    if (!ok || !DecodeValue(kv.value(), out[key], st)) {
      st.path.insert(0, "[" + kv.key() + "]");
      return false;
    }
  }
  return true;
}

// Numbers in numeric order, other keys in the byte order of their text.
template <class MapT>
OrderedJson EncodeTextKeyMap(const MapT& v) {
  using K = typename MapT::key_type;
  std::vector<std::pair<std::string, const typename MapT::mapped_type*>> items;
  std::vector<const typename MapT::value_type*> order;
  for (const auto& kv : v) order.push_back(&kv);
  if constexpr (std::is_floating_point_v<K>) {
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
  }
  items.reserve(order.size());
  for (auto* kv : order) items.emplace_back(KeyText<K>::Write(kv->first), &kv->second);
  if constexpr (!std::is_floating_point_v<K>) {
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  OrderedJson o = OrderedJson::object();
  for (auto& [key, value] : items) o.emplace(std::move(key), EncodeValue(*value));
  return o;
}

}  // namespace internal

template <TextKey K, class T, class C, class A>
struct Codec<std::map<K, T, C, A>> {
  template <class J>
  static bool Decode(J& j, std::map<K, T, C, A>& out, DecodeState& st) {
    return internal::DecodeTextKeyMap(j, out, st);
  }
  static OrderedJson Encode(const std::map<K, T, C, A>& v) { return internal::EncodeTextKeyMap(v); }
  static bool Empty(const std::map<K, T, C, A>& v) { return v.empty(); }
};

template <TextKey K, class T, class H, class E, class A>
struct Codec<std::unordered_map<K, T, H, E, A>> {
  template <class J>
  static bool Decode(J& j, std::unordered_map<K, T, H, E, A>& out, DecodeState& st) {
    return internal::DecodeTextKeyMap(j, out, st);
  }
  static OrderedJson Encode(const std::unordered_map<K, T, H, E, A>& v) { return internal::EncodeTextKeyMap(v); }
  static bool Empty(const std::unordered_map<K, T, H, E, A>& v) { return v.empty(); }
};

namespace internal {
Error DecodeError(const DecodeState& st);
Error ExceptionError(const std::exception& e);
std::string DumpText(const OrderedJson& j, int indent);
}  // namespace internal

struct DecodeOptions {
  // See DecodeState::exact_keys.
  bool exact_keys = false;
};

// Reads |j| into |out| (fields |j| does not name keep their values).
template <class T, class J>
  requires std::is_same_v<std::remove_cvref_t<J>, Json> || std::is_same_v<std::remove_cvref_t<J>, OrderedJson>
Status Decode(J&& j, T& out, const DecodeOptions& options = {}) {
  DecodeState st;
  st.exact_keys = options.exact_keys;
  // Only an rvalue source is moved from.
  using Src = std::conditional_t<std::is_lvalue_reference_v<J>, const std::remove_reference_t<J>,
                                 std::remove_reference_t<J>>;
  Src& src = j;
  // The codecs check types before reading, but outside data must never take an
  // exception past this point, whatever a codec missed.
  try {
    if (!DecodeValue(src, out, st)) return Fail(internal::DecodeError(st));
  } catch (const nlohmann::json::exception& e) {
    return Fail(internal::ExceptionError(e));
  }
  return Ok();
}

template <class T, class J>
  requires std::is_same_v<std::remove_cvref_t<J>, Json> || std::is_same_v<std::remove_cvref_t<J>, OrderedJson>
Result<T> Decode(J&& j) {
  T out{};
  RETURN_IF_ERROR(Decode(std::forward<J>(j), out));
  return out;
}

template <class T>
OrderedJson Encode(const T& v) {
  return EncodeValue(v);
}

// Parses |text| and decodes it; a syntax error, or a number beyond a double,
// fails with "json: " and the parser's description, and a text nested deeper
// than kMaxNesting with "json: nested too deeply". No input throws.
template <class T>
Result<T> FromText(std::string_view text) {
  ASSIGN_OR_RETURN(Json j, internal::ParseText(text));
  return Decode<T>(std::move(j));
}

// FromText with the decoding options given.
template <class T>
Result<T> FromText(std::string_view text, const DecodeOptions& options) {
  ASSIGN_OR_RETURN(Json j, internal::ParseText(text));
  T out{};
  RETURN_IF_ERROR(Decode(std::move(j), out, options));
  return out;
}

// The JSON text of |v|; |indent| < 0 gives the compact form. Invalid UTF-8 in
// texts is replaced rather than thrown on.
template <class T>
std::string ToText(const T& v, int indent = -1) {
  return internal::DumpText(EncodeValue(v), indent);
}

}  // namespace vesk::json

#endif  // FRAMEWORK_BASE_JSON_FIELDS_H_
