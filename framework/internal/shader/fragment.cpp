/*
 * Compiles a UI shader by appending a generated prelude to the user's source and handing the
 * joined text to the general compiler. The prelude's text and its compiled bodies are each built
 * once in a function-local static and shared by later calls. PreludeRegion goes through Compile,
 * not CompileFragment, since the latter needs the region that is being built.
 */
#include "framework/internal/shader/fragment.h"

#include <fmt/format.h>

#include <functional>
#include <stdexcept>

#include "framework/internal/shader/compile_state.h"
#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/parser.h"

namespace vesk::shader {

namespace {

// p is in the image's pixels; the inside factor makes it transparent outside.
constexpr const char* kImageFuncs = R"(
func image{0}Size() vec2 {{
	return __imageSizes[{0}]
}}

func image{0}At(p vec2) vec4 {{
	in := step(vec2(0), p) - step(__imageSizes[{0}], p)
	return __texelAt(__t{0}, p) * (in.x * in.y)
}}

func image{0}Sample(p vec2) vec4 {{
	q := p - 0.5
	f := floor(q)
	w := q - f
	hi := __imageSizes[{0}] - 1
	a := __texelAt(__t{0}, clamp(f, vec2(0), hi))
	b := __texelAt(__t{0}, clamp(f+vec2(1, 0), vec2(0), hi))
	c := __texelAt(__t{0}, clamp(f+vec2(0, 1), vec2(0), hi))
	d := __texelAt(__t{0}, clamp(f+vec2(1, 1), vec2(0), hi))
	return mix(mix(a, b, w.x), mix(c, d, w.x), w.y)
}}
)";

// The fixed parts are plain text with single braces; only kImageFuncs goes through fmt, hence its
// doubled braces.
std::string BuildPrelude() {
  // Begins with a newline so the begin directive has a line of its own even
  // after a source whose last line has none.
  std::string s = R"(
//zizu:internalregion begin

var __imageSizes [4]vec2
var __rectSize vec2
var __scale float
var __layerInset vec2
var __backdropRow0 vec3
var __backdropRow1 vec3
var __backdropArea vec4
var __instance [5]vec4

func rectSize() vec2 {
	if __instance[4].w > 0 {
		return __instance[4].yz
	}
	return __rectSize
}

func instanceIndex() int {
	return int(__instance[4].x)
}

func instanceData(i int) float {
	if i < 0 || i >= 16 {
		return 0
	}
	return __instance[i/4][i%4]
}

func pixelScale() float {
	return __scale
}

func layerAt(p vec2) vec4 {
	return image3At(p*__scale + __layerInset)
}

func layerSample(p vec2) vec4 {
	q := p*__scale + __layerInset
	in := step(vec2(0), q) - step(__imageSizes[3], q)
	return image3Sample(q) * (in.x * in.y)
}

func __backdropTexel(p vec2) vec2 {
	q := vec2(dot(__backdropRow0, vec3(p, 1)), dot(__backdropRow1, vec3(p, 1)))
	return (q - __backdropArea.xy) / __backdropArea.z
}

func backdropAt(p vec2) vec4 {
	return image2At(__backdropTexel(p))
}

func backdropSample(p vec2) vec4 {
	return image2Sample(__backdropTexel(p))
}
)";
  // Indexes 2 and 3 must exist because the backdrop and layer helpers call them. The imageNAt
  // range is half open: in an image 10 wide, p.x = 10 gives 1 - 1 = 0, which is transparent.
  for (int i = 0; i < kUITextureCount; ++i) s += fmt::format(kImageFuncs, i);
  s += R"(
func __vertex(dst vec2, pos vec2) (vec4, vec2) {
	return vec4(dst, 0, 1), pos
}

//zizu:internalregion end
)";
  return s;
}

}  // namespace

const std::string& FragmentPrelude() {
  static const std::string* const kPrelude = new std::string(BuildPrelude());
  return *kPrelude;
}

namespace {

// The prelude compiled alone, once: its bodies do not depend on the user's
// code unless that code declares a name the prelude mentions, which the
// compiler checks before reusing them.
const compiledRegion& PreludeRegion() {
  // If the lambda throws, the static stays uninitialized and the next call tries again.
  static const compiledRegion* const kRegion = [] {
    auto* region = new compiledRegion;
    std::string text = "package main\n" + FragmentPrelude();
    auto program = Compile(text, "__vertex", "Fragment", kUITextureCount);
    if (!program) throw std::logic_error("shader: the prelude does not compile: " + program.error().Message());
    auto file = ParseFile(text);
    if (!file) throw std::logic_error("shader: the prelude does not parse");
    std::function<void(const Node*)> walk = [&](const Node* n) {
      if (!n) return;
      // Takes in parameters and locals too, so a user's global named p counts as a name the
      // prelude mentions.
      if (n->kind == NodeKind::kIdent) region->names.emplace(n->text);
      for (const Node* k : n->kids) walk(k);
    };
    walk((*file)->root());
    size_t next = 0;
    for (size_t i = 1; i < (*file)->root()->kids.size(); ++i) {
      const Node* d = (*file)->root()->kids[i];
      // Funcs is in declaration order without the vertex entry, so `next` advances only for
      // functions that have a slot there.
      if (d->kind != NodeKind::kFuncDecl || d->kids[1]->text == "__vertex") continue;
      region->funcs.emplace(std::string(d->kids[1]->text), (*program)->Funcs.at(next++));
    }
    region->vertex = (*program)->VertexFunc.Block;
    return region;
  }();
  return *kRegion;
}

}  // namespace

// The prelude goes after src, so error positions are those of the user's text. FragmentSource
// receives src alone.
Result<std::shared_ptr<shaderir::Program>> CompileFragment(std::string_view src) {
  std::string text(src);
  text += FragmentPrelude();
  auto program = compileWith(text, "__vertex", "Fragment", kUITextureCount, nullptr, &PreludeRegion());
  if (!program) return program;
  // The compiler accepts a text without the fragment entry, as PreludeRegion relies on, so its
  // absence has to be caught here.
  if (!(*program)->FragmentFunc.Block) return Failf("shader: no entry point {}", "Fragment");
  (*program)->FragmentSource.assign(src.begin(), src.end());
  return program;
}

}  // namespace vesk::shader
