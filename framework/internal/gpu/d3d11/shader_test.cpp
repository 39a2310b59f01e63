/*
 * Checks how shader sources are put together and how their bytecode is chosen, mostly with fake
 * compilers that record what they are asked for, so no GPU is needed. The embedded programs are
 * compared with the current texts and, when there are any, written to a temporary file and given
 * to vkd3d-compiler. Several expectations depend on the platform having no HLSL compiler, or on
 * the embedded set not matching, and these conditions are asserted or guarded where they matter.
 */
#include "framework/internal/gpu/d3d11/shader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "framework/base/testing/temp_dir.h"

#include "framework/internal/gpu/d3d11/effectcache.h"
#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu::d3d11 {
namespace {

TEST(ClassDefines, Table) {
  struct Case {
    uint32_t set;
    const char* want;
  };
  // The table covers one class, all six, and a mixed set: 0x48 is 72, bits 3 and 6, so SHADOW and
  // IMAGE are on. 0x01 has only the unnamed bit 0, so every switch is 0.
  const Case kCases[] = {
      {0x02, "#define CLASSES 2\n#define PLAIN 1\n#define FILL 0\n#define SHADOW 0\n#define GLYPH 0\n"
             "#define SUBPIXEL 0\n#define IMAGE 0\n"},
      {0x7e, "#define CLASSES 126\n#define PLAIN 1\n#define FILL 1\n#define SHADOW 1\n#define GLYPH 1\n"
             "#define SUBPIXEL 1\n#define IMAGE 1\n"},
      {0x48, "#define CLASSES 72\n#define PLAIN 0\n#define FILL 0\n#define SHADOW 1\n#define GLYPH 0\n"
             "#define SUBPIXEL 0\n#define IMAGE 1\n"},
      {0x01, "#define CLASSES 1\n#define PLAIN 0\n#define FILL 0\n#define SHADOW 0\n#define GLYPH 0\n"
             "#define SUBPIXEL 0\n#define IMAGE 0\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(classDefines(c.set), c.want) << c.set;
}

TEST(EffectSource, WrapsBetweenHeadAndTail) {
  const std::string_view text = EffectText();
  const size_t at = text.find("\n// effect\n");
  ASSERT_NE(at, std::string_view::npos);
  const std::string got = EffectSource("SRC");
  // The separator is 11 bytes long, two newlines around the 9 of "// effect", so the tail starts
  // 11 bytes after it was found.
  const std::string want = "#define EFFECT\n" + std::string(MainText()) + "\n" +
                           std::string(text.substr(0, at)) + "\nSRC\n" +
                           std::string(text.substr(at + 11));
  EXPECT_EQ(got, want);
  // Only the first separator splits.
  EXPECT_EQ(EffectSource("a\n// effect\nb").find("a\n// effect\nb"), got.find("SRC"));
}

TEST(ShaderTexts, LineEndingsDoNotChangeTheDigest) {
  std::string texts(MainText());
  texts.append(ClassText());
  std::string crlf;
  // Puts a carriage return before each newline, as a checkout with Windows line endings would
  // have. If the digest changed with it, the embedded programs would look stale there.
  for (char ch : texts) {
    if (ch == '\n') crlf.push_back('\r');
    crlf.push_back(ch);
  }
  EXPECT_EQ(SourceSum(crlf), SourceSum(texts));
}

// The generated set: empty with no digest until the generator has run on
// Windows; once filled, made from exactly these texts and whole containers.
bool Vkd3dAccepts(const std::string& path) {
  // The answer is the tool's exit status, with its output thrown away, so a machine without the
  // tool gives false for every file.
  const std::string cmd = "vkd3d-compiler -x dxbc-tpf -b spirv-binary -o /dev/null '" + path + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

TEST(EmbeddedPrograms, CheckerRefusesForgedContainers) {
  // A container that passes the header check but whose checksum is wrong.
  vesk::testing::TempDir dir("vesk-dxbc");
  Bytes b(64, 0);
  std::copy_n("DXBC", 4, b.begin());
  // Byte 24 is the low byte of the size and the other three stay 0, so the container claims 64
  // bytes, its true length. That is all dxbcValid compares besides the magic.
  b[24] = 64;
  b[28] = 1;
  const std::string path = dir.path() + "/forged.dxbc";
  {
    // The stream lives in its own block so that the file is flushed and closed before the tool
    // opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  ASSERT_TRUE(dxbcValid(b));
  EXPECT_FALSE(Vkd3dAccepts(path));
}

TEST(EmbeddedPrograms, MatchTheTexts) {
  const auto set = EmbeddedPrograms();
  // An empty set is a valid state, but then the digest must be empty too and nothing may match, so
  // that shaderCode goes to the compiler.
  if (set.empty()) {
    EXPECT_TRUE(StoredDigest().empty());
    EXPECT_FALSE(EmbeddedMatch());
    return;
  }
  std::string texts(MainText());
  texts.append(ClassText());
  EXPECT_EQ(StoredDigest(), SourceSum(texts)) << "regenerate the programs after changing the texts";
  EXPECT_EQ(set.size(), 25u);
  vesk::testing::TempDir dir("vesk-dxbc");
  for (const embeddedProgram& p : set) {
    EXPECT_TRUE(dxbcValid(p.code)) << p.name << " " << p.classes;
    // vkd3d-compiler checks the container's checksum and its shader code.
    const std::string path = dir.path() + "/program.dxbc";
    {
      // Each program overwrites the same file, which is closed before it is checked.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(p.code.data()), static_cast<std::streamsize>(p.code.size()));
    }
    EXPECT_TRUE(Vkd3dAccepts(path)) << p.name << " " << p.classes;
  }
}

TEST(ShaderCode, CompilesInOrderAndStopsAtTheFirstError) {
  std::vector<std::string> seen;
  bool fail_ps = false;
  // The fake returns the entry's name as its bytecode, so the contents of a field show which entry
  // filled it.
  Compiler fake = [&](std::string_view src, std::string_view entry, std::string_view profile) -> Result<Bytes> {
    EXPECT_EQ(src, MainText());
    seen.push_back(std::string(entry) + " " + std::string(profile));
    if (fail_ps && entry == "ps") return Fail(Error("d3d11: cannot compile the ps shader: x"));
    return Bytes(entry.begin(), entry.end());
  };
  // With a matching embedded set shaderCode would never call the fake, and the order below could
  // not be seen.
  ASSERT_FALSE(EmbeddedMatch());
  shaders out;
  ASSERT_TRUE(shaderCode(out, fake));
  EXPECT_EQ(seen, (std::vector<std::string>{"vs vs_4_0", "ps ps_4_0", "passvs vs_4_0", "downps ps_4_0",
                                            "blurps ps_4_0"}));
  EXPECT_EQ(out.blur, Bytes({'b', 'l', 'u', 'r', 'p', 's'}));
  seen.clear();
  fail_ps = true;
  const Status st = shaderCode(out, fake);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: cannot compile the ps shader: x");
  // Only vs and ps were asked for. The vs step had succeeded, yet its bytecode must be gone as
  // well, so a caller never holds half a set.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(out.vs.empty()) << "the record is cleared";
}

TEST(ShaderCode, ClassSourceAndOrder) {
  std::vector<std::string> entries;
  std::string source;
  Compiler fake = [&](std::string_view src, std::string_view entry, std::string_view) -> Result<Bytes> {
    entries.emplace_back(entry);
    // Overwritten by each call, so the text compared below is the one given for the pixel program.
    source = src;
    return Bytes{1};
  };
  ASSERT_TRUE(compileClass(0x0a, fake));
  EXPECT_EQ(entries, (std::vector<std::string>{"classvs", "classps"}));
  EXPECT_EQ(source, classDefines(0x0a) + std::string(MainText()) + "\n" + std::string(ClassText()));
}

TEST(Compile, WithoutCompilerFailsWithCause) {
  const Result<Bytes> r = CompileEffect("x");
#ifndef _WIN32
  // Where there is no system compiler the error must keep its cause and count as not found, so
  // callers can tell this from a source that does not compile.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("d3d11: no shader compiler: ", 0), 0u) << r.error().Message();
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_TRUE(r.error().IsNotFound());
#endif
}

TEST(Dxbc, Validity) {
  struct Case {
    const char* name;
    Bytes b;
    bool want;
  };
  // Builds n zero bytes with as much of the header as fits, so the short case does not write past
  // its end. The size is stored low byte first: 70000 becomes 0x70, 0x11, 0x01, 0x00, which also
  // tests the higher bytes.
  auto make = [](size_t n, uint32_t size) {
    Bytes b(n, 0);
    if (n >= 4) std::copy_n("DXBC", 4, b.begin());
    if (n >= 28) for (int i = 0; i < 4; i++) b[24 + i] = static_cast<uint8_t>(size >> (8 * i));
    return b;
  };
  const Case kCases[] = {
      {"whole", make(32, 32), true},
      {"large", make(70000, 70000), true},
      {"short", make(31, 31), false},
      {"size disagrees", make(40, 32), false},
      {"no magic", Bytes(40, 'D'), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(dxbcValid(c.b), c.want) << c.name;
}

// The device-facing step: stored bytecode when its digest matches, else the
// compiler; a refused cache file is replaced once.
TEST(EffectShader, ChoosesTheBytecode) {
  static const uint8_t kStored[] = {'D', 'X', 'B', 'C', 1, 2, 3};
  struct Case {
    const char* name;
    bool sum_matches;
    bool stored_created;
  };
  const Case kCases[] = {{"stored and current", true, true}, {"stored but stale", false, false}};
  for (const Case& c : kCases) {
    scene::Effect e;
    e.Name = "glass";
    e.HLSL.Source = "float4 effect(float2 p, Effect e) { return 1; }";
    e.HLSL.Compiled = scene::EmbeddedCode::Of(kStored);
    // The digest is taken over the wrapped source, not the effect's own text, so a change to the
    // main text or to the head or tail also makes stored bytecode stale.
    e.HLSL.Sum = c.sum_matches ? SourceSum(EffectSource(e.HLSL.Source)) : "0000";
    int created = 0;
    auto create = [&](std::span<const uint8_t> code) -> std::pair<uint64_t, int32_t> {
      created++;
      EXPECT_EQ(code.size(), sizeof kStored) << c.name;
      // A made-up shader handle with a result code of 0, which stands for success.
      return {5, 0};
    };
    const Result<uint64_t> ps = makeEffectShader(e, CreatePixelShader(create));
    // Without a compiler on this system the stale case cannot compile.
    EXPECT_EQ(ps.has_value(), c.stored_created) << c.name;
    if (!ps) {
      EXPECT_EQ(ps.error().Message().rfind("d3d11: the effect glass: d3d11: no shader compiler", 0), 0u)
          << ps.error().Message();
      // Stale bytecode must not be used as a fallback: when compiling fails, no shader is created
      // at all.
      EXPECT_EQ(created, 0);
    }
  }
}

}  // namespace
}  // namespace vesk::gpu::d3d11
