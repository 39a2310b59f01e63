#include "framework/internal/gpu/d3d11/testing/glslc.h"

#include <fmt/format.h>

#include <cstdlib>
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
  const std::string_view stage = profile.starts_with("vs_") ? "vert" : "frag";
  vesk::testing::TempDir dir("vesk-glslc");
  const std::string in = dir.path() + "/shader.hlsl";
  const std::string out = dir.path() + "/shader.spv";
  const std::string log = dir.path() + "/log.txt";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(source.data(), static_cast<std::streamsize>(source.size()));
  }
  // The entry names are the program's own identifiers; nothing here comes
  // from outside.
  const std::string cmd = fmt::format(
      "glslc -x hlsl -fshader-stage={} -fentry-point={} -fhlsl-iomap -fsampler-binding-base 16 "
      "-fcbuffer-binding-base 20 -o '{}' '{}' > '{}' 2>&1 && spirv-val '{}' >> '{}' 2>&1",
      stage, entry, out, in, log, out, log);
  if (std::system(cmd.c_str()) != 0) {
    return Fail(Error(fmt::format("d3d11: cannot compile the {} shader: {}", entry, ReadAll(log))));
  }
  const std::string spv = ReadAll(out);
  return Bytes(spv.begin(), spv.end());
}

}  // namespace vesk::gpu::d3d11::testing
