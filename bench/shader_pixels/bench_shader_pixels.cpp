// The software draw of a custom shader: pixels::Color for every pixel of a
// 512 x 512 op, for the tint, blur and wave shaders of bench/shader, on one
// thread and on eight threads sharing one compiled program; against Mesa's
// softpipe drawing GLSL ES twins of them into a 512 x 512 target in an EGL
// surfaceless context, timed to glFinish.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/ui/shader/shader.h"
#include "bench/shader/ui_shaders.h"
#include "bench/shader_pixels/glsl_twins.h"

namespace {

using namespace shader_bench;

// Times two ways of filling a square target from the same shaders. BM_Pixels compiles the source
// in Make, begins the effect once and then calls Color at each pixel centre, on the benchmark
// thread or with the rows split over workers. BM_Softpipe takes the shared GL context from
// Softpipe, links a twin with matching uniforms and draws one covering triangle per iteration.
// Both report time per pixel under the same counter, so the size, the uniform values and the
// layer's byte pattern must change on both sides together.
constexpr int kSize = 512;

// Keeps the shader, its uniform words and the op built from them alive together. It lives on the
// heap, so the members keep their addresses when Make hands it over.
struct Setup {
  vesk::ui::shader::Shader shader;
  std::vector<uint32_t> words;
  vesk::scene::EffectOp op;
};

// The fixed indices below reach word 42, so the shader must have at least 43 words.
std::unique_ptr<Setup> Make(const char* src) {
  auto s = std::make_unique<Setup>();
  s->shader = vesk::ui::shader::MustCompile(src);
  // An integer uniform gets the bits of 0.5f too, which read as 0x3F000000, so Mode is not 1 and
  // the tint takes its multiply branch.
  s->words.assign(static_cast<size_t>(s->shader.words), std::bit_cast<uint32_t>(0.5f));
  // Counted without padding, the bridge fields of the HLSL prelude give the same places: four
  // image sizes in words 0 to 7, the rectangle size in 8 and 9, the scale in 10 and the layer
  // inset in 11 and 12.
  for (int i = 0; i < 8; i++) s->words[static_cast<size_t>(i)] = std::bit_cast<uint32_t>(float(kSize));
  s->words[10] = std::bit_cast<uint32_t>(1.0f);
  // Clears the inset, the backdrop fields and the instance rows; the words from 43 on keep 0.5.
  for (int i = 11; i < 43; i++) s->words[static_cast<size_t>(i)] = 0;
  s->op.Uniforms = s->words;
  std::vector<uint8_t> pix(static_cast<size_t>(kSize) * kSize * 4);
  // The values wrap at 256, so byte 37 becomes 259 - 256 = 3. Softpipe's texture is filled with
  // the same pattern.
  for (size_t i = 0; i < pix.size(); i++) pix[i] = static_cast<uint8_t>(i * 7);
  // Slot 3 is the image that layerSample reads.
  s->op.Images[3] = vesk::scene::Image::Make(kSize, kSize, std::move(pix));
  return s;
}

// Covers rows from up to but not including to. The added 0.5 addresses pixel centres, as
// gl_FragCoord does in the twins.
void Rows(const vesk::scene::EffectPixels& px, int from, int to) {
  for (int y = from; y < to; y++)
    for (int x = 0; x < kSize; x++) benchmark::DoNotOptimize(px.Color(nullptr, x + 0.5f, y + 0.5f));
}

void BM_Pixels(benchmark::State& state, const char* src) {
  auto s = Make(src);
  auto px = s->shader.fx->Pixels();
  // Begin runs once, before any worker starts; the threads afterwards only call Color on the
  // shared object.
  px->Begin(s->op, 0, 0, kSize, kSize, {});
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // One thread means the benchmark thread itself, while with more the timing includes starting
    // and joining the workers.
    if (threads == 1) {
      Rows(*px, 0, kSize);
      continue;
    }
    std::vector<std::thread> workers;
    // Multiplying before dividing makes the bands meet without gaps: worker 3 of 8 takes rows 192
    // to 255, and three workers would split at 170 and 341.
    for (int t = 0; t < threads; t++)
      workers.emplace_back([&px, t, threads] { Rows(*px, kSize * t / threads, kSize * (t + 1) / threads); });
    for (auto& w : workers) w.join();
  }
  // The inverted rate is seconds per pixel: an iteration of 26.2 ms over 262,144 pixels shows as
  // about 100 ns.
  state.counters["per_pixel"] = benchmark::Counter(
      double(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One EGL display and GLES 3 context on softpipe, made current on the
// benchmark thread, with a 512 x 512 RGBA8 target and the op's layer image.
class Softpipe {
 public:
  // Built on the first call and never destroyed, so the context stays current between benchmarks.
  // A current context belongs to one thread, so later calls must come from the same one.
  static Softpipe& Get() {
    static Softpipe* const kOnce = new Softpipe();
    return *kOnce;
  }
  const std::string& error() const { return error_; }
  std::string renderer() const { return renderer_; }

  // Builds the twin's program; 0 with error() set when it does not compile.
  GLuint Program(const char* body) {
    std::string frag = std::string(kGlslPrelude) + body;
    GLuint vs = Stage(GL_VERTEX_SHADER, kVertex);
    GLuint fs = Stage(GL_FRAGMENT_SHADER, frag.c_str());
    if (!vs || !fs) return 0;
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Only marks the shaders for deletion; they live on while attached and go with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetProgramInfoLog(p, sizeof log, nullptr, log);
      error_ = std::string("link: ") + log;
      glDeleteProgram(p);
      return 0;
    }
    glUseProgram(p);
    // The same values the interpreter side reads: every user uniform 0.5,
    // Mode other than 1, the layer 512 x 512 at scale 1 with no inset.
    GLint count = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; i++) {
      char name[64] = {};
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(p, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
      GLint at = glGetUniformLocation(p, name);
      // The three layer uniforms are matched by name before the type tests, because otherwise they
      // would get the 0.5 meant for user uniforms.
      if (std::strcmp(name, "layerSize") == 0) glUniform2f(at, float(kSize), float(kSize));
      else if (std::strcmp(name, "scale") == 0) glUniform1f(at, 1);
      else if (std::strcmp(name, "layerInset") == 0) glUniform2f(at, 0, 0);
      else if (type == GL_SAMPLER_2D || type == GL_INT) glUniform1i(at, 0);
      else if (type == GL_FLOAT) glUniform1f(at, 0.5f);
      else if (type == GL_FLOAT_VEC2) glUniform2f(at, 0.5f, 0.5f);
      else if (type == GL_FLOAT_VEC4) glUniform4f(at, 0.5f, 0.5f, 0.5f, 0.5f);
    }
    return p;
  }

  // Relies on the program, vertex array, framebuffer and viewport that were bound earlier. Without
  // glFinish the timing could stop before the pixels are drawn.
  void Draw() {
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
  }

 private:
  // Needs no vertex buffer: ids 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), one triangle that
  // covers the whole target.
  static constexpr const char* kVertex = R"(#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1)) - 1.0;
  gl_Position = vec4(p, 0, 1);
}
)";

