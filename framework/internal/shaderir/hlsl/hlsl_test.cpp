/*
 * Tests the HLSL back end first by comparing its results with expected values, then with a real
 * HLSL compiler. Uniform layouts, literals and names are held against tables worked by hand;
 * emitted text is compared nearly whole for one program and by substrings for others, starting
 * from compiled source or from IR built in place. The Glslang fixture then adds a main function to
 * the library, compiles it, validates the SPIR-V and compares the buffer offsets the compiler
 * reports with those of UniformVariableOffsetsInDwords, so the emitted packoffset text and the
 * computed layout have to change together.
 */
#include "framework/internal/shaderir/hlsl/hlsl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spirv-tools/libspirv.hpp>

#include <map>
#include <string>
#include <vector>

#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/fragment.h"
#include "framework/internal/shader/testing/generator.h"

namespace vesk::shaderir::hlsl {
namespace {

// A plain type has no element types and length 0; an array stores its element type once and its
// count in the last field.
Type T(BasicType b) { return Type{b, {}, 0}; }
Type Arr(BasicType b, int n) { return Type{Array, {T(b)}, n}; }

Program WithUniforms(std::vector<Type> types) {
  Program p;
  p.Uniforms = std::move(types);
  for (size_t i = 0; i < p.Uniforms.size(); i++) p.UniformNames.push_back(fmt::format("u{}", i));
  return p;
}

// The end value is included: Steps(128, 204, 4) yields 20 numbers, one for each word of a
// five-element vec4 array.
std::vector<int> Steps(int from, int to, int step) {
  std::vector<int> v;
  for (int i = from; i <= to; i += step) v.push_back(i);
  return v;
}

// The packing worked by hand: each value stays inside one register, arrays
// and matrices start on a register, array elements sit a register apart.
TEST(UniformPacking, WorkedLayouts) {
  // The vec2[4] puts its elements at dwords 0, 4, 8 and 12 and ends at 14, so the next vec2 fits
  // at 14. The float takes 16 and the vec2 takes 17; a vec3 at 19 would cross a register, so it
  // moves to 20.
  std::vector<Type> first = {Arr(Vec2, 4), T(Vec2), T(Float), T(Vec2), T(Vec3), T(Vec3), T(Vec4), Arr(Vec4, 5)};
  std::vector<int> first_lanes = {0, 4, 16, 20, 32, 36, 48, 52, 56, 60, 64, 68, 72, 80, 84, 88, 96, 100, 104,
                                  112, 116, 120, 124};
  for (int l : Steps(128, 204, 4)) first_lanes.push_back(l);
  std::vector<Type> longer = first;
  // The int ends at 53, so float[32] starts at 56. Its last element sits at 56 + 31*4 = 180, the
  // array ends at 181, and float[8] starts at 184. That one ends at 213, where the nine floats
  // follow without a gap.
  for (Type t : {T(Int), Arr(Float, 32), Arr(Float, 8)}) longer.push_back(t);
  for (int i = 0; i < 9; i++) longer.push_back(T(Float));
  longer.push_back(T(Vec4));
  longer.push_back(T(Vec2));
  std::vector<int> longer_offsets = {0, 14, 16, 17, 20, 24, 28, 32, 52, 56, 184};
  for (int o : Steps(213, 221, 1)) longer_offsets.push_back(o);
  // The ninth float ends at 222, which leaves two dwords in its register; the vec4 does not fit
  // and moves to 224.
  longer_offsets.push_back(224);
  longer_offsets.push_back(228);

  struct Case {
    const char* name;
    std::vector<Type> types;
    std::vector<int> offsets;
    std::vector<int> lanes;  // empty: not checked
    int size;
  };
  // Sizes round up to whole 16-byte registers: the longer list ends at dword 230, or 920 bytes,
  // and gives 928. In the matrix case a mat2 at 4 fills one register and half of the next, ending
  // at 10, so the float after it lands at 10 and the array of mat2 at 12.
  const Case kCases[] = {
      {"vectors and arrays", first, {0, 14, 16, 17, 20, 24, 28, 32}, first_lanes, 208},
      {"scalars after arrays", longer, longer_offsets, {}, 928},
      {"matrices", {T(Float), T(Mat2), T(Float), Arr(Mat2, 2), T(Mat3), T(Vec3)}, {0, 4, 10, 12, 28, 40}, {}, 176},
      {"none", {}, {}, {}, 0},
      {"one bool", {T(Bool)}, {0}, {0}, 16},
      {"vec3 after two floats moves", {T(Float), T(Float), T(Vec3)}, {0, 1, 4}, {0, 4, 16, 20, 24}, 32},
      {"vec2 after three floats moves", {T(Float), T(Float), T(Float), T(UVec2)}, {0, 1, 2, 4}, {}, 32},
      {"array of one keeps the rest", {Arr(Float, 1), T(Float)}, {0, 1}, {0, 4}, 16},
  };
  for (const Case& c : kCases) {
    Program p = WithUniforms(c.types);
    EXPECT_EQ(UniformVariableOffsetsInDwords(p), c.offsets) << c.name;
    Lanes l = UniformLanes(p);
    // The lane table must have one entry per word the CPU side holds; padding gets none, so this
    // count can be far below size / 4.
    int words = 0;
    for (const Type& t : c.types) words += t.DwordCount();
    EXPECT_EQ(static_cast<int>(l.lanes.size()), words) << c.name;
    if (!c.lanes.empty()) {
      EXPECT_EQ(l.lanes, c.lanes) << c.name;
    }
    EXPECT_EQ(l.size, c.size) << c.name;
  }
  // Matrix words go by register: word i*n + j in component i of register j.
  Lanes m = UniformLanes(WithUniforms({T(Float), T(Mat2)}));
  // The first lane belongs to the float and is skipped. The matrix starts at byte 16: word 1 has i
  // = 0 and j = 1, giving 16 + 16 = 32, and word 2 has i = 1 and j = 0, giving 16 + 4 = 20.
  EXPECT_EQ(std::vector<int>(m.lanes.begin() + 1, m.lanes.end()), (std::vector<int>{16, 32, 20, 36}));
  // mat2 array elements are two registers apart.
  Lanes ma = UniformLanes(WithUniforms({Arr(Mat2, 2)}));
  EXPECT_EQ(ma.lanes, (std::vector<int>{0, 16, 4, 20, 32, 48, 36, 52}));
}

// A layout has no place for a marker, so these types throw here where text emission would carry
// on.
TEST(UniformPacking, UnplaceableTypesAreFaults) {
  for (BasicType b : {Texture, None})
    EXPECT_THROW(UniformVariableOffsetsInDwords(WithUniforms({T(b)})), std::logic_error) << b;
  EXPECT_THROW(UniformVariableOffsetsInDwords(WithUniforms({T(Struct)})), std::logic_error);
}

TEST(NumberLiteral, Table) {
  struct Case { Const c; bool uns; const char* want; };
  // An unsigned -1 wraps to 2^32 - 1. Whole floats keep a plain ".0" form, still so at 1e18 but no
  // longer at 1e20; other values get ten decimals and an exponent. A literal beyond the range of
  // double, such as 1e400, is clamped to the largest finite value.
  const Case kCases[] = {
      {Const::MakeBool(true), false, "true"},
      {Const::MakeBool(false), false, "false"},
      {Const::MakeInt64(-1), true, "4294967295u"},
      {Const::MakeInt64(-1), false, "-1"},
      {Const::MakeInt64(7), true, "7u"},
      {Const::MakeFloat64(3), false, "3.0"},
      {Const::MakeFloat64(-2), false, "-2.0"},
      {Const::MakeFloat64(0.5), false, "5.0000000000e-01"},
      {Const::MakeFloat64(1e20), false, "1.0000000000e+20"},
      {Const::MakeFloat64(2.5), false, "2.5000000000e+00"},
      {Const::MakeFloat64(1e18), false, "1000000000000000000.0"},
      {Const::MakeFromLiteral("1e400", LiteralKind::kFloat), false, "1.7976931349e+308"},
      {Const::MakeString("x"), false, "?(unexpected literal: \"x\")"},
  };
  for (const Case& c : kCases) EXPECT_EQ(numberLiteral(c.c, c.uns), c.want) << c.want;
}

TEST(Names, TypesAndBuiltins) {
  struct TypeCase { BasicType t; const char* want; };
  // The numbers inside the markers are enum values, so reordering BasicType or Op changes the
  // expected strings here and below.
  const TypeCase kTypes[] = {{None, "?(none)"},    {Bool, "bool"},          {Vec3, "float3"},
                             {IVec4, "int4"},      {Mat3, "float3x3"},      {UVec2, "uint2"},
                             {Texture, "?(unknown type: 13)"}, {static_cast<BasicType>(25), "?(unknown type: 25)"}};
  for (const auto& c : kTypes) EXPECT_EQ(basicTypeString(c.t), c.want) << c.want;
  struct NameCase { const char* in; const char* want; };
  // Names without an HLSL counterpart in the table pass through unchanged. That works for mod
  // because the library text defines a macro of that name.
  const NameCase kNames[] = {{"mix", "lerp"},        {"fract", "frac"}, {"inversesqrt", "rsqrt"},
                             {"dfdx", "ddx"},        {"uvec3", "uint3"}, {"mat4", "float4x4"},
                             {"__texelAt", "?(__texelAt)"}, {"atan2", "atan2"}, {"mod", "mod"}};
  for (const auto& c : kNames) EXPECT_EQ(builtinFuncString(c.in), c.want) << c.in;
  // Matrix products have no infix operator in the output; they are written as mul(...) calls, as
  // the Sections test shows.
  EXPECT_EQ(opString(OpMatrixMul), "?(unexpected operator: 5)");
  EXPECT_EQ(opString(static_cast<Op>(24)), "?(unexpected operator: 24)");
}

// Returns null after recording a failure, since gtest's ASSERT macros cannot be used in a function
// that returns a value. Callers assert on the result before using it.
std::shared_ptr<const Program> Compiled(const std::string& src) {
  auto r = shader::Compile(src, "", "Fragment", 0);
  EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  if (!r) return nullptr;
  return *r;
}

TEST(Fragment, WholeTextOfASmallProgram) {
  auto p = Compiled("package main\n\nvar Color vec4\nvar Pos [2]vec2\n\nfunc f(x float) float {\n\treturn x * 2\n}\n\n"
                    "func Fragment(pos vec4) vec4 {\n\ta := f(pos.x)\n\treturn Color * a\n}\n");
  ASSERT_TRUE(p);
  // Register 3 shows up as b3 in the text compared below. The texture register does not appear in
  // that part.
  std::string got = Fragment(p, "shaderFragment", 3, 5, "");
  const char* want_tail =
      "cbuffer Uniforms : register(b3) {\n"
      "\tfloat4 U0 : packoffset(c0);\n"
      "\tfloat2 U1[2] : packoffset(c1);\n"
      "}\n"
      "\n"
      "float F0(in float l0);\n"
      "float4 F1(in float4 l0);\n"
      "\n"
      "float F0(in float l0) {\n"
      "\treturn (l0) * (2.0);\n"
      "}\n"
      "\n"
      "float4 F1(in float4 l0) {\n"
      "\tfloat l1 = 0.0;\n"
      "\tl1 = F0((l0).x);\n"
      "\treturn (U0) * (l1);\n"
      "}\n"
      "\n"
      "float4 shaderFragment(float4 position) {\n"
      "\treturn F1(position);\n"
      "}\n";
  // Comparison starts at the constant buffer, so the helper definitions before it can change
  // without touching the expected text.
  size_t at = got.find("cbuffer");
  ASSERT_NE(at, std::string::npos) << got;
  EXPECT_EQ(got.substr(at), want_tail);
  EXPECT_EQ(got.find("\n\n\n"), std::string::npos);
  EXPECT_NE(got[0], '\n');
  // The two macros differ for negative operands: mod(-7, 3) is -7 - 3 * floor(-7 / 3) = 2, while
  // modInt(-7, 3) is sign(-7) * (7 % 3) = -1, the truncating remainder of the shader language's
  // int type.
  EXPECT_EQ(got.find("#define mod(x, y) ((x) - (y) * floor((x) / (y)))\n\n#define modInt(x, y) "
                     "(sign(x) * asint(asuint(abs(x)) % asuint(abs(y))))\n"),
            got.find("#define mod("));
}

TEST(Fragment, Sections) {
  struct Case {
    const char* name;
    const char* src;
    const char* instance;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Points worth knowing: the constant buffer is still written, with an empty body, when the
  // instance uniform is the sole one; discard is followed by a zero return; a three-argument min
  // nests in pairs; and M * v becomes mul(v, M), with the operands swapped, because the rows of
  // the HLSL matrix hold the source's columns.
  const Case kCases[] = {
      {"no uniforms", "package main\n\nfunc Fragment(pos vec4) vec4 {\n\treturn pos\n}\n", "", {}, {"cbuffer"}},
      {"only the instance uniform",
       "package main\n\nvar Inst [5]vec4\n\nfunc Fragment(pos vec4) vec4 {\n\treturn Inst[1]\n}\n",
       "Inst",
       {"cbuffer Uniforms : register(b0) {\n}\n\nstatic float4 shaderInstance[5];\n", "return (shaderInstance)[1];"},
       {"U0"}},
      {"instance name that names nothing",
       "package main\n\nvar Inst [5]vec4\n\nfunc Fragment(pos vec4) vec4 {\n\treturn Inst[1]\n}\n",
       "Other",
       {"\tfloat4 U0[5] : packoffset(c0);\n", "return (U0)[1];"},
       {"shaderInstance"}},
      {"loops, ifs, discard",
       "package main\n\nfunc Fragment(pos vec4) vec4 {\n\ts := 0.0\n\tfor i := 0; i < 8; i++ {\n"
       "\t\tif pos.x > 1 {\n\t\t\tdiscard()\n\t\t} else {\n\t\t\ts += 1\n\t\t}\n\t}\n\treturn vec4(s)\n}\n",
       "",
       {"\tfor (int l2 = 0; l2 < 8; l2++) {\n", "\t\t\tdiscard;\n\t\t\treturn float4(0.0, 0.0, 0.0, 0.0);\n",
        "\t\t} else {\n", "(float4)(l1)"},
       {}},
      {"unsigned remainder and signed",
       "package main\n\nvar A uint\nvar B int\n\nfunc Fragment(pos vec4) vec4 {\n\treturn vec4(float(A % 3), "
       "float(B % 3), 0, 1)\n}\n",
       "",
       {"(U0) % (3u)", "modInt((U1), (3))"},
       {}},
      {"matrices, min chains",
       "package main\n\nvar M mat2\n\nfunc Fragment(pos vec4) vec4 {\n\tv := M * pos.xy\n\tm := mat2(2)\n"
       "\treturn vec4(min(v.x, v.y, 1), (m * v).x, 0, 1)\n}\n",
       "",
       {"mul((l0).xy, U0)", "float2x2FromScalar(2.0)", "min(min((l1).x, (l1).y), 1.0)"},
       {}},
  };
  for (const Case& c : kCases) {
    auto p = Compiled(c.src);
    ASSERT_TRUE(p) << c.name;
    std::string got = Fragment(p, "entry", 0, 0, c.instance);
    for (const auto& s : c.present) EXPECT_NE(got.find(s), std::string::npos) << c.name << ": " << s << "\n" << got;
    for (const auto& s : c.absent) EXPECT_EQ(got.find(s), std::string::npos) << c.name << ": " << s << "\n" << got;
    EXPECT_EQ(got.find("\n\n\n"), std::string::npos) << c.name;
    // Together these two lines require exactly one newline at the end.
    EXPECT_EQ(got.back(), '\n');
    EXPECT_NE(got[got.size() - 2], '\n');
  }
  // A default-built Program has no fragment entry, so the result is wholly empty, without even the
  // closing newline.
  Program none;
  EXPECT_EQ(Fragment(std::make_shared<Program>(none), "entry", 0, 0, ""), "");
}

// IR with no HLSL form becomes a marker the HLSL compiler refuses, and
// emission goes on.
TEST(Fragment, MarkersForUnknownIR) {
  auto p = std::make_shared<Program>();
  auto b = std::make_shared<Block>();
  Stmt bad_stmt;
  bad_stmt.Type = static_cast<StmtType>(42);
  Stmt bad_expr;
  bad_expr.Type = StmtExpr;
  bad_expr.Exprs = {Expr{}};
  Stmt loop;
  loop.Type = StmtFor;
  // An unsigned counter with a negative step must be written as a subtraction: -3 becomes "l1 -=
  // 3u" rather than the wrapped value 4294967293u.
  loop.ForVarType = T(Uint);
  loop.ForVarIndex = 1;
  loop.ForInit = Const::MakeInt64(9);
  loop.ForEnd = Const::MakeInt64(0);
  // OpAdd is no comparison, so the loop condition gets a marker in place of its operator.
  loop.ForOp = OpAdd;
  loop.ForDelta = Const::MakeInt64(-3);
  loop.Blocks = {std::make_shared<Block>()};
  Stmt ret;
  ret.Type = StmtReturn;
  Expr e;
  e.Type = ExprLocal;
  e.Index = 0;
  ret.Exprs = {e};
  // The malformed statements come first, so finding the loop header in the output proves that
  // emission went on past them.
  b->Stmts = {bad_stmt, bad_expr, loop, ret};
  b->LocalVars = {T(None)};
  b->LocalVarIndexOffset = 1;
  p->FragmentFunc.Block = b;
  std::string got = Fragment(p, "entry", 0, 0, "");
  for (const char* want : {"\t?(unexpected stmt: 42)\n", "\t?(unexpected expr: 0);\n",
                           "\tfor (uint l1 = 9; l1 ?(unexpected op: 0) 0; l1 -= 3u) {\n"})
    EXPECT_NE(got.find(want), std::string::npos) << want << "\n" << got;
}

class Glslang : public ::testing::Test {
 protected:
  // glslang needs its process-wide setup before a shader is parsed; doing it per suite keeps the
  // two calls paired.
  static void SetUpTestSuite() { glslang::InitializeProcess(); }
  static void TearDownTestSuite() { glslang::FinalizeProcess(); }

  // Compiles `text` as an HLSL pixel shader with entry main, validates the
  // SPIR-V and returns the constant buffer members' byte offsets by name.
  static bool Check(const std::string& text, std::map<std::string, int>* offsets, std::string* log) {
    glslang::TShader shader(EShLangFragment);
    const char* s = text.c_str();
    shader.setStrings(&s, 1);
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEntryPoint("main");
    auto messages = EShMessages(EShMsgDefault | EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
      *log = shader.getInfoLog();
      return false;
    }
    // Declared after the shader so that it is destroyed first: a linked program refers to the
    // shaders added to it.
    glslang::TProgram program;
    program.addShader(&shader);
    // Reflection needs a linked program, and the short circuit keeps it from running after a
    // failed link.
    if (!program.link(messages) || !program.buildReflection()) {
      *log = program.getInfoLog();
      return false;
    }
    for (int i = 0; i < program.getNumUniformVariables(); i++) {
      const auto& u = program.getUniform(i);
      (*offsets)[u.name] = u.offset;
    }
    std::vector<unsigned> spirv;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangFragment), spirv);
    // The validation environment has to match the Vulkan 1.0 and SPIR-V 1.0 targets set on the
    // shader above.
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    std::string err;
    tools.SetMessageConsumer([&err](spv_message_level_t, const char*, const spv_position_t&, const char* m) {
      err += m;
      err += "\n";
    });
    // The constant buffer's layout is Direct3D's: an array's last element
    // leaves its register's tail to the next value, which no Vulkan block
    // layout allows. Everything else is validated.
    spvtools::ValidatorOptions options;
    options.SetSkipBlockLayout(true);
    if (!tools.Validate(spirv.data(), spirv.size(), options)) {
      *log = "spirv-val: " + err;
      return false;
    }
    return true;
  }

