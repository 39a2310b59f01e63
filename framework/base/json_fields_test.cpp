/*
 * Checks a JSON layer driven by field tables: sample records return a tuple of Field, Tagged or
 * Embedded entries from a static constexpr JsonFields, and ToText, FromText and Decode use that
 * tuple to write or read the record. Most tests are tables of inputs with exact expected texts,
 * which pins key order, omission rules and error wording to the byte. Failed reads come back as a
 * result whose message starts with "json: " and, where there is one, a path to the bad value,
 * while a map key that cannot be written makes ToText throw EncodeError. Outer, Inner and Item
 * serve several tests, so a changed field, flag or tuple order there alters expected texts in more
 * than one place.
 */
#include "framework/base/json_fields.h"

#include <gtest/gtest.h>

namespace vesk::json {
namespace {

// The nested record used by Outer and NullLists. Name has no flag and is written even when empty,
// while Count vanishes at 0, so Inner{"c", 0} becomes {"Name":"c"}.
struct Inner {
  std::string Name;
  int64_t Count = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Field("Name", &Inner::Name), Field("Count", &Inner::Count, kOmitEmpty)};
  }
};

// Mixes value kinds with flagged and unflagged fields. Output follows the order of the tuple in
// JsonFields, not alphabetical order, and the key is the text given there, which is why "Id" keeps
// its capital while its neighbours are lower case.
struct Outer {
  std::string Zeta;
  std::string Alpha;
  std::string Id;
  bool Flag = false;
  double Ratio = 0;
  int32_t Small = 0;
  std::optional<int64_t> Maybe;
  std::vector<std::string> Tags;
  std::vector<Inner> Children;
  std::map<std::string, std::string> Images;
  std::unordered_map<std::string, int64_t> Counts;
  Inner One;
  std::optional<Inner> Extra;
  // A non-zero default lets a test tell a field that was left alone (7) from one that was reset to
  // 0.
  int64_t Default = 7;
  static constexpr auto JsonFields() {
    return std::tuple{Field("zeta", &Outer::Zeta),
                      Field("alpha", &Outer::Alpha, kOmitEmpty),
                      Field("Id", &Outer::Id, kFlexibleId),
                      Field("flag", &Outer::Flag, kOmitEmpty),
                      Field("ratio", &Outer::Ratio, kOmitEmpty),
                      Field("small", &Outer::Small, kOmitEmpty),
                      Field("maybe", &Outer::Maybe, kOmitEmpty),
                      Field("tags", &Outer::Tags),
                      Field("children", &Outer::Children, kOmitEmpty),
                      Field("images", &Outer::Images, kOmitEmpty),
                      Field("counts", &Outer::Counts, kOmitEmpty),
                      Field("one", &Outer::One, kOmitEmpty),
                      Field("extra", &Outer::Extra),
                      Field("default", &Outer::Default)};
  }
};

// Keys that differ only in case, to see which one a folded key picks.
struct Clash {
  std::string Lower;
  std::string Upper;
  static constexpr auto JsonFields() {
    // The order of these two entries decides the outcome: a key such as "Name" matches neither
    // exactly and goes to the entry listed first, so swapping them would send it to Upper.
    return std::tuple{Field("name", &Clash::Lower), Field("NAME", &Clash::Upper)};
  }
};

// kOmitEmpty drops an empty text, false, 0, an absent optional and empty lists or maps, but not a
// record: "one" carries the flag and is still written as {"Name":""}. Fields without the flag
// appear whatever they hold, so an absent Extra becomes null.
TEST(JsonFields, WritesDeclarationOrderAndOmitsEmpty) {
  struct Case {
    const char* what;
    Outer in;
    const char* want;
  };
  Outer full;
  full.Zeta = "z";
  full.Alpha = "a";
  full.Id = "7";
  full.Flag = true;
  full.Ratio = 1.5;
  full.Small = -3;
  full.Maybe = 0;  // Present though zero: an optional is empty only when absent.
  full.Tags = {"x"};
  full.Children = {Inner{"c", 0}};
  full.Images = {{"b", "2"}, {"a", "1"}};
  // Counts is an unordered map, so "x" before "y" in the expected text shows that the writer sorts
  // the keys itself instead of following the container's iteration order.
  full.Counts = {{"y", 2}, {"x", 1}};
  full.One = Inner{"o", 3};
  full.Extra = Inner{};
  // Zero in a field without kOmitEmpty must still be written, as "default":0, or a reader would
  // fall back to 7.
  full.Default = 0;
  const Case kCases[] = {
      {"all empty: omitted fields vanish, vectors are [] not null, records stay",
       Outer{},
       R"({"zeta":"","Id":"","tags":[],"one":{"Name":""},"extra":null,"default":7})"},
      {"all set, in declaration order, maps in byte order", full,
       R"({"zeta":"z","alpha":"a","Id":"7","flag":true,"ratio":1.5,"small":-3,"maybe":0,"tags":["x"],)"
       R"("children":[{"Name":"c"}],"images":{"a":"1","b":"2"},"counts":{"x":1,"y":2},)"
       R"("one":{"Name":"o","Count":3},"extra":{"Name":""},"default":0})"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToText(c.in), c.want) << c.what;
}

// The second argument is the indent width. A space follows each colon and there is no newline at
// the end, unlike the compact form without that argument.
TEST(JsonFields, IndentedOutputIsTwoSpaces) {
  Inner in{"n", 2};
  EXPECT_EQ(ToText(in, 2), "{\n  \"Name\": \"n\",\n  \"Count\": 2\n}");
}

TEST(JsonFields, ReadsKeysInAnyCaseExactMatchWins) {
  struct Case {
    const char* in;
    const char* zeta;
    const char* alpha;
  };
  // Rows two and three hold the same two keys in opposite order and both give "exact", so position
  // in the text plays no part. Folding covers letter case and nothing else: "zeta " with a
  // trailing space is an unknown key and is skipped without failing.
  constexpr Case kCases[] = {
      {R"({"ZETA":"up","Alpha":"mixed"})", "up", "mixed"},
      {R"({"zeta":"exact","ZETA":"folded"})", "exact", ""},
      {R"({"ZETA":"folded","zeta":"exact"})", "exact", ""},
      {R"({"zeta ":"space is another key"})", "", ""},
      {R"({"unknown":1,"zeta":"z"})", "z", ""},
  };
  for (const auto& c : kCases) {
    auto got = FromText<Outer>(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
    EXPECT_EQ(got->Zeta, c.zeta) << c.in;
    EXPECT_EQ(got->Alpha, c.alpha) << c.in;
  }
}

TEST(JsonFields, FoldedKeyGoesToFirstDeclaredField) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  // In the last row "NAME" matches Upper exactly and takes "u", leaving "Name" without an exact
  // match, so it folds to the first declared field and Lower gets "f".
  constexpr Case kCases[] = {
      {R"({"name":"l","NAME":"u"})", "l", "u"},
      {R"({"Name":"f"})", "f", ""},
      {R"({"NAME":"u","Name":"f"})", "f", "u"},
  };
  for (const auto& c : kCases) {
    auto got = FromText<Clash>(c.in);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(got->Lower, c.lower) << c.in;
    EXPECT_EQ(got->Upper, c.upper) << c.in;
  }
}

TEST(JsonFields, FlexibleIds) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A kFlexibleId text takes any of these scalars and keeps its JSON spelling; a text is kept as
  // it is, spaces included, and null leaves the field empty. 18446744073709551615 is the largest
  // unsigned 64-bit value, so a route through int64_t would spoil it.
  constexpr Case kCases[] = {
      {R"({"Id":12345})", "12345"},
      {R"({"Id":"abc"})", "abc"},
      {R"({"Id":" spaced "})", " spaced "},
      {R"({"Id":null})", ""},
      {R"({"Id":-7})", "-7"},
      {R"({"Id":18446744073709551615})", "18446744073709551615"},
      {R"({"Id":1.5})", "1.5"},
      {R"({"Id":true})", "true"},
      {R"({"id":"9"})", "9"},
      {R"({})", ""},
  };
  for (const auto& c : kCases) {
    auto got = FromText<Outer>(c.in);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(got->Id, c.want) << c.in;
  }
}

