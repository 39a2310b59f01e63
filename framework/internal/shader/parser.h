// The shader source parser: a hand-written scanner and a recursive-descent
// parser over the whole surface syntax, including forms the compiler later
// refuses, so that those reach their own messages.
//
// Every syntax error is reported, in source order, at most one per position;
// recovery always consumes input, so the work stays linear in the source. A
// tree nested deeper than kMaxNesting levels (expressions, statements and
// types together) is refused at the token that passes the limit, which keeps
// the compiler's recursion within a small thread stack.
#ifndef FRAMEWORK_INTERNAL_SHADER_PARSER_H_
#define FRAMEWORK_INTERNAL_SHADER_PARSER_H_

#include <expected>
#include <memory>
#include <string>

#include "framework/internal/shader/ast.h"
#include "framework/internal/shader/source.h"

namespace vesk::shader {

inline constexpr int kMaxNesting = 256;

std::expected<std::unique_ptr<File>, ParseError> ParseFile(std::string src);

}  // namespace vesk::shader

#endif  // FRAMEWORK_INTERNAL_SHADER_PARSER_H_
