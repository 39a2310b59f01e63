/*
 * Compiles small shader sources, runs them on the CPU with the interpreter and compares the
 * returned colour with worked results. Build is the usual way in: it takes source text to a
 * runnable program, which RunScalar wraps around one expression and RunVec around a whole body.
 * Uniforms travel as raw 32-bit words in declaration order, so every words vector must match the
 * var lines of its shader. The failure test skips the compiler and hands blocks built by Bare
 * straight to New. The last test shares one program among threads.
 */
#include "framework/internal/shaderir/interp/interp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/fragment.h"
#include "framework/internal/shader/testing/generator.h"

namespace vesk::shaderir::interp {
namespace {

uint32_t W(float f) { return std::bit_cast<uint32_t>(f); }
uint32_t W(int i) { return static_cast<uint32_t>(i); }

// Returns null after recording the failure, so callers have to check the result before using it.
// EXPECT is used because the ASSERT macros need a function that returns void.
std::unique_ptr<Program> Build(const std::string& src) {
  auto ir = shader::Compile(src, "", "Fragment", 4);
  EXPECT_TRUE(ir) << (ir ? "" : ir.error().Message()) << "\n" << src;
  if (!ir) return nullptr;
  auto p = New(*ir);
  EXPECT_TRUE(p) << (p ? "" : p.error().Message());
  if (!p) return nullptr;
  return std::move(*p);
}

// Six one-word uniforms; RunScalar and NaNComparisons fill their words in exactly this order, so a
// change here must be made there too.
constexpr const char* kScalarHeader =
    "package main\n\nvar A int\nvar B int\nvar U uint\nvar V uint\nvar X float\nvar Y float\n\n";

// The expression lands in the red lane, the one RunScalar reads back. Integer expressions in the
// table are wrapped in float(...) for that reason.
std::string ScalarProgram(const std::string& value) {
  return std::string(kScalarHeader) + "func Fragment(pos vec4) vec4 {\n\treturn vec4(" + value + ", 0, 0, 1)\n}\n";
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Field order lets table rows use short positional braces: {7, 0} sets a and b, and {0, 0, 7, 0}
// reaches u and v. Fields left out are zero.
struct Uni {
  int a = 0, b = 0;
  uint32_t u = 0, v = 0;
  float x = 0, y = 0;
};

// A failed build gives -12345, which no row of the table expects, so the row fails as well as the
// build check.
float RunScalar(const std::string& value, const Uni& in) {
  auto p = Build(ScalarProgram(value));
  if (!p) return -12345;
  // The words must outlive the call to Color, since Inputs is given a view of them. The order is
  // that of kScalarHeader: A, B, U, V, X, Y.
  std::vector<uint32_t> words = {W(in.a), W(in.b), in.u, in.v, W(in.x), W(in.y)};
  Inputs inputs{words, {}};
  auto c = p->Color(inputs, {}, {0, 0, 0, 1});
  EXPECT_TRUE(c.drawn);
  return c.rgba[0];
}

// Integer and float lane rules where the CPU must give defined results that
// the GPU may not: zero divisors, overflow, shift counts, NaN.
TEST(Operators, ScalarLanes) {
  // Results are compared as floats, so large integers appear rounded: 0u - 1u wraps to 4294967295,
  // whose nearest float is 4294967296. Integer division by zero gives 0, and so does the smallest
  // int divided by -1. Shift counts use their low five bits: 1 << 33 shifts by 1 and gives 2, and
  // a count of -1 shifts by 31.
  struct Case { const char* value; Uni in; float want; };
  // Conversions truncate and saturate, and NaN becomes 0; uint(-1e10) gives 2147483648, the bits
  // of the smallest int. min and max return the other operand when one is NaN, and min keeps the
  // first of two equal zeros, which 1 / min(X, Y) reveals through the sign of infinity. clamp(5,
  // 3, 1) is 1 because the upper bound is applied last. mod follows floor: 5.5 mod -2 is 5.5 -
  // (-2) * (-3) = -0.5, while the integer % keeps the sign of the dividend.
  const Case kCases[] = {
      {"float(A / B)", {7, 0}, 0},
      {"float(A / B)", {std::numeric_limits<int>::min(), -1}, 0},
      {"float(A / B)", {-7, 2}, -3},
      {"float(A % B)", {7, 0}, 0},
      {"float(A % B)", {5, -1}, 0},
      {"float(A % B)", {-7, 2}, -1},
      {"float(A % B)", {7, -2}, 1},
      {"float(A % B)", {std::numeric_limits<int>::min(), 3}, -2},
      {"float(A + B)", {2147483647, 1}, -2147483648.0f},
      {"float(U / V)", {0, 0, 7, 0}, 0},
      {"float(U % V)", {0, 0, 7, 0}, 0},
      {"float(U - V)", {0, 0, 0, 1}, 4294967296.0f},
      {"float(A << B)", {1, 32}, 1},
      {"float(A << B)", {1, 33}, 2},
      {"float(A >> B)", {-8, 1}, -4},
      {"float(A >> B)", {std::numeric_limits<int>::min(), 31}, -1},
      {"float(U >> V)", {0, 0, 0x80000000u, 31}, 1},
      {"float(A << B)", {1, -1}, -2147483648.0f},
      {"X / Y", {0, 0, 0, 0, 1, 0}, kInf},
      {"-X", {0, 0, 0, 0, 0, 0}, -0.0f},
      {"float(int(X))", {0, 0, 0, 0, 3.9f}, 3},
      {"float(int(X))", {0, 0, 0, 0, -3.9f}, -3},
      {"float(int(X))", {0, 0, 0, 0, kNaN}, 0},
      {"float(int(X))", {0, 0, 0, 0, 3e9f}, 2147483647.0f},
      {"float(int(X))", {0, 0, 0, 0, -3e9f}, -2147483648.0f},
      {"float(uint(X))", {0, 0, 0, 0, 3.9f}, 3},
      {"float(uint(X))", {0, 0, 0, 0, 5e9f}, 4294967296.0f},
      {"float(uint(X))", {0, 0, 0, 0, -1.5f}, 4294967296.0f},
      {"float(uint(X))", {0, 0, 0, 0, -1e10f}, 2147483648.0f},
      {"float(U)", {0, 0, 0xFFFFFFFFu}, 4294967296.0f},
      {"min(X, Y)", {0, 0, 0, 0, kNaN, 2}, 2},
      {"max(X, Y)", {0, 0, 0, 0, 1, kNaN}, 1},
      {"1 / min(X, Y)", {0, 0, 0, 0, -0.0f, 0.0f}, -kInf},
      {"1 / min(X, Y)", {0, 0, 0, 0, 0.0f, -0.0f}, kInf},
      {"float(min(A, B))", {-1, 1}, -1},
      {"float(min(U, V))", {0, 0, 0xFFFFFFFFu, 1}, 1},
      {"clamp(X, 0, 1)", {0, 0, 0, 0, kNaN}, 0},
      {"clamp(X, 3, 1)", {0, 0, 0, 0, 5}, 1},
      {"smoothstep(0, 1, X)", {0, 0, 0, 0, 0.5f}, 0.5f},
      {"smoothstep(0, 1, X)", {0, 0, 0, 0, -1}, 0},
      {"smoothstep(0, 1, X)", {0, 0, 0, 0, 2}, 1},
      {"smoothstep(X, X, X)", {0, 0, 0, 0, 1}, 0},
      {"step(0.5, X)", {0, 0, 0, 0, 0.5f}, 1},
      {"step(0.5, X)", {0, 0, 0, 0, 0.4f}, 0},
      {"step(0.5, X)", {0, 0, 0, 0, kNaN}, 1},
      {"mod(X, Y)", {0, 0, 0, 0, -1, 3}, 2},
      {"mod(X, Y)", {0, 0, 0, 0, 5.5f, -2}, -0.5f},
      {"fract(X)", {0, 0, 0, 0, -1.25f}, 0.75f},
      {"atan2(X, Y)", {0, 0, 0, 0, 1, 0}, static_cast<float>(M_PI / 2)},
      {"1 / abs(X)", {0, 0, 0, 0, -0.0f}, kInf},
      {"sign(X)", {0, 0, 0, 0, kNaN}, 0},
      {"float(abs(A))", {std::numeric_limits<int>::min()}, -2147483648.0f},
      {"float(sign(A))", {-7}, -1},
      {"length(vec2(X, Y))", {0, 0, 0, 0, 3, 4}, 5},
      {"distance(vec2(1, 1), vec2(X, Y))", {0, 0, 0, 0, 4, 5}, 5},
      {"dot(vec3(1, 2, 3), vec3(X, Y, 6))", {0, 0, 0, 0, 4, 5}, 32},
      {"dfdx(X) + dfdy(X) + fwidth(X)", {0, 0, 0, 0, 3}, 0},
      {"float(ivec2(vec2(X, -X)).y)", {0, 0, 0, 0, 1.9f}, -1},
  };
  for (const Case& c : kCases) {
    float got = RunScalar(c.value, c.in);
    // NaN is unequal to itself, so EXPECT_EQ could not pass for a row that wants one.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.value;
    } else {
      EXPECT_EQ(got, c.want) << c.value << " a=" << c.in.a << " b=" << c.in.b << " x=" << c.in.x;
      // -0.0 == 0.0 holds, so the sign needs its own check; without it the -X row would also
      // accept +0.
      EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.value;
    }
  }
}

// X is NaN and Y is 4 in every row. Comparisons with NaN are false except !=, which is true.
// Vector == needs all lanes equal and vector != needs one that differs, so vec2(X, 1) is not equal
// to itself.
TEST(Operators, NaNComparisons) {
  struct Case { const char* value; float want; };
  const Case kCases[] = {
      {"X < 1", 0}, {"X == X", 0}, {"X >= X", 0}, {"X != X", 1},
      {"vec3(1, 2, 3) == vec3(1, 2, Y)", 0}, {"vec3(1, 2, 3) != vec3(1, 2, Y)", 1},
      {"vec2(X, 1) == vec2(X, 1)", 0},
  };
  for (const Case& c : kCases) {
    // The condition is tested through a branch, so red is 1 when it held and 0 when it did not.
    auto p = Build(std::string(kScalarHeader) + "func Fragment(pos vec4) vec4 {\n\tif " + c.value +
                   " {\n\t\treturn vec4(1)\n\t}\n\treturn vec4(0)\n}\n");
    ASSERT_TRUE(p) << c.value;
    std::vector<uint32_t> words = {0, 0, 0, 0, W(kNaN), W(4.0f)};
    EXPECT_EQ(p->Color(Inputs{words, {}}, {}, {0, 0, 0, 1}).rgba[0], c.want) << c.value;
  }
}

// The body declares its own uniforms, and words must follow their order. A failed build returns an
// empty vector, which matches no four-lane expectation, and leaves *drawn untouched.
std::vector<float> RunVec(const std::string& body, const std::vector<uint32_t>& words = {},
                          std::vector<float> varyings = {}, bool* drawn = nullptr) {
  auto p = Build(std::string("package main\n\n") + body);
  if (!p) return {};
  Inputs in{words, {}};
  auto c = p->Color(in, varyings, {0, 0, 0, 1});
  if (drawn) *drawn = c.drawn;
  return std::vector<float>(c.rgba.begin(), c.rgba.end());
}

// Statements, aliases, stores and calls: each source returns a vec4 whose
// value shows whether the construct ran as the language says.
TEST(Statements, Table) {
  struct Case { const char* name; const char* src; std::vector<float> want; };
  // Calls use f(a, b) = a * 10 + b so that a clobbered argument shows in the digits: f(f(1, 1),
  // f(2, 1)) is f(11, 21) = 131. The loop with break and continue adds 0 + 1 + 3 + 4 = 8. In the
  // endless loop i stays 0, so n counts the passes up to 1048576, and the code after the loop
  // still runs. faceforward has a dot product of exactly 0 there, which is not negative, so the
  // vector is negated.
  const Case kCases[] = {
      {"mat2 times vector is column convention",
       "var M mat2\nfunc Fragment(pos vec4) vec4 {\n\tv := M * vec2(1, 0)\n\tw := vec2(1, 0) * M\n"
       "\treturn vec4(v, w)\n}\n",
       {1, 2, 1, 3}},
      {"matrix times identity and scalar",
       "var M mat2\nfunc Fragment(pos vec4) vec4 {\n\ta := M * mat2(1)\n\tb := M * 2.0\n"
       "\treturn vec4(a[1], b[1])\n}\n",
       {3, 4, 6, 8}},
      {"swizzle assignment swaps",
       "func Fragment(pos vec4) vec4 {\n\tv := vec4(1, 2, 3, 4)\n\tv.xy = v.yx\n\treturn v\n}\n",
       {2, 1, 3, 4}},
      {"index clamps both ways",
       "var I int\nvar J uint\nfunc Fragment(pos vec4) vec4 {\n\ta := [4]float{1, 2, 3, 4}\n"
       "\tb := a[I]\n\tc := a[-I]\n\td := a[J]\n\ta[J] = 9\n\treturn vec4(b, c, d, a[3])\n}\n",
       {4, 1, 4, 9}},
      {"break and continue",
       "func Fragment(pos vec4) vec4 {\n\ts := 0.0\n\tfor i := 0; i < 10; i++ {\n\t\tif i == 2 {\n"
       "\t\t\tcontinue\n\t\t}\n\t\tif i == 5 {\n\t\t\tbreak\n\t\t}\n\t\ts += float(i)\n\t}\n"
       "\treturn vec4(s)\n}\n",
       {8, 8, 8, 8}},
      {"loop body locals start at zero",
       "func Fragment(pos vec4) vec4 {\n\ts := 0.0\n\tfor i := 0; i < 3; i++ {\n\t\tvar t float\n"
       "\t\tt += 1\n\t\ts += t\n\t}\n\treturn vec4(s)\n}\n",
       {3, 3, 3, 3}},
      {"endless loop stops at the pass cap",
       "var N int\nfunc Fragment(pos vec4) vec4 {\n\tn := 0\n\tfor i := 0; i >= N; i += 0 {\n\t\tn++\n\t}\n"
       "\treturn vec4(float(n), 1, 1, 1)\n}\n",
       {1048576, 1, 1, 1}},
      {"arguments are evaluated before parameters are written",
       "func f(a float, b float) float {\n\treturn a * 10 + b\n}\nfunc Fragment(pos vec4) vec4 {\n"
       "\treturn vec4(f(1, f(2, 3)))\n}\n",
       {33, 33, 33, 33}},
      {"a local and a computed argument keep their values while a later call runs",
       "func f(a float, b float) float {\n\treturn a * 10 + b\n}\nfunc Fragment(pos vec4) vec4 {\n"
       "\tx := 1.0\n\treturn vec4(f(x, f(x+1, 3)), f(x*4, f(x, 2)), f(f(x, 1), f(2, x)), 1)\n}\n",
       {33, 52, 131, 1}},
      {"a value that reads its own target sees the old value",
       "func Fragment(pos vec4) vec4 {\n\tv := vec2(1, 2)\n\tv = v.yx\n\tw := vec2(3, 4)\n\tw = w.yx + w*2.0\n\treturn vec4(v, w)\n}\n",
       {2, 1, 10, 11}},
      {"results written into locals and returned in place",
       "func f(a float, b float) float {\n\treturn a * 10 + b\n}\nfunc Fragment(pos vec4) vec4 {\n"
       "\tx := 1.0\n\ty := f(x, 2)\n\tz := f(y, 3)\n\tx = f(z, x)\n\treturn vec4(x, y, z, 1)\n}\n",
       {1231, 12, 123, 1}},
      {"a local written in place each pass keeps the sum",
       "func Fragment(pos vec4) vec4 {\n\ts := vec2(0)\n\tfor i := 0; i < 3; i++ {\n"
       "\t\tt := vec2(float(i), 1) * 2.0\n\t\ts = s + t\n\t}\n\treturn vec4(s, 0, 1)\n}\n",
       {6, 6, 0, 1}},
      {"results read out-parameters as they were at the return",
       "func f() (a, b float) {\n\ta, b = 1, 2\n\treturn b, a\n}\nfunc g() (a, b, c float) {\n\ta, b, c = 3, 4, 5\n"
       "\treturn c, a+b, a\n}\nfunc Fragment(pos vec4) vec4 {\n\tx, y := f()\n\tp, q, r := g()\n"
       "\treturn vec4(x*10+y, p, q, r)\n}\n",
       {21, 5, 7, 3}},
      {"select evaluates both calls, keeps one",
       "var C int\nfunc f() float {\n\treturn 1\n}\nfunc g() float {\n\treturn 2\n}\nfunc Fragment(pos vec4) vec4 {\n"
       "\tv := f()\n\tif C == 0 {\n\t\tv = g()\n\t}\n\treturn vec4(v)\n}\n",
       {2, 2, 2, 2}},
      {"constructors",
       "func Fragment(pos vec4) vec4 {\n\tm := mat2(1, 2, 3, 4)\n\tt := transpose(m)\n\tc := cross(vec3(1, 0, 0), vec3(0, 1, 0))\n"
       "\treturn vec4(t[0], c.z, 1.0)\n}\n",
       {1, 3, 1, 1}},
      {"geometry",
       "func Fragment(pos vec4) vec4 {\n\tn := normalize(vec2(3, 4))\n\tr := reflect(vec2(1, -1), vec2(0, 1))\n"
       "\treturn vec4(n, r)\n}\n",
       {0.6f, 0.8f, 1, 1}},
      {"faceforward at zero flips",
       "func Fragment(pos vec4) vec4 {\n\tf := faceforward(vec2(1, 2), vec2(1, 0), vec2(0, 1))\n"
       "\tr := refract(vec2(0, -1), vec2(0, 1), 1.0)\n\treturn vec4(f, r)\n}\n",
       {-1, -2, 0, -1}},
  };
  // Uniforms are chosen by the start of the source, since rfind(prefix, 0) == 0 means "starts
  // with". A row that declares uniforms must therefore begin with one of these lines or it runs
  // with no words at all.
  for (const Case& c : kCases) {
    std::vector<uint32_t> words;
    if (std::string(c.src).rfind("var M mat2", 0) == 0) words = {W(1.0f), W(2.0f), W(3.0f), W(4.0f)};
    // The second word is J, the largest uint, which would be -1 if it were read as signed.
    if (std::string(c.src).rfind("var I int", 0) == 0) words = {W(7), 0xFFFFFFFFu};
    if (std::string(c.src).rfind("var N int", 0) == 0 || std::string(c.src).rfind("var C int", 0) == 0) words = {0};
    EXPECT_EQ(RunVec(c.src, words), c.want) << c.name;
  }
}

// The discard must end the whole shader and not just the loop: with K = 1 the return of vec4(1) is
// never reached, and the colour is all zeros with drawn false.
TEST(Statements, DiscardInsideALoop) {
  const char* src = "var K float\nfunc Fragment(pos vec4) vec4 {\n\tfor i := 0; i < 4; i++ {\n\t\tif K > 0 {\n"
                    "\t\t\tdiscard()\n\t\t}\n\t}\n\treturn vec4(1)\n}\n";
  struct Case { float k; bool drawn; std::vector<float> want; };
  const Case kCases[] = {{1, false, {0, 0, 0, 0}}, {-1, true, {1, 1, 1, 1}}};
  for (const Case& c : kCases) {
    // Starting from the opposite value makes the check fail if RunVec never writes the flag.
    bool drawn = !c.drawn;
    EXPECT_EQ(RunVec(src, {W(c.k)}, {}, &drawn), c.want) << c.k;
    EXPECT_EQ(drawn, c.drawn) << c.k;
  }
}

// A type without parts or length, enough for scalars, vectors and matrices.
Type T(BasicType b) { return Type{b, {}, 0}; }

// Uniforms are packed without padding: a vec3 takes 3 words, [3]vec2 takes 3 * 2 = 6, and a struct
// of float and vec3 takes 1 + 3 = 4. A run with too few words draws nothing and gives zeros.
TEST(Program, UniformWordsAndShortInputs) {
  shaderir::Program ir;
  ir.Uniforms = {T(Float), T(Vec3), T(Mat2), Type{Array, {T(Vec2)}, 3}, Type{Struct, {T(Float), T(Vec3)}, 0}};
  EXPECT_EQ(UniformWords(ir), (std::vector<int>{1, 3, 4, 6, 4}));

  auto p = Build("package main\nvar A float\nvar B vec3\nvar C mat2\nvar D [3]vec2\nvar E vec4\n"
                 "func Fragment(pos vec4) vec4 {\n\treturn E\n}\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->words(), 18);
  std::vector<uint32_t> words(18, 0);
  // E starts after A, B, C and D, at word 1 + 3 + 4 + 6 = 14, and fills the words up to 17.
  for (int i = 0; i < 4; i++) words[14 + i] = W(static_cast<float>(i + 1));
  auto full = p->Color(Inputs{words, {}}, {}, {0, 0, 0, 1});
  EXPECT_TRUE(full.drawn);
  EXPECT_EQ(full.rgba, (std::array<float, 4>{1, 2, 3, 4}));
  // Just one word short, and it is the last lane of E, so this checks the exact limit.
  auto shrt = p->Color(Inputs{std::span<const uint32_t>(words).first(17), {}}, {}, {0, 0, 0, 1});
  EXPECT_FALSE(shrt.drawn);
  EXPECT_EQ(shrt.rgba, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(Program, VaryingsFillInOrder) {
  auto ir = shader::CompileFragment("package main\n\nfunc Fragment(pos vec4, uv vec2) vec4 {\n"
                                    "\treturn vec4(uv, pos.x, pos.y)\n}\n");
  // The message is evaluated only when the assertion fails, so error() is not called on a good
  // result.
  ASSERT_TRUE(ir) << ir.error().Message();
  auto p = New(*ir);
  ASSERT_TRUE(p) << p.error().Message();
  std::vector<uint32_t> words((*p)->words(), 0);
  // uv takes the first two values and the third is left over, which must do no harm. pos comes
  // from the position argument and not from this list.
  const float v[] = {5, 6, 7};
  auto c = (*p)->Color(Inputs{words, {}}, v, {1, 2, 0, 1});
  EXPECT_EQ(c.rgba, (std::array<float, 4>{5, 6, 1, 2}));
  // A missing lane keeps what the last run on the state left.
  const float one[] = {8};
  c = (*p)->Color(Inputs{words, {}}, one, {1, 2, 0, 1});
  EXPECT_EQ(c.rgba, (std::array<float, 4>{8, 6, 1, 2}));
}

// Each texel returns its own coordinates, so the result shows which one was read. Alpha is 1
// inside, which tells texel (0, 0) from the all-zero answer for a miss. The unequal sides expose
// swapped axes: (4, 0) is outside, but (0, 4) would be inside.
class Checker : public Image {
 public:
  std::array<float, 4> At(int x, int y) const override { return {float(x), float(y), 0, 1}; }
  std::pair<int, int> Size() const override { return {4, 5}; }
};

TEST(Builtins, TexelAt) {
  auto p = Build("package main\nvar P vec2\nfunc Fragment(pos vec4) vec4 {\n\treturn __texelAt(__t1, P)\n}\n");
  ASSERT_TRUE(p);
  Checker img;
  // __t1 reads the image at position 1; position 0 is null and is not used by this shader.
  const Image* imgs[] = {nullptr, &img};
  struct Case { float x, y; std::array<float, 4> want; };
  // Coordinates are floored: (2.7, 3.2) reads texel (2, 3), and -0.5 becomes -1, which is outside,
  // where truncation would have hit column 0. x = 4 and y = 5 are the first positions past each
  // edge, and NaN counts as outside.
  const Case kCases[] = {{2.7f, 3.2f, {2, 3, 0, 1}}, {-0.5f, 0, {0, 0, 0, 0}}, {4, 0, {0, 0, 0, 0}},
                         {kNaN, 1, {0, 0, 0, 0}},    {0, 5, {0, 0, 0, 0}}};
  for (const Case& c : kCases) {
    std::vector<uint32_t> words = {W(c.x), W(c.y)};
    EXPECT_EQ(p->Color(Inputs{words, imgs}, {}, {0, 0, 0, 1}).rgba, c.want) << c.x << "," << c.y;
    // No image at that number at all.
    EXPECT_EQ(p->Color(Inputs{words, std::span<const Image* const>(imgs).first(1)}, {}, {0, 0, 0, 1}).rgba,
              (std::array<float, 4>{0, 0, 0, 0}));
  }
}

// Builds a program with nothing but a fragment block, so a test can hold IR that the compiler
// would not be asked to produce. The local offset is 1 because local 0 is the fragment position
// and there are no varyings.
std::shared_ptr<shaderir::Program> Bare(std::vector<Stmt> stmts, std::vector<Type> locals = {}) {
  auto p = std::make_shared<shaderir::Program>();
  auto b = std::make_shared<Block>();
  b->LocalVars = std::move(locals);
  b->LocalVarIndexOffset = 1;
  b->Stmts = std::move(stmts);
  p->FragmentFunc.Block = b;
  return p;
}

// An integer constant, used as a valid right-hand side so that only the target of the assignment
// is at fault.
Expr Cst(int v) {
  Expr e;
  e.Type = ExprConst;
  e.Const = Const::MakeInt64(v);
  return e;
}

// Malformed IR is refused at New with a message, never run.
TEST(Program, Failures) {
  Stmt blank_assign;
  // A default Expr has type ExprBlank, which is 0; hence "expression 0" in the expected message.
  blank_assign.Type = StmtAssign;
  blank_assign.Exprs = {Expr{}, Cst(1)};
  Stmt no_local;
  no_local.Type = StmtAssign;
  Expr l9;
  l9.Type = ExprLocal;
  // Only local 0, the position, exists in a block made by Bare without locals, so 9 is out of
  // range.
  l9.Index = 9;
  no_local.Exprs = {l9, Cst(1)};
  Stmt bad_stmt;
  // StmtType has int as its fixed underlying type, so holding 42 is well defined although no
  // enumerator has that value.
  bad_stmt.Type = static_cast<StmtType>(42);
  Stmt short_assign;
  short_assign.Type = StmtAssign;
  struct Case { const char* name; std::shared_ptr<shaderir::Program> p; const char* want; };
  // A null want means that only the "interp: " prefix is checked. The huge row asks for 300000 *
  // 16 = 4800000 words of locals.
  const Case kCases[] = {
      {"no entry", std::make_shared<shaderir::Program>(), "interp: the program has no fragment entry point"},
      {"blank target", Bare({blank_assign}), "interp: cannot assign to expression 0"},
      {"unknown local", Bare({no_local}), "interp: no local 9"},
      {"unknown statement", Bare({bad_stmt}), "interp: unexpected statement 42"},
      {"assignment without operands", Bare({short_assign}), "interp: index out of range"},
      {"huge locals", Bare({}, {Type{Array, {T(Mat4)}, 300000}}), nullptr},
  };
  for (const Case& c : kCases) {
    auto r = New(c.p);
    ASSERT_FALSE(r) << c.name;
    if (c.want) EXPECT_EQ(r.error().Message(), c.want) << c.name;
    else EXPECT_EQ(r.error().Message().rfind("interp: ", 0), 0u) << r.error().Message();
  }
}

// Generated programs compile and run without touching registers out of range
// (the sanitizer build checks the latter).
TEST(Program, GeneratedProgramsRun) {
  // Each failure prints its seed, which names the generated program to look at.
  for (uint64_t seed = 1; seed <= 60; seed++) {
    auto ir = shader::CompileFragment(shader::testing::RandomProgram(seed));
    ASSERT_TRUE(ir) << seed;
    auto p = New(*ir);
    ASSERT_TRUE(p) << seed << ": " << p.error().Message();
    // Every uniform word gets the bits of 0.5f, whatever its type. The colour is not compared,
    // because finishing the run is the test.
    std::vector<uint32_t> words((*p)->words(), W(0.5f));
    const float v[] = {0.25f, 0.75f};
    (*p)->Color(Inputs{words, {}}, v, {3.5f, 4.5f, 0, 1});
  }
}

// Eight threads call Color on one Program at once, each with its own positions. State leaking
// between runs would change a sum: with K = 1, fifty additions of pos.x = i give i * 50, at most
// 24950, which a float holds exactly, so != is a fair comparison.
TEST(Program, ConcurrentColor) {
  auto p = Build("package main\nvar K float\nfunc Fragment(pos vec4) vec4 {\n\ts := 0.0\n"
                 "\tfor i := 0; i < 50; i++ {\n\t\ts += pos.x * K\n\t}\n\treturn vec4(s)\n}\n");
  ASSERT_TRUE(p);
  std::vector<uint32_t> words = {W(1.0f)};
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&p, &words, &bad, t] {
      for (int i = 0; i < 500; i++) {
        auto c = p->Color(Inputs{words, {}}, {}, {float(i), 0, 0, 1});
        if (c.rgba[0] != float(i) * 50) bad[t]++;
      }
    });
  // The counters are read only after every join, which also keeps p and words alive for as long as
  // the threads use them.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
}  // namespace vesk::shaderir::interp