TEST(JsonFields, NullAndMissingKeepValues) {
  // For a plain field null means "no value given" and leaves what is there, so Default stays 7 and
  // does not become 0.
  auto got = FromText<Outer>(R"({"default":null,"maybe":null,"tags":null,"extra":null,"one":null})");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Default, 7);
  EXPECT_FALSE(got->Maybe.has_value());
  EXPECT_TRUE(got->Tags.empty());
  EXPECT_FALSE(got->Extra.has_value());

  // A fresh record cannot show whether null clears an optional, because Maybe starts out absent.
  // Decoding into a record that already holds 5 tells clearing apart from leaving alone.
  Outer prefilled;
  prefilled.Maybe = 5;
  ASSERT_TRUE(Decode(Json::parse(R"({"maybe":null})"), prefilled).has_value());
  EXPECT_FALSE(prefilled.Maybe.has_value()) << "null must clear an optional";
}

// With kNullEmpty the key stays and an empty list is written as null. Compare Outer, where
// unflagged "tags" gives [] and flagged "children" disappears.
struct NullLists {
  std::vector<std::string> Tags;
  std::vector<Inner> Kids;
  static constexpr auto JsonFields() {
    return std::tuple{Field("tags", &NullLists::Tags, kNullEmpty), Field("kids", &NullLists::Kids, kNullEmpty)};
  }
};

// A list flagged kNullEmpty is null only while empty, and null reads back as empty.
TEST(JsonFields, NullEmptyLists) {
  struct Case {
    NullLists in;
    const char* want;
  };
  const Case kCases[] = {
      {{}, R"({"tags":null,"kids":null})"},
      {{{"a"}, {}}, R"({"tags":["a"],"kids":null})"},
      {{{}, {Inner{"x", 0}}}, R"({"tags":null,"kids":[{"Name":"x"}]})"},
  };
  for (const auto& c : kCases) {
    std::string text = ToText(c.in);
    EXPECT_EQ(text, c.want);
    auto back = FromText<NullLists>(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->Tags, c.in.Tags) << text;
    // Inner has no operator==, so the records can be compared by count alone here.
    EXPECT_EQ(back->Kids.size(), c.in.Kids.size()) << text;
  }
}

TEST(JsonFields, RoundTripsNestedValues) {
  // The last check compares the output with this very text, so it must follow declaration order
  // and leave out just what the writer omits: "alpha", and "Count" wherever it is 0. 2147483647 is
  // the largest int32_t and must survive the trip.
  const char* text =
      R"({"zeta":"z","Id":"i","flag":true,"ratio":0.25,"small":2147483647,"maybe":-1,"tags":["a","b"],)"
      R"("children":[{"Name":"c1","Count":1},{"Name":"c2"}],"images":{"Primary":"p"},"counts":{"k":3},)"
      R"("one":{"Name":"o"},"extra":{"Name":"e","Count":9},"default":8})";
  auto got = FromText<Outer>(text);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Children.size(), 2u);
  EXPECT_EQ(got->Children[1].Name, "c2");
  EXPECT_EQ(got->Extra->Count, 9);
  EXPECT_EQ(got->Counts.at("k"), 3);
  EXPECT_EQ(ToText(*got), text);
}

TEST(JsonFields, WrongTypesFailWithPath) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Paths join fields with a dot and put list positions, counted from 0, and map keys in brackets,
  // so the second child's Name is children[1].Name. A wrong type at the top has no path.
  // 2147483648 is one past the int32_t maximum, and 1.5 is refused for an integer instead of being
  // cut to 1.
  constexpr Case kCases[] = {
      {R"({"zeta":5})", "json: zeta: want text, got number"},
      {R"({"children":[{"Name":"a"},{"Name":[]}]})", "json: children[1].Name: want text, got array"},
      {R"({"images":{"Primary":1}})", "json: images[Primary]: want text, got number"},
      {R"({"small":2147483648})", "json: small: number 2147483648 out of range"},
      {R"({"default":1.5})", "json: default: want integer, got 1.5"},
      {R"({"flag":"true"})", "json: flag: want boolean, got text"},
      {R"([1])", "json: want object, got array"},
  };
  for (const auto& c : kCases) {
    auto got = FromText<Outer>(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().Message(), c.want);
    EXPECT_EQ(got.error().Code(), ErrorCode::kInvalidArgument);
  }
}

