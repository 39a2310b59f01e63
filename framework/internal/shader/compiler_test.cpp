/*
 * Compiles small shader sources and compares the error texts, positions included, with exact
 * strings; the helpers ordinal, RecursiveFunctions and calledFunctionIndices are called directly.
 * CompileSrc gathers a compilation's result, text and recorded errors in one Outcome, which the
 * table tests then check. Folded constants are read back from refusal messages, since those quote
 * the value. The last test calls Compile itself, on a thread with a small stack, with sources
 * nested as deeply as the parser allows. Expected lines and columns count from 1, so a change to a
 * source's prefix shifts the positions in its expected text.
 */
#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/parser.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include <string>
#include <vector>

namespace vesk::shader {
namespace {

// On success text stays empty and program is set; on failure program stays null and text holds the
// whole message. The tables rely on this when they compare text with an empty string to mean
// "compiled".
struct Outcome {
  bool ok = false;
  std::string text;
  std::vector<compileError> errs;
  std::shared_ptr<shaderir::Program> program;
};

// The entry names default to the ones the table sources declare. A source that declares neither
// still compiles, so tests of constants or uniforms need no entry functions.
Outcome CompileSrc(const std::string& src, const char* vertex = "Vertex", const char* fragment = "Fragment") {
  Outcome o;
  // The texture count of 4 is what EmptyPackageCompiles expects to find in the program. Passing
  // &o.errs picks the overload that also hands back the errors with their positions.
  auto r = Compile(src, vertex, fragment, 4, &o.errs);
  o.ok = r.has_value();
  if (r) o.program = *r;
  else o.text = r.error().Message();
  return o;
}

TEST(Ordinal, Table) {
  struct Case { int n; const char* want; };
  // The last digit picks the suffix except when the last two digits are 11 to 13: 21 gives "21st"
  // and 101 gives "101st", but 11 and 111 give "th".
  const Case kCases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},    {11, "11th"}, {12, "12th"},
                         {13, "13th"}, {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}, {113, "113th"}};
  for (const auto& c : kCases) EXPECT_EQ(ordinal(c.n), c.want);
}

// Parsing goes on after the first bad declaration, so one compile reports both lines. The messages
// are joined by a newline with none at the end.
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
  // A missing entry point is no error: its function is left with a null Block, which users of the
  // program must expect.
  EXPECT_EQ(o.program->VertexFunc.Block, nullptr);
  EXPECT_EQ(o.program->FragmentFunc.Block, nullptr);
  // The compiled source ends in a newline and the text hashed here does not, so the identifier
  // must not depend on that trailing newline.
  EXPECT_EQ(o.program->SourceID, shaderir::CalcSourceID("package main"));
}

TEST(Compile, InternalRegionDirective) {
  const std::string kBegin = "//zizu:internalregion begin\n";
  const std::string kEnd = "//zizu:internalregion end\n";
  struct Case { std::string src; std::string want; };
  // An empty want means the source compiles. When end comes before begin, the error sits on the
  // begin line (3:1), while a lone begin or a lone end is reported on its own line. An indented
  // directive is still reported at column 1, and its text is quoted without the outer blanks but
  // with the inner ones kept.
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
    // Checking ok as well as the text catches a failure that carries an empty message.
    EXPECT_EQ(o.ok, c.want.empty()) << c.src;
    EXPECT_EQ(o.text, c.want) << c.src;
  }
}

TEST(Compile, ProgramChecksInOrder) {
  const std::string kBegin = "//zizu:internalregion begin\n";
  const std::string kEnd = "//zizu:internalregion end\n";
  struct Case { std::string src; std::string want; };
  // Redeclarations are reported at the later name, and blank names do not clash. Of two methods
  // only the first is reported. init gets no special treatment, so a second one is a
  // redeclaration. A clash with the internal region is reported at the user's own declaration,
  // even though the region stands further down.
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
  // Fragment parameters are matched by position with the vertex results: with (vec4, vec2)
  // returned, the second parameter must be vec2. A named parameter is quoted by name, while "_" is
  // described by its ordinal. Within one signature the first bad type ends the checking, so the
  // function with six bad parameters yields one error; separate functions each add their own, as
  // the case with F to K shows.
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
  // Two "_" parameters are no duplicate.
  Outcome ok = CompileSrc("package p\nfunc F(_, _ float) {}\n");
  EXPECT_TRUE(ok.ok) << ok.text;
}

