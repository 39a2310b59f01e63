/*
 * Runs small shader function bodies through Compile and compares the outcome, either the error
 * message or the text of the compiled block, with an expected string. RunTable pairs one signature
 * with many bodies and hands each to CompileT, which wraps the body in fixed declarations; tests
 * whose rows need more than a body loop over their own tables. The fixed declarations decide the
 * line numbers in errors and the F numbers in block text, and the parameter list decides the L
 * numbers, so a change to either shifts the expected strings. The last test builds its own source
 * and reads the fragment entry instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/testing/ir_text.h"

namespace vesk::shader {
namespace {

// Package-level declarations every case sees; the function under test, T,
// follows on line 16 and its body starts on line 17.
constexpr const char* kHeader =
    "package p\n"
    "var U vec4\n"
    "func two() (float, float) {\n"
    "\treturn 1, 2\n"
    "}\n"
    "func none() {\n"
    "}\n"
    "func bf() (bool, float) {\n"
    "\treturn true, 1\n"
    "}\n"
    "func one() float {\n"
    "\treturn 1\n"
    "}\n"
    "func fu(p uint) {\n"
    "}\n";

// T's parameters are locals 0 to 10.
constexpr const char* kParams =
    "x float, i int, u uint, v vec2, v3 vec3, v4 vec4, m mat2, m3 mat3, t bool, a [4]vec4, uv uvec2";

// Outcome of one compile, with one string in use: a failed compile leaves text empty and a
// successful one leaves err empty. Callers test err for emptiness to pick the string they compare.
struct Result {
  std::string err;
  std::string text;
};

// Compiles T with `signature` (its parameters and results) and `body`.
Result CompileT(const std::string& signature, const std::string& body) {
  std::string src = std::string(kHeader) + "func T(" + signature + " {\n\t" + body + "\n}\n";
  std::vector<compileError> errs;
  auto r = Compile(src, "Vertex", "Fragment", 4, &errs);
  // The message holds every recorded error, one per line, so a row that breaks a rule twice
  // expects the same text twice with a newline between.
  if (!r) return {r.error().Message(), ""};
  // T is written last and read back as the last entry of Funcs, so a declaration added to the
  // header must stay ahead of it. Functions print by position: two is F0, none is F1, one is F3
  // and fu is F4. Inserting one among them renumbers the rest.
  return {"", testing::BlockText(*(*r)->Funcs.back().Block)};
}

struct Case {
  // Source placed inside T. Lines after the first must carry their own tabs, which count as
  // columns: an unused var on the second line, behind two tabs, is reported at 18:3.
  std::string body;
  std::string want;  // the error text, or the block's text when it starts with "{"
};

// Compiles each row as a separate program, so locals and errors of one row cannot affect the next.
void RunTable(const std::string& signature, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Result r = CompileT(signature, c.body);
    // An error wins over block text. When a row that should compile is rejected, the failure
    // output therefore shows the compiler's message rather than an empty string.
    std::string got = r.err.empty() ? r.text : r.err;
    // EXPECT_EQ records a mismatch and goes on, so one run reports all the failing rows; the body
    // is printed to tell them apart.
    EXPECT_EQ(got, c.want) << c.body;
  }
}

// An op-assignment compiles to a plain assignment that repeats the target as left operand: i +=
// 2.0 becomes L1 = (L1 op0 2). The constant must fit the target's type, so 2.0 passes for an int
// while 1.5 is refused, and a zero divisor is caught whether it is written 0 or 0.0.
TEST(Statements, OpAssignments) {
  // In the block text @11 is the first local number free for the block, as the parameters hold 0
  // to 10, and the brackets list the types of the locals it declares. A vector takes a scalar with
  // +=, a matrix does not, yet a matrix can be scaled with *= or /=. v3 *= m3 keeps the type vec3
  // and passes; m3 *= v3 would have to store a vec3 in a mat3. Shifts accept an int with a uint,
  // where &= refuses the pair.
  RunTable(std::string(kParams) + ")", {
      {"i += 1.5", "17:2: constant 1.5 truncated to integer"},
      {"i += 2.0", "{@11 [] L1 = (L1 op0 2)}"},
      {"x /= 0", "17:7: division by zero"},
      {"i %= 0.0", "17:7: division by zero"},
      {"x /= one()", "{@11 [] L0 = (L0 op6 F3())}"},
      {"v3 *= m3", "{@11 [] L4 = (L4 op5 L7)}"},
      {"m3 *= v3", "17:2: invalid operation: mismatched types mat3 and vec3"},
      {"m /= m", "17:2: invalid operation: operator / not defined on mat2"},
      {"m /= 2.0", "{@11 [] L6 = (L6 op6 2)}"},
      {"m += x", "17:2: invalid operation: mismatched types mat2 and float"},
      {"m += 1.0", "17:2: invalid operation: mismatched types mat2 and untyped float"},
      {"m *= 2", "{@11 [] L6 = (L6 op5 2)}"},
      {"v += 1", "{@11 [] L3 = (L3 op0 1)}"},
      {"x %= 2.0", "17:2: invalid operation: operator % not defined on float"},
      {"x <<= 1", "17:2: invalid operation: operator <<= not defined on float"},
      {"t &= t", "17:2: invalid operation: operator &= not defined on bool"},
      {"i <<= u", "{@11 [] L1 = (L1 op8 L2)}"},
      {"u <<= i", "{@11 [] L2 = (L2 op8 L1)}"},
      {"i &= u", "17:2: invalid operation: mismatched types int and uint"},
      {"i <<= -1", "17:2: negative shift count: -1"},
      {"uv |= 3", "{@11 [] L10 = (L10 op21 3u)}"},
      {"x, i += 1, 2", "17:2: single-value context and multiple-value context cannot be mixed"},
      {"x += two()", "17:7: the right-hand side of += must be a single value"},
      {"U += v4", "17:2: a uniform variable cannot be assigned"},
  });
}

// v++ and i-- become an addition or subtraction of 1, and a target such as a[1].w is repeated
// whole, index and swizzle included. A matrix counts as non-numeric for ++ although m *= 2
// compiles.
TEST(Statements, IncrementsBranchesAndCalls) {
  // A bare call is a statement only for a user function. cos(x) and vec2(1, 2) are refused as
  // unused, and so is none() once it stands in parentheses. The two results of a bare two() still
  // need storage, so they go to the fresh locals L11 and L12. The assignment _ = j counts as a
  // read of j but leaves nothing in the block text.
  RunTable(std::string(kParams) + ")", {
      {"m++", "17:2: invalid operation ++ (non-numeric type mat2)"},
      {"v++", "{@11 [] L3 = (L3 op0 1)}"},
      {"i--", "{@11 [] L1 = (L1 op1 1)}"},
      {"a[1].w++", "{@11 [] L9[1].w/0 = (L9[1].w/0 op0 1)}"},
      {"two()++", "17:2: the operand of ++ must be a single value"},
      {"break", "17:2: break is not in a loop"},
      {"continue", "17:2: continue is not in a loop"},
      {"for j := 0; j < 2; j++ {\n\t\tif t {\n\t\t\tbreak\n\t\t}\n\t\t_ = j\n\t}",
       "{@11 [none] for L11:int 0 op10 2 step 1 [0..2] {@12 [] if L8 {@12 [] break}}}"},
      {"L: x = 1", "17:2: labeled statement is not supported"},
      {"goto L", "17:2: goto is not supported"},
      {"for {\n\t\tbreak L\n\t}", "17:2: for-statement must follow this format: for (varname) := (expression); "
                                  "(varname) (op) (expression); (varname) (op) (constant) { ..."},
      {"switch {\n\t}", "17:2: unexpected statement: SwitchStmt{nil, nil, BlockStmt}"},
      {"none()", "{@11 [] F1()}"},
      {"two()", "{@11 [float float] F0(L11, L12)}"},
      {"fu(3)", "{@11 [] F4(3u)}"},
      {"cos(x)", "17:2: the statement is evaluated but not used"},
      {"vec2(1, 2)", "17:2: the statement is evaluated but not used"},
      {"x", "17:2: the statement is evaluated but not used"},
      {"(none())", "17:2: the statement is evaluated but not used"},
      {"discard()", "17:2: discard is available only in Fragment"},
      {"{\n\t\tvar q = x\n\t\tx = q\n\t}", "{@11 [] {@11 [float] L11 = L0; L0 = L11}}"},
      {"{\n\t\tvar q = x\n\t}", "18:3: local variable q is not used"},
  });
}

// The condition must be exactly one bool. A call with several results lists all their types in the
// message, and a call without results leaves the list empty, which is why that expected string
// ends in a colon and a space.
TEST(Statements, If) {
  // A constant condition is kept as an if rather than folded away. An else-if becomes an if nested
  // in the block of the else. With an init, the variable takes L11 in the surrounding block, so
  // the body starts at @12 instead of @11.
  RunTable(std::string(kParams) + ")", {
      {"if 1 {\n\t}", "17:5: if-condition must be bool but: untyped int"},
      {"if bf() {\n\t}", "17:5: if-condition must be bool but: bool, float"},
      {"if none() {\n\t}", "17:5: if-condition must be bool but: "},
      {"if true {\n\t}", "{@11 [] if true {@11 []}}"},
      {"if t {\n\t\tx = 1\n\t} else if x > 1 {\n\t\tx = 2\n\t} else {\n\t\tx = 3\n\t}",
       "{@11 [] if L8 {@11 [] L0 = 1} else {@11 [] if (L0 op12 1) {@11 [] L0 = 2} else {@11 [] L0 = 3}}}"},
      // The init's variable belongs to a block around the if.
      {"if j := 1; j > 0 {\n\t}", "{@11 [] {@11 [int] L11 = 1; if (L11 op12 0) {@12 []}}}"},
      {"if j := 1; t {\n\t}", "17:5: local variable j is not used"},
  });
}

TEST(Statements, Returns) {
  // Rows carry a signature too, since the results are what varies. There are no parameters, so
  // several results occupy locals from L0 and the body's own locals start at 2; a single result
  // takes no local and the block starts at @0.
  struct Case { const char* signature; const char* body; const char* want; };
  // Several results are stored one by one in order, so a later value that reads an earlier result
  // needs a temporary. In "return b, b + a" the sum is taken first into L2, then L0 = L1
  // overwrites a, then L1 = L2 stores the sum. In "return a, b" the second value reads only L1,
  // which nothing has written yet, so no temporary appears.
  const Case kCases[] = {
      {") (a, b float)", "return", "{@2 [] init L0; init L1; return}"},
      {") (a, b float)", "return 1, 2", "{@2 [] init L0; init L1; L0 = 1; L1 = 2; return}"},
      // A result that reads an out-parameter stored before it is taken first.
      {") (a, b float)", "return b, a", "{@2 [float] init L0; init L1; L2 = L0; L0 = L1; L1 = L2; return}"},
      {") (a, b float)", "return a, b", "{@2 [] init L0; init L1; L0 = L0; L1 = L1; return}"},
      {") (a, b float)", "return b, b + a", "{@2 [float] init L0; init L1; L2 = (L1 op0 L0); L0 = L1; L1 = L2; return}"},
      {") (float, float)", "return", "17:2: the number of returning variables must be 2 but 0"},
      {") float", "return", "17:2: cannot use a bare return in a function that returns a value"},
      {") float", "return 1", "{@0 [] return 1}"},
      // true is typed bool, so its type prints without "untyped".
      {") float", "return true", "17:9: cannot use type bool as type float in return argument"},
      {") uint", "return 4000000000", "{@0 [] return 4000000000u}"},
      {") int", "return 4000000000", "17:2: constant 4000000000 overflows int"},
      {") (float, float)", "return two()", "{@2 [float float] F0(L2, L3); L0 = L2; L1 = L3; return}"},
      {") (float, float)", "return 1", "17:9: the number of returning variables must be 2 but 1"},
      {") (float, float)", "return 1, 2, 3", "17:15: the number of returning variables must be 2 but 3"},
      {") (float, float)", "return 1, true", "17:12: cannot use type bool as type float in the 2nd return argument"},
      {") (float, float)", "return bf()", "17:9: cannot use type bool as type float in the 1st return argument"},
      {") (float, float)", "return two(), 1", "17:9: single-value context and multiple-value context cannot be mixed"},
      {")", "return 1", "17:9: the number of returning variables must be 0 but 1"},
      {")", "return", "{@0 [] return}"},
      {") vec2", "return 1", "17:9: cannot use type untyped int as type vec2 in return argument"},
      {") float", "if true {\n\t\treturn 1\n\t} else {\n\t\treturn 2\n\t}",
       "{@0 [] if true {@0 [] return 1} else {@0 [] return 2}}"},
  };
  for (const auto& c : kCases) {
    Result r = CompileT(c.signature, c.body);
    // The signature is printed beside the body because several rows share the same body, such as a
    // bare return.
    EXPECT_EQ(r.err.empty() ? r.text : r.err, c.want) << c.signature << " " << c.body;
  }
}

// Covers which names := creates, which targets = accepts, and the order of reads and writes in
// multiple assignments. A nested block may declare x again and gets a new local, L11, while at the
// top level of the body x is already taken by the parameter.
TEST(Assignments, DefineAndAssign) {
  // For "p, q := two()" followed by "x, x = p, q" six floats are declared: L11 and L12 receive the
  // call's results, L13 and L14 are p and q, and L15 and L16 hold the right values before both
  // writes to x. With "u, j := 4000000000, 1" only j is new: u is assigned through its existing
  // local L2. Writing a local is not reading it, so j = 2 leaves j unused.
  RunTable(std::string(kParams) + ")", {
      {"j := 1\n\tx = float(j)", "{@11 [int] L11 = 1; L0 = float(L11)}"},
      {"j := 1.0\n\tx = j", "{@11 [float] L11 = 1; L0 = L11}"},
      {"j := true\n\tt = j", "{@11 [bool] L11 = true; L8 = L11}"},
      {"x := 1", "17:2: no new variables on left side of :="},
      {"{\n\t\tx := 1\n\t\ti = x\n\t}", "{@11 [] {@11 [int] L11 = 1; L1 = L11}}"},
      {"j, j := 1, 2", "17:5: j repeated on left side of :="},
      {"_, _ := 1, 2", "17:2: no new variables on left side of :="},
      {"a[0] := v4", "17:2: non-name on the left side of :="},
      {"tx := __t0", "17:2: a texture cannot be assigned to a variable"},
      {"j := two()", "17:7: single-value context and multiple-value context cannot be mixed"},
      {"p, q := two()\n\tx, x = p, q", "{@11 [float float float float float float] F0(L11, L12); L13 = L11; L14 = L12; "
                                    "L15 = L13; L16 = L14; L0 = L15; L0 = L16}"},
      {"p, q, r := two()", "17:2: assignment mismatch: 3 variables but 2"},
      {"j := none()", "17:7: the right-hand side of := has no value"},
      {"x = none()", "17:6: right-hand side (no value) used as value"},
      {"j := 1\n\tj = 2", "17:2: local variable j is not used"},
      // Both right values reach temporaries before either target is written.
      {"x, i = float(i), int(x)", "{@11 [float int] L11 = float(L1); L12 = int(L0); L0 = L11; L1 = L12}"},
      // A constant's temporary holds its target's type, which takes values
      // the constant's default type refuses.
      {"x, u = 1, 4000000000", "{@11 [float uint] L11 = 1; L12 = 4000000000u; L0 = L11; L2 = L12}"},
      {"u, j := 4000000000, 1\n\ti = j", "{@11 [uint int int] L11 = 4000000000u; L13 = 1; L2 = L11; L12 = L13; L1 = L12}"},
      {"u = 1", "{@11 [] L2 = 1u}"},
      {"x = 1", "{@11 [] L0 = 1}"},
      {"i = 1.5", "17:2: cannot use type untyped float as type int in assignment"},
      {"i = x", "17:2: cannot use type float as type int in assignment"},
      {"x, i = two()", "17:5: cannot use type float as type int in assignment"},
      {"v4.xx = v", "17:2: cannot assign to a swizzling with a duplicated component: xx"},
      {"v4.rr = v", "17:2: cannot assign to a swizzling with a duplicated component: rr"},
      {"U = v4", "17:2: a uniform variable cannot be assigned"},
      {"U.x = 1.0", "17:2: a uniform variable cannot be assigned"},
      {"one() = 1", "17:2: a function call cannot be assigned"},
      {"__t0 = 1", "17:2: a texture variable cannot be assigned"},
      {"none = 1", "17:2: function none is used as a value without a call"},
      {"(x + 1) = 1", "17:2: a non-variable expression cannot be assigned"},
      {"_ = one()", "{@11 []}"},
      {"a[1].xy = v", "{@11 [] L9[1].xy/0 = L3}"},
  });
}

// The loop variable takes a local number, but its slot in the bracket list prints none because the
// for itself declares it. The second bracket gives the constant start and limit as written, with a
// dash for a side that is not constant: j < i prints [0..-].
TEST(Loops, Counted) {
  const std::string kFormat =
      "for-statement must follow this format: for (varname) := (expression); (varname) (op) (expression); "
      "(varname) (op) (constant) { ...";
  // Reads j and changes x, so the expected body is the same for each accepted header that uses it.
  const std::string kBody = " {\n\t\tx += float(j)\n\t}";
  // Puts a position in front of the shared message. Columns count from the tab: in "for j := 0; j
  // < 8; j++" the init starts at 6, the condition at 14 and the post statement at 21, which shows
  // the part that was refused.
  auto at = [&](const char* pos) { return std::string(pos) + kFormat; };
  // The step must be a constant added to or subtracted from the variable, so j += i and j *= 2 are
  // refused. Its sign is not checked against the condition: j < 8 with j -= 2 compiles with step
  // -2. The variable must stand on the left of the comparison, so 8 > j fails while j < 8 passes.
  const std::string cases[][2] = {
      {"for j := 0; j < 8; j++" + kBody, "{@11 [none] for L11:int 0 op10 8 step 1 [0..8] {@12 [] L0 = (L0 op0 float(L11))}}"},
      {"for j := 8; j > 0; j--" + kBody, "{@11 [none] for L11:int 8 op12 0 step -1 [8..0] {@12 [] L0 = (L0 op0 float(L11))}}"},
      {"for j := 0; j < 8; j -= 2" + kBody, "{@11 [none] for L11:int 0 op10 8 step -2 [0..8] {@12 [] L0 = (L0 op0 float(L11))}}"},
      {"for j := 0; j < 8; j = j + 3" + kBody, "{@11 [none] for L11:int 0 op10 8 step 3 [0..8] {@12 [] L0 = (L0 op0 float(L11))}}"},
      {"for f := 0.0; f < 1.0; f += 0.25 {\n\t\tx += f\n\t}",
       "{@11 [none] for L11:float 0 op10 1 step 0.25 [0..1] {@12 [] L0 = (L0 op0 L11)}}"},
      {"for j := 0; j < i; j++" + kBody, "{@11 [none] for L11:int 0 op10 L1 step 1 [0..-] {@12 [] L0 = (L0 op0 float(L11))}}"},
      {"for j := i; j <= 3; j++" + kBody, "{@11 [none] for L11:int L1 op11 3 step 1 [-..3] {@12 [] L0 = (L0 op0 float(L11))}}"},
      {"for j := 0; 8 > j; j++" + kBody, at("17:14: ")},
      {"for j := 0; j < 8 && t; j++" + kBody,
       "17:14: for-statement's condition must have one of these operators: <, <=, >, >=, ==, !="},
      {"for j := 0; j + 1; j++" + kBody, "17:14: for-statement's condition must be bool"},
      {"for j := 0; j < 8; j *= 2" + kBody,
       "17:21: for-statement's post statement must have one of these operators: +=, -=, ++, --"},
      {"for j := 0; j < 8; j += i" + kBody, at("17:21: ")},
      {"for j, k := 0, 0; j < 8; j++" + kBody, at("17:6: ")},
      {"for i = 0; i < 8; i++" + kBody, at("17:6: ")},
      {"for {\n\t}", at("17:2: ")},
      {"for t {\n\t}", at("17:2: ")},
      {"for j := 0; j < 8; j++ {\n\t}", "{@11 [none] for L11:int 0 op10 8 step 1 [0..8] {@12 []}}"},
      {"for j := 0; j < 8; j++ {\n\t\tq := 1\n\t}", "18:3: local variable q is not used"},
      {"for j := 0; j < 3000000000; j++ {\n\t}",
       "17:2: constant 3000000000 overflows int\n17:2: constant 3000000000 overflows int"},
      {"for k := uint(5); k > 0; k-- {\n\t\tu += k\n\t}",
       "{@11 [none] for L11:uint 5u op12 0u step -1 [5..0] {@12 [] L2 = (L2 op0 L11)}}"},
      // A body layer that declares its own locals stays, or their numbers
      // would lose their declaration.
      {"for j := 0; j < 2; j++ {\n\t\tvar q float\n\t\t{\n\t\t\tx = q + float(j)\n\t\t}\n\t}",
       "{@11 [none] for L11:int 0 op10 2 step 1 [0..2] {@12 [float] {@13 [] L0 = (L12 op0 float(L11))}}}"},
  };
  for (const auto& c : cases) {
    Result r = CompileT(std::string(kParams) + ")", c[0]);
    EXPECT_EQ(r.err.empty() ? r.text : r.err, c[1]) << c[0];
  }
}

// A range compiles to the counted form from 0 up to the bound with step 1, so the same block text
// applies.
TEST(Loops, Range) {
  const std::string kFormat =
      "range-statement must follow this format: for (varname) := range (constant integer or array) { ...";
  // A bound that is a variable is first copied, here to L11, so the loop variable moves to L12 and
  // the body to @13; changing i inside the body then leaves the count alone. Over an array the
  // element is a local filled from L9[L11] at the start of each pass. A bound of -3 is accepted
  // and gives 0 < -3, so no pass runs. Unlike the counted form, an unread loop variable is an
  // error here.
  RunTable(std::string(kParams) + ")", {
      {"for j := range 10 {\n\t\ti += j\n\t}", "{@11 [none] for L11:int 0 op10 10 step 1 [0..10] {@12 [] L1 = (L1 op0 L11)}}"},
      // The bound is read once, before the loop.
      {"for j := range i {\n\t\ti += j\n\t}",
       "{@11 [int none] L11 = L1; for L12:int 0 op10 L11 step 1 [0..-] {@13 [] L1 = (L1 op0 L12)}}"},
      {"for j := range u {\n\t\tu += j\n\t}",
       "{@11 [uint none] L11 = L2; for L12:uint 0u op10 L11 step 1 [0..-] {@13 [] L2 = (L2 op0 L12)}}"},
      {"for j, w := range a {\n\t\tv4 += w * float(j)\n\t}",
       "{@11 [none vec4] for L11:int 0 op10 4 step 1 [0..4] {@13 [] L12 = L9[L11]; L5 = (L5 op0 (L12 op4 float(L11)))}}"},
      {"for _, w := range U {\n\t}", "17:20: cannot range over a value of type vec4"},
      {"for j, w := range 10 {\n\t}", "17:9: range over an integer permits only one iteration variable"},
      {"for j := range 2.5 {\n\t}", "17:17: cannot range over a value of type float"},
      {"for _ := range 10 {\n\t}", "17:6: no new variables on left side of :="},
      {"for j = range 10 {\n\t}", "17:6: " + kFormat},
      {"for j := range one() {\n\t}", "17:17: cannot range over a value of type float"},
      {"for j := range 10 {\n\t}", "17:6: local variable j is not used"},
      {"for j, w := range a {\n\t\t_ = j\n\t}", "17:9: local variable w is not used"},
      {"for range 10 {\n\t}", "{@11 [none] for L11:int 0 op10 10 step 1 [0..10] {@12 []}}"},
      {"for _ = range 10 {\n\t}", "{@11 [none] for L11:int 0 op10 10 step 1 [0..10] {@12 []}}"},
      {"for j := range -3 {\n\t\ti = j\n\t}", "{@11 [none] for L11:int 0 op10 -3 step 1 [0..-3] {@12 [] L1 = L11}}"},
      {"for j := range 3000000000 {\n\t\ti = j\n\t}",
       "17:2: constant 3000000000 overflows int\n17:2: constant 3000000000 overflows int"},
  });
}

// Constants are checked against the type they end up with: 3000000000 fits a uint and overflows an
// int, and -1 fits an int and not a uint.
TEST(UnsignedPass, MarksAndRanges) {
  // A u suffix marks a constant that became uint, including arguments of uvec2 and fu. Shift
  // counts and indices stay plain, as in (L2 op8 3) and L10[1], since they do not take the type of
  // the value they act on.
  RunTable(std::string(kParams) + ")", {
      {"u = u + 3000000000", "{@11 [] L2 = (L2 op0 3000000000u)}"},
      {"i = i + 3000000000", "17:2: constant 3000000000 overflows int"},
      {"u = u + -1", "17:2: constant -1 overflows uint"},
      {"u = 4000000000", "{@11 [] L2 = 4000000000u}"},
      {"i = 4000000000", "17:2: constant 4000000000 overflows int"},
      {"u = u << 3", "{@11 [] L2 = (L2 op8 3)}"},
      {"u = 1 << i", "{@11 [] L2 = (1u op8? L1)}"},
      {"if u > 5 {\n\t}", "{@11 [] if (L2 op12 5u) {@11 []}}"},
      {"u = u * uv[1]", "{@11 [] L2 = (L2 op4 L10[1])}"},
      {"uv = uvec2(1, 2)", "{@11 [] L10 = uvec2(1u, 2u)}"},
      {"i = int(u)", "{@11 [] L1 = int(L2)}"},
      {"fu(3)", "{@11 [] F4(3u)}"},
      // Every violation of one statement is recorded.
      {"i = i + 3000000000 + 3000000000",
       "17:2: constant 3000000000 overflows int\n17:2: constant 3000000000 overflows int"},
  });
}

}  // namespace
}  // namespace vesk::shader

namespace vesk::shader {
namespace {

// discard and frontfacing belong to the fragment entry; discard is one
// statement and yields no value.
TEST(Statements, DiscardInTheFragmentEntry) {
  // A body is enough here, because the entry's signature is fixed in the source built below.
  struct Case { const char* body; const char* want; };
  // pos is L0, so blocks start at @1. A discard used for its value fails both as an initializer
  // and as an argument.
  const Case kCases[] = {
      {"if pos.x > 0 {\n\t\tdiscard()\n\t}\n\treturn pos", "{@1 [] if (L0.x/0 op12 0) {@1 [] discard}; return L0}"},
      {"if frontfacing() {\n\t\treturn pos\n\t}\n\treturn pos", "{@1 [] if frontfacing() {@1 [] return L0}; return L0}"},
      {"x := discard()\n\treturn pos", "3:7: the right-hand side of := has no value"},
      {"return pos * float(discard())", "3:21: cannot use an expression with no value as an argument"},
  };
  for (const auto& c : kCases) {
    std::string src = std::string("package p\nfunc Fragment(pos vec4) vec4 {\n\t") + c.body + "\n}\n";
    auto r = Compile(src, "Vertex", "Fragment", 4);
    // The entry named by Compile's third argument is read through FragmentFunc, not through the
    // Funcs list that CompileT uses.
    std::string got = r ? testing::BlockText(*(*r)->FragmentFunc.Block) : r.error().Message();
    EXPECT_EQ(got, c.want) << c.body;
  }
}

}  // namespace
}  // namespace vesk::shader