TEST(JsonFields, WholeFloatsAreWrittenWithoutFraction) {
  struct Case {
    double in;
    const char* want;
  };
  // A whole double loses its ".0", so 1.0 is written as 1 where nlohmann's own dump gives 1.0.
  // Large values switch to an exponent, as 1e20 does.
  constexpr Case kCases[] = {{1.0, "1"}, {-3.0, "-3"}, {0.5, "0.5"}, {1e20, "1e+20"}, {0.1, "0.1"}};
  for (const auto& c : kCases) EXPECT_EQ(ToText(c.in), c.want) << c.in;
}

// A number with a zero fraction fits an integer field, and an integer fits a double field. This
// lets values written by the rule above, such as 4 for 4.0, read back into a double.
TEST(JsonFields, WholeFloatIsAnInteger) {
  auto got = FromText<Outer>(R"({"default":3.0,"ratio":4})");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Default, 3);
  EXPECT_EQ(got->Ratio, 4.0);
}

// Whole numbers written with a fraction or exponent are read across each integer
// type's full range, and refused just past either end.
TEST(JsonFields, WholeFloatsFillIntegerRanges) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The argument zero carries nothing but the target type, taken through decltype. The value is
  // compared only when the row should read and did, so rows expected to fail can pass any want.
  const auto check = [](const char* type, auto zero, const Case& c, auto want) {
    auto got = FromText<decltype(zero)>(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << type << " " << c.text;
    if (got && c.ok) {
      EXPECT_EQ(*got, want) << type << " " << c.text;
    }
  };
  check("uint64", uint64_t{0}, {"1.5e19", true}, uint64_t{15000000000000000000u});
  // This text is 2^64 as a double. The largest uint64_t, 2^64 - 1, has no exact double and rounds
  // up to 2^64, so a bound made by converting that maximum and testing with <= would let this
  // value through.
  check("uint64", uint64_t{0}, {"1.8446744073709552e19", false}, uint64_t{0});
  check("uint64", uint64_t{0}, {"-1.0", false}, uint64_t{0});
  // -2^63 is both the smallest int64_t and an exact double, so the lower end is included, whereas
  // 2^63 on the next line must be refused.
  check("int64", int64_t{0}, {"-9.223372036854775808e18", true}, std::numeric_limits<int64_t>::min());
  check("int64", int64_t{0}, {"9.223372036854775808e18", false}, int64_t{0});
  check("int64", int64_t{0}, {"1e300", false}, int64_t{0});
  check("int64", int64_t{0}, {"-1e300", false}, int64_t{0});
  check("int64", int64_t{0}, {"2.5", false}, int64_t{0});
  check("int32", int32_t{0}, {"-2147483648.0", true}, std::numeric_limits<int32_t>::min());
  check("int32", int32_t{0}, {"2147483647.0", true}, std::numeric_limits<int32_t>::max());
  check("int32", int32_t{0}, {"2147483648.0", false}, int32_t{0});
  check("uint8", uint8_t{0}, {"255.0", true}, uint8_t{255});
  check("uint8", uint8_t{0}, {"256.0", false}, uint8_t{0});
}

// A float field takes what a float holds; a number past that is no value of
// it (the conversion is undefined), while a double still reads it.
TEST(JsonFields, FloatFieldsRefuseNumbersPastTheirRange) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: it reads
  };
  // The largest float is about 3.4028e38, so 3.4e38 fits and 1e39 does not. Too small is no error:
  // 1e-50 is below what a float can hold and still reads. The long integer reads with rounding.
  // Messages print the parsed number, which turns 1e39 into 1e+39.
  constexpr Case kCases[] = {
      {"3.4e38", nullptr},
      {"-3.4e38", nullptr},
      {"1e-50", nullptr},
      {"18446744073709551615", nullptr},
      {"1e39", "json: number 1e+39 out of range"},
      {"-1e39", "json: number -1e+39 out of range"},
      {"1e300", "json: number 1e+300 out of range"},
  };
  for (const auto& c : kCases) {
    auto got = FromText<float>(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    } else {
      ASSERT_FALSE(got.has_value()) << c.text << " read as " << *got;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
    EXPECT_TRUE(FromText<double>(c.text).has_value()) << c.text;
  }
}

TEST(JsonFields, SyntaxErrorIsReported) {
  auto got = FromText<Outer>(R"({"zeta": )");
  ASSERT_FALSE(got.has_value());
  // With a start of 0, rfind can match at the front alone, so this tests that the message begins
  // with "json: ". The next line checks that the library's own exception tag has been taken out.
  EXPECT_EQ(got.error().Message().rfind("json: ", 0), 0u) << got.error().Message();
  EXPECT_EQ(got.error().Message().find("[json.exception"), std::string::npos);
}

// nlohmann throws out_of_range, not parse_error, for a number beyond a double;
// it used to escape and end the process.
TEST(JsonFields, HostileTextFailsWithoutThrowing) {
  // The rows cover numbers too big for a double, a lone half of a surrogate pair, a byte that
  // cannot occur in UTF-8, and empty text. Reading as Json fails too, so the text itself is
  // refused whatever the target type.
  constexpr const char* kCases[] = {
      R"({"ratio": 8E777})", R"({"small": -8E777})", R"([8E777])", "8E777", R"({"zeta": "\ud800"})",
      "\xff", "", "{\"tags\": [1e400]}",
  };
  for (const char* in : kCases) {
    auto outer = FromText<Outer>(in);
    ASSERT_FALSE(outer.has_value()) << in;
    EXPECT_EQ(outer.error().Message().rfind("json: ", 0), 0u) << outer.error().Message();
    EXPECT_FALSE(FromText<Json>(in).has_value()) << in;
    EXPECT_FALSE(FromText<double>(in).has_value()) << in;
  }
}

