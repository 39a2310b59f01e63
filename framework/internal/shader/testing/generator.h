// Random well-typed UI shader programs for tests of the compiler and its back
// ends: uniforms of every type, constants, functions with a result or with
// out-parameters, nested blocks, ifs with init and else, both loop forms,
// op-assignments, increments, swizzles, indexing, array literals and built-in
// calls with valid argument shapes. The same seed always gives the same text.
#ifndef FRAMEWORK_INTERNAL_SHADER_TESTING_GENERATOR_H_
#define FRAMEWORK_INTERNAL_SHADER_TESTING_GENERATOR_H_

#include <cstdint>
#include <string>

namespace vesk::shader::testing {

// A source with a `Fragment` entry, for CompileFragment.
std::string RandomProgram(uint64_t seed);

}  // namespace vesk::shader::testing

#endif  // FRAMEWORK_INTERNAL_SHADER_TESTING_GENERATOR_H_
