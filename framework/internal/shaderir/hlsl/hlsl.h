// The HLSL back end: turns a shader IR program's fragment entry, and every
// function it reaches, into an HLSL library for Direct3D 11 pixel shaders of
// profile ps_4_0. The caller appends HLSL of its own that calls the entry.
//
// Everything here is a plain function of its arguments: no state is kept, and
// any thread may call it. IR with no HLSL form becomes a marker starting "?("
// that the HLSL compiler rejects later; emission never fails on what the
// compiler produced. Shapes the compiler never produces (structs, uniforms of
// no placeable type) throw std::logic_error.
#ifndef FRAMEWORK_INTERNAL_SHADERIR_HLSL_HLSL_H_
#define FRAMEWORK_INTERNAL_SHADERIR_HLSL_HLSL_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/shaderir/constant.h"
#include "framework/internal/shaderir/ir.h"

namespace vesk::shaderir::hlsl {

// The library text, ending in one newline; empty without a fragment entry.
// `instance_name` names the uniform that becomes a static array outside the
// constant buffer (empty for none).
std::string Fragment(const std::shared_ptr<const Program>& program, std::string_view entry_name,
                     int buffer_register, int first_texture_register, std::string_view instance_name);

// Each uniform's offset in the constant buffer, in dwords.
std::vector<int> UniformVariableOffsetsInDwords(const Program& program);

// For every word the CPU side holds for the uniforms, its byte offset in the
// constant buffer; and the buffer's size in bytes.
struct Lanes {
  std::vector<int> lanes;
  int size = 0;
};
Lanes UniformLanes(const Program& program);

std::string numberLiteral(const Const& c, bool is_unsigned);
std::string localVariableName(int k);
std::string basicTypeString(BasicType t);
std::string builtinFuncString(std::string_view name);
std::string opString(Op op);

// State of one Fragment call.
struct compileContext {
  int instance_uniform = -1;
};

std::vector<std::string> function(const compileContext& ctx, const Program& program, const Func& f,
                                  bool prototype);
std::vector<std::string> block(const compileContext& ctx, const Program& program, const Block* top,
                               const Block* b, int depth);
std::vector<std::string> initVariable(const compileContext& ctx, const Program& program,
                                      const Block* top, const Block* b, int k, bool declare,
                                      int depth);

}  // namespace vesk::shaderir::hlsl

#endif  // FRAMEWORK_INTERNAL_SHADERIR_HLSL_HLSL_H_
