// Argument checks of the sixteen type constructors. Each returns the message
// for a refused call, or nothing; the built-in call rule reports it.
#include <fmt/format.h>

#include "framework/internal/shader/compile_state.h"

namespace vesk::shader {

using shaderir::BasicType;
using shaderir::Expr;

namespace {

using Args = std::vector<Expr>;
using Types = std::vector<Type>;

// Builds the list quoted in refusals, such as "vec2, untyped int". The constant goes to typeString
// along with the type, so that an untyped constant can be named by its kind.
std::string TypeList(const Args& args, const Types& ts) {
  std::string out;
  for (size_t i = 0; i < ts.size(); ++i) {
    if (i) out += ", ";
    // The two lists may differ in length here, so a type without an argument is printed without a
    // constant.
    out += typeString(ts[i], i < args.size() ? args[i].Const : std::nullopt);
  }
  return out;
}

// Runs first in each check, because the code after it indexes args and ts with the same i.
std::optional<std::string> CountMismatch(const Args& args, const Types& ts) {
  if (args.size() == ts.size()) return std::nullopt;
  return fmt::format("the number of arguments and types doesn't match: {} vs {}", args.size(), ts.size());
}

// Compares the main type only and does not look at an array's element type or length.
bool Is(const Type& t, BasicType b) { return t.Main == b; }

// One argument position of a constructor form: a scalar test or an exact type.
struct Slot {
  // When this is 'F' or 'I', type is ignored; when it is 0, the argument must have exactly the
  // type named in type.
  char scalar;  // 'F', 'I' or 0
  BasicType type;
};
constexpr Slot F{'F', shaderir::None};
constexpr Slot I{'I', shaderir::None};
constexpr Slot T(BasicType b) { return Slot{0, b}; }

// Scalar slots go through isFloat and isInt, so they take fitting constants as well as variables.
// Type slots look at the type alone.
bool Matches(const Slot& s, const Expr& e, const Type& t) {
  if (s.scalar == 'F') return isFloat(e, t);
  if (s.scalar == 'I') return isInt(e, t);
  return Is(t, s.type);
}

// The length test comes first, so form, args and ts can share one index.
bool MatchesForm(const std::vector<Slot>& form, const Args& args, const Types& ts) {
  if (form.size() != args.size()) return false;
  for (size_t i = 0; i < form.size(); ++i)
    if (!Matches(form[i], args[i], ts[i])) return false;
  return true;
}

// Counts components without regard to their kind, which lets vec2(ivec2) convert.
bool AnyVectorOf(const Type& t, int n) { return t.VectorElementCount() == n; }

// An argument count of zero or above n gets the "number" message; any other misfit gets the list
// of types. So vec4(vec2, 1) passes the count test with two arguments, matches no form and is
// refused with its types.
std::optional<std::string> Vec(const char* name, int n, Slot scalar, BasicType, BasicType,
                               const std::vector<std::vector<Slot>>& forms, const Args& args, const Types& ts) {
  if (auto e = CountMismatch(args, ts)) return e;
  if (args.empty() || int(args.size()) > n) return fmt::format("invalid number of arguments for {}", name);
  // A single argument is either a scalar or a vector of the same size from any family. With
  // several arguments, the forms demand exact vector types, so vec3(ivec2, 1.0) is refused.
  if (args.size() == 1 && (Matches(scalar, args[0], ts[0]) || AnyVectorOf(ts[0], n))) return std::nullopt;
  for (const auto& form : forms)
    if (MatchesForm(form, args, ts)) return std::nullopt;
  return fmt::format("invalid arguments for {}: ({})", name, TypeList(args, ts));
}

// The argument is judged by its type first. Only if that does not settle it is the constant's
// value tried, so int(x) takes a float variable x but uint(2.5) is refused.
std::optional<std::string> Scalar(const char* name, bool to_bool, bool to_float, const Args& args, const Types& ts) {
  if (auto e = CountMismatch(args, ts)) return e;
  if (args.size() != 1) return fmt::format("number of {}'s arguments must be 1 but {}", name, args.size());
  const Type& t = ts[0];
  const Expr& e = args[0];
  if (to_bool) {
    if (Is(t, shaderir::Bool) || (e.Const && e.Const->Kind() == shaderir::ConstKind::kBool)) return std::nullopt;
  } else if (Is(t, shaderir::Int) || Is(t, shaderir::Float) || Is(t, shaderir::Uint)) {
    return std::nullopt;
  } else if (e.Const && (to_float ? canTruncateToFloat(*e.Const) : canTruncateToInteger(*e.Const))) {
    // Reached by untyped constants, whose type is none of the three above. The target decides the
    // test: 2.5 fits float but not int, while 2.0 fits both.
    return std::nullopt;
  }
  return fmt::format("invalid arguments for {}: ({})", name, TypeList(args, ts));
}

// n is the matrix size. One argument is a scalar or the same matrix, n arguments are columns, and
// n * n are single elements; for mat3 that means 1, 3 or 9.
std::optional<std::string> Mat(const char* name, int n, BasicType own, BasicType column, const Args& args,
                               const Types& ts) {
  if (auto e = CountMismatch(args, ts)) return e;
  size_t c = args.size();
  if (c != 1 && c != size_t(n) && c != size_t(n * n)) return fmt::format("invalid number of arguments for {}", name);
  bool ok = false;
  if (c == 1) {
    ok = isFloat(args[0], ts[0]) || Is(ts[0], own);
  } else if (c == size_t(n)) {
    ok = true;
    // For mat4 four arguments always mean columns, so mat4(1, 2, 3, 4) is refused even though mat2
    // takes four scalars.
    for (const Type& t : ts) ok &= Is(t, column);
  } else {
    ok = true;
    for (size_t i = 0; i < c; ++i) ok &= isFloat(args[i], ts[i]);
  }
  if (ok) return std::nullopt;
  return fmt::format("invalid arguments for {}: ({})", name, TypeList(args, ts));
}

}  // namespace

// A constant counts by its value even when it has another type: int(1) passes as a float, while an
// int variable does not.
bool isFloat(const Expr& e, const Type& t) {
  if (Is(t, shaderir::Float)) return true;
  return e.Const && canTruncateToFloat(*e.Const);
}

// The value must be integral, so the constants 2.0 and float(3.0) pass and 1.5 does not.
bool isInt(const Expr& e, const Type& t) {
  if (Is(t, shaderir::Int)) return true;
  return e.Const && canTruncateToInteger(*e.Const);
}

// Stricter than isFloat and isInt: a constant counts only while it is untyped. 1 passes, but
// int(1) is refused and must be converted explicitly.
bool isUint(const Expr& e, const Type& t) {
  if (Is(t, shaderir::Uint)) return true;
  return e.Const && t.Equal(Type{}) && canTruncateToInteger(*e.Const);
}

std::optional<std::string> checkArgsForBoolBuiltinFunc(const Args& a, const Types& t) {
  return Scalar("bool", true, false, a, t);
}
std::optional<std::string> checkArgsForIntBuiltinFunc(const Args& a, const Types& t) {
  return Scalar("int", false, false, a, t);
}
std::optional<std::string> checkArgsForUintBuiltinFunc(const Args& a, const Types& t) {
  return Scalar("uint", false, false, a, t);
}
std::optional<std::string> checkArgsForFloatBuiltinFunc(const Args& a, const Types& t) {
  return Scalar("float", false, true, a, t);
}

std::optional<std::string> checkArgsForVec2BuiltinFunc(const Args& a, const Types& t) {
  return Vec("vec2", 2, F, shaderir::Vec2, shaderir::Vec3, {{F, F}}, a, t);
}
// Each form adds up to three components, with F as one and v2 as two. vec3(vec3) needs no form
// because Vec accepts it earlier.
std::optional<std::string> checkArgsForVec3BuiltinFunc(const Args& a, const Types& t) {
  const Slot v2 = T(shaderir::Vec2);
  return Vec("vec3", 3, F, shaderir::Vec2, shaderir::Vec3, {{F, v2}, {v2, F}, {F, F, F}}, a, t);
}
// The seven forms are the ordered ways to make 4 from parts of 1, 2 and 3: 1+3, 2+2, 3+1, 1+1+2,
// 1+2+1, 2+1+1 and 1+1+1+1.
std::optional<std::string> checkArgsForVec4BuiltinFunc(const Args& a, const Types& t) {
  const Slot v2 = T(shaderir::Vec2), v3 = T(shaderir::Vec3);
  return Vec("vec4", 4, F, shaderir::Vec2, shaderir::Vec3,
             {{F, v3}, {v2, v2}, {v3, F}, {F, F, v2}, {F, v2, F}, {v2, F, F}, {F, F, F, F}}, a, t);
}
// Differs from vec2 in the scalar test: ivec2(1.5, 2) is refused because 1.5 is not integral,
// while ivec2(2.0, 3) passes.
std::optional<std::string> checkArgsForIVec2BuiltinFunc(const Args& a, const Types& t) {
  return Vec("ivec2", 2, I, shaderir::IVec2, shaderir::IVec3, {{I, I}}, a, t);
}
std::optional<std::string> checkArgsForIVec3BuiltinFunc(const Args& a, const Types& t) {
  const Slot v2 = T(shaderir::IVec2);
  return Vec("ivec3", 3, I, shaderir::IVec2, shaderir::IVec3, {{I, v2}, {v2, I}, {I, I, I}}, a, t);
}
// The same seven splits as for vec4, but with ivec parts, so ivec4(vec2, vec2) is refused.
std::optional<std::string> checkArgsForIVec4BuiltinFunc(const Args& a, const Types& t) {
  const Slot v2 = T(shaderir::IVec2), v3 = T(shaderir::IVec3);
  return Vec("ivec4", 4, I, shaderir::IVec2, shaderir::IVec3,
             {{I, v3}, {v2, v2}, {v3, I}, {I, I, v2}, {I, v2, I}, {v2, I, I}, {I, I, I, I}}, a, t);
}

std::optional<std::string> checkArgsForMat2BuiltinFunc(const Args& a, const Types& t) {
  return Mat("mat2", 2, shaderir::Mat2, shaderir::Vec2, a, t);
}
std::optional<std::string> checkArgsForMat3BuiltinFunc(const Args& a, const Types& t) {
  return Mat("mat3", 3, shaderir::Mat3, shaderir::Vec3, a, t);
}
std::optional<std::string> checkArgsForMat4BuiltinFunc(const Args& a, const Types& t) {
  return Mat("mat4", 4, shaderir::Mat4, shaderir::Vec4, a, t);
}

// Adds up components instead of matching forms, which accepts any order of parts. uvec3(1, uvec2)
// gives 1 + 2 = 3 and passes; uvec4(uvec2, uvec3) gives 5 and is refused.
std::optional<std::string> checkArgsForUVecBuiltinFunc(int n, const Args& a, const Types& t) {
  if (auto e = CountMismatch(a, t)) return e;
  auto refuse = [&] { return fmt::format("invalid arguments for uvec{}: ({})", n, TypeList(a, t)); };
  if (a.size() == 1) {
    // As in Vec, a lone vector may come from any family, so uvec2(ivec2) converts; among several
    // arguments only unsigned vectors count.
    if (AnyVectorOf(t[0], n) || isUint(a[0], t[0])) return std::nullopt;
    return refuse();
  }
  // Only the empty list gets here with fewer than two arguments. It is refused with empty
  // parentheses, not with the "number of arguments" text that Vec gives.
  if (a.size() < 2) return refuse();
  int sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (isUint(a[i], t[i])) sum += 1;
    else if (t[i].IsUintVector()) sum += t[i].VectorElementCount();
    else return refuse();
  }
  if (sum == n) return std::nullopt;
  return refuse();
}

}  // namespace vesk::shader
