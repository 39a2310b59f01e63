/*
 * Defines small fixture types, describes them with TypeOf and checks the rules on those
 * descriptions. A record fixture lists its members in JsonFields, and the name and tag given there
 * are what the rules see. The first tests cover TypeOf itself, since the later ones rely on its
 * names, kinds and methods; then come the special types, the marshaling methods, validation and
 * the member lists. One type has one description, so the tests compare descriptions by address.
 */
#include "framework/internal/tsgen/rules.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <chrono>
#include <complex>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::tsgen_fixture {

using vesk::json::Embedded;
using vesk::json::Field;
using vesk::json::Tagged;

// The plain valid record of these tests. It has no marshaling methods, so it is fine as a value
// but refused as a map key.
struct Person {
  std::string Name;
  int64_t Age = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Tagged("Name", &Person::Name, "name"), Tagged("Age", &Person::Age, "age,omitempty")};
  }
};

// Described by its underlying type, an unsigned integer of 16 bits, which also makes it a valid
// map key.
enum class Mode : uint16_t { kA };

// Writes itself as text, so it may key a map.
struct TextKey {
  std::string MarshalText() const { return {}; }
};
// Reads text but writes nothing of its own.
struct ReadsText {
  void UnmarshalText(std::string_view) {}
};
// This and the next three types have one method each, so a test row shows what that method alone
// brings about.
struct OwnJSON {
  std::string MarshalJSON() const { return "{}"; }
};
struct StreamsJSON {
  void MarshalJSONTo(std::string&) const {}
};
struct ReadsJSON {
  void UnmarshalJSON(std::string_view) {}
};
struct Appends {
  void AppendText(std::string&) const {}
};

// Writes its own JSON, so its function member never reaches the encoder.
struct OwnJSONWithFunction {
  std::function<void()> Hook;
  std::string MarshalJSON() const { return "null"; }
  static constexpr auto JsonFields() { return std::tuple{Field("Hook", &OwnJSONWithFunction::Hook)}; }
};

// The valid member comes first, so the error has to name the second one.
struct WithFunction {
  std::string Name;
  std::function<void(int)> Callback;
  static constexpr auto JsonFields() {
    return std::tuple{Field("Name", &WithFunction::Name), Field("Callback", &WithFunction::Callback)};
  }
};

// Puts a list and another record around the failing member; the error then names the fields from
// the outside in.
struct Outer {
  std::vector<WithFunction> Items;
  static constexpr auto JsonFields() { return std::tuple{Field("Items", &Outer::Items)}; }
};

// The member is called Base but described as "OwnJSON", and the described name is the one the
// error message carries.
struct EmbedsMarshaler {
  OwnJSON Base;
  static constexpr auto JsonFields() { return std::tuple{Embedded("OwnJSON", &EmbedsMarshaler::Base)}; }
};

// A time point is a structure with marshaling methods, so validate refuses it as an embedded
// member, while structFields still lists it as one ordinary member.
struct EmbedsTime {
  std::chrono::system_clock::time_point When;
  static constexpr auto JsonFields() { return std::tuple{Embedded("When", &EmbedsTime::When)}; }
};

// A structure that embeds itself through a pointer.
struct Node {
  std::string Label;
  std::unique_ptr<Node> Next;
  static constexpr auto JsonFields() {
    return std::tuple{Field("Label", &Node::Label), Embedded("Node", &Node::Next)};
  }
};

