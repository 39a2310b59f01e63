// Compile must end every input with a program or an error. An internal fault
// (std::logic_error) is left to escape so the fuzzer reports it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/shader/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  (void)vesk::shader::Compile(src, "Vertex", "Fragment", 4);
  return 0;
}
