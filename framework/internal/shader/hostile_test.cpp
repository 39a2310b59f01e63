// Hostile function bodies: each ends in the right message or a program, in
// bounded time and memory.
#include <gtest/gtest.h>

#include <string>

#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/parser.h"

namespace vesk::shader {
namespace {

std::string Repeat(const std::string& s, int n, const std::string& sep = "") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? sep : "") + s;
  return out;
}

std::string Numbered(const std::string& fmt_prefix, int n, const std::string& sep) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? sep : "") + fmt_prefix + std::to_string(i);
  return out;
}

TEST(HostileBodies, MessagesOrPrograms) {
  struct Case { std::string src; std::string want; };  // want "" means a program
  const std::string kLocals = "func F() {\n" + Numbered("\tv", 3000, " := 1.0\n") + " := 1.0\n\tx := 0.0\n" +
                              Numbered("\tx += v", 3000, "\n") + "\n\t_ = x\n}\n";
  const Case kCases[] = {
      {"func F() {\n\tfor i := range 3000000000 {\n\t\t_ = i\n\t}\n}\n",
       "3:2: constant 3000000000 overflows int\n3:2: constant 3000000000 overflows int"},
      // A step of 0 is left to the back ends.
      {"func F() {\n\tfor i := 0; i < 4; i += 0 {\n\t}\n}\n", ""},
      {"func F() {\n\tfor i := 0; i < 4; i += 3000000000 {\n\t}\n}\n", "3:2: constant 3000000000 overflows int"},
      {"func F() {\n\tfor i := uint(0); i < 4; i -= 5000000000 {\n\t}\n}\n", "3:2: constant 5000000000 overflows uint"},
      {"func F() {\n\ta := [4096]float{" + Repeat("1.5", 4096, ", ") + "}\n\t_ = a\n}\n", ""},
      {"func F() {\n\ta := [...]float{" + Repeat("1", 4097, ", ") + "}\n\t_ = a\n}\n",
       "3:7: array length 4097 exceeds the limit 4096"},
      {kLocals, ""},
      {"func G() (float, float) {\n\treturn " + Repeat("1", 300, ", ") + "\n}\n",
       "3:15: the number of returning variables must be 2 but 300"},
      {"func G(a float) {\n}\nfunc F() {\n\tG(" + Repeat("1", 300, ", ") + ")\n}\n",
       "5:7: too many arguments in call to G"},
      {"func F() {\n\t_ = max(" + Repeat("1.0", 400, ", ") + ")\n}\n", ""},
      {"func F() {\n\tx := 1\n\tx = 99999999999999999999999999 * x\n}\n",
       "4:2: constant 99999999999999999999999999 overflows int"},
  };
  for (const auto& c : kCases) {
    auto r = Compile("package p\n" + c.src, "Vertex", "Fragment", 4);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << (r ? "" : r.error().Message()) << "\n" << c.src.substr(0, 200);
    } else {
      ASSERT_FALSE(r) << c.src.substr(0, 200);
      EXPECT_EQ(r.error().Message(), c.want) << c.src.substr(0, 200);
    }
  }
}

// Ifs nested as deep as the parser allows compile or fail with a message.
TEST(HostileBodies, DeepestIfNesting) {
  std::string src;
  for (int n = kMaxNesting; n > 0; --n) {
    std::string body = "package p\nfunc F(t bool) {\n" + Repeat("if t {\n", n) + Repeat("}\n", n) + "}\n";
    if (ParseFile(body).has_value()) {
      src = body;
      break;
    }
  }
  ASSERT_FALSE(src.empty());
  auto r = Compile(src, "Vertex", "Fragment", 4);
  EXPECT_TRUE(r) << r.error().Message();
}

}  // namespace
}  // namespace vesk::shader