// Wraps inner in that many arrays: Nested(2, "1") is [[1]]. With no inner text the innermost array
// is empty.
std::string Nested(size_t levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Builds the same depth out of objects around a final 1: two levels give {"a":{"a":1}}.
std::string NestedObjects(size_t levels) {
  std::string out;
  for (size_t i = 0; i < levels; ++i) out += R"({"a":)";
  return out + "1" + std::string(levels, '}');
}

// The parser takes any depth, but copying a tree (a raw JSON field) and writing
// one out (a flexible id sent as an array) recurse per level: a reply nested a
// hundred thousand deep parsed, then overflowed the stack.
TEST(JsonFields, NestingPastTheLimitIsRefused) {
  struct Case {
    std::string in;
    bool ok;
  };
  // Depth kMaxNesting reads and one more is refused. An enclosing object counts as a level, so
  // Nested(kMaxNesting) under "children" is one too deep, while Nested(kMaxNesting - 1) under "Id"
  // just fits. In the last row an escaped quote sits between the brackets and the braces; a scan
  // that took it for the end of the text would count 100000 braces as levels.
  const Case kCases[] = {
      {Nested(100000), false},
      {NestedObjects(100000), false},
      {R"({"Id":)" + Nested(100000) + "}", false},
      {R"({"children":)" + Nested(kMaxNesting) + "}", false},
      {Nested(kMaxNesting + 1), false},
      {Nested(kMaxNesting), true},
      {NestedObjects(kMaxNesting), true},
      {R"({"Id":)" + Nested(kMaxNesting - 1) + "}", true},
      // Brackets inside texts are not nesting.
      {Nested(2, '"' + std::string(100000, '[') + R"(\")" + std::string(100000, '{') + '"'), true},
  };
  for (const auto& c : kCases) {
    // Keeps a failure message to the first 24 bytes, since some inputs run to hundreds of
    // thousands.
    const std::string_view head = std::string_view(c.in).substr(0, 24);
    auto raw = FromText<Json>(c.in);
    EXPECT_EQ(raw.has_value(), c.ok) << head;
    // EXPECT_EQ above does not stop the loop, so the error is looked at only when there is one.
    if (!c.ok && !raw) {
      EXPECT_EQ(raw.error().Message(), "json: nested too deeply");
    }
    // Rows that start with "Id" are also read into a record, because a flexible id turns an array
    // into text and that step recurses as well. The plain Json::parse below runs only after a
    // successful read, so its tree stays within the depth limit.
    if (c.in.starts_with("{\"Id\"")) {
      auto outer = FromText<Outer>(c.in);
      EXPECT_EQ(outer.has_value(), c.ok) << head;
      if (outer) {
        EXPECT_EQ(outer->Id, CompactText(Json::parse(c.in)["Id"]));
      }
    }
  }
}

TEST(JsonFields, CompactText) {
  // Each inner pair starts with a text, so nlohmann builds an object here, while the list under
  // "a" becomes an array. Json sorts its keys, which puts "a" first in the output, and the stray
  // \xff comes out as U+FFFD (EF BF BD) instead of causing a throw.
  Json j = {{"b", 1}, {"a", {true, nullptr, "x\xff"}}};
  EXPECT_EQ(CompactText(j), "{\"a\":[true,null,\"x\xEF\xBF\xBD\"],\"b\":1}");
  // OrderedJson keeps insertion order, so "b" stays in front of "a".
  OrderedJson o = {{"b", 1}, {"a", 2}};
  EXPECT_EQ(CompactText(o), R"({"b":1,"a":2})");
}

TEST(JsonFields, DecodingFromRvalueMovesAndMatchesCopy) {
  Json src = Json::parse(R"({"zeta":"a long text that does not fit a small string buffer","tags":["t"]})");
  // Passed as an lvalue, src must come through whole; the check on src["zeta"] has to stand before
  // the move below.
  auto copied = Decode<Outer>(src);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(src["zeta"], "a long text that does not fit a small string buffer") << "a const source is not moved from";
  // The decoder may take the texts out of src here, so src is not read again and the result is
  // compared with the earlier copy.
  auto moved = Decode<Outer>(std::move(src));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->Zeta, copied->Zeta);
  EXPECT_EQ(moved->Tags, copied->Tags);
}

// The replacement cannot be undone: the written text holds U+FFFD, and reading it back would not
// give the \xff byte again.
TEST(JsonFields, InvalidUtf8IsReplacedOnOutput) {
  Inner in{"bad \xff byte", 0};
  EXPECT_EQ(ToText(in), "{\"Name\":\"bad \xEF\xBF\xBD byte\"}");
}

}  // namespace
}  // namespace vesk::json

