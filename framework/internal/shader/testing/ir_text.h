// A compact one-line text of IR blocks, statements and expressions, so tests
// compare lowered code as strings. Not a stable format: tests only.
#ifndef FRAMEWORK_INTERNAL_SHADER_TESTING_IR_TEXT_H_
#define FRAMEWORK_INTERNAL_SHADER_TESTING_IR_TEXT_H_

#include <string>
#include <vector>

#include "framework/internal/shaderir/ir.h"

namespace vesk::shader::testing {

// Locals "L3", uniforms "U0", textures "T1", functions "F2", constants by
// their short text with "u" behind an unsigned one, swizzles ".xy/1" (letters
// and set), binary "(a op4 b)" by operator number, "?" after the number of an
// untyped operation.
std::string ExprText(const shaderir::Expr& e);
std::string StmtsText(const std::vector<shaderir::Stmt>& stmts);
// "{@2 [float vec2] stmt; stmt}": the first local number, the block's own
// locals, then its statements.
std::string BlockText(const shaderir::Block& b);

}  // namespace vesk::shader::testing

#endif  // FRAMEWORK_INTERNAL_SHADER_TESTING_IR_TEXT_H_
