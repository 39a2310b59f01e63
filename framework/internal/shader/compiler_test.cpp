#include "framework/internal/shader/compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::shader {
namespace {

struct Outcome {
  bool ok = false;
  std::string text;
  std::vector<compileError> errs;
  std::shared_ptr<shaderir::Program> program;
};

Outcome CompileSrc(const std::string& src, const char* vertex = "Vertex", const char* fragment = "Fragment") {
  Outcome o;
  auto r = Compile(src, vertex, fragment, 4, &o.errs);
  o.ok = r.has_value();
  if (r) o.program = *r;
  else o.text = r.error().Message();
  return o;
}

TEST(Ordinal, Table) {
  struct Case { int n; const char* want; };
  const Case kCases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},    {11, "11th"}, {12, "12th"},
                         {13, "13th"}, {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}, {113, "113th"}};
  for (const auto& c : kCases) EXPECT_EQ(ordinal(c.n), c.want);
}

TEST(Compile, ParserErrorIsReturnedUnchanged) {
  Outcome o = CompileSrc("package p\nvar a = ]\nvar b = ]\n");
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.text, "2:9: expected expression, found ]\n3:9: expected expression, found ]");
  ASSERT_EQ(o.errs.size(), 2u);
  EXPECT_EQ(o.errs[1].position.line, 3);
}

TEST(Compile, EmptyPackageCompiles) {
  Outcome o = CompileSrc("package main\n");
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.program->TextureCount, 4);
  EXPECT_EQ(o.program->VertexFunc.Block, nullptr);
  EXPECT_EQ(o.program->FragmentFunc.Block, nullptr);
  EXPECT_EQ(o.program->SourceID, shaderir::CalcSourceID("package main"));
}

TEST(Compile, InternalRegionDirective) {
  const std::string kBegin = "//zizu:internalregion begin\n";
  const std::string kEnd = "//zizu:internalregion end\n";
  struct Case { std::string src; std::string want; };
  const Case kCases[] = {
      {"package p\n" + kBegin + kEnd, ""},
      {"package p\n" + kEnd + kBegin, "3:1: //zizu:internalregion begin and //zizu:internalregion end must appear in this order"},
      {"package p\n" + kBegin, "2:1: //zizu:internalregion begin and //zizu:internalregion end must appear in this order"},
      {"package p\n\n" + kEnd, "3:1: //zizu:internalregion begin and //zizu:internalregion end must appear in this order"},
      {"package p\n" + kBegin + kBegin + kEnd, "3:1: at most one internal region can exist in a shader"},
      {"package p\n  //zizu:internalregion  middle \n", "2:1: invalid directive: //zizu:internalregion  middle"},
      {"package p\n//zizu:internalregion\n", "2:1: invalid directive: //zizu:internalregion"},
      // Followed at once by a letter, it is no directive.
      {"package p\n//zizu:internalregionx begin\n", ""},
      // The scan is textual: inside a block comment it still counts.
      {"package p\n/*\n" + kBegin + "*/\n", "3:1: //zizu:internalregion begin and //zizu:internalregion end must appear in this order"},
  };
  for (const auto& c : kCases) {
    Outcome o = CompileSrc(c.src);
    EXPECT_EQ(o.ok, c.want.empty()) << c.src;
    EXPECT_EQ(o.text, c.want) << c.src;
  }
}

TEST(Compile, ProgramChecksInOrder) {
  const std::string kBegin = "//zizu:internalregion begin\n";
  const std::string kEnd = "//zizu:internalregion end\n";
  struct Case { std::string src; std::string want; };
  const Case kCases[] = {
      {"package p\nfunc (t T) M() {}\nfunc (t T) N() {}\n", "2:6: method is not supported"},
      {"package p\nfunc F()\nfunc F()\n", "3:6: F redeclared in this block"},
      {"package p\nconst A, B = 1, 2\nvar B float\n", "3:5: B redeclared in this block"},
      {"package p\nconst _, _ = 1, 2\ntype T int\nfunc T()\n", "4:6: T redeclared in this block"},
      {"package p\nfunc init()\nfunc init()\n", "3:6: init redeclared in this block"},
      {"package p\nfunc Foo()\n" + kBegin + "func Foo()\n" + kEnd,
       "2:6: Foo redeclared in this block: Vesk declares it for shaders"},
  };
  for (const auto& c : kCases) {
    Outcome o = CompileSrc(c.src);
    EXPECT_FALSE(o.ok) << c.src;
    EXPECT_EQ(o.text, c.want) << c.src;
  }
}

