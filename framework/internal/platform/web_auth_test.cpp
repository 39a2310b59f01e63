#include "framework/internal/platform/web_auth.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(ParseAuthChallenge, Table) {
  struct Case { const char* in; const char* scheme; const char* realm; };
  constexpr Case kCases[] = {
      {"Basic", "basic", ""},
      {"  Basic  ", "basic", ""},
      {"BASIC realm=x", "basic", "x"},
      {R"(Basic realm="Intranet\"A\"", charset="UTF-8")", "basic", "Intranet\"A\""},
      {"Digest qop=auth, Realm=files", "digest", "files"},
      {R"(Basic realm="a b,c")", "basic", "a b,c"},
      {"Basic realm=\t \"x\"", "basic", "x"},
      {R"(Basic realm="first", realm="second")", "basic", "first"},
      // Broken input from a server: unterminated quotes, a trailing backslash,
      // a parameter without "=".
      {R"(Basic realm="open)", "basic", "open"},
      {R"(Basic realm="x\)", "basic", "x"},
      {"Basic realm", "basic", ""},
      {"Basic ,,, realm=y", "basic", "y"},
      {"Basic,realm=z", "basic", "z"},
      {"Basic foo=\"r\" realm=r2", "basic", "r2"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    const AuthChallenge got = ParseAuthChallenge(c.in);
    EXPECT_EQ(got.Scheme, c.scheme) << c.in;
    EXPECT_EQ(got.Realm, c.realm) << c.in;
  }
}

}  // namespace
}  // namespace vesk::platform
