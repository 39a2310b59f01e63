/*
 * Exercises the path from a C++ callable to a JSON reply: callables become method records or are
 * refused with exact texts, go into a registry under a service name, and are then reached by
 * handing raw call text to runCall. The early tests take the stages apart, from type checks and
 * registration to refusals, reply text and call decoding. The later ones bind whole services
 * through BindCalc and BindCodecs, which have to run before a call names their methods. Nothing
 * here unregisters a service, so bindings last from test to test and a new test needs a service
 * name of its own.
 */
#include "framework/services.h"

#include "framework/base/log.h"
#include "framework/base/numbers.h"

#include <gtest/gtest.h>

#include <complex>
#include <mutex>
#include <stdexcept>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace vesk::services_fixture {

// Stand-ins for the bridge's channel and source parameter types.
template <class T>
struct Chan {
  // The marker alone makes a type count as a Channel: this struct has no behaviour, yet the checks
  // below report it as one. ValueType is the element type, which newMethod checks in place of the
  // channel itself.
  static constexpr tsgen::Marker kBridgeMarker = tsgen::Marker::kChannel;
  using ValueType = T;
};
template <class T>
struct Src {
  // Same shape as Chan with the other marker, so a parameter of this type is flagged in a method's
  // sources and not in its chans, and error texts say Source.
  static constexpr tsgen::Marker kBridgeMarker = tsgen::Marker::kSource;
  using ValueType = T;
};

// The channel sits inside a vector inside a field, so the check has to go down two levels to find
// it. The error still names HoldsChan, the type that was asked about.
struct HoldsChan {
  std::vector<Chan<int>> Streams;
  static constexpr auto JsonFields() { return std::tuple{json::Field("Streams", &HoldsChan::Streams)}; }
};
// A private member is never written, but an embedded one lends its fields.
struct PrivateChan {
  // Chan<int> is refused in a field that is written, so this record passes validateType only
  // because the field is left out of the walk.
  Chan<int> chan_;
  static constexpr auto JsonFields() { return std::tuple{json::Field("chan_", &PrivateChan::chan_)}; }
};
// The member name has the same form as chan_ above, but json::Embedded makes the walk go in:
// holder_, then Streams, then Chan<int>. The record is therefore refused, under its own name.
struct EmbedsHolder {
  HoldsChan holder_;
  static constexpr auto JsonFields() { return std::tuple{json::Embedded("holder_", &EmbedsHolder::holder_)}; }
};
// A type that contains itself through a pointer. A type walk that did not remember where it had
// been would never return from it.
struct Loop {
  std::unique_ptr<Loop> Next;
  static constexpr auto JsonFields() { return std::tuple{json::Field("Next", &Loop::Next)}; }
};

// A named function and not a lambda, so that tests can compare a method's pc with &Add.
int Add(int a, int b) { return a + b; }

}  // namespace vesk::services_fixture

