/*
 * Works out the types of IR expressions and the typing rules for binary operators. TypeOf walks an
 * expression tree recursively, asks the TypeEnv for uniforms, locals and function results, and
 * assumes the tree has already been checked: malformed trees throw logic_error. The other two
 * functions do the checking. ResolveUntypedConstsForBinaryOp first brings untyped constants to a
 * common kind, then TypeFromBinaryOp decides the result type, with nullopt for operands the
 * operator refuses. A type whose Main is None stands for an untyped constant in both.
 */
#include "framework/internal/shaderir/typing.h"

#include <stdexcept>

namespace vesk::shaderir {

namespace {

Type T(BasicType b) { return Type{b, {}, 0}; }

// Takes the first operand that is not a constant, since a constant adapts to its neighbours: for
// operands 1 and x the answer is x's type. If they are all constants the first one decides, and an
// empty range gives an empty Type.
Type OperandType(const std::vector<Expr>& list, size_t from, const TypeEnv& env) {
  for (size_t i = from; i < list.size(); ++i)
    if (list[i].Type != ExprConst) return TypeOf(list[i], env);
  if (from < list.size()) return TypeOf(list[from], env);
  return Type{};
}

bool IsScalar(const Type& t) {
  return t.Main == Bool || t.Main == Int || t.Main == Float || t.Main == Uint;
}

// Picks the result without checking that the operands fit together; TypeFromBinaryOp holds those
// rules.
Type BinaryType(const Expr& e, const TypeEnv& env) {
  if (e.Exprs.size() < 2) throw std::logic_error("shaderir: binary expression without two operands");
  Type l = TypeOf(e.Exprs[0], env);
  Type r = TypeOf(e.Exprs[1], env);
  switch (e.Op) {
    case OpMatrixMul:
      if (l.IsMatrix() && r.IsMatrix()) return l;
      // A matrix times a vector has the vector's type on either side. What is left below is a
      // matrix with a scalar, where the matrix wins.
      if (l.IsMatrix() && r.IsFloatVector()) return r;
      if (l.IsFloatVector() && r.IsMatrix()) return l;
      if (r.IsMatrix()) return r;
      return l;
    case OpShl:
    // The shift count never affects the type.
    case OpShr: return l;
    case OpLess: case OpLessEqual: case OpGreater: case OpGreaterEqual: case OpEqual:
    case OpNotEqual: case OpVectorEqual: case OpVectorNotEqual: case OpLogicalAnd:
    // Vector comparisons also yield one Bool, not one per component.
    case OpLogicalOr: return T(Bool);
    default: break;
  }
  bool ls = IsScalar(l), rs = IsScalar(r);
  // A scalar spreads over the other operand, so float * vec3 is vec3.
  if (ls && !rs) return r;
  if (rs && !ls) return l;
  // With two scalars or two non-scalars, a constant on the left yields to a typed right side: 1 +
  // u with u a uint is Uint, though the constant alone would be Int.
  if (e.Exprs[0].Type == ExprConst && e.Exprs[1].Type != ExprConst) return r;
  return l;
}

Type CallType(const Expr& e, const TypeEnv& env) {
  if (e.Exprs.empty()) throw std::logic_error("shaderir: call without a callee");
  const Expr& callee = e.Exprs[0];
  if (callee.Type == ExprFunc) return env.FuncReturn(callee.Index);
  const std::string& f = callee.BuiltinFunc;
  // Exprs[0] is the callee, so arguments count from 1.
  auto arg = [&](size_t i) {
    if (e.Exprs.size() <= i) throw std::logic_error("shaderir: built-in call lacks an argument");
    return TypeOf(e.Exprs[i], env);
  };
  if (f == "len" || f == "cap" || f == "int") return T(Int);
  if (f == "uint") return T(Uint);
  if (f == "float" || f == "dot" || f == "length" || f == "distance") return T(Float);
  if (f == "bool" || f == "frontfacing") return T(Bool);
  // cross and __texelAt sit among the constructors because their result type is just as fixed,
  // whatever the arguments.
  static const std::pair<const char*, BasicType> kCtors[] = {
      {"vec2", Vec2},   {"vec3", Vec3},   {"vec4", Vec4},   {"ivec2", IVec2}, {"ivec3", IVec3},
      {"ivec4", IVec4}, {"uvec2", UVec2}, {"uvec3", UVec3}, {"uvec4", UVec4}, {"mat2", Mat2},
      {"mat3", Mat3},   {"mat4", Mat4},   {"cross", Vec3},  {"__texelAt", Vec4}};
  for (const auto& [name, t] : kCtors)
    if (f == name) return T(t);
  if (f == "max" || f == "min") return arg(1);
  // The edges may be scalars while the value is a vector, so the last argument decides: step(0.5,
  // v) with a vec3 v is vec3, and smoothstep likewise looks at its third.
  if (f == "step") return arg(2);
  if (f == "smoothstep") return arg(3);
  // Other built-ins take the type of their operands, preferring one that is not a constant.
  return OperandType(e.Exprs, 1, env);
}

}  // namespace

Type TypeOf(const Expr& e, const TypeEnv& env) {
  switch (e.Type) {
    case ExprConst:
      if (!e.Const) return Type{};
      switch (e.Const->Kind()) {
        case ConstKind::kBool: return T(Bool);
        // An integer constant carries its signedness on the expression, not in the constant's
        // kind.
        case ConstKind::kInt: return T(e.Unsigned ? Uint : Int);
        case ConstKind::kFloat: return T(Float);
        default: return Type{};
      }
    case ExprUniform: return env.UniformType(e.Index);
    case ExprTexture: return T(Texture);
    case ExprLocal: return env.LocalType(e.Index);
    case ExprUnary:
      if (e.Op == OpNot) return T(Bool);
      if (e.Exprs.empty()) throw std::logic_error("shaderir: unary expression without an operand");
      return TypeOf(e.Exprs[0], env);
    case ExprBinary: return BinaryType(e, env);
    case ExprSelect:
      if (e.Exprs.size() < 3) throw std::logic_error("shaderir: select without three operands");
      // Starts at 1 to skip the condition, so only the two branches count.
      return OperandType(e.Exprs, 1, env);
    case ExprCall: return CallType(e, env);
    case ExprField: {
      if (e.Exprs.size() < 2) throw std::logic_error("shaderir: field expression without two operands");
      Type t = TypeOf(e.Exprs[0], env);
      const Expr& sel = e.Exprs[1];
      if (sel.Type == ExprMember) {
        // A type with no members has an empty Sub, so selecting a member from it throws here too.
        if (sel.Index < 0 || size_t(sel.Index) >= t.Sub.size())
          throw std::logic_error("shaderir: member number out of range");
        return t.Sub[sel.Index];
      }
      if (sel.Type == ExprSwizzle) {
        // The component type comes from the operand and the length from the letters: "xy" on an
        // ivec3 gives ivec2, and "x" gives a plain Int.
        BasicType s = t.Scalar();
        int n = int(sel.Swizzling.size());
        if (n == 1) return T(s);
        return T(VectorOf(s, n));
      }
      return Type{};
    }
    case ExprIndex: {
      if (e.Exprs.size() < 2) throw std::logic_error("shaderir: index expression without two operands");
      Type t = TypeOf(e.Exprs[0], env);
      if (t.Main == Array) {
        if (t.Sub.empty()) throw std::logic_error("shaderir: array type without an element type");
        return t.Sub[0];
      }
      // Indexing a matrix once gives a vector of its size; a second index then reaches the scalar
      // below.
      if (t.Main == Mat2) return T(Vec2);
      if (t.Main == Mat3) return T(Vec3);
      if (t.Main == Mat4) return T(Vec4);
      return T(t.Scalar());
    }
    default: return Type{};
  }
}

// Returns both constants, converted where needed, or nullopt when they cannot meet. When both
// sides are typed, nothing changes.
std::optional<std::pair<Const, Const>> ResolveUntypedConstsForBinaryOp(Op op, const Const& a,
                                                                       const Const& b,
                                                                       const Type& l,
                                                                       const Type& r) {
  auto is = [](const Const& c, ConstKind k) { return c.Kind() == k; };
  auto converts_int = [](const Const& c) { return c.ToInt().Kind() == ConstKind::kInt; };
  auto converts_float = [](const Const& c) { return c.ToFloat().Kind() == ConstKind::kFloat; };
  if (l.Main == None && r.Main == None) {
    // Shifts need integers on both sides, so two constants of the same float kind must not slip
    // through the equal-kind test below.
    if (op == OpShl || op == OpShr) {
      Const ai = a.ToInt(), bi = b.ToInt();
      if (is(ai, ConstKind::kInt) && is(bi, ConstKind::kInt)) return std::pair{ai, bi};
      return std::nullopt;
    }
    if (a.Kind() == b.Kind()) return std::pair{a, b};
    // Float is tried before int so that no fraction is lost: 1 and 2.5 become 1.0 and 2.5.
    if (is(a, ConstKind::kFloat) && converts_float(b)) return std::pair{a, b.ToFloat()};
    if (is(b, ConstKind::kFloat) && converts_float(a)) return std::pair{a.ToFloat(), b};
    if (is(a, ConstKind::kInt) && converts_int(b)) return std::pair{a, b.ToInt()};
    if (is(b, ConstKind::kInt) && converts_int(a)) return std::pair{a.ToInt(), b};
    return std::nullopt;
  }
  // One side untyped: it takes the kind the typed side's type calls for.
  auto convert_by = [&](const Const& c, const Type& t) -> std::optional<Const> {
    // Vectors and matrices call for the kind of their components, so a constant 2 beside a vec3
    // becomes 2.0.
    if ((t.Main == Float || t.IsFloatVector() || t.IsMatrix()) && converts_float(c)) return c.ToFloat();
    if (t.IsInteger() && converts_int(c)) return c.ToInt();
    if (t.Main == Bool && is(c, ConstKind::kBool)) return c;
    return std::nullopt;
  };
  if (l.Main == None) {
    auto c = convert_by(a, r);
    if (!c) return std::nullopt;
    return std::pair{*c, b};
  }
  if (r.Main == None) {
    auto c = convert_by(b, l);
    if (!c) return std::nullopt;
    return std::pair{a, *c};
  }
  return std::pair{a, b};
}

// Three outcomes besides a concrete type: nullopt when the operator refuses the operands, an empty
// Type when the result is itself an untyped constant, and logic_error when the caller skipped the
// constant resolution.
std::optional<Type> TypeFromBinaryOp(Op op, const Type& l, const std::optional<Const>& a,
                                     const Type& r, const std::optional<Const>& b) {
  auto bad_arith = [](const Type& t) { return t.Main == Bool || t.Main == Array || t.Main == Texture; };
  auto is_bool_const = [](const std::optional<Const>& c) { return c && c->Kind() == ConstKind::kBool; };
  if (op == OpAdd || op == OpSub || op == OpMul || op == OpMatrixMul || op == OpDiv) {
    // Checked first because the equal-type shortcut further down would accept, say, Bool + Bool.
    if (bad_arith(l) || bad_arith(r) || is_bool_const(a) || is_bool_const(b)) return std::nullopt;
  }
  if (l.Main == None && r.Main == None) {
    // Two untyped constants must already share a kind, which ResolveUntypedConstsForBinaryOp
    // ensures.
    if (!a || !b || a->Kind() != b->Kind())
      throw std::logic_error("shaderir: const types for a binary op must be adjusted");
    switch (op) {
      case OpLogicalAnd:
      case OpLogicalOr:
        if (a->Kind() == ConstKind::kBool) return T(Bool);
        return std::nullopt;
      case OpRem: case OpShl: case OpShr: case OpAnd: case OpAndNot: case OpXor: case OpOr:
        if (a->Kind() == ConstKind::kInt) return Type{};
        return std::nullopt;
      case OpLess: case OpLessEqual: case OpGreater: case OpGreaterEqual: case OpEqual:
      case OpNotEqual: return T(Bool);
      // Arithmetic on constants stays untyped, so 1 + 2 can still become a float or a uint later.
      default: return Type{};
    }
  }
  if (l.Main == None || r.Main == None) throw std::logic_error("shaderir: cannot resolve untyped values");

  switch (op) {
    case OpLogicalAnd:
    case OpLogicalOr:
      if (l.Main == Bool && r.Main == Bool) return T(Bool);
      return std::nullopt;
    case OpVectorEqual:
    case OpVectorNotEqual:
      // Both sides must be the same vector type. OpFromToken also picks this op for ivec3 == int,
      // and that pair is refused here.
      if (l.VectorElementCount() > 0 && r.Equal(l)) return T(Bool);
      return std::nullopt;
    case OpLess: case OpLessEqual: case OpGreater: case OpGreaterEqual:
      // Ordering works on scalars of one type only; vectors are refused even when equal.
      if (l.Main == r.Main && (l.Main == Int || l.Main == Uint || l.Main == Float)) return T(Bool);
      return std::nullopt;
    case OpEqual:
    case OpNotEqual: {
      auto uncomparable = [](const Type& t) { return t.IsMatrix() || t.Main == Array || t.Main == Texture; };
      if (uncomparable(l) || uncomparable(r)) return std::nullopt;
      if (r.Equal(l)) return T(Bool);
      return std::nullopt;
    }
    case OpRem: case OpAnd: case OpAndNot: case OpXor: case OpOr: {
      // Signed and unsigned don't mix, whatever the shapes.
      if (!l.IsInteger() || !r.IsInteger() || l.Scalar() != r.Scalar()) return std::nullopt;
      if (l.Equal(r)) return l;
      bool lv = l.VectorElementCount() > 0, rv = r.VectorElementCount() > 0;
      if (lv && !rv) return l;
      if (!lv && rv) {
        // A scalar on the left spreads over a vector for the bitwise operators but not for
        // remainder: int & ivec3 is ivec3, int % ivec3 is refused.
        if (op == OpRem) return std::nullopt;
        return r;
      }
      return std::nullopt;
    }
    case OpShl:
    case OpShr: {
      if (!l.IsInteger() || !r.IsInteger()) return std::nullopt;
      // A scalar count suits any integer left side. A vector count needs a left side of the same
      // length, so int << ivec2 is refused. Signedness may differ here.
      if (r.VectorElementCount() < 0) return l;
      if (l.VectorElementCount() == r.VectorElementCount()) return l;
      return std::nullopt;
    }
    default: break;
  }
  // Must come before the equality test, which would otherwise let mat2 / mat2 through.
  if (op == OpDiv && r.IsMatrix()) return std::nullopt;
  if (l.Equal(r)) return l;
  if (op == OpMatrixMul) {
    if (l.IsMatrix() && r.Main == Float) return l;
    // Sizes must agree: mat3 with vec3 gives vec3, mat3 with vec2 is refused.
    if (l.IsMatrix() && r.IsFloatVector() && l.MatrixSize() == r.VectorElementCount()) return r;
    if (l.Main == Float && r.IsMatrix()) return r;
    if (l.IsFloatVector() && r.IsMatrix() && r.MatrixSize() == l.VectorElementCount()) return l;
    return std::nullopt;
  }
  if (op == OpDiv && l.IsMatrix() && r.Main == Float) return l;
  // From here a scalar spreads over a vector of its own component type, on either side. Kinds
  // don't cross, so ivec2 with Uint falls through to nullopt.
  if (l.IsFloatVector() && r.Main == Float) return l;
  if (l.Main == Float && r.IsFloatVector()) return r;
  if (l.IsIntVector() && r.Main == Int) return l;
  if (l.Main == Int && r.IsIntVector()) return r;
  if (l.IsUintVector() && r.Main == Uint) return l;
  if (l.Main == Uint && r.IsUintVector()) return r;
  return std::nullopt;
}

}  // namespace vesk::shaderir