namespace vesk::json {
namespace {

TEST(JsonFields, ParseTagTable) {
  struct Case {
    std::string_view tag, name, options;
  };
  // The name ends at the first comma and the rest stays one options text. Single quotes let a name
  // contain a comma, and an opening quote without its partner is kept as part of the name. "-" and
  // "-," give the same name and options here, though Tagged treats them differently: the first
  // skips the field, the second uses "-" as its key.
  constexpr Case kCases[] = {
      {"", "", ""},
      {"id", "id", ""},
      {"id,omitempty", "id", "omitempty"},
      {",string", "", "string"},
      {"-", "-", ""},
      {"-,", "-", ""},
      {"'a,b',omitzero", "a,b", "omitzero"},
      {"'-'", "-", ""},
      {"'open", "'open", ""},
      {"x,omitempty,string", "x", "omitempty,string"},
  };
  for (const auto& c : kCases) {
    Tag t = ParseTag(c.tag);
    EXPECT_EQ(t.name, c.name) << c.tag;
    EXPECT_EQ(t.options, c.options) << c.tag;
  }
  EXPECT_TRUE(ParseTag("x,omitempty,string").Has("string"));
  // Has compares whole options between commas, so a longer word that merely starts with
  // "omitempty" does not count.
  EXPECT_FALSE(ParseTag("x,omitemptyx").Has("omitempty"));
  EXPECT_FALSE(ParseTag("omitempty").Has("omitempty"));  // That is the name.
}

// The first argument of Tagged is the member's own name and the last is the tag that sets key and
// flags. The four tags cover a renamed field, a skipped one, one with options but no name, and a
// key that is literally "-".
struct TaggedRecord {
  std::string Name;
  std::string Secret;
  int64_t Count = 0;
  std::string Dash;
  static constexpr auto JsonFields() {
    return std::tuple{Tagged("Name", &TaggedRecord::Name, "name,omitempty"),
                      Tagged("Secret", &TaggedRecord::Secret, "-"),
                      Tagged("Count", &TaggedRecord::Count, ",string,omitzero"),
                      Tagged("Dash", &TaggedRecord::Dash, "-,")};
  }
};

TEST(JsonFields, TaggedFieldsReadTheirTag) {
  // Being constexpr, this makes the compiler parse the tags, so the parsing code must stay usable
  // in constant expressions.
  constexpr auto f = TaggedRecord::JsonFields();
  EXPECT_EQ(std::get<0>(f).key, "name");
  EXPECT_EQ(std::get<0>(f).flags, unsigned{kOmitEmpty});
  EXPECT_EQ(std::get<1>(f).flags, unsigned{kSkip});
  // The tag ",string,omitzero" has an empty name, so the key falls back to the member name
  // "Count".
  EXPECT_EQ(std::get<2>(f).key, "Count");
  EXPECT_EQ(std::get<2>(f).flags, unsigned{kQuoted | kOmitZero});
  EXPECT_EQ(std::get<3>(f).key, "-");
  // The member name is stored apart from the key, so it remains "Dash" although the key is "-".
  EXPECT_EQ(std::get<3>(f).name, "Dash");
}

// A "-" field must stay off the wire both ways, or a secret member leaks out
// and a page could set it.
TEST(JsonFields, SkippedFieldNeverCrosses) {
  TaggedRecord r;
  r.Secret = "hunter2";
  r.Dash = "d";
  // Name is dropped as empty, Count as zero and Secret by its tag, which leaves Dash under the key
  // "-".
  EXPECT_EQ(ToText(r), R"({"-":"d"})");
  // "Secret" in the input counts as an unknown key: it is passed over without an error and the
  // member stays empty.
  auto back = FromText<TaggedRecord>(R"({"Secret":"x","-":"y","name":"n"})");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Secret, "");
  EXPECT_EQ(back->Dash, "y");
  EXPECT_EQ(back->Name, "n");
}


// The "string" option puts numbers and booleans in quotes on the wire, and it reaches through an
// optional too, so Small = 7 is written as "7".
struct Quoted {
  int64_t N = 0;
  bool B = false;
  double F = 0;
  std::optional<uint8_t> Small;
  std::string S;
  static constexpr auto JsonFields() {
    return std::tuple{Tagged("N", &Quoted::N, "n,string"), Tagged("B", &Quoted::B, "b,string"),
                      Tagged("F", &Quoted::F, "f,string"), Tagged("Small", &Quoted::Small, "small,string,omitempty"),
                      // Texts are not numbers: the option leaves them as they are.
                      Tagged("S", &Quoted::S, "s,string")};
  }
};

TEST(JsonFields, QuotedNumbersAndBooleans) {
  Quoted q;
  q.N = -12;
  q.B = true;
  q.F = 2.5;
  q.Small = 7;
  q.S = "x";
  EXPECT_EQ(ToText(q), R"({"n":"-12","b":"true","f":"2.5","small":"7","s":"x"})");
  // Zero and false are still written, in quotes. Small is missing because "omitempty" drops an
  // absent optional.
  EXPECT_EQ(ToText(Quoted{}), R"({"n":"0","b":"false","f":"0","s":""})");

  struct Case {
    const char* text;
    bool ok;
    int64_t n;
    std::string error;
  };
  // The text in quotes is read like a JSON value of its own and must be a number or a boolean: "
  // 42 " passes, while "forty", "[42]", "" and a text quoted twice do not. The result must then
  // suit the member, so "true" for an integer fails as a boolean. A bare 42 is refused and its
  // type named, and an unquoted null leaves the default. "9223372036854775808" is one past
  // INT64_MAX.
  const Case kCases[] = {
      {R"({"n":"42"})", true, 42, ""},
      {R"({"n":" 42 "})", true, 42, ""},
      {R"({"n":null})", true, 0, ""},
      {R"({"n":"9223372036854775807"})", true, INT64_MAX, ""},
      {R"({"n":42})", false, 0, "json: n: want a quoted number or boolean, got number"},
      {R"({"n":"forty"})", false, 0, "json: n: want a quoted number or boolean"},
      {R"({"n":"\"42\""})", false, 0, "json: n: want a quoted number or boolean"},
      {R"({"n":"[42]"})", false, 0, "json: n: want a quoted number or boolean"},
      {R"({"n":""})", false, 0, "json: n: want a quoted number or boolean"},
      {R"({"n":"1.5"})", false, 0, "json: n: want integer, got 1.5"},
      {R"({"n":"true"})", false, 0, "json: n: want integer, got boolean"},
      {R"({"n":"9223372036854775808"})", false, 0, "json: n: number 9223372036854775808 out of range"},
      {R"({"b":"true","f":"1e3","small":"255","s":"y"})", true, 0, ""},
      {R"({"b":true})", false, 0, "json: b: want a quoted number or boolean, got boolean"},
      {R"({"small":"256"})", false, 0, "json: small: number 256 out of range"},
  };
  for (const auto& c : kCases) {
    auto got = FromText<Quoted>(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (got) {
      EXPECT_EQ(got->N, c.n) << c.text;
    } else {
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
  // The table compares N alone, so the row with the other members is read again to check their
  // values: "1e3" becomes 1000, and "255" is the largest uint8_t.
  auto all = FromText<Quoted>(R"({"b":"true","f":"1e3","small":"255","s":"y"})");
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->B);
  EXPECT_EQ(all->F, 1000);
  EXPECT_EQ(all->Small, 255);
  EXPECT_EQ(all->S, "y");
}

// Neither field has an omit option, so once this record is written at all both members appear, as
// in {"a":5,"b":""}.
struct Pair {
  int64_t A = 0;
  std::string B;
  static constexpr auto JsonFields() { return std::tuple{Tagged("A", &Pair::A, "a"), Tagged("B", &Pair::B, "b")}; }
};
// Puts "omitzero" on several kinds of member. Unlike kOmitEmpty, which leaves a record in place,
// it drops In when its members are all zero, and it drops Two when both elements are 0.
struct Zeros {
  int64_t N = 0;
  double F = 0;
  Pair In;
  // The braces are needed: without them a plain "Zeros z;" would leave both ints unset, and the
  // test for zero would read indeterminate values.
  std::array<int, 2> Two{};
  std::vector<int> List;
  std::optional<int> Maybe;
  static constexpr auto JsonFields() {
    return std::tuple{Tagged("N", &Zeros::N, "n,omitzero"), Tagged("F", &Zeros::F, "f,omitzero"),
                      Tagged("In", &Zeros::In, "in,omitzero"), Tagged("Two", &Zeros::Two, "pair,omitzero"),
                      Tagged("List", &Zeros::List, "list,omitzero"), Tagged("Maybe", &Zeros::Maybe, "maybe,omitzero")};
  }
};

TEST(JsonFields, OmitZero) {
  EXPECT_EQ(ToText(Zeros{}), "{}");
  struct Case {
    const char* name;
    void (*set)(Zeros&);
    const char* want;
  };
  // -0.0 == 0 is true in C++, so the zero check has to look at the sign as well to keep this
  // value. A list holding one 0 is not an empty list, and an optional holding 0 is not an absent
  // one, so both are written.
  const Case kCases[] = {
      {"number", [](Zeros& z) { z.N = 1; }, R"({"n":1})"},
      {"negative zero is not zero", [](Zeros& z) { z.F = -0.0; }, R"({"f":-0.0})"},
      {"a record with one field set", [](Zeros& z) { z.In.A = 5; }, R"({"in":{"a":5,"b":""}})"},
      {"an array with one element set", [](Zeros& z) { z.Two[1] = 3; }, R"({"pair":[0,3]})"},
      {"a list", [](Zeros& z) { z.List = {0}; }, R"({"list":[0]})"},
      {"an optional holding zero", [](Zeros& z) { z.Maybe = 0; }, R"({"maybe":0})"},
  };
  for (const auto& c : kCases) {
    // A new record for each row means that one member at most differs from zero, and nothing else
    // can show up in the output.
    Zeros z;
    c.set(z);
    EXPECT_EQ(ToText(z), c.want) << c.name;
  }
}

// A key type that writes and reads itself as text.
struct Code {
  int n = 0;
  // Gives std::map its ordering and the test its equality. Keys sort by number inside the map, so
  // Code{9} comes before Code{10}.
  auto operator<=>(const Code&) const = default;
  std::string MarshalText() const { return fmt::format("c{}", n); }
  Status UnmarshalText(std::string_view t) {
    // The size test comes first so that t[0] exists and stoi gets at least one character; "c"
    // alone is refused. Different texts can give equal keys: "c1" and "c01" both yield 1, which
    // the repeated-key test relies on.
    if (t.size() < 2 || t[0] != 'c') return Failf("not a code: {}", t);
    n = std::stoi(std::string(t.substr(1)));
    return Ok();
  }
};
// One that only writes.
struct Label {
  std::string s;
  auto operator<=>(const Label&) const = default;
  // Without an UnmarshalText beside it, a map with this key still compiles for reading; the
  // refusal comes at run time, as an error on the key.
  std::string MarshalText() const { return s; }
};

TEST(JsonFields, NumberKeysAreWrittenAsScriptsWriteThem) {
  struct Case {
    double key;
    const char* want;
  };
  // Keys use the shortest digits that identify the number, in plain decimals below 1e21 and down
  // to 1e-6, and with an exponent beyond either end. Small exponents are not padded, so 1.5e-7
  // stays "1.5e-7". Negative zero becomes "0".
  const Case kCases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e-6, "0.000001"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : kCases) {
    std::map<double, int> m{{c.key, 1}};
    EXPECT_EQ(ToText(m), fmt::format(R"({{"{}":1}})", c.want)) << c.want;
    auto back = FromText<std::map<double, int>>(ToText(m));
    ASSERT_TRUE(back.has_value()) << c.want;
    // The -0.0 row passes although its sign is lost in "0", because 0.0 and -0.0 compare equal.
    EXPECT_EQ(back->begin()->first, c.key) << c.want;
  }
  // Digits must be chosen at float precision. Widened to a double first, 0.1f would come out as
  // 0.10000000149011612.
  EXPECT_EQ(ToText(std::map<float, int>{{0.1f, 1}}), R"({"0.1":1})");
  // Numeric order, not text order.
  EXPECT_EQ(ToText(std::unordered_map<double, int>{{10, 1}, {9, 2}, {-1, 3}}), R"({"-1":3,"9":2,"10":1})");
  // JSON keys here are written as numbers, and neither NaN nor infinity can be read back as one.
  // ToText returns plain text with no room for an error, so it throws.
  EXPECT_THROW(ToText(std::map<double, int>{{std::nan(""), 1}}), EncodeError);
  EXPECT_THROW(ToText(std::map<double, int>{{INFINITY, 1}}), EncodeError);
}

TEST(JsonFields, NumberAndTextKeysRead) {
  struct Case {
    const char* text;
    std::string error;  // Empty: it reads.
  };
  // A key must be spelled as a JSON number: no leading space, plus sign or extra zero, no bare
  // trailing dot, and within a double's range. "1" and "1.0" are different names but the same key,
  // which is an error and not an overwrite. "-0" is read before "0" because '-' is 0x2D and '0' is
  // 0x30, so the error names [0].
  const Case kCases[] = {
      {R"({"1.5":1,"-2":2,"1e3":3,"0":4})", ""},
      {R"({"x":1})", "json: [x]: want a number key"},
      {R"({"":1})", "json: []: want a number key"},
      {R"({" 1":1})", "json: [ 1]: want a number key"},
      {R"({"1.":1})", "json: [1.]: want a number key"},
      {R"({"01":1})", "json: [01]: want a number key"},
      {R"({"+1":1})", "json: [+1]: want a number key"},
      {R"({"NaN":1})", "json: [NaN]: want a number key"},
      {R"({"Infinity":1})", "json: [Infinity]: want a number key"},
      {R"({"1e999":1})", "json: [1e999]: want a number key"},
      {R"({"1":1,"1.0":2})", "json: [1.0]: key repeats an earlier member's"},
      // Members are read in the byte order of their names.
      {R"({"0":1,"-0":2})", "json: [0]: key repeats an earlier member's"},
      {R"({"1":"one"})", "json: [1]: want integer, got text"},
  };
  for (const auto& c : kCases) {
    auto got = FromText<std::map<double, int>>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }

  // The map holds 9 before 10, but '1' sorts before '9' in the texts "c10" and "c9", so the output
  // shows that the writer orders by written key and not by map order.
  std::map<Code, int> codes{{Code{10}, 1}, {Code{9}, 2}};
  // Text keys in the byte order of their text.
  EXPECT_EQ(ToText(codes), R"({"c10":1,"c9":2})");
  auto back = FromText<std::map<Code, int>>(ToText(codes));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, codes);
  auto bad = FromText<std::map<Code, int>>(R"({"x1":1})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "json: [x1]: not a code: x1");
  // "c01" sorts before "c1" and is read first, so the error falls on "c1" even though it stands
  // first in the text.
  auto repeated = FromText<std::map<Code, int>>(R"({"c1":1,"c01":2})");
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().Message(), "json: [c1]: key repeats an earlier member's");