namespace vesk {
namespace {

using namespace services_fixture;

// An empty error in the table means that the type must pass. Otherwise the text has to match
// whole, and it names the outermost type: for std::optional<Chan<int>> it is the optional that is
// reported, not the channel inside it.
TEST(ValidateType, ChannelsAndSourcesOnlyAsParameters) {
  struct Case {
    const tsgen::Type* t;
    std::string_view error;
  };
  const Case kCases[] = {
      {tsgen::TypeOf<int>(), ""},
      {tsgen::TypeOf<Loop>(), ""},
      {tsgen::TypeOf<PrivateChan>(), ""},
      {tsgen::TypeOf<Chan<int>>(), "type vesk::services_fixture::Chan<int> holds a Channel, which can only be a parameter"},
      {tsgen::TypeOf<std::optional<Chan<int>>>(),
       "type std::optional<vesk::services_fixture::Chan<int>> holds a Channel, which can only be a parameter"},
      {tsgen::TypeOf<std::map<std::string, Src<int>>>(),
       "type std::map<std::string, vesk::services_fixture::Src<int>> holds a Source, which can only be a "
       "parameter"},
      {tsgen::TypeOf<HoldsChan>(),
       "type vesk::services_fixture::HoldsChan holds a Channel, which can only be a parameter"},
      {tsgen::TypeOf<EmbedsHolder>(),
       "type vesk::services_fixture::EmbedsHolder holds a Channel, which can only be a parameter"},
      {tsgen::TypeOf<std::function<void()>>(), "type std::function<void()> cannot be encoded as JSON"},
  };
  for (const auto& c : kCases) {
    Status s = validateType(c.t);
    if (c.error.empty()) {
      // The streamed operands are evaluated only when the expectation fails, so error() is not
      // called on a Status that holds success.
      EXPECT_TRUE(s.has_value()) << c.t->name << ": " << s.error().Message();
    } else {
      // ASSERT and not EXPECT, because the next line reads error(), which is there only in a
      // failed Status.
      ASSERT_FALSE(s.has_value()) << c.t->name;
      EXPECT_EQ(s.error().Message(), c.error);
    }
  }
}

// Checks how a signature becomes a method record. A leading CallContext sets ctx and takes no
// place in params, so params[0] is the first JSON argument with or without a context.
TEST(NewMethod, Shapes) {
  auto add = newMethod("svc", "Add", &Add);
  ASSERT_TRUE(add.has_value());
  EXPECT_FALSE(add->ctx);
  ASSERT_EQ(add->params.size(), 2u);
  EXPECT_EQ(add->params[1], tsgen::TypeOf<int>());
  EXPECT_EQ(add->result, tsgen::TypeOf<int>());
  EXPECT_FALSE(add->hasErr);
  // For a plain function, pc is the function's own address, which ties the record back to the code
  // it calls.
  EXPECT_EQ(add->pc, reinterpret_cast<const void*>(&Add));

  auto title = newMethod("vesk:window", "SetTitle", [](const bridge::CallContext&, const std::string&) {});
  ASSERT_TRUE(title.has_value());
  EXPECT_TRUE(title->ctx);
  ASSERT_EQ(title->params.size(), 1u);
  EXPECT_EQ(title->params[0], tsgen::TypeOf<std::string>());
  // A null result type stands for "returns no value"; the caller then gets null in the reply.
  EXPECT_EQ(title->result, nullptr);

  // Result<T> is taken apart: the result type is T, here the vector, and hasErr records that the
  // call can fail.
  auto maybe = newMethod("svc", "Maybe", []() -> Result<std::vector<int>> { return {}; });
  ASSERT_TRUE(maybe.has_value());
  EXPECT_TRUE(maybe->hasErr);
  EXPECT_EQ(maybe->result, tsgen::TypeOf<std::vector<int>>());

  // Status carries an error but no value, so result is null just as for a void method, and only
  // hasErr tells the two apart.
  auto err_only = newMethod("svc", "Check", [](int) -> Status { return Ok(); });
  ASSERT_TRUE(err_only.has_value());
  EXPECT_TRUE(err_only->hasErr);
  EXPECT_EQ(err_only->result, nullptr);

  auto stream = newMethod("svc", "Watch", [](const bridge::CallContext&, std::string, Chan<int>, Src<bool>) {});
  ASSERT_TRUE(stream.has_value());
  // The flags run parallel to params, again without the context. The parameters string, Chan<int>,
  // Src<bool> give {false, true, false} here and {false, false, true} for sources; streams and
  // hasSources tell whether such a flag is set.
  EXPECT_EQ(stream->chans, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(stream->sources, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(stream->streams);
  EXPECT_TRUE(stream->hasSources);
}

// Building the table does the binding, and a refusal comes back as a value. Its text is "vesk:
// service.method: ", then the place, then the reason. Parameters count from one: Hook takes an int
// and then a function, so the function is "parameter 2".
TEST(NewMethod, BindingErrors) {
  struct Case {
    Result<method> got;
    std::string_view error;
  };
  const Case kCases[] = {
      {newMethod("svc", "Hook", [](int, std::function<void()>) {}),
       "vesk: svc.Hook: parameter 2: type std::function<void()> cannot be encoded as JSON"},
      // The context is not counted.
      {newMethod("svc", "Ctx", [](const bridge::CallContext&, std::complex<double>) {}),
       "vesk: svc.Ctx: parameter 1: type std::complex<double> cannot be encoded as JSON"},
      {newMethod("svc", "Keys", [](std::map<bool, int>) {}),
       "vesk: svc.Keys: parameter 1: map key type bool cannot be encoded as JSON"},
      // A channel's element is checked, not the channel.
      {newMethod("svc", "BadChan", [](Chan<std::function<void()>>) {}),
       "vesk: svc.BadChan: parameter 1: type std::function<void()> cannot be encoded as JSON"},
      {newMethod("svc", "Nested", [](std::vector<Chan<int>>) {}),
       "vesk: svc.Nested: parameter 1: type std::vector<vesk::services_fixture::Chan<int>> holds a Channel, "
       "which can only be a parameter"},
      {newMethod("svc", "Out", []() -> std::function<void()> { return {}; }),
       "vesk: svc.Out: result: type std::function<void()> cannot be encoded as JSON"},
      {newMethod("svc", "OutChan", []() -> Result<Chan<int>> { return Chan<int>{}; }),
       "vesk: svc.OutChan: result: type vesk::services_fixture::Chan<int> holds a Channel, which can only be "
       "a parameter"},
      {newMethod("svc", "Pair", []() { return std::tuple<int, int>{}; }),
       "vesk: svc.Pair: the second result must be an error"},
      {newMethod("svc", "Three", []() { return std::tuple<int, int, Error>{0, 0, Error("x")}; }),
       "vesk: svc.Three: methods may return at most a value and an error"},
  };
  for (const auto& c : kCases) {
    // c.error identifies the row here, since a method that was bound by mistake has no error text
    // to print.
    ASSERT_FALSE(c.got.has_value()) << c.error;
    EXPECT_EQ(c.got.error().Message(), c.error);
  }
  // The accepted tuple form next to the two refused ones. With <int, int> the last element is not
  // an error, <int, int, Error> has one value too many, and <int, Error> binds with int as the
  // result and hasErr set.
  auto ok = newMethod("svc", "Tuple", []() { return std::tuple<int, Error>{0, Error("x")}; });
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->hasErr);
  EXPECT_EQ(ok->result, tsgen::TypeOf<int>());
}

// Builds a service of do-nothing methods, with the internal flag set by the last initializer.
// Callers that need an ordinary service clear that flag before Register. Dereferencing newMethod's
// result relies on an empty lambda being bindable, as it has no parameter or result that could be
// refused.
service Internal(std::string name, std::vector<std::string> methods) {
  service s{name, nullptr, {}, true};
  for (const auto& m : methods) s.methods.push_back(*newMethod(name, m, [] {}));
  return s;
}

// Two services may share a name only when both are internal, and their methods are then merged:
// after the second Register, One and Two are both found. Lookup takes the full "service.method"
// name, so "test:a" alone finds nothing.
TEST(Registry, MergesInternalAndRefusesOthers) {
  ASSERT_TRUE(Register(Internal("test:a", {"One"})).has_value());
  ASSERT_TRUE(Register(Internal("test:a", {"Two"})).has_value());
  EXPECT_TRUE(lookupMethod("test:a.One").has_value());
  EXPECT_TRUE(lookupMethod("test:a.Two").has_value());
  EXPECT_FALSE(lookupMethod("test:a.Three").has_value());
  EXPECT_FALSE(lookupMethod("test:a").has_value());

  // The opposite order of owners: the ordinary service comes first and an internal one then asks
  // for its name. Being internal does not help the newcomer.
  service outside = Internal("test:b", {"One"});
  outside.internal = false;
  ASSERT_TRUE(Register(outside).has_value());
  Status again = Register(Internal("test:b", {"Two"}));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "vesk: a service named test:b is already bound");
  // A refused Register must leave no trace, so the method it brought cannot be looked up
  // afterwards.
  EXPECT_FALSE(lookupMethod("test:b.Two").has_value());
  // Nor may a second non-internal service take an internal one's name.
  service other = Internal("test:a", {"Four"});
  other.internal = false;
  EXPECT_FALSE(Register(other).has_value());
  EXPECT_FALSE(lookupMethod("test:a.Four").has_value());
}

// Add is valid and comes first, but Hook's function parameter is refused, so neither may appear. A
// version that registered methods as it went would leave test:c.Add behind. The second bindFuncs
// then uses the same name with success, which shows that the failed attempt did not take it.
TEST(Registry, BindFuncsIsAllOrNothing) {
  Status bad = bindFuncs("test:c", std::pair{std::string_view("Add"), &Add},
                         std::pair{std::string_view("Hook"), [](std::function<void()>) {}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "vesk: test:c.Hook: parameter 1: type std::function<void()> cannot be encoded as JSON");
  EXPECT_FALSE(lookupMethod("test:c.Add").has_value());

  ASSERT_TRUE(bindFuncs("test:c", std::pair{std::string_view("Add"), &Add},
                        std::pair{std::string_view("Ping"), [](const bridge::CallContext&) {}})
                  .has_value());
  auto add = lookupMethod("test:c.Add");
  ASSERT_TRUE(add.has_value());
  EXPECT_EQ(add->pc, reinterpret_cast<const void*>(&Add));
  ASSERT_TRUE(lookupMethod("test:c.Ping").has_value());
  // Ping's only parameter is the context, so ctx has to survive the trip through the registry for
  // the call to be made with one.
  EXPECT_TRUE(lookupMethod("test:c.Ping")->ctx);
}

// The advice depends on the form of the name. For "plugin:" names the text quotes the part up to
// the dot or the end, so "plugin:fs.Read" gives "fs" and "plugin:x" gives "x". An empty name
// leaves two spaces in "method  is not bound".
TEST(Registry, NotBoundTexts) {
  struct Case {
    std::string_view name, want_prefix;
  };
  constexpr Case kCases[] = {
      {"plugin:fs.Read", "the fs plugin is not used: call vesk.Use with it before App.Run"},
      {"plugin:x", "the x plugin is not used: call vesk.Use with it before App.Run"},
      {"vesk:window.Focus", "vesk:window.Focus is not bound: call vesk.BindWindowControls"},
      {"svc.Missing", "method svc.Missing is not bound"},
      {"", "method  is not bound"},
  };
  for (const auto& c : kCases) {
    std::string got = notBound(c.name).Message();
    EXPECT_TRUE(got.starts_with(c.want_prefix)) << got;
    // Window control names are compared by prefix only, so the rest of that advice can change
    // without touching this table. The other texts must match to the end.
    if (!c.name.starts_with("vesk:window.")) {
      EXPECT_EQ(got, c.want_prefix);
    }
  }
}

// The refusal is read from the first bytes alone, so an untrusted page can make
// it answer only ids and keys it could not use to break the reply's text.
TEST(Refusal, ReadsIdAndKeyFromThePrefix) {
  // These two lengths straddle the limit. The closing quote counts toward the 64 bytes: 63
  // characters and a quote are exactly 64, while 64 characters push the quote to byte 65.
  const std::string key63(63, 'k');
  const std::string key64(64, 'k');
  struct Case {
    std::string body;
    bool replied;
    int64_t id;
    std::string key;
  };
  // Accepted text has one exact form: the members t, id and k in this order, with no spaces
  // between them. An id is one to sixteen digits, so 9999999999999999 is the largest. A backslash
  // in the key is refused and not decoded, which is why the key a\"b gives no reply although it is
  // valid JSON. Whatever follows the key's closing quote does not matter.
  const Case kCases[] = {
      {R"({"t":"call","id":12,"k":"page-1"})", true, 12, "page-1"},
      {R"({"t":"call","id":12,"k":"page-1","m":"svc.Add","a":[1,2]})", true, 12, "page-1"},
      {R"({"t":"call","id":0,"k":""})", true, 0, ""},
      {R"({"t":"call","id":9999999999999999,"k":"p"})", true, 9999999999999999, "p"},
      {R"({"t":"call","id":12,"k":")" + key63 + R"("})", true, 12, key63},
      // The quote must come within 64 bytes of the key's start.
      {R"({"t":"call","id":12,"k":")" + key64 + R"("})", false, 0, ""},
      // Seventeen digits, a sign or no digits at all.
      {R"({"t":"call","id":12345678901234567,"k":"p"})", false, 0, ""},
      {R"({"t":"call","id":-1,"k":"p"})", false, 0, ""},
      {R"({"t":"call","id":,"k":"p"})", false, 0, ""},
      {R"({"t":"call","id":12,"k":"a\"b"})", false, 0, ""},
      // The first quote ends the key; what follows is never read.
      {R"({"t":"call","id":12,"k":"a"b"})", true, 12, "a"},
      {R"({"t":"call","id":12,"k":"a\"})", false, 0, ""},
      {R"({"t":"call","id":12,"k":"unterminated)", false, 0, ""},
      {R"({"t":"call","id":12, "k":"p"})", false, 0, ""},
      {R"({"id":12,"t":"call","k":"p"})", false, 0, ""},
      {R"({ "t":"call","id":12,"k":"p"})", false, 0, ""},
      {R"({"t":"call","id":)", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const auto& c : kCases) {
    auto got = readRefusal(c.body);
    ASSERT_EQ(got.has_value(), c.replied) << c.body;
    // The assertion above has matched got with c.replied, so an empty result here is the expected
    // one and there is nothing more to compare.
    if (!got) continue;
    EXPECT_EQ(got->id, c.id) << c.body;
    EXPECT_EQ(got->key, c.key) << c.body;
  }
}

// Both searches include the closing parenthesis, so each text has to end its parenthesis with the
// option's name. The page's developer learns from it which setting to change.
TEST(Refusal, TextsNameTheirPageOption) {
  EXPECT_NE(kUntrustedCallText.find("(PageOptions.Untrusted)"), std::string_view::npos);
  EXPECT_NE(kNotAllowedCallText.find("PageOptions.TrustedOrigins)"), std::string_view::npos);
}

// The value argument is finished JSON text and goes in without quotes: "3" becomes "v":3. With no
// value and no error the reply says null, so a successful reply has a "v" member either way.
TEST(Reply, TextsByteForByte) {
  EXPECT_EQ(encodeReply(7, "p1", "3", std::nullopt).text(), R"({"t":"reply","id":7,"k":"p1","ok":true,"v":3})");
  EXPECT_EQ(encodeReply(7, "p1", std::nullopt, std::nullopt).text(),
            R"({"t":"reply","id":7,"k":"p1","ok":true,"v":null})");
  // An error sends the error only, whatever value came with it.
  message m = encodeReply(-2, "k", "true", Error("boom \"x\""));
  // The text is put together from head, value and a closing brace. In an error reply value holds
  // the quoted message, so the inner quotes of boom "x" are escaped once.
  EXPECT_EQ(m.text(), R"({"t":"reply","id":-2,"k":"k","ok":false,"e":"boom \"x\""})");
  EXPECT_EQ(m.value, R"("boom \"x\"")");
  // The key is escaped like other text: the four characters a\"b come out as a\\\"b. The head
  // stops right after "v":, where the value is to follow.
  EXPECT_EQ(encodeReply(1, "a\\\"b", std::nullopt, std::nullopt).head, R"({"t":"reply","id":1,"k":"a\\\"b","ok":true,"v":)");
}

TEST(Reply, JsonStringTable) {
  struct Case {
    std::string_view in, want;
  };
  // U+2028 and U+2029 are escaped, but U+2026 is not. All three begin with the bytes E2 80, so the
  // third byte has to decide. A stray FF becomes U+FFFD, and the cut-off pair E2 80 becomes a
  // single U+FFFD, not two. The literal is split before "b" because b is a hex digit and would
  // otherwise be read as part of the \xA8 escape.
  constexpr Case kCases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\x01", R"("\n\u0001")"},
      {"<&>", R"("<&>")"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
      {"\xE2\x80\xA6", "\"\xE2\x80\xA6\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"\xE2\x80", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(jsonString(c.in), c.want) << c.in;
}

// The flag chooses the text: true gives kUntrustedCallText, false the one about trusted origins.
// The whole-text comparison pastes the constant in unescaped, so it holds only while that constant
// has no character that JSON must escape.
TEST(Refusal, ReplyNamesTheOption) {
  auto untrusted = refusalReply(R"({"t":"call","id":12,"k":"pk"})", true);
  ASSERT_TRUE(untrusted.has_value());
  EXPECT_EQ(untrusted->text(), R"({"t":"reply","id":12,"k":"pk","ok":false,"e":")" + std::string(kUntrustedCallText) + "\"}");
  auto not_allowed = refusalReply(R"({"t":"call","id":12,"k":"pk"})", false);
  ASSERT_TRUE(not_allowed.has_value());
  EXPECT_NE(not_allowed->value.find("PageOptions.TrustedOrigins"), std::string::npos);
  // The backslash makes the key unreadable for readRefusal, and without a key there is nobody to
  // address, so no reply is made.
  EXPECT_FALSE(refusalReply(R"({"t":"call","id":12,"k":"a\"})", true).has_value());
}

// With no client writer set, the call has to succeed and not report an error. A test that sets a
// writer in this process would have to remove it again for this one to hold.
TEST(Registry, WriteClientWithoutWriterDoesNothing) {
  EXPECT_TRUE(writeClient("client.ts").has_value());
}


TEST(DecodeCall, Table) {
  struct Case {
    std::string body;
    // Compared as a prefix. Rows that say only "json:" require a decoding failure but leave its
    // wording open.
    std::string error;  // empty: decodes
    int64_t id = 0;
    std::string key, name;
    // Counts the top-level arguments only: [1,"x",{"a":[2]}] is three.
    size_t args = 0;
    bool cancel = false;
  };
  // Null counts as an absent member, so it leaves zero, empty or false. The largest id is
  // 9223372036854775807; one more is refused and does not wrap or round. Repeated names are
  // refused at each depth, even inside the unknown member zz, so two readers of one message cannot
  // disagree about which value counts. The last row nests 100,000 lists, which a recursive reader
  // without a depth limit could pay for with its stack.
  const Case kCases[] = {
      {R"({"t":"call","id":7,"k":"pk","m":"s.M","a":[1,"x",{"a":[2]}],"cancel":true})", "", 7, "pk", "s.M", 3, true},
      {R"({"t":"call","id":9223372036854775807,"k":"pk"})", "", INT64_MAX, "pk", "", 0, false},
      // Members match by exact name only.
      {R"({"t":"call","ID":5,"K":"x","id":1})", "", 1, "", "", 0, false},
      {R"({"t":"call","id":null,"a":null,"cancel":null})", "", 0, "", "", 0, false},
      {"{\"t\":\"call\",\"id\":1,\"k\":\"a\xFF\"}", "", 1, "a\xEF\xBF\xBD", "", 0, false},
      {R"({"t":"call","id":-3,"k":"a\u00e9\ud83d\ude00\n","m":"\ud800x"})", "", -3, "a\xC3\xA9\xF0\x9F\x98\x80\n",
       "\xEF\xBF\xBDx", 0, false},
      {" {\"id\" : 2 , \"a\" : [ 1 , [ ] , { } ] } ", "", 2, "", "", 3, false},
      {R"({"t":"call","a":[{"x":1,"x":2}]})", "json: repeated member name \"x\"", 0, "", "", 0, false},
      {R"({"t":"call","zz":{"q":[1,{"q":1,"q":2}]}})", "json: repeated member name \"q\"", 0, "", "", 0, false},
      {R"({"t":"call","a":[01]})", "json:", 0, "", "", 0, false},
      {R"({"t":"call","a":[1.]})", "json:", 0, "", "", 0, false},
      {R"({"t":"call","a":["\x"]})", "json: invalid escape", 0, "", "", 0, false},
      {"{\"t\":\"call\",\"k\":\"a\x01\"}", "json: control character", 0, "", "", 0, false},
      {R"({"t":"call"} {})", "json: text after the message", 0, "", "", 0, false},
      {R"({"t":"call","a":[tru]})", "json: invalid value", 0, "", "", 0, false},
      {"", "json: empty message", 0, "", "", 0, false},
      {R"({"t":"call","id":9223372036854775808})", "json: id: want a 64-bit integer, got number", 0, "", "", 0, false},
      {R"({"t":"call","id":1.5})", "json: id: want a 64-bit integer, got number", 0, "", "", 0, false},
      {R"({"t":"call","id":"1"})", "json: id: want a 64-bit integer, got text", 0, "", "", 0, false},
      {R"({"t":"call","k":7})", "json: k: want text, got number", 0, "", "", 0, false},
      {R"({"t":"call","a":{}})", "json: a: want a list, got object", 0, "", "", 0, false},
      {R"({"t":"call","cancel":1})", "json: cancel: want a boolean, got number", 0, "", "", 0, false},
      {R"({"t":"call","id":1,"id":2})", "json: repeated member name \"id\"", 0, "", "", 0, false},
      {R"([1])", "json: want an object, got array", 0, "", "", 0, false},
      {R"({"t":"call","id":1)", "json:", 0, "", "", 0, false},
      {R"({"t":"call","a":[)" + std::string(100000, '[') + std::string(100000, ']') + "]}",
       "json: nested too deeply", 0, "", "", 0, false},
  };
  for (const auto& c : kCases) {
    Result<callMessage> m = decodeCall(c.body);
    if (!c.error.empty()) {
      // Only the start of the body is printed, since the deeply nested row is over 200,000
      // characters long.
      ASSERT_FALSE(m.has_value()) << c.body.substr(0, 80);
      EXPECT_TRUE(m.error().Message().starts_with(c.error)) << m.error().Message();
      continue;
    }
    ASSERT_TRUE(m.has_value()) << c.body << ": " << m.error().Message();
    EXPECT_EQ(m->ID, c.id) << c.body;
    EXPECT_EQ(m->K, c.key) << c.body;
    EXPECT_EQ(m->M, c.name) << c.body;
    EXPECT_EQ(m->A.size(), c.args) << c.body;
    EXPECT_EQ(m->C, c.cancel) << c.body;
  }
  // Arguments keep their exact text.
  Result<callMessage> m = decodeCall(R"({"a":[ {"b" : [1, 2.5e3]} ,"\u0041"]})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->A, (std::vector<std::string>{R"({"b" : [1, 2.5e3]})", R"("\u0041")"}));
}

// The second argument of Tagged sets the JSON names, so the members X and Y travel as "x" and "y".
struct Point {
  int64_t X = 0, Y = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("X", &Point::X, "x"), Tagged("Y", &Point::Y, "y")};
  }
};

// Binds test:calc once per process. More than one test needs it, tests can be run singly or in
// another order, and a second attempt to bind the same name could be refused, so each user calls
// this first and call_once drops the repeats.
void BindCalc() {
  static std::once_flag once;
  std::call_once(once, [] {
    Status st = bindFuncs(
        "test:calc", std::pair{std::string_view("Add"), &Add},
        std::pair{std::string_view("Concat"), [](const std::string& a, std::string b) { return a + b; }},
        std::pair{std::string_view("Sum"), [](const std::vector<Point>& ps) {
                    Point out;
                    // The comma makes both sums one loop statement. An empty or missing list
                    // leaves the zero Point.
                    for (const Point& p : ps) out.X += p.X, out.Y += p.Y;
                    return out;
                  }},
        std::pair{std::string_view("Nothing"), [] {}},
        std::pair{std::string_view("Fails"), []() -> Status { return Failf("no luck"); }},
        std::pair{std::string_view("Half"),
                  [](int64_t n) -> Result<int64_t> {
                    // In C++ a negative odd number gives a remainder of -1, so the test is against
                    // zero; comparing with 1 would let -7 through.
                    if (n % 2 != 0) return Failf("{} is odd", n);
                    return n / 2;
                  }},
        std::pair{std::string_view("Pair"),
                  [](bool fail) {
                    // Returns a value in both cases, and with fail set an error as well. That puts
                    // the choice on the reply encoder. The error half is an optional here, where
                    // empty means success.
                    return std::tuple<std::string, std::optional<Error>>{
                        "value", fail ? std::optional<Error>(Error("pair failed")) : std::nullopt};
                  }},
        std::pair{std::string_view("Throws"),
                  [](const bridge::CallContext&) -> int { throw std::runtime_error("boom"); }},
        std::pair{std::string_view("ThrowsURL"),
                  []() -> int { throw std::runtime_error("GET http://media/Items?api_key=k1: refused"); }},
        std::pair{std::string_view("Separators"), [] { return std::string("a\u2028b"); }},
        std::pair{std::string_view("Stream"),
                  [](bridge::Channel<int> ch, int n) {
                    // A false from Send ends the loop early and becomes the method's result. With
                    // n = 0 nothing is sent and the result is true, which lets a test with no page
                    // run the method to its end.
                    for (int i = 0; i < n; ++i) {
                      if (!ch.Send(i)) return false;
                    }
                    return true;
                  }},
        std::pair{std::string_view("Take"), [](bridge::Source<int>) {}},
        std::pair{std::string_view("Divide"), [](double a, double b) { return std::vector<double>{a / b}; }});
    // ASSERT_TRUE returns from this lambda only. The calling test goes on, and a failed binding
    // shows up there again as "is not bound" replies.
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  });
}

// Calls without a window: the reply text is what the page would receive.
TEST(RunCall, RepliesByteForByte) {
  // Must come first: without it the calls below would be answered with "is not bound".
  BindCalc();
  struct Case {
    std::string body;
    // An empty reply is for bodies that fail to decode. Even {"id":25,"id":26} goes unanswered,
    // since neither id can be trusted to be the caller's. A call that decodes gets a reply, errors
    // included.
    std::string reply;  // empty: no reply at all
  };
  // Add with [2] is 2 + 0, but a missing channel is not filled in like that: zero, negative, text
  // and absent all give "not a Channel". Dividing doubles by zero does not throw; it yields an
  // infinity or NaN, so Divide returns normally and the failure comes when its result is encoded.
  // An exception's text is sent after "panic: ", with the api_key value in a URL replaced first.
  const Case kCases[] = {
      {R"({"t":"call","id":1,"k":"pk","m":"test:calc.Add","a":[2,3]})", R"({"t":"reply","id":1,"k":"pk","ok":true,"v":5})"},
      // Missing arguments are zero values; extra ones are ignored.
      {R"({"t":"call","id":2,"k":"pk","m":"test:calc.Add","a":[2]})", R"({"t":"reply","id":2,"k":"pk","ok":true,"v":2})"},
      {R"({"t":"call","id":3,"k":"pk","m":"test:calc.Add","a":[1,2,3]})", R"({"t":"reply","id":3,"k":"pk","ok":true,"v":3})"},
      {R"({"t":"call","id":4,"k":"pk","m":"test:calc.Add","a":["2",3]})",
       R"({"t":"reply","id":4,"k":"pk","ok":false,"e":"invalid argument 1: json: want integer, got text"})"},
      {R"({"t":"call","id":5,"k":"pk","m":"test:calc.Concat","a":["a","b"]})", R"({"t":"reply","id":5,"k":"pk","ok":true,"v":"ab"})"},
      {R"({"t":"call","id":6,"k":"pk","m":"test:calc.Sum","a":[[{"x":1,"y":2},{"x":3,"y":4}]]})",
       R"({"t":"reply","id":6,"k":"pk","ok":true,"v":{"x":4,"y":6}})"},
      {R"({"t":"call","id":7,"k":"pk","m":"test:calc.Nothing"})", R"({"t":"reply","id":7,"k":"pk","ok":true,"v":null})"},
      {R"({"t":"call","id":8,"k":"pk","m":"test:calc.Fails"})", R"({"t":"reply","id":8,"k":"pk","ok":false,"e":"no luck"})"},
      {R"({"t":"call","id":9,"k":"pk","m":"test:calc.Half","a":[8]})", R"({"t":"reply","id":9,"k":"pk","ok":true,"v":4})"},
      {R"({"t":"call","id":10,"k":"pk","m":"test:calc.Half","a":[7]})", R"({"t":"reply","id":10,"k":"pk","ok":false,"e":"7 is odd"})"},
      {R"({"t":"call","id":11,"k":"pk","m":"test:calc.Pair","a":[false]})", R"({"t":"reply","id":11,"k":"pk","ok":true,"v":"value"})"},
      // A value and an error: the error alone is sent.
      {R"({"t":"call","id":12,"k":"pk","m":"test:calc.Pair","a":[true]})", R"({"t":"reply","id":12,"k":"pk","ok":false,"e":"pair failed"})"},
      {R"({"t":"call","id":13,"k":"pk","m":"test:calc.Throws"})", R"({"t":"reply","id":13,"k":"pk","ok":false,"e":"panic: boom"})"},
      {R"({"t":"call","id":13,"k":"pk","m":"test:calc.ThrowsURL"})",
       R"({"t":"reply","id":13,"k":"pk","ok":false,"e":"panic: GET http://media/Items?api_key=REDACTED: refused"})"},
      {R"({"t":"call","id":14,"k":"pk","m":"test:calc.Separators"})", R"({"t":"reply","id":14,"k":"pk","ok":true,"v":"a\u2028b"})"},
      {R"({"t":"call","id":15,"k":"pk","m":"test:calc.Missing"})",
       R"({"t":"reply","id":15,"k":"pk","ok":false,"e":"method test:calc.Missing is not bound"})"},
      {R"({"t":"call","id":16,"k":"pk","m":"vesk:window.Focus"})",
       R"({"t":"reply","id":16,"k":"pk","ok":false,"e":)" + jsonString(notBound("vesk:window.Focus").Message()) + "}"},
      // Only a call id and a key: the empty name is not bound.
      {R"({"t":"call","id":17,"k":"pk"})", R"({"t":"reply","id":17,"k":"pk","ok":false,"e":"method  is not bound"})"},
      {R"({"t":"call","id":18,"k":"pk","m":"test:calc.Stream","a":[0,1]})",
       R"({"t":"reply","id":18,"k":"pk","ok":false,"e":"invalid argument 1: not a Channel"})"},
      {R"({"t":"call","id":19,"k":"pk","m":"test:calc.Stream","a":[-4,1]})",
       R"({"t":"reply","id":19,"k":"pk","ok":false,"e":"invalid argument 1: not a Channel"})"},
      {R"({"t":"call","id":20,"k":"pk","m":"test:calc.Stream","a":["1",1]})",
       R"({"t":"reply","id":20,"k":"pk","ok":false,"e":"invalid argument 1: not a Channel"})"},
      {R"({"t":"call","id":21,"k":"pk","m":"test:calc.Stream"})",
       R"({"t":"reply","id":21,"k":"pk","ok":false,"e":"invalid argument 1: not a Channel"})"},
      // Without a window the channel has no page to reach, but the call runs.
      {R"({"t":"call","id":22,"k":"pk","m":"test:calc.Stream","a":[1,0]})", R"({"t":"reply","id":22,"k":"pk","ok":true,"v":true})"},
      {R"({"t":"call","id":23,"k":"pk","m":"test:calc.Take","a":[1]})",
       R"({"t":"reply","id":23,"k":"pk","ok":false,"e":"invalid argument 1: not a Source"})"},
      {R"({"t":"call","id":24,"k":"k\"\\","m":"test:calc.Nothing"})", R"({"t":"reply","id":24,"k":"k\"\\","ok":true,"v":null})"},
      // A surrogate outside a pair is U+FFFD, as in the call record; a pair and
      // an escaped backslash before "u" stay what they are.
      {R"({"t":"call","id":26,"k":"pk","m":"test:calc.Concat","a":["\ud800a\udc00","\ud83d\ude00\\ud800"]})",
       "{\"t\":\"reply\",\"id\":26,\"k\":\"pk\",\"ok\":true,\"v\":\"\xEF\xBF\xBD" "a\xEF\xBF\xBD\xF0\x9F\x98\x80\\\\ud800\"}"},
      {R"({"t":"call","id":27,"k":"pk","m":"test:calc.Concat","a":["\ud83d\u0041","\udbff"]})",
       "{\"t\":\"reply\",\"id\":27,\"k\":\"pk\",\"ok\":true,\"v\":\"\xEF\xBF\xBD" "A\xEF\xBF\xBD\"}"},
      // A number JSON cannot write fails the call: it is not sent as null.
      {R"({"t":"call","id":28,"k":"pk","m":"test:calc.Divide","a":[1,4]})", R"({"t":"reply","id":28,"k":"pk","ok":true,"v":[0.25]})"},
      {R"({"t":"call","id":29,"k":"pk","m":"test:calc.Divide","a":[1,0]})",
       R"({"t":"reply","id":29,"k":"pk","ok":false,"e":"cannot encode result: json: unsupported value: +Inf"})"},
      {R"({"t":"call","id":30,"k":"pk","m":"test:calc.Divide","a":[-1,0]})",
       R"({"t":"reply","id":30,"k":"pk","ok":false,"e":"cannot encode result: json: unsupported value: -Inf"})"},
      {R"({"t":"call","id":31,"k":"pk","m":"test:calc.Divide","a":[0,0]})",
       R"({"t":"reply","id":31,"k":"pk","ok":false,"e":"cannot encode result: json: unsupported value: NaN"})"},
      // Malformed calls get no reply.
      {R"({"t":"call","id":25,"id":26})", ""},
      {R"({"t":"call","id":"25"})", ""},
  };
  for (const auto& c : kCases) {
    // With null for both pointers the call runs here and its reply is handed back, so no window or
    // event loop is needed.
    std::optional<message> reply = runCall(nullptr, nullptr, c.body);
    if (c.reply.empty()) {
      EXPECT_FALSE(reply.has_value()) << c.body;
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << c.body;
    EXPECT_EQ(reply->text(), c.reply) << c.body;
  }
}

// Two kinds of failure must reach the log: an exception inside a method, under the method's full
// name, and a body that does not decode. The second has no reply, so the log is the only place
// where it shows. A call without a window is logged as window 0.
TEST(RunCall, PanicIsLoggedWithTheMethod) {
  BindCalc();
  std::vector<std::string> lines;
  // The sink holds a reference to lines, so it has to be taken out before lines goes out of scope.
  // That is done ahead of the first assertion, because a failing ASSERT leaves the test at once.
  log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  runCall(nullptr, nullptr, R"({"t":"call","id":1,"k":"pk","m":"test:calc.Throws"})");
  runCall(nullptr, nullptr, R"({"t":"call","id":1,"k":"pk","m":"test:calc.Add","a":[1],"a":[2]})");
  log::SetSinkForTesting(nullptr);
  // Stops the test on a wrong count, since the next two lines index both entries.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].contains("vesk: panic in test:calc.Throws: boom\n")) << lines[0];
  EXPECT_TRUE(lines[1].contains("vesk: malformed call from window 0: json: repeated member name")) << lines[1];
}

}  // namespace
}  // namespace vesk

