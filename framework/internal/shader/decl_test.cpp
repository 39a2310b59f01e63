/*
 * Checks how declarations and function bodies are lowered, by comparing a short text form of the
 * resulting IR, or the joined error messages, with expected strings. Most tests build a Header,
 * which parses a source up to its signatures, and then call parseBlock on the last function's
 * body; this isolates one block from the rest of the compiler. One test runs whole sources through
 * Compile, and the remaining ones feed hand-made statements and constants to the helper functions.
 * The expected positions depend on the line count of the shared signature text.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "framework/internal/shader/compile_state.h"
#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/parser.h"

namespace vesk::shader {
namespace {

using shaderir::Stmt;

Type T(shaderir::BasicType b) { return Type{b, {}, 0}; }

// A compile state that has read the package level of a source (its
// constants, uniforms and signatures) but no bodies.
struct Header {
  // Owns the syntax tree: `cs.fs` and the nodes in `funcs` point into it, so it has to live as
  // long as they are used.
  std::unique_ptr<File> file;
  compileState cs;
  std::vector<const Node*> funcs;
  std::string err;

  // A syntax error and an error from the header pass both end up in `err`, so a test must find it
  // empty before it uses the state.
  explicit Header(const std::string& src) {
    auto f = ParseFile(src);
    if (!f) {
      err = f.error().Error();
      return;
    }
    file = std::move(*f);
    cs.fs = file.get();
    // Entry names and texture count match what BodiesThroughCompile passes to Compile.
    cs.vertexEntry = "Vertex";
    cs.fragmentEntry = "Fragment";
    cs.ir->TextureCount = 4;
    if (!cs.parseHeader(&funcs)) err = ParseError{cs.errs}.Error();
  }
  // The statements of the last function's body.
  std::vector<const Node*> Body() const {
    // Tests append the function under test after the shared signatures, which makes it the last
    // one; child 3 of a function is its body.
    const Node* body = funcs.back()->kids[3];
    return {body->kids.begin(), body->kids.end()};
  }
  std::string Errors() const { return ParseError{cs.errs}.Error(); }
};

constexpr const char* kSigs =
    "package p\nconst C = 2\nvar U vec4\n"
    "func f(x float) (a, b vec2)\nfunc h(x float) float\nfunc o()\n";

// Writes locals as L and uniforms as U with their index, a call as the index of its callee, and
// constants by value, so `var a = 1` reads "L0=1". Expression kinds it does not know become "?".
std::string DumpStmt(const Stmt& s) {
  auto e = [](const shaderir::Expr& x) -> std::string {
    switch (x.Type) {
      case shaderir::ExprLocal: return fmt::format("L{}", x.Index);
      case shaderir::ExprConst: return x.Const->String();
      case shaderir::ExprUniform: return fmt::format("U{}", x.Index);
      case shaderir::ExprCall: return fmt::format("call{}", x.Exprs[0].Index);
      case shaderir::ExprIndex:
        return fmt::format("L{}[{}]", x.Exprs[0].Index, x.Exprs[1].Const->String());
      default: return "?";
    }
  };
  if (s.Type == shaderir::StmtAssign) return e(s.Exprs[0]) + "=" + e(s.Exprs[1]);
  if (s.Type == shaderir::StmtExpr) return e(s.Exprs[0]);
  if (s.Type == shaderir::StmtInit) return fmt::format("init L{}", s.InitIndex);
  return fmt::format("stmt{}", int(s.Type));
}

// The form is "@offset [types of the block's own variables] statements". Parameters show up only
// in the offset, not in the brackets.
std::string Dump(const shaderir::Block& b) {
  std::string out = fmt::format("@{} [", b.LocalVarIndexOffset);
  for (size_t i = 0; i < b.LocalVars.size(); ++i) out += (i ? " " : "") + b.LocalVars[i].String();
  out += "]";
  for (const Stmt& s : b.Stmts) out += " " + DumpStmt(s);
  return out;
}

// Local declarations lowered as a function's top block; line 8 holds the
// first statement.
TEST(LocalVariables, DeclarationsLowered) {
  struct Case { const char* body; const char* want; };
  // The numbers show where temporaries go. For `var a, b = f(1)` the call's results take L0 and
  // L1, the names L2 and L3, and the two blanks L4 and L5. An array literal is likewise built
  // element by element in L0 and then copied to `a` in L1.
  const Case kCases[] = {
      {"var a float\n\tvar _ = a", "@0 [float float] L1=L0"},
      {"var a, b = 1, 2.5\n\tvar _, _ = a, b", "@0 [int float int float] L0=1 L1=2.5 L2=L0 L3=L1"},
      {"var a uint = 3\n\tvar _ = a", "@0 [uint uint] L0=3 L1=L0"},
      // Two results of one call go to two names, through its temporaries.
      {"var a, b = f(1)\n\tvar _, _ = a, b", "@0 [vec2 vec2 vec2 vec2 vec2 vec2] call0 L2=L0 L3=L1 L4=L2 L5=L3"},
      {"var a = [2]float{C, 1}\n\tvar _ = a", "@0 [[2]float [2]float [2]float] L0[0]=2 L0[1]=1 L1=L0 L2=L1"},
      {"const k = C * 2\n\tvar _ [k]float", "@0 [[4]float]"},
      // A name may shadow one of an enclosing scope.
      {"var U = 1.0\n\tvar _ = U", "@0 [float float] L0=1 L1=L0"},
  };
  // Bodies that declare a name also read it through `var _ = a`, since an unread variable would
  // fail the block.
  for (const auto& c : kCases) {
    Header h(std::string(kSigs) + "func T() {\n\t" + c.body + "\n}\n");
    ASSERT_EQ(h.err, "") << c.body;
    bool ok = false;
    auto b = h.cs.parseBlock(&h.cs.global, "T", h.Body(), true, {}, {}, Type{}, &ok);
    EXPECT_EQ(h.Errors(), "") << c.body;
    EXPECT_TRUE(ok) << c.body;
    EXPECT_EQ(Dump(*b->ir), c.want) << c.body;
  }
}

TEST(LocalVariables, DeclarationErrors) {
  struct Case { const char* body; const char* want; };
  // Count mismatches point at the first name, except where one value of several yields too many
  // results: in `var a, b = f(1), 2` the call itself is marked, at column 13. Type mismatches do
  // not stop the block, so those cases still read `a` to keep an unused-variable message out. A
  // redeclaration does stop it, which is why `var a float` twice gives one message and no
  // complaint about unused names.
  const Case kCases[] = {
      {"var a, b = h(1)", "8:6: the numbers of lhs and rhs don't match"},
      {"var a, b, c = 1, 2", "8:6: the numbers of lhs and rhs don't match"},
      {"var a = o()", "8:10: the right-hand side of the variable declaration has no value"},
      {"var a, b = f(1), 2", "8:13: the numbers of lhs and rhs don't match"},
      {"var a int = 1.5\n\tvar _ = a", "8:6: cannot use type untyped float as type int in variable declaration"},
      {"var a vec2 = 1\n\tvar _ = a", "8:6: cannot use type untyped int as type vec2 in variable declaration"},
      {"var a float = U\n\tvar _ = a", "8:6: cannot use type vec4 as type float in variable declaration"},
      {"var a, b float = f(1)\n\tvar _, _ = a, b",
       "8:6: cannot use type vec2 as type float in variable declaration\n"
       "8:9: cannot use type vec2 as type float in variable declaration"},
      {"var a = __t0", "8:6: a texture cannot be assigned to a variable"},
      {"var a float\n\tvar a float", "9:6: a redeclared in this block"},
      {"var a, a float", "8:9: a redeclared in this block"},
      {"const a = 1\n\tvar a float", "9:6: a redeclared in this block"},
      {"var a float", "8:2: local variable a is not used"},
      // Several unused variables of one block come in source order.
      {"var b float\n\tvar a, c float", "8:2: local variable b is not used\n9:2: local variable a is not used\n"
                                        "9:2: local variable c is not used"},
      {"var _ [n]float", "8:9: unexpected identifier: n"},
      {"var x = 1\n\tvar _ [x]float", "9:8: length of array must be a constant number"},
      {"var _ [C + 0.5]float", "8:8: invalid array length 2.5"},
      {"var _ [4.0]float", "8:8: invalid array length 4"},
      {"var _ [o()]float", "8:8: invalid length of array"},
      {"x := 1", "8:2: local variable x is not used"},
  };
  for (const auto& c : kCases) {
    Header h(std::string(kSigs) + "func T() {\n\t" + c.body + "\n}\n");
    ASSERT_EQ(h.err, "") << c.body;
    bool ok = true;
    h.cs.parseBlock(&h.cs.global, "T", h.Body(), true, {}, {}, Type{}, &ok);
    EXPECT_EQ(h.Errors(), c.want) << c.body;
  }
}

// Sibling blocks reuse numbers like stack slots; a block's IR lists only
// its own variables and starts after what its enclosing scopes hold.
TEST(LocalVariables, NumberingAcrossNestedBlocks) {
  // The body is parsed under a hand-built enclosing block instead of the global one, so parseBlock
  // treats it as nested and adds no parameters of its own.
  Header h(std::string(kSigs) + "func T(p float) (r float) {\n\tvar b = p\n\tvar _ = b\n}\n");
  ASSERT_EQ(h.err, "");
  block top;
  top.outer = &h.cs.global;
  // Three variables outside: p = 0, r = 1, a = 2. The nested block therefore starts at 3, where
  // `b` lands, and the blank takes 4.
  top.vars = {{"p", T(shaderir::Float)}, {"r", T(shaderir::Float)}, {"a", T(shaderir::Vec2)}};
  bool ok = false;
  auto inner = h.cs.parseBlock(&top, "T", h.Body(), true, {}, {}, Type{}, &ok);
  ASSERT_TRUE(ok) << h.Errors();
  EXPECT_EQ(Dump(*inner->ir), "@3 [float float] L3=L0 L4=L3");
  auto b = inner->findLocalVariable("b", false);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->index, 3);
  // Looked up from the outer block itself, where nothing lies outside, the number equals the
  // position.
  EXPECT_EQ(top.findLocalVariable("a", false)->index, 2);
  // An inner constant does not hide a variable of an enclosing block.
  inner->consts.push_back({"p", T(shaderir::Int), shaderir::Const::MakeInt64(7)});
  shaderir::Expr e;
  Type t;
  Node ident;
  ident.kind = NodeKind::kIdent;
  ident.text = "p";
  // Both a constant and a variable named `p` are in reach; a local expression with index 0 shows
  // that the outer variable was chosen.
  ASSERT_TRUE(h.cs.parseIdent(inner.get(), &ident, true, &e, &t));
  EXPECT_EQ(e.Type, shaderir::ExprLocal);
  EXPECT_EQ(e.Index, 0);
}

// Both names do occur as stored slots, so returning a match would be wrong and returning nothing
// would hide the caller's mistake; hence the exception.
TEST(LocalVariables, LookupOfBlankIsAnInternalFault) {
  block b;
  EXPECT_THROW(b.findLocalVariable("_", true), std::logic_error);
  EXPECT_THROW(b.findLocalVariable("", true), std::logic_error);
  EXPECT_THROW(b.findConstant("_"), std::logic_error);
}

TEST(Functions, BodiesThroughCompile) {
  struct Case { const char* src; const char* want; };
  const Case kCases[] = {
      {"func F() {}\nfunc G(a, b float) {\n\tvar _ = a + b\n}\n", ""},
      {"func F() (x float) {\n}\n", "3:1: function F must end with a return statement on every path but does not"},
      {"func F() float {\n\tvar _ = 1\n}\n", "4:1: function F must end with a return statement on every path but does not"},
      {"func F()\n", "2:1: function must have a body"},
      {"func init() {}\n", "2:1: init function is not implemented"},
      {"func F() {\n\tvar a = 1\n}\nfunc G() {\n\tvar b = 2\n}\n", "3:2: local variable a is not used"},
      {"func F(x float) {\n\tvar _ = x\n}\nfunc G() {\n\tvar _ = F\n}\n",
       "6:10: function F is used as a value without a call"},
  };
  for (const auto& c : kCases) {
    std::vector<compileError> errs;
    auto r = Compile(std::string("package p\n") + c.src, "Vertex", "Fragment", 4, &errs);
    EXPECT_EQ(r.has_value(), std::string(c.want).empty()) << c.src;
    if (!r) {
      EXPECT_EQ(r.error().Message(), c.want) << c.src;
    }
  }
}

TEST(Functions, NamedResultsStartAtZero) {
  Header h(std::string(kSigs) + "func T(p float) (a, b vec2) {\n}\n");
  ASSERT_EQ(h.err, "");
  // parseBlock does not read the signature, so parameters and results are passed by hand and have
  // to agree with the source text.
  std::vector<variable> in = {{"p", T(shaderir::Float)}};
  std::vector<variable> out = {{"a", T(shaderir::Vec2)}, {"b", T(shaderir::Vec2)}};
  bool ok = false;
  // An empty body is accepted although there are results: the demand for a closing return is made
  // in parseFunc, not here.
  auto b = h.cs.parseBlock(&h.cs.global, "T", h.Body(), true, in, out, Type{}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Dump(*b->ir), "@3 [] init L1 init L2");
}

TEST(Functions, IsTerminating) {
  // Fills in only the kind and the nested blocks, which is all that isTerminating looks at.
  auto stmt = [](shaderir::StmtType t, std::vector<std::vector<Stmt>> blocks = {}) {
    Stmt s;
    s.Type = t;
    for (auto& body : blocks) {
      auto b = std::make_shared<shaderir::Block>();
      b->Stmts = body;
      s.Blocks.push_back(b);
    }
    return s;
  };
  const Stmt ret = stmt(shaderir::StmtReturn);
  const Stmt assign = stmt(shaderir::StmtAssign);
  struct Case { std::vector<Stmt> stmts; bool want; };
  // Worth noting are a return followed by an assignment, which fails because only the last
  // statement counts, an `if` without else, and a loop whose body returns; neither of those two
  // guarantees that the end is not reached.
  const Case kCases[] = {
      {{}, false},
      {{ret}, true},
      {{stmt(shaderir::StmtDiscard)}, true},
      {{ret, assign}, false},
      {{stmt(shaderir::StmtBlock, {{ret}})}, true},
      {{stmt(shaderir::StmtBlock, {{}})}, false},
      {{stmt(shaderir::StmtIf, {{ret}})}, false},
      {{stmt(shaderir::StmtIf, {{ret}, {ret}})}, true},
      {{stmt(shaderir::StmtIf, {{ret}, {assign}})}, false},
      {{stmt(shaderir::StmtFor, {{ret}})}, false},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) EXPECT_EQ(isTerminating(kCases[i].stmts), kCases[i].want) << i;
}

TEST(Helpers, CanAssignAndTypeString) {
  auto c = [](shaderir::Const v) {
    shaderir::Expr e;
    e.Type = shaderir::ExprConst;
    e.Const = v;
    return e;
  };
  shaderir::Expr var;
  var.Type = shaderir::ExprLocal;
  shaderir::Expr untyped_shift;
  // Typed int but flagged untyped, which lets it go to uint as well as int; the plain local of
  // type int above has no such freedom.
  untyped_shift.Type = shaderir::ExprBinary;
  untyped_shift.Untyped = true;
  struct Case { Type target; Type value_type; shaderir::Expr value; bool want; };
  // `Type{}` marks an untyped constant. For those the value decides: 2.0 fits an int and 2.5 does
  // not. Once a constant has a type, that type must match, so an int constant 1 is refused for a
  // float even though an untyped 1 is accepted.
  const Case kCases[] = {
      {T(shaderir::Float), T(shaderir::Float), var, true},
      {T(shaderir::Float), T(shaderir::Int), var, false},
      {T(shaderir::Uint), T(shaderir::Int), untyped_shift, true},
      {T(shaderir::Int), T(shaderir::Int), untyped_shift, true},
      {T(shaderir::Float), Type{}, c(shaderir::Const::MakeInt64(1)), true},
      {T(shaderir::Int), Type{}, c(shaderir::Const::MakeFromLiteral("2.0", shaderir::LiteralKind::kFloat)), true},
      {T(shaderir::Int), Type{}, c(shaderir::Const::MakeFromLiteral("2.5", shaderir::LiteralKind::kFloat)), false},
      {T(shaderir::Bool), Type{}, c(shaderir::Const::MakeBool(true)), true},
      {T(shaderir::Float), T(shaderir::Int), c(shaderir::Const::MakeInt64(1)), false},
      {T(shaderir::Vec2), Type{}, c(shaderir::Const::MakeInt64(1)), false},
  };
  for (size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_EQ(canAssign(kCases[i].target, kCases[i].value_type, kCases[i].value), kCases[i].want) << i;

  // "untyped" appears only when the type is None and the constant is of a kind that has such a
  // name; a typed bool prints as "bool", and a string constant falls back to "none".
  EXPECT_EQ(typeString(Type{}, shaderir::Const::MakeInt64(1)), "untyped int");
  EXPECT_EQ(typeString(Type{}, shaderir::Const::MakeBool(true)), "untyped bool");
  EXPECT_EQ(typeString(T(shaderir::Bool), shaderir::Const::MakeBool(true)), "bool");
  EXPECT_EQ(typeString(Type{}, shaderir::Const::MakeString("s")), "none");
  // The index counts from zero while the text counts from one, so index 1 of 3 is "the 2nd"; a
  // lone argument gets no ordinal.
  EXPECT_EQ(argumentName("f", 0, 1), "argument to f");
  EXPECT_EQ(argumentName("f", 1, 3), "the 2nd argument to f");
  // Zero is a matter of numbers only: 0.0 qualifies, whereas false and an absent constant do not.
  EXPECT_TRUE(isConstZero(shaderir::Const::MakeFromLiteral("0.0", shaderir::LiteralKind::kFloat)));
  EXPECT_FALSE(isConstZero(shaderir::Const::MakeBool(false)));
  EXPECT_FALSE(isConstZero(std::nullopt));
}

}  // namespace
}  // namespace vesk::shader