// Shares "ID" with the types below, while "L" is its own. "L" shows that a clash removes one name
// and not the whole embedded structure.
struct Left {
  std::string ID;
  std::string L;
  static constexpr auto JsonFields() { return std::tuple{Field("ID", &Left::ID), Field("L", &Left::L)}; }
};
struct Right {
  std::string ID;
  static constexpr auto JsonFields() { return std::tuple{Field("ID", &Right::ID)}; }
};
// The tag "id" differs from "ID" only in case, which is enough to keep the two names apart.
struct RightTagged {
  std::string ID;
  static constexpr auto JsonFields() { return std::tuple{Tagged("ID", &RightTagged::ID, "id")}; }
};
struct BothUntagged {
  Left A;
  Right B;
  static constexpr auto JsonFields() {
    return std::tuple{Embedded("Left", &BothUntagged::A), Embedded("Right", &BothUntagged::B)};
  }
};
struct OneTagged {
  Left A;
  RightTagged B;
  static constexpr auto JsonFields() {
    return std::tuple{Embedded("Left", &OneTagged::A), Embedded("RightTagged", &OneTagged::B)};
  }
};
// The outer ID is shallower than the embedded one and wins.
struct Shadows {
  std::string ID;
  Left A;
  static constexpr auto JsonFields() {
    return std::tuple{Field("ID", &Shadows::ID), Embedded("Left", &Shadows::A)};
  }
};
// At one depth a tagged field beats untagged ones of the same name.
struct TaggedWins {
  Left A;
  Right B;
  // The tag "-" drops this member, so what is left is the clash of two untagged IDs, and only "L"
  // remains.
  std::string Other;
  static constexpr auto JsonFields() {
    return std::tuple{Embedded("Left", &TaggedWins::A), Embedded("Right", &TaggedWins::B),
                      Tagged("Other", &TaggedWins::Other, "-")};
  }
};
// The tag gives Key the name "ID", so it meets the untagged ID of Right under one name.
struct LeftTaggedId {
  std::string Key;
  static constexpr auto JsonFields() { return std::tuple{Tagged("Key", &LeftTaggedId::Key, "ID")}; }
};
struct TagBreaksTie {
  LeftTaggedId A;
  Right B;
  static constexpr auto JsonFields() {
    return std::tuple{Embedded("LeftTaggedId", &TagBreaksTie::A), Embedded("Right", &TagBreaksTie::B)};
  }
};

// Has a member for each tag form: a name with an option, an option alone, the dropping "-" and
// "embed", next to an untagged and a private member.
struct Options {
  std::string Plain;
  int64_t Count = 0;
  int64_t Zero = 0;
  std::string Hidden;
  std::string secret_;
  // Tagged with a name and therefore not embedded: its own ID stays inside it and does not clash
  // with the ID that Inlined lends.
  Left Named;
  Right Inlined;
  static constexpr auto JsonFields() {
    return std::tuple{Field("Plain", &Options::Plain),
                      Tagged("Count", &Options::Count, "count,string"),
                      Tagged("Zero", &Options::Zero, ",omitzero"),
                      Tagged("Hidden", &Options::Hidden, "-"),
                      Field("secret_", &Options::secret_),
                      Tagged("Named", &Options::Named, "named"),
                      Tagged("Inlined", &Options::Inlined, ",embed")};
  }
};

// The smart pointer counts as the one unnamed pointer level that embedding may cross.
struct ThroughPointer {
  std::string Own;
  std::shared_ptr<Left> Base;
  static constexpr auto JsonFields() {
    return std::tuple{Field("Own", &ThroughPointer::Own), Embedded("Left", &ThroughPointer::Base)};
  }
};

// A private embedded member still lends its public fields.
struct PrivateEmbed {
  Right right_;
  static constexpr auto JsonFields() { return std::tuple{Embedded("right_", &PrivateEmbed::right_)}; }
};

// Embedded raw JSON has no members to lift up, so it becomes a fallback member with an empty name.
struct Fallbacks {
  std::string Name;
  nlohmann::json Rest;
  static constexpr auto JsonFields() {
    return std::tuple{Field("Name", &Fallbacks::Name), Embedded("Rest", &Fallbacks::Rest)};
  }
};
struct MapFallback {
  std::map<std::string, int> Extra;
  static constexpr auto JsonFields() { return std::tuple{Embedded("Extra", &MapFallback::Extra, "more")}; }
};

// Left is reached along two branches at the same depth: its names clash.
struct BranchA {
  Left A;
  static constexpr auto JsonFields() { return std::tuple{Embedded("Left", &BranchA::A)}; }
};
struct BranchB {
  Left B;
  static constexpr auto JsonFields() { return std::tuple{Embedded("Left", &BranchB::B)}; }
};
// ID and L each arrive twice at depth 2, untagged, so both names go and only Own is left.
struct TwoBranches {
  BranchA A;
  BranchB B;
  std::string Own;
  static constexpr auto JsonFields() {
    return std::tuple{Embedded("BranchA", &TwoBranches::A), Embedded("BranchB", &TwoBranches::B),
                      Field("Own", &TwoBranches::Own)};
  }
};