  static void CheckLibrary(const std::shared_ptr<const Program>& p, const std::string& what) {
    std::string lib = Fragment(p, "shaderFragment", 0, 0, "__instance");
    // The added main passes a position and one float2, so the entry in `p` must take exactly these
    // two parameters.
    std::string text = lib +
                       "\nfloat4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {\n"
                       "\treturn shaderFragment(pos, uv);\n}\n";
    std::map<std::string, int> offsets;
    std::string log;
    // A failed assertion leaves just this helper, so the caller's loop still tries its remaining
    // programs.
    ASSERT_TRUE(Check(text, &offsets, &log)) << what << "\n" << log << "\n" << text;
    std::vector<int> want = UniformVariableOffsetsInDwords(*p);
    for (size_t i = 0; i < p->Uniforms.size(); i++) {
      auto it = offsets.find(fmt::format("U{}", i));
      if (it == offsets.end()) continue;  // unused members may be dropped
      // Reflection reports bytes and the layout function dwords, hence the factor of 4.
      EXPECT_EQ(it->second, want[i] * 4) << what << " U" << i;
    }
  }
};

TEST_F(Glslang, AcceptsHandWrittenPrograms) {
  // The last source counts down through 10, 7, 4 and 1 and skips 4, which covers a negative step
  // together with continue.
  const char* kSources[] = {
      "package main\n\nvar Time float\nvar Tint vec4\nvar M mat3\n\nfunc Fragment(pos vec4) vec4 {\n"
      "\tc := image0At(pos.xy) * Tint\n\tc.rgb = M * c.rgb\n\tfor i := 0; i < 4; i++ {\n"
      "\t\tc.r += sin(Time + float(i)) * 0.1\n\t}\n\treturn c\n}\n",
      "package main\n\nvar N int\nvar K uint\n\nfunc g(a int, b int) (int, int) {\n\treturn a / b, a % b\n}\n\n"
      "func Fragment(pos vec4) vec4 {\n\tq, r := g(N, 3)\n\tu := K % 5 << 2\n\tarr := [3]float{1, 2}\n"
      "\tarr[r&1] = 5\n\tif q > 2 && u != 0 {\n\t\tdiscard()\n\t}\n"
      "\treturn vec4(fract(arr[0]), mix(0.0, 1.0, 0.5), float(u), clamp(float(q), 0, 1))\n}\n",
      "package main\n\nfunc Fragment(pos vec4) vec4 {\n\tfor i := 10; i >= 0; i -= 3 {\n\t\tif i == 4 {\n"
      "\t\t\tcontinue\n\t\t}\n\t\tpos.x += 1\n\t}\n\treturn pos\n}\n",
  };
  for (const char* src : kSources) {
    auto r = shader::CompileFragment(src);
    ASSERT_TRUE(r) << r.error().Message() << "\n" << src;
    CheckLibrary(*r, src);
  }
}

TEST_F(Glslang, AcceptsGeneratedPrograms) {
  // Fixed seeds keep the set of programs the same from run to run, and the seed in the message
  // identifies the failing one.
  for (uint64_t seed = 1; seed <= 40; seed++) {
    std::string src = shader::testing::RandomProgram(seed);
    auto r = shader::CompileFragment(src);
    ASSERT_TRUE(r) << "seed " << seed << ": " << r.error().Message();
    CheckLibrary(*r, fmt::format("seed {}", seed));
  }
}

}  // namespace
}  // namespace vesk::shaderir::hlsl