namespace vesk::codec_fixture {

// Writes and reads itself as text: "21.5C".
struct Celsius {
  double degrees = 0;
  std::string MarshalText() const { return fmt::format("{}C", degrees); }
  Status UnmarshalText(std::string_view s) {
    // Also protects the next statement: an empty text does not end in C, so size() - 1 cannot wrap
    // around. "20.5C" goes on as "20.5", while "20.5F" is refused with its own text in the
    // message.
    if (!s.ends_with('C')) return Failf("not a temperature: {}", s);
    ASSIGN_OR_RETURN(degrees, ParseDouble(s.substr(0, s.size() - 1)));
    return Ok();
  }
};

// Writes and reads itself as a JSON list [major, minor].
struct Version {
  int major = 0, minor = 0;
  Result<std::string> MarshalJSON() const {
    // Gives the tests a value that can be read but not written: [-2,0] decodes and is bumped to
    // [-2,1], then fails here, and the caller sees "cannot encode result: negative version".
    if (major < 0) return Failf("negative version");
    return fmt::format("[{},{}]", major, minor);
  }
  Status UnmarshalJSON(std::string_view text) {
    Result<json::Json> j = json::internal::ParseText(text);
    // The order matters. Each test permits the next: j must have parsed before it is asked for its
    // kind, and must be a list of two before its elements are indexed.
    if (!j || !j->is_array() || j->size() != 2 || !(*j)[0].is_number_integer() || !(*j)[1].is_number_integer())
      return Failf("want [major, minor]");
    major = (*j)[0].get<int>();
    minor = (*j)[1].get<int>();
    return Ok();
  }
};

// The streaming forms, and a writer whose JSON is broken.
struct Tally {
  // Reads and writes different things: a list comes in and its length goes out, so [1,2,3] is
  // answered with 3, which shows that both functions ran. The reader returns void and cannot
  // refuse, so anything but a list is kept as -1.
  int n = 0;
  void MarshalJSONTo(std::string& out) const { out += std::to_string(n); }
  void UnmarshalJSONFrom(const json::Json& j) { n = j.is_array() ? static_cast<int>(j.size()) : -1; }
};
// Returns text with no closing brace. The encoder has to check what a type writes, or this would
// spoil the JSON of the whole reply.
struct Broken {
  std::string MarshalJSON() const { return "{oops"; }
};

// A record that writes itself as text but is read through its fields.
struct Tag {
  // Writing prefers MarshalText over the field list, while reading has no text form to use and
  // goes by fields: {"name":"a"} comes back as "#a".
  std::string Name;
  std::string MarshalText() const { return "#" + Name; }
  static constexpr auto JsonFields() { return std::tuple{json::Tagged("Name", &Tag::Name, "name")}; }
};

// Only y has omitempty. A zero x is still written, while a zero y is left out, so Pt{5, 0} becomes
// {"x":5}.
struct Pt {
  int64_t X = 0, Y = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("X", &Pt::X, "x"), Tagged("Y", &Pt::Y, "y,omitempty")};
  }
};

