// UI shaders: a source with a `Fragment` entry compiled together with the
// generated prelude that declares the bridge uniforms, the image, layer,
// backdrop and instance helpers and the vertex entry.
//
// Safe to call from several threads at once: the prelude is built once, on
// first use, and only read afterwards.
#ifndef FRAMEWORK_INTERNAL_SHADER_FRAGMENT_H_
#define FRAMEWORK_INTERNAL_SHADER_FRAGMENT_H_

#include <memory>
#include <string>
#include <string_view>

#include "framework/base/error.h"
#include "framework/internal/shaderir/ir.h"

namespace vesk::shader {

inline constexpr int kUITextureCount = 4;

Result<std::shared_ptr<shaderir::Program>> CompileFragment(std::string_view src);

// The text appended to every UI shader source.
const std::string& FragmentPrelude();

}  // namespace vesk::shader

#endif  // FRAMEWORK_INTERNAL_SHADER_FRAGMENT_H_