TEST(RecursiveFunctions, OnePassOverComponents) {
  struct Case { std::vector<std::vector<int>> callees; std::vector<int> want; };
  // The wanted lists are ascending whatever the order of the calls. A function that calls itself
  // counts as a cycle of one, as in {{0}}, and in the last case 1 is listed for its own call, not
  // for calling 0.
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
  // The last function is left without callees, so the chain is open and nothing reaches itself. A
  // walk that used one stack frame per call would go 50,000 frames deep here.
  for (int i = 0; i + 1 < 50000; ++i) chain[i] = {i + 1};
  EXPECT_TRUE(RecursiveFunctions(chain).empty());
  // This one edge closes the chain into a single component, so the answer jumps from no functions
  // to all 50,000.
  chain.back() = {0};
  EXPECT_EQ(RecursiveFunctions(chain).size(), 50000u);
}

TEST(CalledFunctionIndices, FirstMetOrderOnce) {
  // Builds a call the way the IR holds it: an ExprCall whose first operand is an ExprFunc carrying
  // the index of the called function.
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
  // Stmt is filled by position, with its expressions second and its blocks third. A field added to
  // Stmt before these would shift the values here and in the statements below.
  inner->Stmts.push_back(shaderir::Stmt{shaderir::StmtExpr, {call(1)}, {}, {}, 0, {}, {}, shaderir::OpAdd, {}, 0});
  shaderir::Block b;
  shaderir::Stmt st{shaderir::StmtIf, {call(3)}, {inner}, {}, 0, {}, {}, shaderir::OpAdd, {}, 0};
  b.Stmts.push_back(st);
  b.Stmts.push_back(shaderir::Stmt{shaderir::StmtExpr, {call(3)}, {}, {}, 0, {}, {}, shaderir::OpAdd, {}, 0});
  // The condition's call (3) comes before the one in the nested block (1), and the later repeat of
  // 3 is dropped. The order is that of first meeting, so {3, 1} must not be sorted.
  EXPECT_EQ(calledFunctionIndices(&b), (std::vector<int>{3, 1}));
}

}  // namespace
}  // namespace vesk::shader