// Lives for the whole program, so a bound method may return its address and the encoder can read
// it after the method has ended.
const Pt kOrigin{7, 8};

// Numbers and booleans carried in JSON strings.
struct Money {
  // The string option puts the number in quotes both ways: 200 is "200", and a bare 199 is refused
  // on input. For Paid, omitempty looks at the boolean itself, so false disappears and is never
  // written as "false".
  int64_t Cents = 0;
  bool Paid = false;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("Cents", &Money::Cents, "cents,string"), Tagged("Paid", &Money::Paid, "paid,string,omitempty")};
  }
};

// A map key that writes and reads itself as text.
struct Sku;
struct SkuHash {
  size_t operator()(const Sku& s) const;
};
struct Sku {
  int n = 0;
  // Defaulting the three-way comparison also supplies ==, which unordered_map needs besides the
  // hash to tell keys apart.
  auto operator<=>(const Sku&) const = default;
  std::string MarshalText() const { return fmt::format("sku-{}", n); }
  Status UnmarshalText(std::string_view t) {
    // "sku-" is four characters, so the limit of eight leaves at most four digits, and the number
    // always fits an int. The prefix test also guarantees that substr(4) starts within the text.
    if (!t.starts_with("sku-") || t.size() > 8) return Failf("not a sku: {}", t);
    auto v = ParseDigits<int>(t.substr(4));
    if (!v) return Failf("not a sku: {}", t);
    n = *v;
    return Ok();
  }
};
size_t SkuHash::operator()(const Sku& s) const { return std::hash<int>()(s.n); }

