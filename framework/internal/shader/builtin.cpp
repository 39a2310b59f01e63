// Calls of built-in functions: argument counts, constant arguments, types.
#include <fmt/format.h>

#include <map>

#include "framework/internal/shader/compile_state.h"

namespace vesk::shader {

namespace {

using shaderir::BasicType;
using shaderir::ConstKind;
using shaderir::Expr;

Type Basic(BasicType b) { return Type{b, {}, 0}; }

bool IsFloatOrVec(const Type& t) { return t.Main == shaderir::Float || t.IsFloatVector(); }
bool IsNumber(const Type& t) { return IsFloatOrVec(t) || t.IsInteger(); }
// Both tests are needed: the code below dereferences Const on the strength of this check.
bool IsConst(const Expr& e) { return e.Type == shaderir::ExprConst && e.Const.has_value(); }
bool IsVector(const Type& t) { return t.VectorElementCount() > 0; }

enum class Kind { kUnknown, kInt, kFloat };

// Picks the scalar kind that the constants of a clamp, min or max call should take. kUnknown means
// no common scalar kind was found, and the callers then leave the constants alone at that step.
Kind resolveConstKind(const std::vector<Expr>& args, const std::vector<Type>& types) {
  bool all_const = true;
  for (const Expr& e : args) all_const &= IsConst(e);
  if (!all_const) {
    for (const Type& t : types) {
      // With a variable among the arguments, the first one that has a type decides and untyped
      // constants are skipped. For clamp(x, 0, 1) with a float x the answer is kFloat; if x is a
      // vector it is kUnknown.
      if (t.Main == shaderir::None) continue;
      if (t.Main == shaderir::Float) return Kind::kFloat;
      if (t.Main == shaderir::Int || t.Main == shaderir::Uint) return Kind::kInt;
      return Kind::kUnknown;
    }
    return Kind::kUnknown;
  }
  bool want_int = false, want_float = false;
  for (const Type& t : types) {
    if (t.Main == shaderir::Int || t.Main == shaderir::Uint) want_int = true;
    else if (t.Main == shaderir::Float) want_float = true;
    // Constants typed as integer and as float in one call have no common kind, so neither is
    // converted to suit the other.
    if (want_int && want_float) return Kind::kUnknown;
  }
  if (want_int) return Kind::kInt;
  if (want_float) return Kind::kFloat;
  // No constant has a numeric type here, so their values decide: 1 and 2.5 give kFloat, 1 and 2
  // give kInt.
  for (const Expr& e : args)
    if (e.Const->Kind() == ConstKind::kFloat) return Kind::kFloat;
  return Kind::kInt;
}

// Chooses between int and uint once the kind is known to be integer. Only a non-constant uint
// argument selects uint; constants have no say, because they are converted to the chosen type
// afterwards.
BasicType integerKind(const std::vector<Expr>& args, const std::vector<Type>& types) {
  for (size_t i = 0; i < args.size(); ++i)
    if (!IsConst(args[i]) && types[i].Main == shaderir::Uint) return shaderir::Uint;
  return shaderir::Int;
}

// Returns -1 for a name that is not listed. The count also selects the rule group in
// parseBuiltinCall, so a name added here with a count of 1, 2 or 3 falls under that group's type
// rules unless it is handled earlier.
int ExpectedCount(std::string_view f) {
  static const std::map<std::string_view, int> kCounts = {
      {"len", 1},       {"cap", 1},         {"sin", 1},        {"cos", 1},        {"tan", 1},
      {"asin", 1},      {"acos", 1},        {"atan", 1},       {"exp", 1},        {"log", 1},
      {"exp2", 1},      {"log2", 1},        {"sqrt", 1},       {"inversesqrt", 1}, {"floor", 1},
      {"ceil", 1},      {"fract", 1},       {"normalize", 1},  {"dfdx", 1},       {"dfdy", 1},
      {"fwidth", 1},    {"length", 1},      {"abs", 1},        {"sign", 1},       {"transpose", 1},
      {"dot", 2},       {"distance", 2},    {"pow", 2},        {"atan2", 2},      {"reflect", 2},
      {"mod", 2},       {"step", 2},        {"cross", 2},      {"__texelAt", 2},  {"mix", 3},
      {"smoothstep", 3}, {"faceforward", 3}, {"refract", 3},   {"clamp", 3},      {"discard", 0},
      {"frontfacing", 0}};
  auto it = kCounts.find(f);
  return it == kCounts.end() ? -1 : it->second;
}

}  // namespace

// Checks one built-in call and builds its result. The vectors args, types and poss run in
// parallel, and constants are rewritten in place, so args and types must change together.
// Constructors come first, then the argument count, then the functions with rules of their own,
// then the groups by count, and min and max last. The first error ends the check.
exprResult compileState::parseBuiltinCall(block*, const std::string& fname, const Node* call, Expr callee,
                                          std::vector<Expr> args, std::vector<Type> types, std::vector<Pos> poss,
                                          std::vector<shaderir::Stmt> stmts) {
  const std::string f = callee.BuiltinFunc;
  const int n = int(args.size());
  // The end of a call is one past its last byte, so this is the closing parenthesis: a call ending
  // at 13 gives 12. Errors about missing arguments point here.
  const Pos close = call->end - 1;
  // Records the error and returns a default result, without the statements gathered for the
  // arguments.
  auto fail = [&](Pos p, std::string msg) {
    addError(p, std::move(msg));
    return exprResult{};
  };
  // Moves callee, args and stmts into the call expression, so it can run only once and must be the
  // last step. The callee goes first in Exprs and the arguments follow in order. The type comes in
  // by value, which lets callers pass a reference into types.
  auto result = [&](Type t) {
    Expr c;
    c.Type = shaderir::ExprCall;
    c.Exprs.push_back(std::move(callee));
    for (auto& a : args) c.Exprs.push_back(std::move(a));
    exprResult r;
    r.exprs.push_back(std::move(c));
    r.types.push_back(std::move(t));
    r.stmts = std::move(stmts);
    r.ok = true;
    return r;
  };
  // Changes the value and its type together and leaves non-constants untouched. It does not test
  // whether the value converts; where that is in doubt, the caller tests it first.
  auto to_float = [&](size_t i) {
    if (!IsConst(args[i])) return;
    args[i].Const = args[i].Const->ToFloat();
    types[i] = Basic(shaderir::Float);
  };
  // Untyped constants of the float groups: made float where they convert.
  auto untyped_to_float = [&] {
    // Only constants without a type are converted: in pow(x, 2) the 2 becomes a float. One already
    // typed int keeps its type and is refused by the checks that follow, as is an untyped one that
    // cannot convert.
    for (size_t i = 0; i < args.size(); ++i)
      if (types[i].Main == shaderir::None && IsConst(args[i]) && canTruncateToFloat(*args[i].Const)) to_float(i);
  };
  auto name_arg = [&](int i) { return argumentName(f, i, n); };

  // Constructors and conversions.
  static const std::map<std::string_view, std::pair<ctorCheck, BasicType>> kCtors = {
      {"bool", {checkArgsForBoolBuiltinFunc, shaderir::Bool}},   {"int", {checkArgsForIntBuiltinFunc, shaderir::Int}},
      {"uint", {checkArgsForUintBuiltinFunc, shaderir::Uint}},   {"float", {checkArgsForFloatBuiltinFunc, shaderir::Float}},
      {"vec2", {checkArgsForVec2BuiltinFunc, shaderir::Vec2}},   {"vec3", {checkArgsForVec3BuiltinFunc, shaderir::Vec3}},
      {"vec4", {checkArgsForVec4BuiltinFunc, shaderir::Vec4}},   {"ivec2", {checkArgsForIVec2BuiltinFunc, shaderir::IVec2}},
      {"ivec3", {checkArgsForIVec3BuiltinFunc, shaderir::IVec3}}, {"ivec4", {checkArgsForIVec4BuiltinFunc, shaderir::IVec4}},
      {"mat2", {checkArgsForMat2BuiltinFunc, shaderir::Mat2}},   {"mat3", {checkArgsForMat3BuiltinFunc, shaderir::Mat3}},
      {"mat4", {checkArgsForMat4BuiltinFunc, shaderir::Mat4}},   {"uvec2", {nullptr, shaderir::UVec2}},
      {"uvec3", {nullptr, shaderir::UVec3}},                    {"uvec4", {nullptr, shaderir::UVec4}}};
  if (auto it = kCtors.find(f); it != kCtors.end()) {
    BasicType to = it->second.second;
    // The unsigned vectors have no checker in the table; they share one that is told the number of
    // components, such as 3 for uvec3.
    std::optional<std::string> err = it->second.first
                                         ? it->second.first(args, types)
                                         : checkArgsForUVecBuiltinFunc(Basic(to).VectorElementCount(), args, types);
    if (err) return fail(call->pos, *err);
    if (Basic(to).IsFloatVector()) {
      for (size_t i = 0; i < args.size(); ++i) to_float(i);
    } else if (Basic(to).IsMatrix()) {
      // A matrix built from one of the same type is the argument itself, so no call is produced.
      // The statements still go along, since the argument may depend on them.
      if (n == 1 && types[0].Main == to) {
        exprResult r;
        r.exprs.push_back(std::move(args[0]));
        r.types.push_back(types[0]);
        r.stmts = std::move(stmts);
        r.ok = true;
        return r;
      }
      for (size_t i = 0; i < args.size(); ++i) to_float(i);
    } else if (Basic(to).IsUintVector()) {
      for (size_t i = 0; i < args.size(); ++i) {
        // Typed arguments pass as they are; only untyped constants are turned into uint.
        if (types[i].Main != shaderir::None || !IsConst(args[i])) continue;
        args[i].Const = args[i].Const->ToInt();
        types[i] = Basic(shaderir::Uint);
      }
    }
    return result(Basic(to));
  }

  if (f == "min" || f == "max") {
    // These two take any number of arguments from one up, so they are absent from the count table
    // and skip the exact check.
    if (n == 0) return fail(close, fmt::format("number of {}'s arguments must be 1 or more but {}", f, n));
  } else {
    int want = ExpectedCount(f);
    // A name that gets this far without a count is a mistake in the compiler's own tables, not in
    // the shader, so it throws instead of adding an error.
    if (want < 0) throw std::logic_error("shader: unknown built-in function " + f);
    if (n != want) {
      // With too many arguments the error points at the first surplus one: for dot(a, b, c) that
      // is poss[2]. With too few there is no argument to point at, so it uses the closing
      // parenthesis.
      Pos at = n > want ? poss[size_t(want)] : close;
      return fail(at, fmt::format("number of {}'s arguments must be {} but {}", f, want, n));
    }
  }

  if (f == "len" || f == "cap") {
    if (types[0].Main != shaderir::Array)
      return fail(poss[0], fmt::format("{} takes an array but {}", f, typeString(types[0], args[0].Const)));
    exprResult r;
    Expr c;
    c.Type = shaderir::ExprConst;
    // The length is part of the array's type, so the call folds to an int constant and the
    // argument expression is dropped. Its statements are still passed on.
    c.Const = shaderir::Const::MakeInt64(types[0].Length);
    r.exprs.push_back(std::move(c));
    r.types.push_back(Basic(shaderir::Int));
    r.stmts = std::move(stmts);
    r.ok = true;
    return r;
  }

  if (f == "discard" || f == "frontfacing") {
    // Both depend on the fragment stage, so the enclosing function must be the fragment entry
    // itself; a helper called from it is refused too.
    if (fname != fragmentEntry) return fail(call->pos, fmt::format("{} is available only in {}", f, fragmentEntry));
    if (f == "frontfacing") return result(Basic(shaderir::Bool));
    shaderir::Stmt d;
    d.Type = shaderir::StmtDiscard;
    // The discard goes after the statements already gathered. The result is ok but has no
    // expression and no type, so callers must not expect a value.
    stmts.push_back(std::move(d));
    exprResult r;
    r.stmts = std::move(stmts);
    r.ok = true;
    return r;
  }

  if (f == "__texelAt") {
    if (types[0].Main != shaderir::Texture)
      return fail(poss[0], fmt::format("cannot use {} as texture value in {}", types[0].String(), name_arg(0)));
    // No conversion is tried for either argument: the position must already be a vec2.
    if (types[1].Main != shaderir::Vec2)
      return fail(poss[1], fmt::format("cannot use {} as vec2 value in {}", types[1].String(), name_arg(1)));
    return result(Basic(shaderir::Vec4));
  }

  const std::string kFloatVec = "float, vec2, vec3, or vec4";
  if (ExpectedCount(f) == 1) {
    if (types[0].Main == shaderir::None && IsConst(args[0])) {
      // An untyped constant keeps its own kind for these two, so abs(1) is an int. For the rest of
      // the group the constant becomes a float, as in sqrt(2).
      if (f == "abs" || f == "sign") {
        if (args[0].Const->Kind() == ConstKind::kInt) types[0] = Basic(shaderir::Int);
        else if (args[0].Const->Kind() == ConstKind::kFloat) types[0] = Basic(shaderir::Float);
      } else {
        untyped_to_float();
      }
    }
    const Type& t = types[0];
    if (f == "transpose") {
      if (!t.IsMatrix())
        return fail(poss[0], fmt::format("cannot use {} as mat2, mat3, or mat4 value in {}", t.String(), name_arg(0)));
    } else if (f == "abs" || f == "sign") {
      // Signed integers are allowed here besides floats, but uint and its vectors are not.
      if (!(t.Main == shaderir::Int || t.Main == shaderir::Float || t.IsFloatVector() || t.IsIntVector()))
        return fail(poss[0],
                    fmt::format("cannot use {} as float, vecN, int, or ivecN value in {}", t.String(), name_arg(0)));
    } else if (!IsFloatOrVec(t)) {
      return fail(poss[0], fmt::format("cannot use {} as {} value in {}", t.String(), kFloatVec, name_arg(0)));
    }
    // The result has the argument's type, so normalize of a vec3 is a vec3; length alone reduces a
    // vector to a float.
    return result(f == "length" ? Basic(shaderir::Float) : t);
  }

  if (ExpectedCount(f) == 2) {
    untyped_to_float();
    for (int i = 0; i < 2; ++i)
      if (!IsFloatOrVec(types[size_t(i)]))
        return fail(poss[size_t(i)],
                    fmt::format("cannot use {} as {} value in {}", types[size_t(i)].String(), kFloatVec, name_arg(i)));
    const Type &a = types[0], &b = types[1];
    // The scalar may stand only in second place for mod and only in first place for step: mod(v,
    // 2.0) and step(0.5, v) pass for a vec3 v, the reverse orders do not.
    if (f == "mod" && !(b.Equal(a) || b.Main == shaderir::Float))
      return fail(poss[1], fmt::format("the second argument for {} must equal the first argument {} or float but {}", f,
                                       a.String(), b.String()));
    if (f == "step" && !(a.Equal(b) || a.Main == shaderir::Float))
      return fail(poss[0], fmt::format("the first argument for {} must equal the second argument {} or float but {}",
                                       f, b.String(), a.String()));
    if (f == "cross") {
      for (int i = 0; i < 2; ++i)
        if (types[size_t(i)].Main != shaderir::Vec3)
          return fail(poss[size_t(i)],
                      fmt::format("cannot use {} as vec3 value in {}", types[size_t(i)].String(), name_arg(i)));
    }
    if ((f == "dot" || f == "distance" || f == "pow" || f == "atan2" || f == "reflect") && !a.Equal(b))
      return fail(poss[1], fmt::format("{} and {} don't match in argument to {}", a.String(), b.String(), f));
    // The first argument of step may be a lone float, so the second one gives the result type.
    if (f == "step") return result(b);
    if (f == "dot" || f == "distance") return result(Basic(shaderir::Float));
    return result(a);
  }

  if (f == "clamp") {
    // When the first typed argument is a vector this is kUnknown, and the vector branches further
    // down convert the constants.
    Kind k = resolveConstKind(args, types);
    auto dont_match = [&](size_t i) {
      return fail(poss[i], fmt::format("{}'s arguments don't match: {}, {}, and {}", f, types[0].String(),
                                       types[1].String(), types[2].String()));
    };
    if (k == Kind::kInt) {
      BasicType K = integerKind(args, types);
      for (size_t i = 0; i < 3; ++i) {
        if (IsConst(args[i])) {
          if (!canTruncateToInteger(*args[i].Const))
            return fail(poss[i], fmt::format("cannot convert {} to type int", args[i].Const->String()));
          args[i].Const = args[i].Const->ToInt();
          // Every constant takes the same integer type, so clamp(u, 0, 10) with a uint u ends up
          // with three uint arguments.
          types[i] = Basic(K);
        } else if (types[i].Main != K) {
          // Variables are not converted. In clamp(i, 0, f) with an int i and a float f, the 0 has
          // become int by now and the error points at f.
          return dont_match(i);
        }
      }
    } else if (k == Kind::kFloat) {
      for (size_t i = 0; i < 3; ++i) {
        if (IsConst(args[i])) {
          if (!canTruncateToFloat(*args[i].Const))
            return fail(poss[i], fmt::format("cannot convert {} to type float", args[i].Const->String()));
          to_float(i);
        } else if (types[i].Main != shaderir::Float) {
          return dont_match(i);
        }
      }
    }
    if (types[0].IsIntegerVector()) {
      for (size_t i = 1; i < 3; ++i) {
        if (!IsConst(args[i])) continue;
        if (!canTruncateToInteger(*args[i].Const))
          return fail(poss[i], fmt::format("cannot convert {} to type int", args[i].Const->String()));
        args[i].Const = args[i].Const->ToInt();
        // The bounds take the vector's element type, int for an ivec and uint for a uvec, which
        // the comparison below requires.
        types[i] = Basic(types[0].Scalar());
      }
    } else if (types[0].IsFloatVector()) {
      for (size_t i = 1; i < 3; ++i) {
        if (!IsConst(args[i])) continue;
        if (!canTruncateToFloat(*args[i].Const))
          return fail(poss[i], fmt::format("cannot convert {} to type float", args[i].Const->String()));
        to_float(i);
      }
    }
    // Catches what no step above gave a numeric type, such as a bool, or an untyped constant
    // placed before a vector.
    for (size_t i = 0; i < 3; ++i)
      if (!IsNumber(types[i]))
        return fail(poss[i], fmt::format("cannot use {} as float, vecN, int, or ivecN value in {}", types[i].String(),
                                         name_arg(int(i))));
    const Type &a = types[0], &b = types[1], &c = types[2];
    // Either all three types are equal, or both bounds are scalars of the vector's element type.
    // One scalar bound beside one vector bound is refused.
    bool ok = (a.Equal(b) && a.Equal(c)) ||
              (a.IsFloatVector() && b.Main == shaderir::Float && c.Main == shaderir::Float) ||
              (a.IsIntVector() && b.Main == shaderir::Int && c.Main == shaderir::Int) ||
              (a.IsUintVector() && b.Main == shaderir::Uint && c.Main == shaderir::Uint);
    if (!ok)
      return fail(call->pos, fmt::format("the second and the third arguments for {} must equal the first argument {} "
                                         "or float or int but {} and {}",
                                         f, a.String(), b.String(), c.String()));
    return result(a);
  }

  if (ExpectedCount(f) == 3) {
    untyped_to_float();
    for (int i = 0; i < 3; ++i)
      if (!IsFloatOrVec(types[size_t(i)]))
        return fail(poss[size_t(i)],
                    fmt::format("cannot use {} as {} value in {}", types[size_t(i)].String(), kFloatVec, name_arg(i)));
    const Type &a = types[0], &b = types[1], &c = types[2];
    if (f == "mix") {
      if (!a.Equal(b))
        return fail(poss[1], fmt::format("{} and {} don't match in argument to {}", a.String(), b.String(), f));
      // The weight may be one float for all components or a value per component, so mix(v, w, 0.5)
      // passes for two vec3 values.
      if (!(c.Equal(a) || c.Main == shaderir::Float))
        return fail(poss[2], fmt::format("the third argument for {} must equal the first/second argument {} or float "
                                         "but {}",
                                         f, a.String(), c.String()));
    } else if (f == "refract") {
      if (!a.Equal(b))
        return fail(poss[1], fmt::format("{} and {} don't match in argument to {}", a.String(), b.String(), f));
      if (c.Main != shaderir::Float)
        return fail(poss[2], fmt::format("cannot use {} as float value in {}", c.String(), name_arg(2)));
    } else if (f == "smoothstep") {
      // The two edges may be floats while the third argument is a vector. In smoothstep(0, 1, v)
      // both edges were made float above, and the result takes the type of v.
      bool ok = (a.Equal(b) && a.Equal(c)) || (a.Main == shaderir::Float && b.Main == shaderir::Float);
      if (!ok)
        return fail(call->pos, fmt::format("the first and the second arguments for {} must equal the third argument "
                                           "{} or float but {} and {}",
                                           f, c.String(), a.String(), b.String()));
      return result(c);
    } else if (f == "faceforward") {
      if (!(a.Equal(b) && a.Equal(c)))
        return fail(a.Equal(b) ? poss[2] : poss[1],
                    fmt::format("all the argument types for {} must be the same but {}, {}, and {}", f, a.String(),
                                b.String(), c.String()));
    }
    return result(a);
  }

  // min and max.
  bool some_vector = false, some_scalar = false;
  // Untyped constants count as scalars here, so max(v, 0) is a mix of vector and scalar.
  for (const Type& t : types) {
    some_vector |= IsVector(t);
    some_scalar |= t.Main == shaderir::None || t.Main == shaderir::Int || t.Main == shaderir::Float ||
                   t.Main == shaderir::Uint;
  }
  // In a mixed call the first argument must be the vector, as its element type decides how the
  // constants convert: max(v, 0) makes the 0 a float for a vec3 v, while max(0, v) is an error.
  if (some_vector && some_scalar) {
    if (types[0].IsIntegerVector()) {
      for (size_t i = 1; i < args.size(); ++i) {
        if (!IsConst(args[i])) continue;
        if (!canTruncateToInteger(*args[i].Const))
          return fail(poss[i], fmt::format("cannot convert {} to type int", args[i].Const->String()));
        args[i].Const = args[i].Const->ToInt();
        types[i] = Basic(types[0].Scalar());
      }
    } else if (types[0].IsFloatVector()) {
      for (size_t i = 1; i < args.size(); ++i) {
        if (!IsConst(args[i])) continue;
        if (!canTruncateToFloat(*args[i].Const))
          return fail(poss[i], fmt::format("cannot convert {} to type float", args[i].Const->String()));
        to_float(i);
      }
    } else {
      return fail(poss[0], fmt::format("cannot use {} as vecN or ivecN value in {}", types[0].String(), name_arg(0)));
    }
  } else {
    Kind k = resolveConstKind(args, types);
    // K is used only when the kind is known. All-vector calls give kUnknown and go straight to the
    // checks after this block.
    BasicType K = k == Kind::kInt ? integerKind(args, types) : shaderir::Float;
    if (k != Kind::kUnknown) {
      for (size_t i = 0; i < args.size(); ++i) {
        if (IsConst(args[i])) {
          bool fits = k == Kind::kInt ? canTruncateToInteger(*args[i].Const) : canTruncateToFloat(*args[i].Const);
          if (!fits)
            return fail(poss[i], fmt::format("cannot convert {} to type {}", args[i].Const->String(),
                                             k == Kind::kInt ? "int" : "float"));
          args[i].Const = k == Kind::kInt ? args[i].Const->ToInt() : args[i].Const->ToFloat();
          // With one type for all constants, max(1, 2.5) becomes two floats, and min(u, 1) with a
          // uint u becomes two uints.
          types[i] = Basic(K);
        } else if (types[i].Main != K) {
          return fail(poss[i],
                      fmt::format("{}'s arguments must all be compatible types but got {}", f, types[i].String()));
        }
      }
    }
  }
  for (int i = 0; i < n; ++i)
    if (!IsNumber(types[size_t(i)]))
      return fail(poss[size_t(i)], fmt::format("cannot use {} as float, vecN, int, or ivecN value in {}",
                                               types[size_t(i)].String(), name_arg(i)));
  // Two arguments may pair a vector with a scalar of its element type. From three on all types
  // must be equal, so max(v, 0.0, 1.0) is refused even though max(v, 0.0) passes. A single
  // argument needs no comparison.
  if (n == 2) {
    const Type &a = types[0], &b = types[1];
    bool ok = a.Equal(b) || (a.IsFloatVector() && b.Main == shaderir::Float) ||
              (a.IsIntegerVector() && b.Main == a.Scalar());
    if (!ok) return fail(poss[1], fmt::format("invalid arguments {} and {} for {}", a.String(), b.String(), f));
  } else if (n >= 3) {
    for (int i = 1; i < n; ++i)
      if (!types[size_t(i)].Equal(types[0]))
        return fail(poss[size_t(i)], fmt::format("all argument types must be the same but got {} and {} for variadic {}",
                                                 types[0].String(), types[size_t(i)].String(), f));
  }
  // The first argument gives the result type, which works for the mixed form because the vector
  // has to come first.
  return result(types[0]);
}

}  // namespace vesk::shader
