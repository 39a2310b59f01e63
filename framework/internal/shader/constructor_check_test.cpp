/*
 * Tests the argument checks of the constructors without running the compiler. Parse turns a short
 * text such as "vec2" or "int:1" into an expression and its type, Check collects these into the
 * two parallel lists and calls the check named by the constructor, and the table compares the
 * refusal text, with an empty string for acceptance. Two further tests cover lists of unequal
 * length and the scalar predicates that the checks are built on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/shader/compile_state.h"

namespace vesk::shader {
namespace {

using shaderir::Const;
using shaderir::Expr;

// One argument: a variable of a type ("vec2"), or a constant written as
// "1", "1.5", "true", optionally typed ("int:1", "float:3.0", "uint:2").
struct Arg {
  // Holds a Const when the text is a number or a bool literal. For a variable it stays without
  // one, so the checks can judge it by type alone.
  Expr e;
  // Left as Type{} for a number without a prefix, which is how an untyped constant reaches the
  // checks.
  Type t;
};

// A name that is not in the table yields Type{}. Parse depends on this for the empty name of an
// untyped constant, but a misspelled type in a test row turns into the same value without any
// error.
Type Named(std::string_view n) {
  static const std::pair<std::string_view, shaderir::BasicType> kNames[] = {
      {"bool", shaderir::Bool},   {"int", shaderir::Int},     {"uint", shaderir::Uint},
      {"float", shaderir::Float}, {"vec2", shaderir::Vec2},   {"vec3", shaderir::Vec3},
      {"vec4", shaderir::Vec4},   {"ivec2", shaderir::IVec2}, {"ivec3", shaderir::IVec3},
      {"ivec4", shaderir::IVec4}, {"uvec2", shaderir::UVec2}, {"uvec3", shaderir::UVec3},
      {"uvec4", shaderir::UVec4}, {"mat2", shaderir::Mat2},   {"mat3", shaderir::Mat3},
      {"mat4", shaderir::Mat4}};
  for (auto [name, b] : kNames)
    if (name == n) return Type{b, {}, 0};
  return Type{};
}

// The text before a colon is the type and the text after it the value: "float:3.0" is the constant
// 3.0 of type float, "3.0" the same constant untyped, and "float" a variable.
Arg Parse(std::string_view s) {
  Arg a;
  size_t colon = s.find(':');
  std::string_view type_name = colon == std::string_view::npos ? std::string_view() : s.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? s : s.substr(colon + 1);
  if (value == "true" || value == "false") {
    a.e.Type = shaderir::ExprConst;
    a.e.Const = Const::MakeBool(value == "true");
    // A bool constant gets the type bool at once, so a refusal prints it as "bool" and not as
    // untyped.
    a.t = Named("bool");
  } else if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')) {
    // The point decides the literal's kind, not the value: "2.0" is a float literal that is
    // printed as "untyped float", yet it still passes where an integral constant is needed.
    bool is_float = value.find('.') != std::string_view::npos;
    a.e.Type = shaderir::ExprConst;
    a.e.Const = Const::MakeFromLiteral(value, is_float ? shaderir::LiteralKind::kFloat : shaderir::LiteralKind::kInt);
    a.t = Named(type_name);
  } else {
    // Anything that is neither a bool nor a number is taken for the type name of a variable.
    a.e.Type = shaderir::ExprLocal;
    a.t = Named(value);
  }
  return a;
}

// The arguments are pushed in pairs, so es and ts have equal length here; ListsOfDifferentLength
// builds its lists by hand for that reason.
std::string Check(const std::string& ctor, std::vector<std::string_view> args) {
  std::vector<Expr> es;
  std::vector<Type> ts;
  for (auto s : args) {
    Arg a = Parse(s);
    es.push_back(a.e);
    ts.push_back(a.t);
  }
  std::optional<std::string> r;
  // A name without a branch in this chain leaves r empty, which reads as acceptance. A new
  // constructor therefore needs a branch here before its rows mean anything.
  if (ctor == "bool") r = checkArgsForBoolBuiltinFunc(es, ts);
  else if (ctor == "int") r = checkArgsForIntBuiltinFunc(es, ts);
  else if (ctor == "uint") r = checkArgsForUintBuiltinFunc(es, ts);
  else if (ctor == "float") r = checkArgsForFloatBuiltinFunc(es, ts);
  else if (ctor == "vec2") r = checkArgsForVec2BuiltinFunc(es, ts);
  else if (ctor == "vec3") r = checkArgsForVec3BuiltinFunc(es, ts);
  else if (ctor == "vec4") r = checkArgsForVec4BuiltinFunc(es, ts);
  else if (ctor == "ivec2") r = checkArgsForIVec2BuiltinFunc(es, ts);
  else if (ctor == "ivec3") r = checkArgsForIVec3BuiltinFunc(es, ts);
  else if (ctor == "ivec4") r = checkArgsForIVec4BuiltinFunc(es, ts);
  else if (ctor == "mat2") r = checkArgsForMat2BuiltinFunc(es, ts);
  else if (ctor == "mat3") r = checkArgsForMat3BuiltinFunc(es, ts);
  else if (ctor == "mat4") r = checkArgsForMat4BuiltinFunc(es, ts);
  else if (ctor == "uvec2") r = checkArgsForUVecBuiltinFunc(2, es, ts);
  else if (ctor == "uvec3") r = checkArgsForUVecBuiltinFunc(3, es, ts);
  else if (ctor == "uvec4") r = checkArgsForUVecBuiltinFunc(4, es, ts);
  // Folding "no refusal" into an empty string lets one column of the table serve both outcomes.
  return r.value_or("");
}

TEST(ConstructorChecks, Table) {
  struct Case { const char* ctor; std::vector<std::string_view> args; const char* want; };
  // Rows come in contrasting pairs where a rule turns on one detail: vec2 takes a lone ivec2, but
  // vec3 refuses ivec2 beside a scalar; mat2 takes four scalars, but mat4 reads four arguments as
  // columns; uvec2 takes 1, but not int:1.
  const Case kCases[] = {
      // Scalar conversions.
      {"bool", {"bool"}, ""},
      {"bool", {"int"}, "invalid arguments for bool: (int)"},
      {"int", {"bool"}, "invalid arguments for int: (bool)"},
      {"int", {"uint"}, ""},
      {"int", {"float"}, ""},
      {"int", {"true"}, "invalid arguments for int: (bool)"},
      {"uint", {"2.0"}, ""},
      {"uint", {"2.5"}, "invalid arguments for uint: (untyped float)"},
      {"float", {"1", "2"}, "number of float's arguments must be 1 but 2"},
      {"bool", {}, "number of bool's arguments must be 1 but 0"},
      // Float vectors: one argument converts any family, several only the own.
      {"vec2", {"ivec2"}, ""},
      {"vec2", {}, "invalid number of arguments for vec2"},
      {"vec2", {"true", "1"}, "invalid arguments for vec2: (bool, untyped int)"},
      {"vec3", {"ivec2", "1.0"}, "invalid arguments for vec3: (ivec2, untyped float)"},
      {"vec3", {"vec2", "1"}, ""},
      {"vec3", {"1", "vec2"}, ""},
      {"vec3", {"vec3"}, ""},
      {"vec3", {"vec4"}, "invalid arguments for vec3: (vec4)"},
      {"vec4", {"uvec4"}, ""},
      {"vec4", {"vec3"}, "invalid arguments for vec4: (vec3)"},
      {"vec4", {"vec2", "1"}, "invalid arguments for vec4: (vec2, untyped int)"},
      {"vec4", {"ivec2", "ivec2"}, "invalid arguments for vec4: (ivec2, ivec2)"},
      {"vec4", {"vec2", "vec2"}, ""},
      {"vec4", {"1", "vec2", "int:2"}, ""},
      {"vec4", {"1", "2", "3", "4"}, ""},
      {"vec4", {"1", "2", "3", "4", "5"}, "invalid number of arguments for vec4"},
      {"vec4", {"float:3.0"}, ""},
      // Integer vectors take integral constants only.
      {"ivec2", {"1.5", "2"}, "invalid arguments for ivec2: (untyped float, untyped int)"},
      {"ivec2", {"2.0", "3"}, ""},
      {"ivec2", {"float", "int"}, "invalid arguments for ivec2: (float, int)"},
      {"ivec3", {"ivec2", "1"}, ""},
      {"ivec4", {"ivec3", "1"}, ""},
      {"ivec4", {"1", "1", "ivec2"}, ""},
      {"ivec4", {"vec2", "vec2"}, "invalid arguments for ivec4: (vec2, vec2)"},
      // Matrices convert only from their own size.
      {"mat2", {"vec2", "vec2"}, ""},
      {"mat2", {"mat2"}, ""},
      {"mat2", {"1", "2", "3", "4"}, ""},
      {"mat2", {"1", "2", "3"}, "invalid number of arguments for mat2"},
      {"mat3", {"mat4"}, "invalid arguments for mat3: (mat4)"},
      {"mat4", {"1.0"}, ""},
      {"mat4", {"1", "2", "3", "4"}, "invalid arguments for mat4: (untyped int, untyped int, untyped int, untyped int)"},
      {"mat4", {"vec4", "vec4", "vec4", "vec4"}, ""},
      // Unsigned vectors add up components of uint scalars and vectors.
      {"uvec2", {}, "invalid arguments for uvec2: ()"},
      {"uvec2", {"uvec3"}, "invalid arguments for uvec2: (uvec3)"},
      {"uvec2", {"ivec2"}, ""},
      {"uvec2", {"1"}, ""},
      {"uvec2", {"int:1"}, "invalid arguments for uvec2: (int)"},
      {"uvec3", {"1", "uvec2"}, ""},
      {"uvec3", {"int", "2", "3"}, "invalid arguments for uvec3: (int, untyped int, untyped int)"},
      {"uvec4", {"uvec2", "uvec2"}, ""},
      {"uvec4", {"uvec2", "uvec3"}, "invalid arguments for uvec4: (uvec2, uvec3)"},
      {"uvec4", {"uint", "uint", "uint", "uint"}, ""},
  };
  for (const auto& c : kCases) {
    std::string args;
    // The joined arguments serve only the failure message, which would otherwise not say which row
    // went wrong.
    for (auto a : c.args) args += std::string(a) + " ";
    EXPECT_EQ(Check(c.ctor, c.args), c.want) << c.ctor << "(" << args << ")";
  }
}

TEST(ConstructorChecks, ListsOfDifferentLength) {
  // The elements are default-made, since the lengths alone must settle the result. Had the check
  // gone on, it would have read ts[1], which does not exist.
  std::vector<Expr> es(2);
  std::vector<Type> ts(1);
  EXPECT_EQ(checkArgsForVec4BuiltinFunc(es, ts).value_or(""), "the number of arguments and types doesn't match: 2 vs 1");
  // The uvec check has its own body apart from Vec, so its length test is covered separately.
  EXPECT_EQ(checkArgsForUVecBuiltinFunc(3, es, ts).value_or(""),
            "the number of arguments and types doesn't match: 2 vs 1");
}

TEST(ConstructorChecks, ScalarArgumentTests) {
  struct Case { const char* arg; bool is_float, is_int, is_uint; };
  // The typed constants show where the predicates part: int:1 is a float and an int but not a
  // uint, and float:3.0 behaves the same, whereas the untyped 1 and 2.0 pass all three. Variables
  // pass only for their own type, and bools pass none.
  const Case kCases[] = {
      {"1", true, true, true},     {"2.0", true, true, true},    {"1.5", true, false, false},
      {"float:3.0", true, true, false}, {"int:1", true, true, false}, {"int", false, true, false},
      {"uint", false, false, true}, {"true", false, false, false}, {"bool", false, false, false},
  };
  for (const auto& c : kCases) {
    Arg a = Parse(c.arg);
    EXPECT_EQ(isFloat(a.e, a.t), c.is_float) << c.arg;
    EXPECT_EQ(isInt(a.e, a.t), c.is_int) << c.arg;
    EXPECT_EQ(isUint(a.e, a.t), c.is_uint) << c.arg;
  }
}

}  // namespace
}  // namespace vesk::shader
