/*
 * Compiles shader texts with the glslc and spirv-val command-line tools and rewrites the resulting
 * SPIR-V for dual-source blending. GlslcCompile passes source, program and log through files in a
 * temporary folder of its own. DualSourceOutputs works on the returned bytes alone, as a stream of
 * 32-bit words.
 */
#include "framework/internal/gpu/d3d11/testing/glslc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "framework/base/testing/temp_dir.h"

namespace vesk::gpu::d3d11::testing {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Result<Bytes> GlslcCompile(std::string_view source, std::string_view entry, std::string_view profile) {
  // Any profile that does not start with "vs_" is compiled as a pixel shader.
  const std::string_view stage = profile.starts_with("vs_") ? "vert" : "frag";
  vesk::testing::TempDir dir("vesk-glslc");
  const std::string in = dir.path() + "/shader.hlsl";
  const std::string out = dir.path() + "/shader.spv";
  const std::string log = dir.path() + "/log.txt";
  {
    // The inner block closes the file, so the whole text is written before glslc reads it.
    std::ofstream f(in, std::ios::binary);
    f.write(source.data(), static_cast<std::streamsize>(source.size()));
  }
  // The entry names are the program's own identifiers; nothing here comes
  // from outside.
  const std::string cmd = fmt::format(
      "glslc -x hlsl -fshader-stage={} -fentry-point={} -fhlsl-iomap -fsampler-binding-base 16 "
      "-fcbuffer-binding-base 20 -o '{}' '{}' > '{}' 2>&1 && spirv-val '{}' >> '{}' 2>&1",
      stage, entry, out, in, log, out, log);
  // The tools are joined by &&, so a program that compiles but does not validate fails too, and
  // the log holds the messages of both.
  if (std::system(cmd.c_str()) != 0) {
    return Fail(Error(fmt::format("d3d11: cannot compile the {} shader: {}", entry, ReadAll(log))));
  }
  const std::string spv = ReadAll(out);
  return Bytes(spv.begin(), spv.end());
}

// glslc puts SV_Target1 at location 1; dual-source blending wants it as the
// second source of location 0.
Bytes DualSourceOutputs(Bytes spv) {
  std::vector<uint32_t> w(spv.size() / 4);
  std::memcpy(w.data(), spv.data(), w.size() * 4);
  std::vector<uint32_t> outputs;
  // The first five words are the SPIR-V header. Each instruction then starts with a word holding
  // its length in the high half and its opcode in the low half: 0x00040047 is opcode 71 with 4
  // words. A length of 0 would never advance, so it ends the walk.
  for (size_t i = 5; i < w.size();) {
    const uint32_t op = w[i] & 0xffff, n = w[i] >> 16;
    if (n == 0) break;
    if (op == 59 && n >= 4 && w[i + 3] == 3) outputs.push_back(w[i + 2]);  // OpVariable, Output.
    i += n;
  }
  std::vector<uint32_t> out(w.begin(), w.begin() + 5);
  // A second walk is needed because SPIR-V puts decorations before the variables they name. Inputs
  // at location 1 are not in outputs and stay as they are.
  for (size_t i = 5; i < w.size();) {
    const uint32_t op = w[i] & 0xffff, n = w[i] >> 16;
    if (n == 0) break;
    const bool second = op == 71 && n == 4 && w[i + 2] == 30 && w[i + 3] == 1 &&
                        std::find(outputs.begin(), outputs.end(), w[i + 1]) != outputs.end();
    if (second) {
      // Replaces location 1 by location 0 and adds a decoration with index 1, so 4 words become 8.
      out.insert(out.end(), {w[i], w[i + 1], 30u, 0u, (4u << 16) | 71u, w[i + 1], 32u, 1u});
    } else {
      out.insert(out.end(), w.begin() + static_cast<ptrdiff_t>(i), w.begin() + static_cast<ptrdiff_t>(i + n));
    }
    i += n;
  }
  Bytes b(out.size() * 4);
  std::memcpy(b.data(), out.data(), b.size());
  return b;
}

}  // namespace vesk::gpu::d3d11::testing
