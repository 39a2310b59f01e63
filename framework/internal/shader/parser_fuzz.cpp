// Any byte string must give a tree or a syntax error: no crash, no sanitizer
// report, no internal fault (a std::logic_error escapes and counts as a bug).
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/internal/shader/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = vesk::shader::ParseFile(std::string(reinterpret_cast<const char*>(data), size));
  if (file.has_value()) {
    (void)(*file)->Describe((*file)->root());
  } else {
    (void)file.error().Error();
  }
  return 0;
}
