/*
 * Checks how single shader expressions are lowered to IR. The tests are tables of source snippets;
 * Lower wraps a snippet in a small program, parses it, lowers it in a scope of known locals and
 * returns errors, values, types, emitted statements and new locals. The Dump functions turn the IR
 * into text, so a row needs only strings and counts. Numbers in that text are positions: L0 to L11
 * are the entries of Locals(), L12 and up are temporaries, and U and F count the variables and
 * functions of kDecls in order. Reordering either list changes the expected strings.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "framework/internal/shader/compile_state.h"
#include "framework/internal/shader/parser.h"

namespace vesk::shader {
namespace {

using shaderir::Expr;
using shaderir::Stmt;

// Declared ahead because Dump and DumpList call each other.
std::string Dump(const Expr& e);

// Joins the dumps of es[from] onwards. A call passes 1 to leave out its callee, and when nothing
// follows the callee the result is empty, so o() prints as "F4()".
std::string DumpList(const std::vector<Expr>& es, size_t from = 0) {
  std::string out;
  // The comma test compares with `from`, not 0: with from = 1 the first printed element is es[1],
  // and it must not get a separator.
  for (size_t i = from; i < es.size(); ++i) out += (i > from ? ", " : "") + Dump(es[i]);
  return out;
}

// A compact text of an IR expression, enough to tell its shape apart.
std::string Dump(const Expr& e) {
  // Recurses into the operands, relying on each kind to hold at least the operands read here: one
  // for a unary, two for a binary, field or index, and the callee first for a call.
  switch (e.Type) {
    case shaderir::ExprBlank: return "_";
    // The u suffix makes the Unsigned flag visible. CU prints as 5u, while the 1 in [2]uint{1, u}
    // prints as a plain 1.
    case shaderir::ExprConst: return e.Const->String() + (e.Unsigned ? "u" : "");
    case shaderir::ExprUniform: return fmt::format("U{}", e.Index);
    case shaderir::ExprTexture: return fmt::format("T{}", e.Index);
    case shaderir::ExprLocal: return fmt::format("L{}", e.Index);
    case shaderir::ExprBuiltin: return e.BuiltinFunc;
    case shaderir::ExprFunc: return fmt::format("F{}", e.Index);
    // The number after the slash is the letter set that the source used: 0 for xyzw, 1 for rgba, 2
    // for stpq. The letters themselves are already in xyzw form, so v4.rgba prints as L6.xyzw/1.
    case shaderir::ExprSwizzle: return fmt::format("{}/{}", e.Swizzling, int(e.SwizzlingSet));
    case shaderir::ExprUnary: return fmt::format("(op{} {})", int(e.Op), Dump(e.Exprs[0]));
    case shaderir::ExprBinary:
      // Operators print as their enum value, so renumbering the enum changes the expected strings.
      // The "?" marks an expression whose type is still open, as in (1 op8? L1).
      return fmt::format("({} op{}{} {})", Dump(e.Exprs[0]), int(e.Op), e.Untyped ? "?" : "", Dump(e.Exprs[1]));
    case shaderir::ExprCall: return fmt::format("{}({})", Dump(e.Exprs[0]), DumpList(e.Exprs, 1));
    case shaderir::ExprField: return fmt::format("{}.{}", Dump(e.Exprs[0]), Dump(e.Exprs[1]));
    case shaderir::ExprIndex: return fmt::format("{}[{}]", Dump(e.Exprs[0]), Dump(e.Exprs[1]));
    // Kinds without a case all print alike, so a test cannot tell them apart by this text.
    default: return "?";
  }
}

// Renders the statements that lowering an expression emits, in order. Assignments and expression
// statements are written out; another kind shows only its number.
std::string DumpStmts(const std::vector<Stmt>& ss) {
  std::string out;
  for (const Stmt& s : ss) {
    if (!out.empty()) out += "; ";
    // Exprs[0] is the destination and Exprs[1] the value.
    if (s.Type == shaderir::StmtAssign) out += Dump(s.Exprs[0]) + " = " + Dump(s.Exprs[1]);
    else if (s.Type == shaderir::StmtExpr) out += Dump(s.Exprs[0]);
    else out += fmt::format("stmt{}", int(s.Type));
  }
  return out;
}

// The package-level declarations every expression case can see.
constexpr const char* kDecls =
    "const C = 3\nconst CU uint = 5\nvar U vec4\nvar Time float\n"
    "func f(x float) (a, b vec2)\nfunc g(p, q vec2)\nfunc h(x float) float\nfunc k(x float, y int)\n"
    "func o()\n";

// Local variables of the scope the expression is lowered in, numbered from 0.
Type T(shaderir::BasicType b) { return Type{b, {}, 0}; }

// An entry's position is its local index, so inserting one in the middle renumbers the L values in
// the tables, and appending one moves the first temporary on from L12. The last entry, sin, is
// there to hide the built-in. The vector is never freed, so the reference stays valid until the
// process ends.
const std::vector<std::pair<const char*, Type>>& Locals() {
  static const auto* kLocals = new std::vector<std::pair<const char*, Type>>{
      {"x", T(shaderir::Float)},  {"i", T(shaderir::Int)},     {"u", T(shaderir::Uint)},
      {"t", T(shaderir::Bool)},   {"v2", T(shaderir::Vec2)},   {"v3", T(shaderir::Vec3)},
      {"v4", T(shaderir::Vec4)},  {"iv2", T(shaderir::IVec2)}, {"uv2", T(shaderir::UVec2)},
      {"m3", T(shaderir::Mat3)},  {"a", Type{shaderir::Array, {T(shaderir::Float)}, 4}},
      {"sin", T(shaderir::Float)},
  };
  return *kLocals;
}

// The outcome of lowering one expression, as text. When parsing or the header fails, only err is
// set.
struct Lowered {
  std::string err;  // the recorded errors, "line:col: message" joined by "\n"
  // One entry per value, matched by position with types. f(1) gives "L12, L13" and "vec2, vec2"; a
  // call without a result leaves both empty.
  std::string exprs;
  std::string types;
  std::string stmts;
  // Locals that the lowering added to the block beyond Locals().
  int temporaries = 0;
};

// Used for the early exits of Lower. Their "parse: " and "header: " prefixes cannot match an
// expected message, which starts with a position, so a broken snippet shows up as a test failure.
Lowered Failed(std::string err) {
  Lowered l;
  l.err = std::move(err);
  return l;
}

// Lowers `expr`, written on line 12 after "\tvar _ = " (so it starts at
// column 10), in a block that holds Locals().
Lowered Lower(const std::string& expr) {
  std::string src = std::string("package p\n") + kDecls + "func T() {\n\tvar _ = " + expr + "\n}\n";
  auto file = ParseFile(src);
  if (!file) return Failed("parse: " + file.error().Error());
  compileState cs;
  // get() passes on no ownership, so `file` must outlive the use of cs and of the nodes taken from
  // the tree.
  cs.fs = file->get();
  cs.vertexEntry = "Vertex";
  cs.fragmentEntry = "Fragment";
  // Makes __t0 to __t3 valid and __t4 the first index out of range.
  cs.ir->TextureCount = 4;
  std::vector<const Node*> funcs;
  // Has to run before the expression is lowered: it declares the package-level names of kDecls and
  // collects the function nodes.
  if (!cs.parseHeader(&funcs)) return Failed("header: " + ParseError{cs.errs}.Error());
  block b;
  // Names not found among the block's own variables are looked up in the global scope, which is
  // how an expression reaches C, U or h.
  b.outer = &cs.global;
  // Pushed in list order, so that an entry's index here equals its L number.
  for (const auto& [name, t] : Locals()) b.vars.push_back({name, t});
  // T is the last function in the source, so it is the last node collected. Its body is kids[3].
  const Node* body = funcs.back()->kids[3];
  // Steps from the body down to the value spec of its only statement, var _ = ....
  const Node* vs = body->kids[0]->kids[0]->kids[0];
  // A spec holds `count` names, one more slot and then the values; with one name the value is
  // kids[2]. The function name passed is "T", not the fragment entry, which is why discard() and
  // frontfacing() are refused in these tests.
  exprResult r = cs.parseExpr(&b, "T", vs->kids[size_t(vs->count) + 1], true);
  Lowered out;
  out.err = ParseError{cs.errs}.Error();
  // Ties the two ways of reporting together for each lowered snippet: a failure must record an
  // error, and a success must record none.
  EXPECT_EQ(r.ok, out.err.empty()) << expr;
  out.exprs = DumpList(r.exprs);
  for (size_t i = 0; i < r.types.size(); ++i) out.types += (i ? ", " : "") + r.types[i].String();
  out.stmts = DumpStmts(r.stmts);
  // The block started with 12 variables, so 14 after f(1) means two temporaries.
  out.temporaries = int(b.vars.size() - Locals().size());
  return out;
}

// Constants are replaced by their values. C has no type of its own yet and reports none, while CU
// keeps its declared uint. Texture names are read as numbers, so the leading zero in __t03 makes
// no difference.
TEST(Names, Resolution) {
  struct Case { const char* expr; const char* want; const char* type; };
  const Case kCases[] = {
      {"x", "L0", "float"},
      {"C", "3", "none"},
      {"CU", "5u", "uint"},
      {"U", "U0", "vec4"},
      {"Time", "U1", "float"},
      {"__t3", "T3", "texture"},
      {"__t03", "T3", "texture"},
      {"true", "true", "bool"},
  };
  for (const auto& c : kCases) {
    Lowered l = Lower(c.expr);
    EXPECT_EQ(l.err, "") << c.expr;
    EXPECT_EQ(l.exprs, c.want) << c.expr;
    EXPECT_EQ(l.types, c.type) << c.expr;
  }
}

TEST(Names, Errors) {
  struct Case { const char* expr; const char* want; };
  // An index too long for 64 bits must still be reported as out of range instead of wrapping to a
  // valid one. __tx has no number after the prefix, so it is an ordinary unknown name.
  const Case kCases[] = {
      {"__t4", "12:10: texture index out of range: __t4"},
      {"__t99999999999999999999999", "12:10: texture index out of range: __t99999999999999999999999"},
      {"__tx", "12:10: unexpected identifier: __tx"},
      {"nothing", "12:10: unexpected identifier: nothing"},
      {"_", "12:10: cannot use _ as value"},
      {"h", "12:10: function h is used as a value without a call"},
      {"cos", "12:10: function cos is used as a value without a call"},
      // A local named like a built-in hides it.
      {"sin(x)", "12:10: function callee must be a function name but sin"},
      {"_(x)", "12:10: cannot use _ as value"},
      {"v2.x(1)", "12:10: function callee must be a function name but v2.x"},
      {"'a'", "12:10: literal not implemented: CharLit{Value: \"'a'\"}"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Lower(c.expr).err, c.want) << c.expr;
}

TEST(Selectors, Swizzles) {
  struct Case { const char* expr; const char* want; const char* type; };
  // The result takes its component type from the operand and its size from the letter count, so
  // uv2.x is a uint, and v2.xxxx is a vec4 because letters may repeat. The letters s, t and q
  // stand for components 0, 1 and 3, hence xyw.
  const Case kCases[] = {
      {"v3.xy", "L5.xy/0", "vec2"},
      {"v4.rgba", "L6.xyzw/1", "vec4"},
      {"v4.stq", "L6.xyw/2", "vec3"},
      {"v2.yx", "L4.yx/0", "vec2"},
      {"v2.xxxx", "L4.xxxx/0", "vec4"},
      {"uv2.x", "L8.x/0", "uint"},
      {"iv2.yx", "L7.yx/0", "ivec2"},
      {"U.w", "U0.w/0", "float"},
  };
  for (const auto& c : kCases) {
    Lowered l = Lower(c.expr);
    EXPECT_EQ(l.err, "") << c.expr;
    EXPECT_EQ(l.exprs, c.want) << c.expr;
    EXPECT_EQ(l.types, c.type) << c.expr;
  }
  struct Bad { const char* expr; const char* want; };
  // Refused are letters beyond the operand's size, letters from two sets, more than four letters,
  // and operands that are not vectors. A bad swizzle is reported at the name after the dot: in
  // v2.z the operand starts at column 10 and z is at 13. o() has no value and f(1) has two, and
  // both count as multiple-value, reported at the operand.
  const Bad kBad[] = {
      {"v2.z", "12:13: unexpected swizzling: z"},
      {"v3.w", "12:13: unexpected swizzling: w"},
      {"v2.xg", "12:13: unexpected swizzling: xg"},
      {"v4.xyzwx", "12:13: unexpected swizzling: xyzwx"},
      {"x.x", "12:12: unexpected swizzling: x"},
      {"m3.x", "12:13: unexpected swizzling: x"},
      {"o().x", "12:10: multiple-value context is not available at a selector: o()"},
      {"f(1).x", "12:10: multiple-value context is not available at a selector: f(1)"},
  };
  for (const auto& c : kBad) EXPECT_EQ(Lower(c.expr).err, c.want) << c.expr;
}

TEST(Indexing, ResultsAndBounds) {
  struct Case { const char* expr; const char* want; const char* type; };
  // Indexing a matrix gives a vector, and indexing a vector gives a scalar of its component type.
  // A constant index may be written as a float if its value is whole, so 1.0 becomes 1.
  const Case kCases[] = {
      {"m3[1]", "L9[1]", "vec3"},
      {"a[1.0]", "L10[1]", "float"},
      {"a[i]", "L10[L1]", "float"},
      {"a[u]", "L10[L2]", "float"},
      {"v3[2]", "L5[2]", "float"},
      {"iv2[1]", "L7[1]", "int"},
      {"uv2[0]", "L8[0]", "uint"},
      {"a[C]", "L10[3]", "float"},
      // A variable index is not checked against the bound.
      {"a[i+9]", "L10[(L1 op0 9)]", "float"},
  };
  for (const auto& c : kCases) {
    Lowered l = Lower(c.expr);
    EXPECT_EQ(l.err, "") << c.expr;
    EXPECT_EQ(l.exprs, c.want) << c.expr;
    EXPECT_EQ(l.types, c.type) << c.expr;
  }
  struct Bad { const char* expr; const char* want; };
  // Constant indexes are checked against the operand's size: 3 for m3, 4 for a, 2 for v2. One too
  // large to serve as an index at all has its own message, separate from the range check.
  const Bad kBad[] = {
      {"m3[3]", "12:13: index out of range: 3"},
      {"a[-1]", "12:12: index out of range: -1"},
      {"a[4]", "12:12: index out of range: 4"},
      {"v2[2]", "12:13: index out of range: 2"},
      {"a[1.5]", "12:12: constant 1.5 truncated to integer"},
      {"a[x]", "12:12: index must be int but float"},
      {"a[t]", "12:12: index must be int but bool"},
      {"a[99999999999999999999]", "12:12: constant 99999999999999999999 cannot be used as an index"},
      {"x[0]", "12:10: index operator cannot be applied to the type float"},
      {"C[0]", "12:10: index operator cannot be applied to the type untyped int"},
      {"a[o()]", "12:12: multiple-value context is not available at an index expression"},
      {"f(1)[0]", "12:10: multiple-value context is not available at an index expression"},
  };
  for (const auto& c : kBad) EXPECT_EQ(Lower(c.expr).err, c.want) << c.expr;
}

// An array literal has no expression form of its own. It becomes a new local, one assignment per
// written element, and a read of that local as the value.
TEST(CompositeLiterals, TemporaryAndElements) {
  struct Case { const char* expr; const char* want; const char* type; const char* stmts; };
  // [...] takes its length from the element count, and a named constant such as C works as a
  // length. Elements that are not written get no assignment, so [C]float{} emits no statements.
  const Case kCases[] = {
      {"[...]float{1, 2}", "L12", "[2]float", "L12[0] = 1; L12[1] = 2"},
      {"[3]int{2.0, i}", "L12", "[3]int", "L12[0] = 2; L12[1] = L1"},
      {"[2]uint{1, u}", "L12", "[2]uint", "L12[0] = 1; L12[1] = L2"},
      {"[1]bool{t}", "L12", "[1]bool", "L12[0] = L3"},
      {"[2]vec2{v2, v2}", "L12", "[2]vec2", "L12[0] = L4; L12[1] = L4"},
      {"[C]float{}", "L12", "[3]float", ""},
  };
  for (const auto& c : kCases) {
    Lowered l = Lower(c.expr);
    EXPECT_EQ(l.err, "") << c.expr;
    EXPECT_EQ(l.exprs, c.want) << c.expr;
    EXPECT_EQ(l.types, c.type) << c.expr;
    EXPECT_EQ(l.stmts, c.stmts) << c.expr;
    // Even an empty literal needs its local.
    EXPECT_EQ(l.temporaries, 1) << c.expr;
  }
  struct Bad { const char* expr; const char* want; };
  // Element errors point at the element. In [2]float{1, 2, 3} the brace is column 18 and the
  // values stand at 19, 22 and 25, so the first surplus one is reported at 25. Errors about the
  // literal's type or length point at its start.
  const Bad kBad[] = {
      {"[2]float{1, 2, 3}", "12:25: too many values in [2]float literal"},
      {"[2]float{true}", "12:19: constant true truncated to float"},
      {"[2]int{1.5}", "12:17: constant 1.5 truncated to integer"},
      {"[2]bool{1}", "12:18: cannot convert 1 to type bool"},
      {"[2]vec2{1}", "12:18: constant 1 cannot be used for the array type [2]vec2"},
      {"[2]float{i}", "12:19: cannot use type int as type float in array literal"},
      {"[2]float{o()}", "12:19: multiple-value context is not available at a composite literal"},
      {"vec2{1, 2}", "12:10: invalid composite literal type vec2"},
      {"[...]float{}", "12:10: invalid array length 0"},
      {"[2]vec2{{1, 2}}", "12:18: composite literal without a type is not supported"},
      {"[2]float{0: 1}", "12:19: expression not implemented: KeyValueExpr{IntLit, IntLit}"},
  };
  for (const auto& c : kBad) EXPECT_EQ(Lower(c.expr).err, c.want) << c.expr;
}

TEST(Calls, UserFunctions) {
  struct Case { const char* expr; const char* want; const char* type; const char* stmts; int temporaries; };
  // A function with a return type stays an expression. One without a value, or with
  // out-parameters, becomes a statement, and its values are read from the temporaries. In g(f(1))
  // the call of f must therefore come first, since it fills the L12 and L13 that g then reads.
  const Case kCases[] = {
      // A float parameter given the constant 1 receives the float 1.
      {"h(1)", "F2(1)", "float", "", 0},
      {"h(x)", "F2(L0)", "float", "", 0},
      {"k(1, 2.0)", "", "", "F3(1, 2)", 0},
      // Out-parameters become temporaries that the call statement fills.
      {"f(1)", "L12, L13", "vec2, vec2", "F0(1, L12, L13)", 2},
      {"g(f(1))", "", "", "F0(1, L12, L13); F1(L12, L13)", 2},
      {"o()", "", "", "F4()", 0},
      {"(h)(x)", "F2(L0)", "float", "", 0},
  };
  for (const auto& c : kCases) {
    Lowered l = Lower(c.expr);
    EXPECT_EQ(l.err, "") << c.expr;
    EXPECT_EQ(l.exprs, c.want) << c.expr;
    EXPECT_EQ(l.types, c.type) << c.expr;
    EXPECT_EQ(l.stmts, c.stmts) << c.expr;
    EXPECT_EQ(l.temporaries, c.temporaries) << c.expr;
  }
  struct Bad { const char* expr; const char* want; };
  // Missing arguments are reported at the closing parenthesis, column 14 in g(v2), and surplus
  // ones at the first of them, column 20 in g(v2, v2, v2). The message names the argument's
  // position only if the function has several parameters: "2nd argument to k", but just "argument
  // to h".
  const Bad kBad[] = {
      {"g(f(1), v2)", "12:12: single-value context and multiple-value context cannot be mixed: g"},
      {"g(v2)", "12:14: not enough arguments in call to g"},
      {"g(v2, v2, v2)", "12:20: too many arguments in call to g"},
      {"h(1.5, 2)", "12:17: too many arguments in call to h"},
      {"k(1, 1.5)", "12:15: cannot use type untyped float as type int in the 2nd argument to k"},
      {"h(i)", "12:12: cannot use type int as type float in argument to h"},
      {"h(t)", "12:12: cannot use type bool as type float in argument to h"},
      {"h(o())", "12:12: cannot use an expression with no value as an argument"},
      {"h(_)", "12:12: cannot use _ as value"},
  };
  for (const auto& c : kBad) EXPECT_EQ(Lower(c.expr).err, c.want) << c.expr;
}

// Converting a single constant to a scalar type gives a constant, not a call, provided the value
// fits: int(2.0) is 2, int(2.5) is an error at the argument. Compare int(x), which stays a call in
// the table of TypesAndConversions.
TEST(Calls, OneConstantConversionsFold) {
  struct Case { const char* expr; const char* want; const char* type; const char* err; };
  const Case kCases[] = {
      {"int(2.0)", "2", "int", ""},
      {"uint(3)", "3u", "uint", ""},
      {"float(C)", "3", "float", ""},
      {"bool(true)", "true", "bool", ""},
      {"int(2.5)", "", "", "12:14: cannot convert 2.5 to type int"},
      {"uint(-1)", "", "", "12:15: cannot convert -1 to type uint"},
      {"float(true)", "", "", "12:16: cannot convert true to type float"},
      {"bool(1)", "", "", "12:15: cannot convert 1 to type bool"},
  };
  for (const auto& c : kCases) {
    Lowered l = Lower(c.expr);
    // Good and bad rows share this table; after an error the values and types must both be empty.
    EXPECT_EQ(l.err, c.err) << c.expr;
    EXPECT_EQ(l.exprs, c.want) << c.expr;
    EXPECT_EQ(l.types, c.type) << c.expr;
  }
}

TEST(Operators, MultipleValuesAreRefused) {
  struct Case { const char* expr; const char* want; };
  // In 1 << x the untyped 1 takes the type of x before the operands are checked, so the message
  // shows float on both sides.
  const Case kCases[] = {
      {"f(1) + 1", "12:10: multiple-value context is not available at a binary operator: f(1)"},
      {"-f(1)", "12:10: multiple-value context is not available at a unary operator: f(1)"},
      {"1 << x", "12:10: types don't match: float << float"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Lower(c.expr).err, c.want) << c.expr;
  // 1 << i stays open: int, but a uint operand may still take it.
  Lowered shl = Lower("1 << i");
  EXPECT_EQ(shl.exprs, "(1 op8? L1)");
  EXPECT_EQ(shl.types, "int");
  // The uint operand settles the open type of the shift, so the sum is uint and not a mismatch of
  // int and uint.
  EXPECT_EQ(Lower("(1 << i) + u").types, "uint");
  EXPECT_EQ(Lower("v2 == v2").exprs, "(L4 op16 L4)");
}


TEST(BuiltinCalls, TypesAndConversions) {
  struct Case { const char* expr; const char* want; const char* type; };
  // Untyped constants adapt to the call: the 1 in cos(1) becomes a float, and one float constant
  // is enough to make max(1.0, 2) a float, although max(1, 2) is an int. A few calls do not
  // survive lowering: len and cap become the array length, and mat3(m3) becomes its argument.
  const Case kCases[] = {
      {"cos(1)", "cos(1)", "float"},
      {"abs(-3)", "abs(-3)", "int"},
      {"abs(-3.5)", "abs(-3.5)", "float"},
      {"sign(iv2)", "sign(L7)", "ivec2"},
      {"length(v2)", "length(L4)", "float"},
      {"normalize(v2)", "normalize(L4)", "vec2"},
      {"transpose(m3)", "transpose(L9)", "mat3"},
      {"mod(v2, 2)", "mod(L4, 2)", "vec2"},
      {"step(0.5, v2)", "step(0.5, L4)", "vec2"},
      {"dot(v2, v2)", "dot(L4, L4)", "float"},
      {"pow(x, 2)", "pow(L0, 2)", "float"},
      {"cross(v3, v3)", "cross(L5, L5)", "vec3"},
      {"mix(v2, v2, 0.5)", "mix(L4, L4, 0.5)", "vec2"},
      {"smoothstep(0.0, 1.0, v2)", "smoothstep(0, 1, L4)", "vec2"},
      {"refract(v3, v3, x)", "refract(L5, L5, L0)", "vec3"},
      {"faceforward(v2, v2, v2)", "faceforward(L4, L4, L4)", "vec2"},
      {"clamp(v2, 0, 1)", "clamp(L4, 0, 1)", "vec2"},
      {"clamp(i, 0, 1)", "clamp(L1, 0, 1)", "int"},
      {"clamp(u, 0, 1)", "clamp(L2, 0, 1)", "uint"},
      {"clamp(iv2, 0, 1)", "clamp(L7, 0, 1)", "ivec2"},
      {"clamp(x, 0, 1)", "clamp(L0, 0, 1)", "float"},
      // Nothing mathematical is folded.
      {"max(1, 2)", "max(1, 2)", "int"},
      {"max(1.0, 2)", "max(1, 2)", "float"},
      {"max(v2, 1)", "max(L4, 1)", "vec2"},
      {"min(uv2, 1)", "min(L8, 1)", "uvec2"},
      {"min(x)", "min(L0)", "float"},
      {"min(x, x, 1)", "min(L0, L0, 1)", "float"},
      {"len(a)", "4", "int"},
      {"cap(a)", "4", "int"},
      {"mat3(m3)", "L9", "mat3"},
      {"mat3(1)", "mat3(1)", "mat3"},
      {"vec3(1, 2, 3)", "vec3(1, 2, 3)", "vec3"},
      {"ivec2(2.0, 3)", "ivec2(2, 3)", "ivec2"},
      {"uvec2(1, u)", "uvec2(1, L2)", "uvec2"},
      {"int(x)", "int(L0)", "int"},
      {"float(u)", "float(L2)", "float"},
      {"__texelAt(__t0, v2)", "__texelAt(T0, L4)", "vec4"},
      {"dfdx(v3)", "dfdx(L5)", "vec3"},
  };
  for (const auto& c : kCases) {
    Lowered l = Lower(c.expr);
    EXPECT_EQ(l.err, "") << c.expr;
    EXPECT_EQ(l.exprs, c.want) << c.expr;
    EXPECT_EQ(l.types, c.type) << c.expr;
  }
}

TEST(BuiltinCalls, Errors) {
  struct Case { const char* expr; const char* want; };
  // An error about one argument points at that argument, and faceforward points at the first one
  // that differs from the first. Errors that involve several arguments, as for smoothstep, point
  // at the start of the call. discard(1) reports its count although it also stands outside
  // Fragment, so the count is checked first. Two-argument max accepts a vector with a scalar
  // constant, as in max(v2, 1), but the form with three wants equal types.
  const Case kCases[] = {
      {"cos(true)", "12:14: cannot use bool as float, vec2, vec3, or vec4 value in argument to cos"},
      // A count message stands at the first surplus argument, else at ")".
      {"cos(x, x)", "12:17: number of cos's arguments must be 1 but 2"},
      {"cos()", "12:14: number of cos's arguments must be 1 but 0"},
      {"dot(v2)", "12:16: number of dot's arguments must be 2 but 1"},
      {"mix(v2, v2, x, x)", "12:25: number of mix's arguments must be 3 but 4"},
      {"max()", "12:14: number of max's arguments must be 1 or more but 0"},
      {"discard(1)", "12:18: number of discard's arguments must be 0 but 1"},
      {"abs(u)", "12:14: cannot use uint as float, vecN, int, or ivecN value in argument to abs"},
      {"abs(uv2)", "12:14: cannot use uvec2 as float, vecN, int, or ivecN value in argument to abs"},
      {"transpose(v2)", "12:20: cannot use vec2 as mat2, mat3, or mat4 value in argument to transpose"},
      {"step(v2, 0.5)", "12:15: the first argument for step must equal the second argument float or float but vec2"},
      {"mod(x, v2)", "12:17: the second argument for mod must equal the first argument float or float but vec2"},
      {"dot(v2, x)", "12:18: vec2 and float don't match in argument to dot"},
      {"pow(i, x)", "12:14: cannot use int as float, vec2, vec3, or vec4 value in the 1st argument to pow"},
      {"cross(v2, v2)", "12:16: cannot use vec2 as vec3 value in the 1st argument to cross"},
      {"cross(v3, v2)", "12:20: cannot use vec2 as vec3 value in the 2nd argument to cross"},
      {"mix(v2, v3, x)", "12:18: vec2 and vec3 don't match in argument to mix"},
      {"mix(v2, v2, v3)", "12:22: the third argument for mix must equal the first/second argument vec2 or float but vec3"},
      {"refract(v2, v2, v2)", "12:26: cannot use vec2 as float value in the 3rd argument to refract"},
      {"smoothstep(v2, x, v2)",
       "12:10: the first and the second arguments for smoothstep must equal the third argument vec2 or float but vec2 "
       "and float"},
      {"faceforward(v2, v3, v2)",
       "12:26: all the argument types for faceforward must be the same but vec2, vec3, and vec2"},
      {"faceforward(v2, v2, x)",
       "12:30: all the argument types for faceforward must be the same but vec2, vec2, and float"},
      {"clamp(i, 0.5, 1)", "12:19: cannot convert 0.5 to type int"},
      {"clamp(x, i, 1)", "12:19: clamp's arguments don't match: float, int, and none"},
      {"clamp(t, t, t)", "12:16: cannot use bool as float, vecN, int, or ivecN value in the 1st argument to clamp"},
      {"clamp(v2, v3, x)",
       "12:10: the second and the third arguments for clamp must equal the first argument vec2 or float or int but "
       "vec3 and float"},
      {"max(x, v2)", "12:14: cannot use float as vecN or ivecN value in the 1st argument to max"},
      {"max(v2, x, x)", "12:18: all argument types must be the same but got vec2 and float for variadic max"},
      {"max(i, u)", "12:14: max's arguments must all be compatible types but got int"},
      {"max(v2, v3)", "12:18: invalid arguments vec2 and vec3 for max"},
      {"max(iv2, 1.5)", "12:19: cannot convert 1.5 to type int"},
      {"min(t)", "12:14: cannot use bool as float, vecN, int, or ivecN value in argument to min"},
      {"len(x)", "12:14: len takes an array but float"},
      {"len(1)", "12:14: len takes an array but untyped int"},
      {"discard()", "12:10: discard is available only in Fragment"},
      {"frontfacing()", "12:10: frontfacing is available only in Fragment"},
      {"__texelAt(v2, v2)", "12:20: cannot use vec2 as texture value in the 1st argument to __texelAt"},
      {"__texelAt(__t1, v3)", "12:26: cannot use vec3 as vec2 value in the 2nd argument to __texelAt"},
      {"vec2(true, 1)", "12:10: invalid arguments for vec2: (bool, untyped int)"},
      {"mat4(1, 2, 3, 4)", "12:10: invalid arguments for mat4: (untyped int, untyped int, untyped int, untyped int)"},
      {"float(1, 2)", "12:10: number of float's arguments must be 1 but 2"},
      {"bool(i)", "12:10: invalid arguments for bool: (int)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Lower(c.expr).err, c.want) << c.expr;
}

}  // namespace
}  // namespace vesk::shader