  // A key that only writes itself is written, and refused when read.
  EXPECT_EQ(ToText(std::map<Label, int>{{Label{"b"}, 1}, {Label{"a"}, 2}}), R"({"a":2,"b":1})");
  auto unread = FromText<std::map<Label, int>>(R"({"a":1})");
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().Message(), "json: [a]: map key type reads no text");
}


// Embedded records: their fields are the outer record's own.
struct Ident {
  int64_t ID = 0;
  std::string Name;
  static constexpr auto JsonFields() {
    return std::tuple{Tagged("ID", &Ident::ID, "id"), Tagged("Name", &Ident::Name, "name,omitempty")};
  }
};
struct Note {
  std::string Text;
  static constexpr auto JsonFields() { return std::tuple{Tagged("Text", &Note::Text, "note")}; }
};
// Embeds one record by value and one through a pointer. A null More writes nothing, and reading
// creates the Note only when one of its members turns up. The names given to Embedded are not keys
// on the wire.
struct Item {
  Ident Id;
  std::unique_ptr<Note> More;
  int64_t Count = 0;
  static constexpr auto JsonFields() {
    return std::tuple{Embedded("Ident", &Item::Id), Embedded("Note", &Item::More), Tagged("Count", &Item::Count, "count")};
  }
};
// The outer record's own field shadows an embedded one; a named member with
// "embed" is inlined too.
struct Shadow {
  int64_t ID = 0;
  Ident Inner;
  Note Meta;
  static constexpr auto JsonFields() {
    // Ident's "id" sits one level below Shadow's own and loses to it, while its "name" has no
    // rival and is still written and read.
    return std::tuple{Tagged("ID", &Shadow::ID, "id"), Embedded("Ident", &Shadow::Inner),
                      Tagged("Meta", &Shadow::Meta, "meta,embed")};
  }
};
// Two untagged fields of one name at one depth: the name is left out.
struct Left {
  // The tag is empty, so the key is the member name "ID" and the field ranks as untagged when
  // names collide.
  int64_t ID = 0;
  int64_t L = 0;
  static constexpr auto JsonFields() { return std::tuple{Tagged("ID", &Left::ID, ""), Tagged("L", &Left::L, "l")}; }
};
struct Right {
  int64_t ID = 0;
  static constexpr auto JsonFields() { return std::tuple{Tagged("ID", &Right::ID, "")}; }
};
// Both embedded records offer an untagged "ID" at the same depth and neither wins, so the key is
// neither written nor read; "l" has no rival and remains.
struct Both {
  Left A;
  Right B;
  static constexpr auto JsonFields() { return std::tuple{Embedded("Left", &Both::A), Embedded("Right", &Both::B)}; }
};
// A tagged one wins over an untagged one of the same name and depth.
struct RightTagged {
  // The key is the same "ID" that Left gets from its member name. The difference is that it comes
  // from a tag, and this decides the clash in OneTagged.
  int64_t ID = 0;
  static constexpr auto JsonFields() { return std::tuple{Tagged("ID", &RightTagged::ID, "ID")}; }
};
struct OneTagged {
  Left A;
  RightTagged B;
  static constexpr auto JsonFields() {
    return std::tuple{Embedded("Left", &OneTagged::A), Embedded("RightTagged", &OneTagged::B)};
  }
};
// A record that embeds itself ends the walk: its fields are listed once.
struct Chain {
  std::string Label;
  // Following this pointer would bring the walk back to a type it is already listing, so the walk
  // stops there and the record behind Next adds nothing.
  std::shared_ptr<Chain> Next;
  static constexpr auto JsonFields() {
    return std::tuple{Tagged("Label", &Chain::Label, "label"), Embedded("Chain", &Chain::Next)};
  }
};
// Members no field takes go to an embedded raw value.
struct Loose {
  int64_t A = 0;
  // Json can hold any member, so whatever "a" does not take is kept with its type and written back
  // after the record's own field.
  Json Rest;
  static constexpr auto JsonFields() { return std::tuple{Tagged("A", &Loose::A, "a"), Embedded("Rest", &Loose::Rest)}; }
};

