/*
 * Checks the typing rules of shader IR expressions against tables of cases. Helper functions
 * assemble expression trees by hand, a fake environment answers the lookups of locals, uniforms
 * and function returns, and the tests compare the resulting types or constant kinds with the
 * expected ones. Expressions refer to locals by index, so the order of the list filled in Env
 * decides what a row means. Refused operands show up as an empty optional, while broken
 * preconditions show up as std::logic_error.
 */
#include "framework/internal/shaderir/typing.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk::shaderir {
namespace {

// Leaves the element list empty and the length zero, so it suits scalars, vectors and matrices; an
// array type has to be spelled out.
Type T(BasicType b) { return Type{b, {}, 0}; }

// Answers from plain vectors. An index that a test did not set up throws std::out_of_range from
// at() instead of reading past the end.
class FakeEnv : public TypeEnv {
 public:
  std::vector<Type> locals, uniforms, returns;
  Type FuncReturn(int i) const override { return returns.at(i); }
  Type LocalType(int i) const override { return locals.at(i); }
  Type UniformType(int i) const override { return uniforms.at(i); }
};

// The flag alone separates signed from unsigned: the constant 3 types as Int without it and as
// Uint with it.
Expr ConstExpr(Const c, bool is_unsigned = false) {
  Expr e;
  e.Type = ExprConst;
  e.Const = c;
  e.Unsigned = is_unsigned;
  return e;
}
Expr Local(int i) {
  Expr e;
  e.Type = ExprLocal;
  e.Index = i;
  return e;
}
// The order of the children carries meaning: operand then swizzle or member for a field, callee
// then arguments for a call, condition then both branches for a select.
Expr Node(ExprType t, std::vector<Expr> subs) {
  Expr e;
  e.Type = t;
  e.Exprs = std::move(subs);
  return e;
}
// Goes second in a field node. The number of letters sets the width of the result: "xxx" on a
// uvec2 gives a UVec3, wider than its operand.
Expr Swizzle(const char* letters) {
  Expr e;
  e.Type = ExprSwizzle;
  e.Swizzling = letters;
  return e;
}
Expr Builtin(const char* name) {
  Expr e;
  e.Type = ExprBuiltin;
  e.BuiltinFunc = name;
  return e;
}
// Node does not set the operator, so it is filled in afterwards.
Expr Binary(Op op, Expr l, Expr r) {
  Expr e = Node(ExprBinary, {std::move(l), std::move(r)});
  e.Op = op;
  return e;
}

// Locals: 0 vec4, 1 ivec3, 2 uvec2, 3 bool, 4 mat3, 5 [4]vec2, 6 vec2, 7 int, 8 vec3.
FakeEnv Env() {
  FakeEnv env;
  // Local 5 carries its element type, Vec2, in the list and its length, 4, in the last field;
  // indexing it therefore gives Vec2.
  env.locals = {T(Vec4), T(IVec3), T(UVec2), T(Bool), T(Mat3), Type{Array, {T(Vec2)}, 4},
                T(Vec2), T(Int), T(Vec3)};
  // One entry each is enough: the uniform and function expressions in the table keep their default
  // index and are expected to find entry 0.
  env.uniforms = {T(Mat2)};
  env.returns = {T(UVec3)};
  return env;
}

TEST(TypeOf, ExpressionTable) {
  FakeEnv env = Env();
  Const i3 = Const::MakeInt64(3);
  Const f2 = Const::MakeFloat64(2);
  // The operand is the vec4 local, yet the row expects Bool: the result of a not does not follow
  // its operand.
  Expr un = Node(ExprUnary, {Local(0)});
  un.Op = OpNot;
  Expr uniform;
  uniform.Type = ExprUniform;
  Expr func;
  func.Type = ExprFunc;
  struct Case { const char* name; Expr e; Type want; };
  // An untyped 2.0 takes its type from the other operand in clamp, select and multiplication. A
  // shift keeps the left type, so Int << UVec2 stays Int. Swizzling a bool yields None and does
  // not throw.
  const Case kCases[] = {
      {"int const", ConstExpr(i3), T(Int)},
      {"uint const", ConstExpr(i3, true), T(Uint)},
      {"float const", ConstExpr(f2), T(Float)},
      {"not", un, T(Bool)},
      {"vec4.xy", Node(ExprField, {Local(0), Swizzle("xy")}), T(Vec2)},
      {"ivec3.z", Node(ExprField, {Local(1), Swizzle("z")}), T(Int)},
      {"uvec2.xxx", Node(ExprField, {Local(2), Swizzle("xxx")}), T(UVec3)},
      {"bool.xy", Node(ExprField, {Local(3), Swizzle("xy")}), T(None)},
      {"mat3[i]", Node(ExprIndex, {Local(4), Local(7)}), T(Vec3)},
      {"array[i]", Node(ExprIndex, {Local(5), Local(7)}), T(Vec2)},
      {"vec4[i]", Node(ExprIndex, {Local(0), Local(7)}), T(Float)},
      {"int[i]", Node(ExprIndex, {Local(7), Local(7)}), T(Int)},
      {"max(2.0, v)", Node(ExprCall, {Builtin("max"), ConstExpr(f2), Local(6)}), T(Float)},
      {"clamp(2.0, v)", Node(ExprCall, {Builtin("clamp"), ConstExpr(f2), Local(6)}), T(Vec2)},
      {"step(e, v)", Node(ExprCall, {Builtin("step"), Local(7), Local(6)}), T(Vec2)},
      {"len(a)", Node(ExprCall, {Builtin("len"), Local(5)}), T(Int)},
      {"cross", Node(ExprCall, {Builtin("cross"), Local(8), Local(8)}), T(Vec3)},
      {"user func", Node(ExprCall, {func}), T(UVec3)},
      {"uniform", uniform, T(Mat2)},
      {"select", Node(ExprSelect, {Local(3), ConstExpr(f2), Local(6)}), T(Vec2)},
      {"2.0 * v", Binary(OpMul, ConstExpr(f2), Local(8)), T(Vec3)},
      {"v * m", Binary(OpMatrixMul, Local(8), Local(4)), T(Vec3)},
      {"m * v", Binary(OpMatrixMul, Local(4), Local(8)), T(Vec3)},
      {"i << u", Binary(OpShl, Local(7), Local(2)), T(Int)},
      {"v < v", Binary(OpLess, Local(7), Local(7)), T(Bool)},
  };
  for (const auto& c : kCases) EXPECT_TRUE(TypeOf(c.e, env).Equal(c.want)) << c.name << ": " << TypeOf(c.e, env).String();
}

// A vec4 has no element list for a member index to pick from. This throws, unlike the bad swizzle
// of a bool, which yields None.
TEST(TypeOf, OutOfRangeMemberIsInternal) {
  FakeEnv env = Env();
  Expr member;
  member.Type = ExprMember;
  member.Index = 2;
  // Local 0 exists, so its lookup cannot throw. That matters because std::out_of_range is also a
  // std::logic_error and would satisfy this expectation.
  EXPECT_THROW(TypeOf(Node(ExprField, {Local(0), member}), env), std::logic_error);
}

TEST(ResolveUntypedConsts, Table) {
  Const i = Const::MakeInt64(3);
  // 2.5 has a fraction and cannot become an integer; 3.0 below is written as a float but can.
  Const f = Const::MakeFromLiteral("2.5", LiteralKind::kFloat);
  Const whole = Const::MakeFromLiteral("3.0", LiteralKind::kFloat);
  Const b = Const::MakeBool(true);
  // A type of None marks the untyped side, and a default Const with kind kUnknown fills the side
  // that has no constant. The expected kinds are not read when ok is false.
  struct Case { const char* name; Op op; Const a, c; Type l, r; bool ok; ConstKind ka, kb; };
  // A mixed pair of int and float becomes float, a shift pulls both sides to int, and a typed side
  // pulls the constant towards itself: 3 against Mat2 becomes float. When both sides are typed,
  // the kinds stay as they were.
  const Case kCases[] = {
      {"int, float", OpAdd, i, f, T(None), T(None), true, ConstKind::kFloat, ConstKind::kFloat},
      {"float, int", OpAdd, f, i, T(None), T(None), true, ConstKind::kFloat, ConstKind::kFloat},
      {"shift of floats", OpShl, whole, whole, T(None), T(None), true, ConstKind::kInt, ConstKind::kInt},
      {"shift of 2.5", OpShl, f, i, T(None), T(None), false, ConstKind::kUnknown, ConstKind::kUnknown},
      {"bool, int", OpAdd, b, i, T(None), T(None), false, ConstKind::kUnknown, ConstKind::kUnknown},
      {"2.5 vs int", OpAdd, f, Const(), T(None), T(Int), false, ConstKind::kUnknown, ConstKind::kUnknown},
      {"3.0 vs int", OpAdd, whole, Const(), T(None), T(Int), true, ConstKind::kInt, ConstKind::kUnknown},
      {"int vs mat2", OpMul, Const(), i, T(Mat2), T(None), true, ConstKind::kUnknown, ConstKind::kFloat},
      {"bool vs bool", OpLogicalAnd, b, Const(), T(None), T(Bool), true, ConstKind::kBool, ConstKind::kUnknown},
      {"int vs bool", OpLogicalAnd, i, Const(), T(None), T(Bool), false, ConstKind::kUnknown, ConstKind::kUnknown},
      {"both typed", OpAdd, i, f, T(Int), T(Float), true, ConstKind::kInt, ConstKind::kFloat},
  };
  for (const auto& c : kCases) {
    auto got = ResolveUntypedConstsForBinaryOp(c.op, c.a, c.c, c.l, c.r);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    // A refused row has no pair to look at, and dereferencing the empty optional would be
    // undefined.
    if (!got) continue;
    EXPECT_EQ(got->first.Kind(), c.ka) << c.name;
    EXPECT_EQ(got->second.Kind(), c.kb) << c.name;
  }
  // The table checks only kinds; this checks that 3.0 keeps its value and prints as an integer.
  auto three = ResolveUntypedConstsForBinaryOp(OpAdd, whole, Const(), T(None), T(Int));
  EXPECT_EQ(three->first.String(), "3");
}

TEST(TypeFromBinaryOp, TypedTable) {
  struct Case { Op op; BasicType l, r; std::optional<BasicType> want; };
  // Operand order matters in several rows: IVec2 % Int is accepted but Int % IVec2 is not, and
  // Mat2 / Float is accepted but Float / Mat2 is not. OpVectorEqual reduces two vectors to one
  // Bool and refuses scalars.
  const Case kCases[] = {
      {OpRem, IVec2, Int, IVec2},      {OpRem, Int, IVec2, std::nullopt}, {OpAnd, Int, IVec2, IVec2},
      {OpAnd, Uint, IVec2, std::nullopt}, {OpXor, IVec2, IVec3, std::nullopt},
      {OpShl, IVec2, Uint, IVec2},     {OpShl, IVec2, UVec3, std::nullopt}, {OpShr, Int, Uint, Int},
      {OpShl, Float, Int, std::nullopt},
      {OpAdd, Mat2, Float, std::nullopt}, {OpDiv, Mat2, Float, Mat2},   {OpDiv, Float, Mat2, std::nullopt},
      {OpMatrixMul, Mat3, Vec3, Vec3}, {OpMatrixMul, Vec3, Mat3, Vec3}, {OpMatrixMul, Float, Mat2, Mat2},
      {OpMatrixMul, Mat2, Vec3, std::nullopt}, {OpMatrixMul, Mat2, Mat2, Mat2},
      {OpVectorEqual, Vec2, Vec2, Bool}, {OpVectorEqual, Float, Float, std::nullopt},
      {OpEqual, Mat2, Mat2, std::nullopt}, {OpEqual, Bool, Bool, Bool}, {OpEqual, Int, Float, std::nullopt},
      {OpLess, Bool, Bool, std::nullopt}, {OpLess, Vec2, Vec2, std::nullopt}, {OpLess, Uint, Uint, Bool},
      {OpAdd, Vec2, Vec3, std::nullopt}, {OpAdd, Float, Vec2, Vec2},    {OpSub, IVec3, Int, IVec3},
      {OpMul, Uint, UVec2, UVec2},     {OpAdd, Int, Float, std::nullopt}, {OpAdd, Bool, Bool, std::nullopt},
      {OpLogicalOr, Bool, Bool, Bool}, {OpLogicalOr, Bool, Int, std::nullopt},
  };
  for (const auto& c : kCases) {
    auto got = TypeFromBinaryOp(c.op, T(c.l), std::nullopt, T(c.r), std::nullopt);
    // Once this holds, a present result implies a present expectation, so both can be dereferenced
    // below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.op << " " << c.l << " " << c.r;
    if (got) {
      EXPECT_EQ(got->Main, *c.want) << c.op << " " << c.l << " " << c.r;
    }
  }
}

TEST(TypeFromBinaryOp, UntypedConstants) {
  Const i = Const::MakeInt64(1), f = Const::MakeFloat64(1), b = Const::MakeBool(true);
  // Default types on both sides make the two constants untyped.
  auto both = [](Op op, Const a, Const c) { return TypeFromBinaryOp(op, Type{}, a, Type{}, c); };
  ASSERT_TRUE(both(OpAdd, i, i).has_value());
  // None means that the sum is still untyped; a comparison, by contrast, settles on Bool at once.
  EXPECT_EQ(both(OpAdd, i, i)->Main, None);
  EXPECT_EQ(both(OpLess, f, f)->Main, Bool);
  EXPECT_EQ(both(OpLogicalAnd, b, b)->Main, Bool);
  EXPECT_FALSE(both(OpLogicalAnd, i, i).has_value());
  EXPECT_FALSE(both(OpRem, f, f).has_value());
  EXPECT_EQ(both(OpShl, i, i)->Main, None);
  EXPECT_FALSE(both(OpAdd, b, b).has_value());
  // A bool constant against a typed operand is refused by the arithmetic guard.
  EXPECT_FALSE(TypeFromBinaryOp(OpAdd, T(Int), b, T(Int), std::nullopt).has_value());
  // Mixed kinds must go through ResolveUntypedConstsForBinaryOp first, which turns an int and a
  // float into two floats.
  EXPECT_THROW(both(OpAdd, i, f), std::logic_error);
  // One untyped side against a typed Int is refused by exception even though the constant is
  // itself an integer.
  EXPECT_THROW(TypeFromBinaryOp(OpAdd, Type{}, i, T(Int), std::nullopt), std::logic_error);
}

}  // namespace
}  // namespace vesk::shaderir