// Embedded records: their fields are the outer record's own members.
struct Named {
  int64_t ID = 0;
  std::string Name;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Tagged("ID", &Named::ID, "id"), Tagged("Name", &Named::Name, "name")};
  }
};
struct Priced {
  // The names "Named" and "Money" given to Embedded do not appear in the JSON: the members id,
  // name, cents and paid stand beside code. An input member "Named" is therefore unknown and
  // ignored. Cost may be null, in which case its members are not written; an incoming "cents"
  // creates the Money.
  Named N;
  std::unique_ptr<Money> Cost;
  std::string Code;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Embedded("Named", &Priced::N), Embedded("Money", &Priced::Cost),
                      Tagged("Code", &Priced::Code, "code")};
  }
};

}  // namespace vesk::codec_fixture

namespace vesk {
namespace {

using namespace codec_fixture;
using Clock = std::chrono::system_clock;

// Binds test:codec once per process, for the same reason as BindCalc. Some methods hand their
// argument straight back and others change it a little, so that a reply proves the value was
// really decoded and encoded again.
void BindCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    Status st = bindFuncs(
        "test:codec", std::pair{std::string_view("Time"), [](Clock::time_point t) { return t; }},
        std::pair{std::string_view("Later"),
                  [](Clock::time_point t, std::chrono::nanoseconds d) {
                    // The sum must have the clock's own tick, or the result would be a different
                    // time_point type where the clock is coarser than a nanosecond. The cast drops
                    // what does not fit.
                    return t + std::chrono::duration_cast<Clock::duration>(d);
                  }},
        std::pair{std::string_view("Double"), [](std::chrono::nanoseconds d) { return d * 2; }},
        std::pair{std::string_view("Bytes"),
                  [](std::vector<uint8_t> b) {
                    // The added byte shows up in the Base64: "AAEC" is 00 01 02, and with ff after
                    // it the reply is "AAEC/w==". An empty text decodes to no bytes and comes back
                    // as "/w==".
                    b.push_back(0xff);
                    return b;
                  }},
        std::pair{std::string_view("Triple"),
                  [](std::array<int, 3> a) {
                    for (int& v : a) v *= 3;
                    return a;
                  }},
        std::pair{std::string_view("Key"), [](std::array<uint8_t, 4> k) { return k; }},
        std::pair{std::string_view("Names"), [](std::map<int64_t, std::string> m) { return m; }},
        std::pair{std::string_view("Counts"),
                  [](const std::unordered_map<int16_t, int>& m) {
                    std::unordered_map<int16_t, int> out;
                    // Negating a 16-bit key gives an int, hence the cast back. Keys 3 and -2
                    // become -3 and 2, and the table expects them in that order although an
                    // unordered_map promises none, so the encoder has to sort.
                    for (const auto& kv : m) out[static_cast<int16_t>(-kv.first)] = kv.second;
                    return out;
                  }},
        std::pair{std::string_view("Move"),
                  [](std::unique_ptr<Pt> p) {
                    // A null or missing argument arrives as an empty pointer and skips the change.
                    // Moving it into the shared_ptr passes on ownership, and an empty one stays
                    // empty and is written as null.
                    if (p) p->X += 1;
                    return std::shared_ptr<Pt>(std::move(p));
                  }},
        std::pair{std::string_view("Origin"), [](bool some) { return some ? &kOrigin : nullptr; }},
        std::pair{std::string_view("Point"), [](Pt p) { return p; }},
        std::pair{std::string_view("Warm"),
                  [](Celsius c) {
                    c.degrees += 1;
                    return c;
                  }},
        std::pair{std::string_view("Bump"),
                  [](Version v) {
                    v.minor += 1;
                    return v;
                  }},
        std::pair{std::string_view("Tally"), [](Tally t) { return t; }},
        std::pair{std::string_view("Broken"), [] { return Broken{}; }},
        std::pair{std::string_view("Tag"), [](Tag t) { return t; }},
        std::pair{std::string_view("Halve"),
                  [](const std::map<double, std::string>& m) {
                    // Map keys cannot be changed in place, so a new map is built. Halving 1e21
                    // gives 5e20, which a page's String(n) writes out in full; from 1e21 upward it
                    // would use an exponent.
                    std::map<double, std::string> out;
                    for (const auto& kv : m) out[kv.first / 2] = kv.second;
                    return out;
                  }},
        std::pair{std::string_view("Stamps"), [](std::map<Clock::time_point, int> m) { return m; }},
        std::pair{std::string_view("Stock"), [](std::unordered_map<Sku, int, SkuHash> m) { return m; }},
        std::pair{std::string_view("Price"),
                  [](Priced p) {
                    p.N.ID += 1;
                    return p;
                  }},
        std::pair{std::string_view("Pay"),
                  [](Money m) {
                    m.Cents += 1;
                    // Flipping the flag reaches both outcomes: "false" comes back as "true", while
                    // "true" becomes false and is dropped by omitempty.
                    m.Paid = !m.Paid;
                    return m;
                  }});
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  });
}

