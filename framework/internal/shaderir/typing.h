// Types of built IR expressions and the operand rules of binary operators.
// Pure functions: safe from any thread on an IR that nobody changes.
#ifndef FRAMEWORK_INTERNAL_SHADERIR_TYPING_H_
#define FRAMEWORK_INTERNAL_SHADERIR_TYPING_H_

#include <optional>
#include <utility>

#include "framework/internal/shaderir/constant.h"
#include "framework/internal/shaderir/ir.h"

namespace vesk::shaderir {

// What TypeOf needs to know beyond the expression itself.
class TypeEnv {
 public:
  virtual ~TypeEnv() = default;
  virtual Type FuncReturn(int index) const = 0;
  virtual Type LocalType(int index) const = 0;
  virtual Type UniformType(int index) const = 0;
};

Type TypeOf(const Expr& e, const TypeEnv& env);

// nullopt when the operator does not accept these operands. Calling it with
// exactly one untyped side, or two untyped constants of different kinds,
// throws std::logic_error: the caller must resolve them first.
std::optional<Type> TypeFromBinaryOp(Op op, const Type& l, const std::optional<Const>& a,
                                     const Type& r, const std::optional<Const>& b);

// The two constants to use in place of `a` and `b`; nullopt when they cannot
// be brought together.
std::optional<std::pair<Const, Const>> ResolveUntypedConstsForBinaryOp(Op op, const Const& a,
                                                                       const Const& b,
                                                                       const Type& l,
                                                                       const Type& r);

}  // namespace vesk::shaderir

#endif  // FRAMEWORK_INTERNAL_SHADERIR_TYPING_H_
