/*
 * Assembles the HLSL texts built into the program into complete sources and gets bytecode for
 * them. The main text is part of every source: a class puts its switches before it and the class
 * text after it, and an effect's own code goes between a head and a tail that follow it. Only the
 * fixed programs can come from the embedded set here, and only while the stored digest matches the
 * current texts. Otherwise the work goes to a compiler, whose first error ends the step.
 */
#include "framework/internal/gpu/d3d11/shader.h"

#include <fmt/format.h>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu::d3d11 {

namespace {

const uint8_t kMainText[] = {
#include "shader_hlsl.inc"
};
const uint8_t kClassText[] = {
#include "class_hlsl.inc"
};
const uint8_t kEffectText[] = {
#include "effect_hlsl.inc"
};

#include "embedded_programs.inc"

// The length is passed along because the byte arrays need not end in a zero.
std::string_view Text(const uint8_t* p, size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

constexpr std::string_view kEffectSplit = "\n// effect\n";

}  // namespace

std::string_view MainText() { return Text(kMainText, sizeof kMainText); }
std::string_view ClassText() { return Text(kClassText, sizeof kClassText); }
std::string_view EffectText() { return Text(kEffectText, sizeof kEffectText); }

std::span<const embeddedProgram> EmbeddedPrograms() { return kEmbeddedPrograms; }
std::string_view StoredDigest() { return kStoredDigest; }

bool EmbeddedMatch() {
  // The digest covers the main text followed by the class text, in that order. The effect text is
  // not part of it, so changing that alone leaves the embedded set valid.
  std::string texts(MainText());
  texts.append(ClassText());
  return !StoredDigest().empty() && SourceSum(texts) == StoredDigest();
}

Status shaderCode(shaders& out, const Compiler& compiler) {
  out = shaders{};
  if (EmbeddedMatch()) {
    for (const embeddedProgram& p : EmbeddedPrograms()) {
      // Class programs share this table but carry a nonzero set, and they have no place in the
      // record.
      if (p.classes != 0) continue;
      Bytes code(p.code.begin(), p.code.end());
      if (p.name == "vs") out.vs = std::move(code);
      else if (p.name == "ps") out.ps = std::move(code);
      else if (p.name == "passvs") out.passVS = std::move(code);
      else if (p.name == "downps") out.down = std::move(code);
      else if (p.name == "blurps") out.blur = std::move(code);
    }
    return Ok();
  }
  struct Step {
    std::string_view entry, profile;
    Bytes* out;
  };
  const Step steps[] = {{"vs", "vs_4_0", &out.vs},
                        {"ps", "ps_4_0", &out.ps},
                        {"passvs", "vs_4_0", &out.passVS},
                        {"downps", "ps_4_0", &out.down},
                        {"blurps", "ps_4_0", &out.blur}};
  for (const Step& st : steps) {
    Result<Bytes> code = compiler(MainText(), st.entry, st.profile);
    if (!code) {
      out = shaders{};
      return Fail(code.error());
    }
    *st.out = std::move(*code);
  }
  return Ok();
}

std::string classDefines(uint32_t classes) {
  std::string out = fmt::format("#define CLASSES {}\n", classes);
  static constexpr std::string_view kNames[] = {"PLAIN", "FILL", "SHADOW", "GLYPH", "SUBPIXEL", "IMAGE"};
  for (size_t i = 0; i < std::size(kNames); i++) {
    // Names start at bit 1, so bit 0 switches nothing on. For 0x0a, bits 1 and 3 are set, which
    // gives PLAIN 1, SHADOW 1 and 0 for the rest.
    out += fmt::format("#define {} {}\n", kNames[i], (classes >> (i + 1)) & 1);
  }
  return out;
}

Result<std::pair<Bytes, Bytes>> compileClass(uint32_t classes, const Compiler& compiler) {
  // The switches come first because the preprocessor must know them before it reads the texts that
  // test them.
  std::string source = classDefines(classes);
  source.append(MainText());
  source.push_back('\n');
  source.append(ClassText());
  Result<Bytes> vs = compiler(source, "classvs", "vs_4_0");
  if (!vs) return Fail(vs.error());
  Result<Bytes> ps = compiler(source, "classps", "ps_4_0");
  if (!ps) return Fail(ps.error());
  return std::pair<Bytes, Bytes>{std::move(*vs), std::move(*ps)};
}

std::string EffectSource(std::string_view src) {
  const std::string_view text = EffectText();
  const size_t at = text.find(kEffectSplit);
  // Without the separator the whole text becomes the head and the tail is empty.
  const std::string_view head = at == std::string_view::npos ? text : text.substr(0, at);
  const std::string_view tail =
      at == std::string_view::npos ? std::string_view{} : text.substr(at + kEffectSplit.size());
  std::string out = "#define EFFECT\n";
  // The 3 is for the newlines between the four parts.
  out.reserve(out.size() + MainText().size() + head.size() + src.size() + tail.size() + 3);
  out.append(MainText());
  out.push_back('\n');
  out.append(head);
  out.push_back('\n');
  out.append(src);
  out.push_back('\n');
  out.append(tail);
  return out;
}

Result<Bytes> CompileEffect(std::string_view src) {
  return compile(EffectSource(src), "effectps", "ps_4_0");
}

bool dxbcValid(std::span<const uint8_t> code) {
  // The length is tested first, so the reads up to byte 27 stay inside the data.
  if (code.size() < 32 || code[0] != 'D' || code[1] != 'X' || code[2] != 'B' || code[3] != 'C') {
    return false;
  }
  const uint32_t size = uint32_t{code[24]} | uint32_t{code[25]} << 8 | uint32_t{code[26]} << 16 |
                        uint32_t{code[27]} << 24;
  return size == code.size();
}

}  // namespace vesk::gpu::d3d11
