// The shading-language compiler's front door: parses a source, runs the
// checks and lowering passes in their fixed order and returns the IR program
// or every error found.
//
// A compilation runs on its caller's thread and shares nothing; several may
// run at once. Internal faults (texts beginning "shader: " or "shaderir: ")
// are thrown as std::logic_error and never reach the error list.
#ifndef FRAMEWORK_INTERNAL_SHADER_COMPILER_H_
#define FRAMEWORK_INTERNAL_SHADER_COMPILER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/shader/source.h"
#include "framework/internal/shaderir/ir.h"

namespace vesk::shader {

Result<std::shared_ptr<shaderir::Program>> Compile(std::string_view src, std::string_view vertex_entry,
                                                   std::string_view fragment_entry, int texture_count);
// The same, also handing back the recorded errors so callers can check
// positions without parsing the text.
Result<std::shared_ptr<shaderir::Program>> Compile(std::string_view src, std::string_view vertex_entry,
                                                   std::string_view fragment_entry, int texture_count,
                                                   std::vector<compileError>* errors);

// "1st", "2nd", "3rd", "4th", "11th", "21st", ...
std::string ordinal(int n);

// The user functions that reach themselves, directly or through others, by
// ascending index. One pass over strongly connected components, so long call
// chains stay linear. `callees[i]` lists what function i calls.
std::vector<int> RecursiveFunctions(const std::vector<std::vector<int>>& callees);

// The user functions an IR block calls, each once, in the order first met.
std::vector<int> calledFunctionIndices(const shaderir::Block* block);

}  // namespace vesk::shader

#endif  // FRAMEWORK_INTERNAL_SHADER_COMPILER_H_