  // A step that fails leaves its reason in error_ and returns with ready_ still false. The driver
  // variable must be set before EGL is initialised, when Mesa picks its driver.
  Softpipe() {
    // Mesa's interpreting rasteriser rather than llvmpipe's compiled one.
    setenv("GALLIUM_DRIVER", "softpipe", 1);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
      error_ = "no eglGetPlatformDisplayEXT";
      return;
    }
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
      error_ = "no surfaceless EGL display";
      return;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(dpy, want, &config, 1, &n) || n < 1) {
      error_ = "no GLES 3 EGL config";
      return;
    }
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, attrs);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
      error_ = "no current GLES 3 context";
      return;
    }
    renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The environment variable is only a request, so the renderer's name is checked before any
    // time is reported under it.
    if (renderer_.find("softpipe") == std::string::npos) {
      error_ = "the renderer is " + renderer_ + ", not softpipe";
      return;
    }
    // The context has no surface, so a renderbuffer serves as the target and stays bound for all
    // draws.
    GLuint rb = 0, fb = 0, tex = 0, vao = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      error_ = "the 512 x 512 target is incomplete";
      return;
    }
    glViewport(0, 0, kSize, kSize);
    std::vector<uint8_t> pix(static_cast<size_t>(kSize) * kSize * 4);
    for (size_t i = 0; i < pix.size(); i++) pix[i] = static_cast<uint8_t>(i * 7);
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, pix.data());
    // The default minifying filter expects mipmaps, and with only level 0 uploaded the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    ready_ = true;
  }

  GLuint Stage(GLenum kind, const char* text) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[1024] = {};
      glGetShaderInfoLog(s, sizeof log, nullptr, log);
      error_ = std::string("compile: ") + log;
      glDeleteShader(s);
      return 0;
    }
    return s;
  }

  bool ready_ = false;
  std::string error_;
  std::string renderer_;

 public:
  bool ready() const { return ready_; }
};

void BM_Softpipe(benchmark::State& state, const char* body) {
  Softpipe& sp = Softpipe::Get();
  // An unready context skips Program, so no GL call is made without one.
  GLuint prog = sp.ready() ? sp.Program(body) : 0;
  if (!prog) {
    state.SkipWithError(sp.error().c_str());
    return;
  }
  sp.Draw();  // the first draw builds softpipe's state
  for (auto _ : state) sp.Draw();
  // The program is still current, so GL frees it when another one takes its place.
  glDeleteProgram(prog);
  state.SetLabel(sp.renderer());
  state.counters["per_pixel"] = benchmark::Counter(
      double(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Softpipe, tint, kTintGlsl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Softpipe, blur, kBlurGlsl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Softpipe, wave, kWaveGlsl)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the thread count read from state.range(0). Real time is needed because the main
// thread's CPU time would leave out the workers.
BENCHMARK_CAPTURE(BM_Pixels, tint, kTint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pixels, blur, kBlur)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pixels, wave, kWave)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