TEST(JsonFields, EmbeddedRecordsAreInlined) {
  Item it;
  it.Id = Ident{1, "a"};
  it.Count = 2;
  EXPECT_EQ(ToText(it), R"({"id":1,"name":"a","count":2})");
  it.More = std::make_unique<Note>(Note{"n"});
  EXPECT_EQ(ToText(it), R"({"id":1,"name":"a","note":"n","count":2})");

  // "Ident" is no key of Item, because the embedded record's fields stand directly in the outer
  // object. That member is ignored and ID stays 5, not 9.
  auto back = FromText<Item>(R"({"id":5,"note":"x","count":1,"Ident":{"id":9}})");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Id.ID, 5);
  ASSERT_NE(back->More, nullptr);
  EXPECT_EQ(back->More->Text, "x");
  EXPECT_EQ(back->Count, 1);
  // A member of an embedded pointer's record that never came leaves it empty.
  auto bare = FromText<Item>(R"({"count":1})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->More, nullptr);
  auto bad = FromText<Item>(R"({"id":"x"})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "json: id: want integer, got text");

  Shadow sh;
  sh.ID = 7;
  sh.Inner = Ident{8, "in"};
  sh.Meta.Text = "m";
  EXPECT_EQ(ToText(sh), R"({"id":7,"name":"in","note":"m"})");
  // "id" goes to the outer field alone. The shadowed Inner.ID is not filled in as well and stays
  // 0.
  auto shb = FromText<Shadow>(R"({"id":3,"name":"q","note":"r"})");
  ASSERT_TRUE(shb.has_value());
  EXPECT_EQ(shb->ID, 3);
  EXPECT_EQ(shb->Inner.ID, 0);
  EXPECT_EQ(shb->Inner.Name, "q");
  EXPECT_EQ(shb->Meta.Text, "r");

  Both both;
  both.A = Left{1, 2};
  both.B = Right{3};
  EXPECT_EQ(ToText(both), R"({"l":2})");
  // A key left out because of a clash is treated like an unknown one: the 4 is dropped without an
  // error and both IDs keep 0.
  auto bothb = FromText<Both>(R"({"ID":4,"l":5})");
  ASSERT_TRUE(bothb.has_value());
  EXPECT_EQ(bothb->A.ID, 0);
  EXPECT_EQ(bothb->B.ID, 0);
  EXPECT_EQ(bothb->A.L, 5);

  OneTagged one;
  one.A = Left{1, 2};
  one.B = RightTagged{3};
  EXPECT_EQ(ToText(one), R"({"l":2,"ID":3})");

  Chain c;
  c.Label = "a";
  // The linked record's "b" does not reach the output, so a chain does not survive a round trip
  // beyond its first record.
  c.Next = std::make_shared<Chain>(Chain{"b", nullptr});
  EXPECT_EQ(ToText(c), R"({"label":"a"})");
  auto cb = FromText<Chain>(R"({"label":"z"})");
  ASSERT_TRUE(cb.has_value());
  EXPECT_EQ(cb->Label, "z");
  EXPECT_EQ(cb->Next, nullptr);
}

struct Counts {
  std::string Kind;
  // Embedded puts the entries directly beside "kind" in the same object, unlike Outer::Counts,
  // which has an object under its own key.
  std::unordered_map<std::string, int64_t> Rest;
  static constexpr auto JsonFields() {
    return std::tuple{Tagged("Kind", &Counts::Kind, "kind"), Embedded("Rest", &Counts::Rest)};
  }
};

TEST(JsonFields, EmbeddedRawValueTakesTheRest) {
  // A text-keyed map takes them too, each read as its element type.
  auto counts = FromText<Counts>(R"({"kind":"k","b":2,"a":1})");
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->Rest, (std::unordered_map<std::string, int64_t>{{"a", 1}, {"b", 2}}));
  // The entries come out in key order although the map is unordered, so the text is stable.
  EXPECT_EQ(ToText(*counts), R"({"kind":"k","a":1,"b":2})");
  // The path is plain "b" and not "[b]" as for an ordinary map, since the member belongs to the
  // record's own object.
  auto wrong = FromText<Counts>(R"({"kind":"k","b":"two"})");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "json: b: want integer, got text");

  auto l = FromText<Loose>(R"({"a":1,"b":2,"c":[3]})");
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->A, 1);
  // "a" was taken by the field A and must not appear in Rest too.
  EXPECT_EQ(l->Rest, Json::parse(R"({"b":2,"c":[3]})"));
  EXPECT_EQ(ToText(*l), R"({"a":1,"b":2,"c":[3]})");
  // A member the record's own field writes is not written twice.
  Loose clash;
  clash.A = 1;
  clash.Rest = Json::parse(R"({"a":9,"z":true})");
  // The field's 1 wins over the 9 held in Rest, and "z" is still passed on.
  EXPECT_EQ(ToText(clash), R"({"a":1,"z":true})");
  // A rest that is no object adds nothing.
  clash.Rest = 5;
  EXPECT_EQ(ToText(clash), R"({"a":1})");
  // Read from an ordered document too.
  Loose fromOrdered;
  // The source is an OrderedJson while Rest is a Json, so the leftover members have to be
  // converted between the two types.
  ASSERT_TRUE(Decode(OrderedJson::parse(R"({"y":1,"a":2})"), fromOrdered).has_value());
  EXPECT_EQ(fromOrdered.A, 2);
  EXPECT_EQ(fromOrdered.Rest, Json::parse(R"({"y":1})"));
}