// The members a typed client is told of are the members the codec writes.
TEST(CallCodecs, EmbeddedMembersMatchTheClientTypes) {
  // Compares two independent walks over the same record, one by the client generator and one by
  // the encoder. If they drifted apart, a typed client would name members that never arrive. The
  // order is compared too.
  std::vector<std::string> listed;
  for (const auto& f : tsgen::structFields(tsgen::TypeOf<Priced>())) listed.push_back(f.name);
  Priced p;
  // Cost has to be set and Paid has to be true, since a null Cost or a false Paid would be left
  // out of the written members and the lists could not match.
  p.Cost = std::make_unique<Money>(Money{1, true});
  std::vector<std::string> written;
  // Kept in a variable because items() refers to the object it walks; OrderedJson keeps the
  // members in the order they were written.
  const json::OrderedJson out = json::Encode(p);
  for (const auto& kv : out.items()) written.push_back(kv.key());
  EXPECT_EQ(written, listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"id", "name", "cents", "paid", "code"}));
}

// Each codec both ways, through a bound method, and the texts of what it
// refuses: "m" is the method, "a" the arguments, "want" the reply's "ok" and
// "v" or "e".
TEST(CallCodecs, RoundTripAndRefusals) {
  BindCodecs();
  struct Case {
    std::string method, args, want;
  };
  // Time zones are folded into UTC: 10:00:00.500+01:30 is 08:30:00.5Z. The row with one nanosecond
  // needs a system_clock that counts in nanoseconds. Two different key texts can mean one key,
  // such as "1" and "1.0", or 10:00+01:00 and 09:00Z, and that is refused so no entry is lost
  // silently. The error names whichever key sorts later as text: for the times that is the 10:00
  // one, although it comes first in the input.
  const Case kCases[] = {
      // Points in time: RFC 3339 in, UTC out with only the fraction it needs.
      {"Time", R"(["2026-12-20T10:00:00Z"])", R"(true,"v":"2026-12-20T10:00:00Z")"},
      {"Time", R"(["2026-12-20T10:00:00.500+01:30"])", R"(true,"v":"2026-12-20T08:30:00.5Z")"},
      {"Time", R"(["1970-01-01T00:00:00.000000001Z"])", R"(true,"v":"1970-01-01T00:00:00.000000001Z")"},
      {"Time", R"(["1969-12-31T23:59:59.25Z"])", R"(true,"v":"1969-12-31T23:59:59.25Z")"},
      {"Time", R"(["2026-12-20 10:00:00"])", R"(false,"e":"invalid argument 1: json: want RFC 3339 time text")"},
      {"Time", R"([1766224800])", R"(false,"e":"invalid argument 1: json: want RFC 3339 time text, got number")"},
      // Durations: whole nanoseconds.
      {"Double", R"([1500000000])", R"(true,"v":3000000000)"},
      {"Double", R"([-7])", R"(true,"v":-14)"},
      {"Double", R"(["1s"])", R"(false,"e":"invalid argument 1: json: want integer, got text")"},
      {"Double", R"([1.5])", R"(false,"e":"invalid argument 1: json: want integer, got 1.5")"},
      {"Later", R"(["2026-01-01T00:00:00Z",86400000000000])", R"(true,"v":"2026-01-02T00:00:00Z")"},
      // Byte strings: Base64 both ways.
      {"Bytes", R"(["AAEC"])", R"(true,"v":"AAEC/w==")"},
      {"Bytes", R"([""])", R"(true,"v":"/w==")"},
      {"Bytes", R"([[0,1,2]])", R"(false,"e":"invalid argument 1: json: want Base64 text, got array")"},
      {"Bytes", R"(["AAE"])", R"(false,"e":"invalid argument 1: json: invalid Base64 text")"},
      {"Key", R"(["3q2+7w=="])", R"(true,"v":"3q2+7w==")"},
      {"Key", R"(["3q2+"])", R"(false,"e":"invalid argument 1: json: want 4 bytes, got 3")"},
      // Fixed arrays: exactly their length.
      {"Triple", R"([[1,2,3]])", R"(true,"v":[3,6,9])"},
      {"Triple", R"([[1,2]])", R"(false,"e":"invalid argument 1: json: want an array of 3, got 2")"},
      {"Triple", R"([[1,2,3,4]])", R"(false,"e":"invalid argument 1: json: want an array of 3, got 4")"},
      {"Triple", R"([[1,"2",3]])", R"(false,"e":"invalid argument 1: json: [1]: want integer, got text")"},
      {"Triple", R"([{"0":1}])", R"(false,"e":"invalid argument 1: json: want array, got object")"},
      // A missing argument is the zero value, here three zeros.
      {"Triple", R"([])", R"(true,"v":[0,0,0])"},
      // Integer keys: decimal text, written in numeric order.
      {"Names", R"([{"10":"b","-1":"a","9":"c"}])", R"(true,"v":{"-1":"a","9":"c","10":"b"})"},
      {"Names", R"([{}])", R"(true,"v":{})"},
      {"Names", R"([{"x":"a"}])", R"(false,"e":"invalid argument 1: json: [x]: want an integer key")"},
      {"Names", R"([{"01":"a"}])", R"(false,"e":"invalid argument 1: json: [01]: want an integer key")"},
      {"Names", R"([{"+1":"a"}])", R"(false,"e":"invalid argument 1: json: [+1]: want an integer key")"},
      {"Names", R"([{"-0":"a"}])", R"(false,"e":"invalid argument 1: json: [-0]: want an integer key")"},
      {"Names", R"([{" 1":"a"}])", R"(false,"e":"invalid argument 1: json: [ 1]: want an integer key")"},
      {"Names", R"([{"9223372036854775808":"a"}])",
       R"(false,"e":"invalid argument 1: json: [9223372036854775808]: want an integer key")"},
      {"Names", R"([{"1":2}])", R"(false,"e":"invalid argument 1: json: [1]: want text, got number")"},
      {"Counts", R"([{"3":1,"-2":5}])", R"(true,"v":{"-3":1,"2":5})"},
      {"Counts", R"([{"40000":1}])", R"(false,"e":"invalid argument 1: json: [40000]: want an integer key")"},
      // Pointers: null both ways, else the value.
      {"Move", R"([{"x":1,"y":2}])", R"(true,"v":{"x":2,"y":2})"},
      {"Move", R"([null])", R"(true,"v":null)"},
      {"Move", R"([])", R"(true,"v":null)"},
      {"Move", R"([{"x":"1"}])", R"(false,"e":"invalid argument 1: json: x: want integer, got text")"},
      {"Origin", R"([true])", R"(true,"v":{"x":7,"y":8})"},
      {"Origin", R"([false])", R"(true,"v":null)"},
      // Record keys match exactly: "X" is not "x".
      {"Point", R"([{"X":5,"y":2}])", R"(true,"v":{"x":0,"y":2})"},
      {"Point", R"([{"x":5,"Y":2}])", R"(true,"v":{"x":5})"},
      // Types that write and read themselves.
      {"Warm", R"(["20.5C"])", R"(true,"v":"21.5C")"},
      {"Warm", R"(["20.5F"])", R"(false,"e":"invalid argument 1: json: not a temperature: 20.5F")"},
      {"Warm", R"([20.5])", R"(false,"e":"invalid argument 1: json: want text, got number")"},
      {"Bump", R"([[1,2]])", R"(true,"v":[1,3])"},
      {"Bump", R"([[-2,0]])", R"(false,"e":"cannot encode result: negative version")"},
      {"Bump", R"([{"major":1}])", R"(false,"e":"invalid argument 1: json: want [major, minor]")"},
      {"Tally", R"([[1,2,3]])", R"(true,"v":3)"},
      {"Broken", R"([])", R"(false,"e":"cannot encode result: json: )"},
      {"Tag", R"([{"name":"a"}])", R"(true,"v":"#a")"},
      // Number keys: written as the page's String(n) would write them.
      {"Halve", R"([{"3":"a","1e21":"b","0.5":"c"}])", R"(true,"v":{"0.25":"c","1.5":"a","500000000000000000000":"b"})"},
      {"Halve", R"([{"x":"a"}])", R"(false,"e":"invalid argument 1: json: [x]: want a number key")"},
      {"Halve", R"([{"1":"a","1.0":"b"}])",
       R"(false,"e":"invalid argument 1: json: [1.0]: key repeats an earlier member's")"},
      // Keys that write themselves as text, a point in time among them.
      {"Stamps", R"([{"2026-12-20T10:00:00+01:00":1,"2026-12-20T08:00:00Z":2}])",
       R"(true,"v":{"2026-12-20T08:00:00Z":2,"2026-12-20T09:00:00Z":1})"},
      {"Stamps", R"([{"2026-12-20T10:00:00+01:00":1,"2026-12-20T09:00:00Z":2}])",
       R"(false,"e":"invalid argument 1: json: [2026-12-20T10:00:00+01:00]: key repeats an earlier member's")"},
      {"Stamps", R"([{"today":1}])", R"(false,"e":"invalid argument 1: json: [today]: want RFC 3339 time text")"},
      {"Stock", R"([{"sku-2":5,"sku-10":1}])", R"(true,"v":{"sku-10":1,"sku-2":5})"},
      {"Stock", R"([{"2":5}])", R"(false,"e":"invalid argument 1: json: [2]: not a sku: 2")"},
      // Embedded records read and write their fields as the outer record's.
      {"Price", R"([{"id":1,"name":"a","cents":"5","code":"c"}])",
       R"(true,"v":{"id":2,"name":"a","cents":"5","code":"c"})"},
      {"Price", R"([{"id":1,"Named":{"id":7}}])", R"(true,"v":{"id":2,"name":"","code":""})"},
      {"Price", R"([{"id":"1"}])", R"(false,"e":"invalid argument 1: json: id: want integer, got text")"},
      // Numbers and booleans in strings.
      {"Pay", R"([{"cents":"199","paid":"false"}])", R"(true,"v":{"cents":"200","paid":"true"})"},
      {"Pay", R"([{"cents":"199","paid":"true"}])", R"(true,"v":{"cents":"200"})"},
      {"Pay", R"([{"cents":199}])",
       R"(false,"e":"invalid argument 1: json: cents: want a quoted number or boolean, got number")"},
      {"Pay", R"([{"cents":"1e2"}])", R"(true,"v":{"cents":"101","paid":"true"})"},
      {"Pay", R"([{"cents":"12abc"}])", R"(false,"e":"invalid argument 1: json: cents: want a quoted number or boolean")"},
  };
  int64_t id = 0;
  for (const auto& c : kCases) {
    // Ids start at 1, so the id in a failure message is also the row's position in the table.
    ++id;
    // Doubled braces are fmt's way to write a single one. The arguments go in as raw JSON, so a
    // row can hold any list, valid for its method or not.
    std::string body = fmt::format(R"({{"t":"call","id":{},"k":"pk","m":"test:codec.{}","a":{}}})", id, c.method,
                                   c.args);
    std::optional<message> reply = runCall(nullptr, nullptr, body);
    ASSERT_TRUE(reply.has_value()) << body;
    // Ends right after "ok":, which is why each want starts with true or false and leaves out the
    // reply's closing brace.
    std::string prefix = fmt::format(R"({{"t":"reply","id":{},"k":"pk","ok":)", id);
    std::string text = reply->text();
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    std::string rest = text.substr(prefix.size());
    // The parser's own message after "json: " is left open, so this row is compared by its start
    // only.
    if (c.method == "Broken") {
      EXPECT_TRUE(rest.starts_with(c.want)) << body << "\n" << text;
      continue;
    }
    EXPECT_EQ(rest, c.want + "}") << body;
  }
}

}  // namespace
}  // namespace vesk
