// UI custom shaders: one shading-language source with a Fragment entry or
// one of the three effect entries becomes a scene effect, drawn by the
// Direct3D renderer from the emitted HLSL and by the software renderer
// through the IR interpreter.
//
// Compile may run on several threads at once; a Shader and its effect are
// immutable once returned. A pixels object serves one op at a time: Begin
// changes it, Color may then run from several workers at once.
#ifndef FRAMEWORK_UI_SHADER_SHADER_H_
#define FRAMEWORK_UI_SHADER_SHADER_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/base/error.h"
#include "framework/internal/scene/effect.h"
#include "framework/internal/shaderir/interp/interp.h"
#include "framework/internal/shaderir/ir.h"

namespace vesk::ui::shader {

// Entry kinds: 0 Fragment, 1 ColorEffect, 2 DistortionEffect, 3 LayerEffect.
using kind = int;

struct uniform {
  shaderir::Type t;
  int word = 0;
  int n = 0;
};

struct Shader {
  std::shared_ptr<const shaderir::interp::Program> prog;
  std::shared_ptr<const scene::Effect> fx;
  std::map<std::string, uniform> uniforms;
  int words = 0;
  shader::kind kind = 0;
  bool backdrop = false;
};

Result<Shader> Compile(std::string_view src);
// For fixed sources: a failure is a program fault, thrown as std::logic_error
// with the error's text.
Shader MustCompile(std::string_view src);

Result<kind> kindOf(std::string_view src);

// The renderer's background compilation of an effect's HLSL text. Empty by
// default; the Direct3D renderer installs it. May be set from any thread.
void SetPrecompileEffect(std::function<void(std::string_view)> hook);

}  // namespace vesk::ui::shader

#endif  // FRAMEWORK_UI_SHADER_SHADER_H_