namespace vesk::shader {
namespace {

// Constant folding is observed through the value a bool constant refuses.
TEST(ConstantExpressions, FoldedValues) {
  struct Case { const char* expr; const char* want_value; };
  // Integer division truncates toward zero, so -7 / 2 gives -3. Shifts are exact, so 1 << 65536 >>
  // 65536 returns to 1. The complement of a uint stays within 32 bits: ^uint(5) is 4294967295 - 5
  // = 4294967290. A case whose value is itself a bool would compile and give no text to compare.
  const Case kCases[] = {
      {"1 + 2.5", "3.5"},      {"7 / 2", "3"},        {"-7 / 2", "-3"},       {"7.0 / 2", "3.5"},
      {"1 << 65536 >> 65536", "1"}, {"^0", "-1"},     {"^5", "-6"},           {"^uint(0)", "4294967295"},
      {"^uint(5)", "4294967290"}, {"int(2.0)", "2"},  {"float(1) / 4", "0.25"}, {"(1 + 1) * 3", "6"},
      {"7 % 3", "1"},          {"6 &^ 3", "4"},       {"1e2", "100"},         {"2.0", "2"},
      {"1.0 << 2", "4"},       {"-(3)", "-3"},
      // A float constant beside a typed integer becomes one, so the quotient truncates.
      {"int(7) / 2.0", "3"},   {"-int(7) / 2.0", "-3"}, {"uint(7) / 2.0", "3"}, {"7.0 / int(2)", "3"},
  };
  for (const auto& c : kCases) {
    // The prefix "const x bool = " is 15 characters long, which puts the expression at column 16
    // in each expected message.
    std::string src = std::string("package p\nconst x bool = ") + c.expr + "\n";
    Outcome o = CompileSrc(src);
    EXPECT_EQ(o.text, std::string("2:16: cannot use ") + c.want_value + " as bool value in constant declaration")
        << c.expr;
  }
}

TEST(ConstantExpressions, Errors) {
  struct Case { const char* src; const char* want; };
  // Mismatched operands are reported where the expression starts, but a zero divisor at the
  // divisor itself (2:15). The two ways a typed constant can fail differ as well: a value out of
  // range is reported at the name (2:7), a value of the wrong kind at the value (2:15). The
  // largest shift count that passes is 65536.
  const Case kCases[] = {
      {"const x = 1 << 65537", "2:11: shift count too large: 65537"},
      {"const x = 1 << -1", "2:11: negative shift count: -1"},
      {"const x = 1 << 1.5", "2:11: types don't match: untyped int << untyped float"},
      {"const x = 1 << 100000000000000000000000", "2:11: shift count too large: 100000000000000000000000"},
      {"const x = 1 / 0", "2:15: division by zero"},
      {"const x = 7 % 0", "2:15: division by zero"},
      {"const x = 1.5 % 0.0", "2:11: types don't match: untyped float % untyped float"},
      {"const x = 1.5 % 2.0", "2:11: types don't match: untyped float % untyped float"},
      {"const x = !1", "2:11: invalid operation: operator ! not defined on 1"},
      {"const x = -true", "2:11: invalid operation: operator - not defined on true"},
      {"const x = ^1.5", "2:11: invalid operation: operator ^ not defined on 1.5"},
      {"const x = \"s\"", "2:11: literal not implemented: StringLit{Value: \"\\\"s\\\"\"}"},
      {"const x = 'c'", "2:11: literal not implemented: CharLit{Value: \"'c'\"}"},
      {"const x = 2i", "2:11: literal not implemented: ImagLit{Value: \"2i\"}"},
      {"const x = int(2.5)", "2:15: cannot convert 2.5 to type int"},
      {"const x = uint(-1)", "2:16: cannot convert -1 to type uint"},
      {"const x = float(true)", "2:17: cannot convert true to type float"},
      {"const x = bool(1)", "2:16: cannot convert 1 to type bool"},
      {"const x = int(1) / uint(2)", "2:11: types don't match: int / uint"},
      {"const x = true + 1", "2:11: types don't match: bool + untyped int"},
      {"const x = 1 + true", "2:11: types don't match: untyped int + bool"},
      {"const x = true && 1", "2:11: types don't match: bool && untyped int"},
      {"const x = 1 < true", "2:11: types don't match: untyped int < bool"},
      {"const x = _", "2:11: constant expression must be a number but not: x"},
      {"const x = -_", "2:11: cannot use _ as value"},
      {"const x = [1]int{1}", "2:11: invalid constant expression: x"},
      {"const x = v[1:2]", "2:11: expression not implemented: SliceExpr{v, IntLit, IntLit, nil}"},
      {"const x int = 3000000000", "2:7: constant 3000000000 overflows int"},
      {"const x uint = 5000000000", "2:7: constant 5000000000 overflows uint"},
      {"const x uint = -1", "2:7: constant -1 overflows uint"},
      {"const x int = 1.5", "2:15: cannot use 1.5 as int value in constant declaration"},
      {"const x float = int(1)", "2:17: cannot use 1 as float value in constant declaration"},
      {"const x, y = 1", "2:10: missing init expr for const declaration"},
      {"const x = 1, 2", "2:14: extra init expr for const declaration"},
      {"const x, x = 1, 2", "2:10: x redeclared in this block"},
      {"const x texture = 1", "2:9: unexpected type: texture"},
      {"import \"m\"", "2:1: import is forbidden"},
      {"type T int", "2:1: type declaration is not supported"},
  };
  for (const auto& c : kCases) {
    Outcome o = CompileSrc(std::string("package p\n") + c.src + "\n");
    EXPECT_FALSE(o.ok) << c.src;
    EXPECT_EQ(o.text, c.want) << c.src;
  }
}

TEST(ConstantExpressions, AcceptedAndNamedConstants) {
  // The same 5000000000 that overflows a declared uint is fine without a type, and a * a on 1 <<
  // 65536 gives 2^131072, still below the size cap.
  const char* kOk[] = {
      "const x = 5000000000",  // an untyped constant has no range
      "const a = 2\nconst b = a * a\nconst c uint = b",
      "const a, b = 1, 2.5\nconst c float = a + b",
      "const (\n\ta = true\n\tb = !a && a || !a\n)",
      "const a = 1 << 65536\nconst b = a * a",
      "const _, _ = 1, 2",
  };
  for (const char* src : kOk) {
    Outcome o = CompileSrc(std::string("package p\n") + src + "\n");
    EXPECT_TRUE(o.ok) << src << ": " << o.text;
  }
  // A typed constant keeps its type in later expressions.
  Outcome typed = CompileSrc("package p\nconst a uint = 1\nconst b = a + int(1)\n");
  // If a lost its uint type when named, this sum would be an untyped constant plus int and would
  // compile.
  EXPECT_EQ(typed.text, "3:11: types don't match: uint + int");
  Outcome value = CompileSrc("package p\nconst a uint = 1\nconst b bool = a << 3\n");
  // An untyped shift count leaves the type of the left operand alone, and the value folds to 1 <<
  // 3 = 8.
  EXPECT_EQ(value.text, "3:16: cannot use 8 as bool value in constant declaration");
}

// Squaring a huge constant must fail at the size cap, not exhaust memory.
TEST(ConstantExpressions, SizeCap) {
  // a is 2^65536 and each following constant squares the one before. Unchecked, the twentieth
  // square would need about 2^36 bits, or 8 GiB.
  std::string src = "package p\nconst a = 1 << 65536\n";
  const char* names[] = {"b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "q", "r",
                         "s", "t", "u", "v"};
  std::string prev = "a";
  for (const char* n : names) {
    src += std::string("const ") + n + " = " + prev + " * " + prev + "\n";
    prev = n;
  }
  Outcome o = CompileSrc(src);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "4:11: constant overflow");
  Outcome lit = CompileSrc("package p\nconst a = 1e1000000000\n");
  // A literal can pass the cap without any arithmetic: this one would have a billion decimal
  // digits.
  EXPECT_EQ(lit.text, "2:11: constant overflow");
}

}  // namespace
}  // namespace vesk::shader