// A server that sends a list under a key that differs from a field's only in
// case ("Rating": [...] beside "rating": 7.5) must not fail the whole record.
TEST(JsonFields, FoldedKeyOfAnotherTypeGivesWayToExactKey) {
  struct Case {
    const char* in;
    bool ok;
    double ratio;
  };
  // A wrong type under a folded key counts only when the exact key is absent: an array in "Ratio"
  // alone fails, but with "ratio" beside it the record reads as 7.5. An exact key holding null
  // also takes precedence, so the third row succeeds and keeps the default 0.
  constexpr Case kCases[] = {
      {R"({"Ratio":[{"value":8}],"ratio":7.5})", true, 7.5},
      {R"({"RATIO":"text","ratio":7.5})", true, 7.5},
      {R"({"Ratio":{"a":1},"ratio":null})", true, 0},
      {R"({"Ratio":[{"value":8}]})", false, 0},
      {R"({"Ratio":2.5,"ratio":7.5})", true, 7.5},
  };
  for (const auto& c : kCases) {
    auto got = FromText<Outer>(c.in);
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (got) {
      EXPECT_EQ(got->Ratio, c.ratio) << c.in;
    }
  }
  // The same through the fields of an embedded record.
  auto flat = FromText<Item>(R"({"ID":"x","id":5})");
  ASSERT_TRUE(flat.has_value());
  // "ID" with a text would fail for an int64_t, yet the exact "id" replaces it and supplies 5.
  EXPECT_EQ(flat->Id.ID, 5);
}

}  // namespace
}  // namespace vesk::json