// Reached first through a list of itself: its member types are described
// while the list's own description is still being made.
struct Tree {
  std::string Label;
  std::map<std::string, std::vector<Tree>> Groups;
  static constexpr auto JsonFields() {
    return std::tuple{Field("Label", &Tree::Label), Field("Groups", &Tree::Groups)};
  }
};
// Writes itself as text; reached first through an optional of itself.
struct Ring {
  std::unique_ptr<std::optional<Ring>> Next;
  std::string MarshalText() const { return {}; }
  static constexpr auto JsonFields() { return std::tuple{Field("Next", &Ring::Next)}; }
};

// A queue between threads.
template <class T>
struct Queue {};

}  // namespace vesk::tsgen_fixture

// Must stand before TaskChannel is first instantiated for this queue; a later specialization would
// be ill-formed.
template <>
struct vesk::tsgen::TaskChannel<vesk::tsgen_fixture::Queue<int>> : std::true_type {};

namespace vesk::tsgen {
namespace {

using namespace vesk::tsgen_fixture;
using Time = std::chrono::system_clock::time_point;
using Bytes = std::vector<uint8_t>;

TEST(TypeOf, PrintedNames) {
  struct Case {
    const Type* t;
    std::string_view want;
  };
  // Names follow the described type, not its spelling in the source: long long prints as
  // "int64_t".
  const Case kCases[] = {
      {TypeOf<bool>(), "bool"},
      {TypeOf<int8_t>(), "int8_t"},
      {TypeOf<long long>(), "int64_t"},
      {TypeOf<uint32_t>(), "uint32_t"},
      {TypeOf<double>(), "double"},
      {TypeOf<std::complex<float>>(), "std::complex<float>"},
      {TypeOf<std::string>(), "std::string"},
      {TypeOf<std::vector<std::string>>(), "std::vector<std::string>"},
      {TypeOf<std::array<int16_t, 3>>(), "std::array<int16_t, 3>"},
      {TypeOf<std::map<std::string, Person>>(), "std::map<std::string, vesk::tsgen_fixture::Person>"},
      {TypeOf<std::unordered_map<int32_t, bool>>(), "std::unordered_map<int32_t, bool>"},
      {TypeOf<Person*>(), "vesk::tsgen_fixture::Person*"},
      {TypeOf<std::optional<int64_t>>(), "std::optional<int64_t>"},
      {TypeOf<std::unique_ptr<Person>>(), "std::unique_ptr<vesk::tsgen_fixture::Person>"},
      {TypeOf<Mode>(), "vesk::tsgen_fixture::Mode"},
      {TypeOf<Time>(), "std::chrono::system_clock::time_point"},
      {TypeOf<std::chrono::nanoseconds>(), "std::chrono::nanoseconds"},
      {TypeOf<nlohmann::json>(), "nlohmann::json"},
      {TypeOf<void*>(), "void*"},
      {TypeOf<std::function<void(int)>>(), "std::function<void(int)>"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.t->name, c.want);
}

// A composed type that a record reaches while that same composed type is
// being described gets a complete description, whichever type is asked first.
TEST(TypeOf, RecursionThroughComposedTypes) {
  const Type* list = TypeOf<std::vector<Tree>>();
  EXPECT_EQ(list->name, "std::vector<vesk::tsgen_fixture::Tree>");
  const Type* tree = list->elem;
  ASSERT_EQ(tree->fields.size(), 2u);
  const Type* groups = tree->fields[1].type;
  EXPECT_EQ(groups->name, "std::map<std::string, std::vector<vesk::tsgen_fixture::Tree>>");
  // Comparing addresses shows that the list found inside the record is the very description the
  // test began with, not a second or half-filled one.
  EXPECT_EQ(groups->elem, list);
  EXPECT_EQ(groups->elem->elem, tree);

  const Type* ring = TypeOf<std::optional<Ring>>();
  // An optional carries the methods of its value, and the unique_ptr around it carries them one
  // level further, which is why special finds "string" there.
  EXPECT_EQ(ring->methods, unsigned{kMarshalText});
  const Type* next = ring->elem->fields[0].type;
  EXPECT_EQ(next->name, "std::unique_ptr<std::optional<vesk::tsgen_fixture::Ring>>");
  EXPECT_EQ(next->elem, ring);
  EXPECT_EQ(next->methods, unsigned{kMarshalText});
  EXPECT_EQ(special(next), "string");
  Visited visited;
  // The key is a pointer to an optional, a kind that is no map key by itself. It passes only
  // because MarshalText came up through both levels.
  EXPECT_TRUE(validate(TypeOf<std::map<std::unique_ptr<std::optional<Ring>>, int>>(), visited).has_value());
}

TEST(TypeOf, KindsAndWidths) {
  EXPECT_EQ(TypeOf<Mode>()->kind, Kind::kUint);
  EXPECT_EQ(TypeOf<Mode>()->bits, 16);
  EXPECT_EQ(TypeOf<int16_t>()->kind, Kind::kInt);
  EXPECT_EQ(TypeOf<float>()->bits, 32);
  EXPECT_EQ((TypeOf<std::array<int16_t, 3>>()->len), 3u);
  // A const type shares the description of the plain one.
  EXPECT_EQ(TypeOf<const std::string>(), TypeOf<std::string>());
  // A pointer carries the methods of what it points to.
  EXPECT_EQ(TypeOf<OwnJSON*>()->methods, (unsigned{kMarshalJSON}));
  const Type* p = TypeOf<Person>();
  ASSERT_EQ(p->fields.size(), 2u);
  EXPECT_EQ(p->fields[0].name, "Name");
  EXPECT_EQ(p->fields[0].tag, "name");
  EXPECT_EQ(p->fields[1].type, TypeOf<int64_t>());
  const Type* n = TypeOf<Node>();
  // The pointer leads back to the record's own description, a real cycle that validate and
  // structFields have to survive.
  EXPECT_EQ(n->fields[1].type->elem, n);
}

TEST(Rules, SpecialTypes) {
  struct Case {
    const Type* t;
    std::optional<std::string_view> want;
  };
  // The last rows are near misses: a list of byte lists has a list as its element, so the outer
  // type is ordinary although the inner one is a string.
  const Case kCases[] = {
      {TypeOf<Time>(), "string"},
      {TypeOf<std::chrono::nanoseconds>(), "number"},
      {TypeOf<nlohmann::json>(), "unknown"},
      {TypeOf<OwnJSON>(), "unknown"},
      {TypeOf<StreamsJSON>(), "unknown"},
      {TypeOf<ReadsJSON>(), "unknown"},
      {TypeOf<OwnJSON*>(), "unknown"},
      {TypeOf<TextKey>(), "string"},
      {TypeOf<Appends>(), "string"},
      {TypeOf<ReadsText>(), "unknown"},
      {TypeOf<Bytes>(), "string"},
      {TypeOf<std::array<uint8_t, 16>>(), "string"},
      // Only the byte type itself makes a list of bytes.
      {TypeOf<std::vector<std::byte>>(), std::nullopt},
      {TypeOf<std::vector<int8_t>>(), std::nullopt},
      {TypeOf<std::vector<Bytes>>(), std::nullopt},
      {TypeOf<Person>(), std::nullopt},
      {TypeOf<int64_t>(), std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(special(c.t), c.want) << c.t->name;
}

TEST(Rules, MarshalingMethods) {
  struct Case {
    const Type* t;
    bool custom_marshaler, custom_json_methods;
  };
  // The columns differ for types that only read: they have custom methods but do not marshal.
  // Being special is a separate matter, since nanoseconds and byte lists are special and yet have
  // neither.
  const Case kCases[] = {
      {TypeOf<OwnJSON>(), true, true},      {TypeOf<StreamsJSON>(), true, true},
      {TypeOf<TextKey>(), true, true},      {TypeOf<Appends>(), true, true},
      {TypeOf<ReadsJSON>(), false, true},   {TypeOf<ReadsText>(), false, true},
      {TypeOf<Time>(), true, true},         {TypeOf<nlohmann::json>(), true, true},
      {TypeOf<Person>(), false, false},     {TypeOf<std::chrono::nanoseconds>(), false, false},
      {TypeOf<Bytes>(), false, false},      {TypeOf<std::optional<TextKey>>(), true, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(customMarshaler(c.t), c.custom_marshaler) << c.t->name;
    EXPECT_EQ(customJSONMethods(c.t), c.custom_json_methods) << c.t->name;
  }
  EXPECT_TRUE(implements(TypeOf<TextKey>(), kMarshalText));
  // Asking the pointer gives the same answer as asking the type, because its description carries
  // the methods of what it points to.
  EXPECT_TRUE(implements(TypeOf<TextKey*>(), kMarshalText));
  EXPECT_FALSE(implements(TypeOf<TextKey>(), kMarshalJSON));
  EXPECT_FALSE(implements(TypeOf<Person*>(), kUnmarshalText));
}

TEST(Rules, Validate) {
  struct Case {
    const Type* t;
    std::string_view error;  // Empty: valid.
  };
  // For containers the message names the element at fault: an array of complex numbers reports
  // std::complex<float> and not the array. The time point is accepted as a key because it writes
  // text, and the record with its own JSON passes without its function member being looked at.
  const Case kCases[] = {
      {TypeOf<bool>(), ""},
      {TypeOf<std::string>(), ""},
      {TypeOf<Person>(), ""},
      {TypeOf<std::vector<std::optional<Person>>>(), ""},
      {TypeOf<std::any>(), ""},
      {TypeOf<Bytes>(), ""},
      {TypeOf<std::chrono::nanoseconds>(), ""},
      {TypeOf<OwnJSONWithFunction>(), ""},
      {TypeOf<Node>(), ""},
      {TypeOf<std::map<std::string, int>>(), ""},
      {TypeOf<std::map<int8_t, int>>(), ""},
      {TypeOf<std::map<uint64_t, int>>(), ""},
      {TypeOf<std::map<double, int>>(), ""},
      {TypeOf<std::map<Mode, int>>(), ""},
      {TypeOf<std::map<Time, int>>(), ""},
      {TypeOf<std::map<TextKey, int>>(), ""},
      {TypeOf<std::map<Appends, int>>(), ""},
      {TypeOf<std::map<bool, int>>(), "map key type bool cannot be encoded as JSON"},
      {TypeOf<std::map<Person, int>>(), "map key type vesk::tsgen_fixture::Person cannot be encoded as JSON"},
      {TypeOf<std::map<ReadsText, int>>(),
       "map key type vesk::tsgen_fixture::ReadsText cannot be encoded as JSON"},
      {TypeOf<std::map<std::string, std::complex<double>>>(),
       "type std::complex<double> cannot be encoded as JSON"},
      {TypeOf<std::function<void(int)>>(), "type std::function<void(int)> cannot be encoded as JSON"},
      {TypeOf<void (*)()>(), "type void (*)() cannot be encoded as JSON"},
      {TypeOf<void*>(), "type void* cannot be encoded as JSON"},
      {TypeOf<std::array<std::complex<float>, 2>>(), "type std::complex<float> cannot be encoded as JSON"},
      {TypeOf<std::vector<Queue<int>>>(), "type vesk::tsgen_fixture::Queue<int> cannot be encoded as JSON"},
      {TypeOf<WithFunction>(), "field Callback: type std::function<void(int)> cannot be encoded as JSON"},
      {TypeOf<Outer>(), "field Items: field Callback: type std::function<void(int)> cannot be encoded as JSON"},
      {TypeOf<EmbedsMarshaler>(), "embedded field OwnJSON must not implement marshal or unmarshal methods"},
      {TypeOf<EmbedsTime>(), "embedded field When must not implement marshal or unmarshal methods"},
  };
  for (const auto& c : kCases) {
    // Each row needs a fresh set. With a shared one, the function type that failed in an earlier
    // row would count as examined, and WithFunction would pass.
    Visited visited;
    Status s = validate(c.t, visited);
    if (c.error.empty()) {
      // GoogleTest evaluates the streamed message only on failure, so error() is not called on a
      // valid status.
      EXPECT_TRUE(s.has_value()) << c.t->name << ": " << s.error().Message();
    } else {
      // Ends the test here on an unexpected success, before error() is read from a status that has
      // none.
      ASSERT_FALSE(s.has_value()) << c.t->name;
      EXPECT_EQ(s.error().Message(), c.error);
    }
  }
}

// The visited set is shared by a whole check: a type that was examined once is
// not examined again, even inside another type.
TEST(Rules, ValidateSharesVisited) {
  Visited visited;
  ASSERT_FALSE(validate(TypeOf<std::function<void(int)>>(), visited).has_value());
  // Passes although the record has a function member, because the failed call above already put
  // that function type into the set. Without sharing, this would be the "field Callback" error.
  EXPECT_TRUE(validate(TypeOf<WithFunction>(), visited).has_value());
}

// The defaults describe an untagged member of the record itself, so a row gives values only up to
// the last one that differs.
struct Want {
  std::string_view name, go_name;
  int depth = 0;
  bool optional = false, quoted = false, tagged = false, fallback = false;
};

// Compares by position, so the expected rows must follow collection order, with embedded members
// standing where their structure was declared.
void ExpectFields(const Type* s, std::vector<Want> want) {
  std::vector<field> got = structFields(s);
  // Leaves the helper before the loop could index past the shorter list. The calling test goes on,
  // since ASSERT returns only from the function it is in.
  ASSERT_EQ(got.size(), want.size()) << s->name;
  for (size_t i = 0; i < got.size(); ++i) {
    // The checks below are the same lines for every record and member, so the trace says which one
    // failed.
    SCOPED_TRACE(s->name + " field " + std::to_string(i));
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].goName, want[i].go_name);
    EXPECT_EQ(got[i].depth, want[i].depth);
    EXPECT_EQ(got[i].optional, want[i].optional);
    EXPECT_EQ(got[i].quoted, want[i].quoted);
    EXPECT_EQ(got[i].tagged, want[i].tagged);
    EXPECT_EQ(got[i].fallback, want[i].fallback);
  }
}

TEST(StructFields, OptionsAndPrivateMembers) {
  // "count,string" gives a tagged, quoted member. ",omitzero" has no name, so Zero keeps its
  // declared name, is optional and stays untagged. Hidden and secret_ are missing, and the final
  // ID comes from Inlined at depth 1.
  ExpectFields(TypeOf<Options>(), {{"Plain", "Plain"},
                                   {"count", "Count", 0, false, true, true},
                                   {"Zero", "Zero", 0, true},
                                   {"named", "Named", 0, false, false, true},
                                   {"ID", "ID", 1}});
  std::vector<field> f = structFields(TypeOf<Options>());
  EXPECT_EQ(f[0].owner, TypeOf<Options>());
  // The owner is the structure that declares the member, not the record it was lifted into.
  EXPECT_EQ(f[4].owner, TypeOf<Right>());
  EXPECT_EQ(f[4].typ, TypeOf<std::string>());
  ExpectFields(TypeOf<PrivateEmbed>(), {{"ID", "ID", 1}});
}

TEST(StructFields, EmbeddingThroughPointerIsOptional) {
  // Own is declared outside the pointer and stays required; only the two members reached through
  // it turn optional.
  ExpectFields(TypeOf<ThroughPointer>(), {{"Own", "Own"}, {"ID", "ID", 1, true}, {"L", "L", 1, true}});
}

TEST(StructFields, SelfEmbeddingListsFieldsOnce) {
  // The second visit to Node stops at once, so no Label from depth 1 is collected and nothing
  // competes with the outer one.
  ExpectFields(TypeOf<Node>(), {{"Label", "Label"}});
}

TEST(StructFields, NameClashes) {
  // Two untagged IDs at one depth: the name is dropped.
  ExpectFields(TypeOf<BothUntagged>(), {{"L", "L", 1}});
  // Tagged "id" differs from "ID": both stay.
  ExpectFields(TypeOf<OneTagged>(), {{"ID", "ID", 1}, {"L", "L", 1}, {"id", "ID", 1, false, false, true}});
  // The outer ID has depth 0 and wins over the embedded one at depth 1 without any tag; L has no
  // rival and stays.
  ExpectFields(TypeOf<Shadows>(), {{"ID", "ID"}, {"L", "L", 1}});
  // The surviving "ID" is the member declared as Key, as its declared name in the row shows.
  ExpectFields(TypeOf<TagBreaksTie>(), {{"ID", "Key", 1, false, false, true}});
  ExpectFields(TypeOf<TaggedWins>(), {{"L", "L", 1}});
  ExpectFields(TypeOf<TwoBranches>(), {{"Own", "Own"}});
}

TEST(StructFields, FallbackFields) {
  ExpectFields(TypeOf<Fallbacks>(), {{"Name", "Name"}, {"", "Rest", 0, false, false, false, true}});
  // "more" is a name, so the map is an ordinary member and not embedded.
  ExpectFields(TypeOf<MapFallback>(), {{"more", "Extra", 0, false, false, true, false}});
  // A time point is special: embedded, it stays one member under its own name.
  ExpectFields(TypeOf<EmbedsTime>(), {{"When", "When"}});
}

TEST(Rules, ClientTypeNames) {
  // Built by hand, since the lookup reads nothing but the name.
  Type theme;
  theme.name = "vesk::ThemePreferences";
  EXPECT_EQ(ClientTypeName(&theme), "ThemePreferences");
  EXPECT_EQ(ClientTypeName(TypeOf<Person>()), std::nullopt);
}

}  // namespace
}  // namespace vesk::tsgen
