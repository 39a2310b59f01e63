// The renderer's shader programs: the three HLSL texts carried by the program,
// the precompiled bytecode made from them on Windows, and how every program's
// bytecode is chosen or compiled. Everything but compile is plain logic and
// runs anywhere.
//
// THREAD-SAFETY: all functions may be called from any thread; compile may run
// on several threads at once.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_SHADER_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_SHADER_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::gpu::d3d11 {

using Bytes = std::vector<uint8_t>;

// The texts as the program carries them.
std::string_view MainText();
std::string_view ClassText();
// The head and tail around an effect's own source, split at the first
// "\n// effect\n".
std::string_view EffectText();

// Compiles |source| with the system's HLSL compiler (d3dcompiler_47 on
// Windows; none elsewhere): entry point |entry|, profile |profile|.
Result<Bytes> compile(std::string_view source, std::string_view entry, std::string_view profile);

// A compiler as compile is one; tests and other back ends pass their own.
using Compiler = std::function<Result<Bytes>(std::string_view source, std::string_view entry,
                                             std::string_view profile)>;

// The bytecode of the fixed programs.
struct shaders {
  Bytes vs, ps, passVS, down, blur;
};

// One precompiled program of the generated set.
struct embeddedProgram {
  std::string_view name;  // "vs", "ps", "passvs", "downps", "blurps", "classvs" or "classps".
  uint32_t classes = 0;   // The class set of a class program, else 0.
  std::span<const uint8_t> code;
};

// The generated set and the digest of the texts it was compiled from; both
// empty until the generator has run on Windows.
std::span<const embeddedProgram> EmbeddedPrograms();
std::string_view StoredDigest();

// Whether the embedded set was made from the texts the program carries.
bool EmbeddedMatch();

// Fills |out| with the five fixed programs: the embedded ones when they match
// the texts, else compiled by |compiler| in the order vs, ps, passvs, downps,
// blurps; the first error clears |out| and is returned.
Status shaderCode(shaders& out, const Compiler& compiler);

// The switches of a class set as the class text reads them.
std::string classDefines(uint32_t classes);
// Compiles the class pipeline of |classes|: vertex, then pixel bytecode.
Result<std::pair<Bytes, Bytes>> compileClass(uint32_t classes, const Compiler& compiler);

// The full text that compiles |src| (an effect's own source) as an effect.
std::string EffectSource(std::string_view src);
// Compiles an effect at once, without any cache.
Result<Bytes> CompileEffect(std::string_view src);

// Whether |code| is a whole DXBC container: at least 32 bytes, the magic
// "DXBC" and its little-endian size at byte 24 equal to its length.
bool dxbcValid(std::span<const uint8_t> code);

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_SHADER_H_