namespace vesk::shader {
namespace {

TEST(Uniforms, NamesOrderAndErrors) {
  Outcome o = CompileSrc(
      "package p\nvar Z float\n//zizu:internalregion begin\nvar __b vec2\n//zizu:internalregion end\n"
      "var A, B [2]vec4\n//zizu:internalregion begin\nvar __a mat2\n//zizu:internalregion end\n");
  // Two regions are refused, so check the order with one region instead.
  EXPECT_EQ(o.text, "7:1: at most one internal region can exist in a shader");
  // Names beginning with "__" are accepted here because they are declared inside the region; the
  // table below refuses __x outside one.
  Outcome one = CompileSrc(
      "package p\nvar Z float\nvar A [2]vec4\n//zizu:internalregion begin\nvar __b vec2\nvar __a mat2\n"
      "//zizu:internalregion end\n");
  ASSERT_TRUE(one.ok) << one.text;
  // The region's uniforms come first although Z and A are declared above it. Within both groups
  // the declaration order holds: __b stays before __a, and Z before A.
  EXPECT_EQ(one.program->UniformNames, (std::vector<std::string>{"__b", "__a", "Z", "A"}));
  ASSERT_EQ(one.program->Uniforms.size(), 4u);
  // Uniforms runs parallel to UniformNames, so index 1 is the type of __a and index 3 that of A.
  EXPECT_EQ(one.program->Uniforms[1].String(), "mat2");
  EXPECT_EQ(one.program->Uniforms[3].String(), "[2]vec4");

  struct Case { const char* src; const char* want; };
  const Case kCases[] = {
      {"var x float\nvar Y float", "2:5: global variables must be exposed: x"},
      {"var __x float", "2:5: global variables must be exposed: __x"},
      {"var X float = 1", "2:5: a uniform variable cannot have initial values"},
      {"var X texture", "2:7: unexpected type: texture"},
      {"var X float\nvar X int", "3:5: X redeclared in this block"},
  };
  for (const auto& c : kCases) {
    Outcome f = CompileSrc(std::string("package p\n") + c.src + "\n");
    EXPECT_FALSE(f.ok) << c.src;
    EXPECT_EQ(f.text, c.want) << c.src;
  }
  // A package-level name that the region declares again is the user's fault.
  Outcome clash = CompileSrc("package p\nvar X float\n//zizu:internalregion begin\nconst X = 1\n//zizu:internalregion end\n");
  EXPECT_EQ(clash.text, "2:5: X redeclared in this block: Vesk declares it for shaders");
}

}  // namespace
}  // namespace vesk::shader