TEST(Compile, EntrySignatures) {
  struct Case { std::string src; std::string want; };
  const Case kCases[] = {
      {"package p\nfunc Vertex() (vec4, vec2)\nfunc Fragment(pos vec4, uv vec3) vec4\n",
       "3:25: fragment argument uv must be vec2 but was vec3"},
      {"package p\nfunc Vertex() (vec4, vec2)\nfunc Fragment(pos vec4, _ vec3) vec4\n",
       "3:25: the 2nd fragment argument must be vec2 but was vec3"},
      {"package p\nfunc Vertex() (vec4, vec2)\nfunc Fragment(pos vec4, vec3) vec4\n",
       "3:25: mixed named and unnamed parameters"},
      {"package p\nfunc Vertex() vec4\nfunc Fragment(pos vec4, uv vec2) vec4\n",
       "3:1: the number of the fragment arguments (2) must not be greater than the number of the vertex returning values (1)"},
      {"package p\nfunc Vertex() vec2\n", "2:1: vertex entry point must have at least one returning vec4 value for a position"},
      {"package p\nfunc Vertex()\n", "2:1: vertex entry point must have at least one returning vec4 value for a position"},
      {"package p\nfunc Fragment() (c vec4)\n", "2:1: fragment entry point must have one returning vec4 value for a color"},
      {"package p\nfunc Fragment() (vec4, vec4)\n", "2:1: fragment entry point must have one returning vec4 value for a color"},
      {"package p\nfunc F(a, a float)\n", "2:11: duplicate argument a"},
      {"package p\nfunc F(a float) (a int)\n", "2:18: duplicate argument a"},
      {"package p\nfunc F(a texture)\nfunc G(b double)\nfunc H() (x [3][2]float)\n",
       "2:10: unexpected type: texture\n3:10: unexpected type: double\n4:13: array of array is forbidden"},
      {"package p\nfunc F(a []float, b [...]int, c [0]int, d [4097]int, e [2.5]int, f struct{})\n",
       "2:10: array length must be specified"},
      {"package p\nfunc F(b [...]int)\nfunc G(c [0]int)\nfunc H(d [4097]int)\nfunc I(e [2.5]int)\nfunc J(f struct{})\nfunc K(g *int)\n",
       "2:10: invalid use of [...] array (outside a composite literal)\n3:10: invalid array length 0\n"
       "4:10: array length 4097 exceeds the limit 4096\n5:10: invalid array length 2.5\n6:10: struct is not implemented\n"
       "7:10: unexpected type: StarExpr{int}"},
  };
  for (const auto& c : kCases) {
    Outcome o = CompileSrc(c.src);
    EXPECT_FALSE(o.ok) << c.src;
    EXPECT_EQ(o.text, c.want) << c.src;
  }
  // Two "_" parameters are no duplicate; one unnamed vec4 result is a colour.
  Outcome ok = CompileSrc("package p\nfunc F(_, _ float)\nfunc Fragment(pos vec4) vec4\n");
  EXPECT_EQ(ok.text, "2:1: function bodies are not compiled yet");
}

TEST(RecursiveFunctions, OnePassOverComponents) {
  struct Case { std::vector<std::vector<int>> callees; std::vector<int> want; };
  const Case kCases[] = {
      {{{1}, {0}}, {0, 1}},
      {{{0}}, {0}},
      {{{1}, {2}, {}}, {}},
      {{{1}, {2}, {1}}, {1, 2}},  // 0 reaches a cycle but not itself
      {{{}, {1, 0}}, {1}},
  };
  for (const auto& c : kCases) EXPECT_EQ(RecursiveFunctions(c.callees), c.want);
  // A chain of 50,000 functions, each calling the next, and the last the first.
  std::vector<std::vector<int>> chain(50000);
  for (int i = 0; i + 1 < 50000; ++i) chain[i] = {i + 1};
  EXPECT_TRUE(RecursiveFunctions(chain).empty());
  chain.back() = {0};
  EXPECT_EQ(RecursiveFunctions(chain).size(), 50000u);
}

TEST(CalledFunctionIndices, FirstMetOrderOnce) {
  auto call = [](int i) {
    shaderir::Expr callee;
    callee.Type = shaderir::ExprFunc;
    callee.Index = i;
    shaderir::Expr c;
    c.Type = shaderir::ExprCall;
    c.Exprs = {callee};
    return c;
  };
  auto inner = std::make_shared<shaderir::Block>();
  inner->Stmts.push_back(shaderir::Stmt{shaderir::StmtExpr, {call(1)}, {}, {}, 0, {}, {}, shaderir::OpAdd, {}, 0});
  shaderir::Block b;
  shaderir::Stmt st{shaderir::StmtIf, {call(3)}, {inner}, {}, 0, {}, {}, shaderir::OpAdd, {}, 0};
  b.Stmts.push_back(st);
  b.Stmts.push_back(shaderir::Stmt{shaderir::StmtExpr, {call(3)}, {}, {}, 0, {}, {}, shaderir::OpAdd, {}, 0});
  EXPECT_EQ(calledFunctionIndices(&b), (std::vector<int>{3, 1}));
}

}  // namespace
}  // namespace vesk::shader