namespace vesk::shader {
namespace {

// Runs `f` on a thread with the 1 MiB stack of a Windows main thread.
void OnSmallStack(const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 1 << 20 is 1,048,576 bytes. The size must be set before pthread_create, which reads it from
  // attr.
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t th;
  // pthread_create passes a single pointer. arg lives in this frame and stays valid because
  // pthread_join waits for the thread to end.
  struct Arg { const std::function<void()>* f; } arg{&f};
  // ASSERT_EQ leaves only this helper. If the thread cannot start, f does not run, finished stays
  // false in the test, and the expectation there fails too.
  ASSERT_EQ(pthread_create(&th, &attr, [](void* p) -> void* { (*static_cast<Arg*>(p)->f)(); return nullptr; }, &arg), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

// The deepest trees the parser accepts, in each recursive form the compiler
// lowers, compile without exhausting a small stack. Sanitizer frames are far
// larger, so only the plain build checks the size.
TEST(Compile, DeepestAcceptedSourcesOnSmallStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "stack frames of sanitizer builds are larger";
#endif
  // A source is prefix, n times open, mid, n times close, suffix. With "a[", "0" and "]", n = 2
  // gives a[a[0]]; with ".xyzw" as close it gives v.xyzw.xyzw.
  struct Shape { std::string prefix, open, mid, close, suffix; };
  const Shape kShapes[] = {
      {"package p\nconst x = ", "(", "1", ")", "\n"},
      {"package p\nconst x = ", "1 + ", "1", "", "\n"},
      {"package p\nconst x = ", "-", "1", "", "\n"},
      {"package p\nfunc F(v vec4) {\n\tvar _ = ", "", "v", ".xyzw", "\n}\n"},
      {"package p\nfunc F(a [2]int) {\n\tvar _ = ", "a[", "0", "]", "\n}\n"},
      {"package p\nfunc F(x float) {\n\tvar _ = ", "F(", "x", ")", "\n}\n"},
  };
  for (const Shape& s : kShapes) {
    std::string src;
    // Counting down from kMaxNesting makes the first accepted candidate the deepest one. The limit
    // itself may be too deep for a shape, since the code around the body can use up levels of its
    // own.
    for (int n = kMaxNesting; n > 0; --n) {
      std::string body;
      for (int i = 0; i < n; ++i) body += s.open;
      body += s.mid;
      for (int i = 0; i < n; ++i) body += s.close;
      std::string candidate = s.prefix + body + s.suffix;
      // This probing parse runs on the test's normal stack; only the Compile call below runs on
      // the small one.
      if (ParseFile(candidate).has_value()) {
        src = candidate;
        break;
      }
    }
    // Without an accepted source the shape would test nothing, so that counts as a failure.
    ASSERT_FALSE(src.empty()) << s.prefix;
    bool finished = false;
    OnSmallStack([&] {
      std::vector<compileError> errs;
      auto r = Compile(src, "Vertex", "Fragment", 4, &errs);
      // Either outcome will do, because some shapes are not valid programs: F returns nothing, so
      // F(F(x)) has no value to pass on. What matters is that Compile returns at all; a stack
      // overflow would end the whole test process.
      finished = r.has_value() || !errs.empty();
    });
    EXPECT_TRUE(finished) << s.prefix << s.open;
  }
}

}  // namespace
}  // namespace vesk::shader
