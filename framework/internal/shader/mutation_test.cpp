// Random mutations of valid sources, with a fixed seed: every input must end
// in a program or an error, quickly, and never in an internal fault.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/internal/shader/compiler.h"
#include "framework/internal/shader/fragment.h"
#include "framework/internal/shader/parser.h"
#include "framework/internal/shader/testing/generator.h"

namespace vesk::shader {
namespace {

const char* const kCorpus[] = {
    "package main\n\nfunc Vertex() (vec4, vec2)\nfunc Fragment(pos vec4, uv vec2) vec4\n",
    "package p\nconst (\n\ta = 1 << 3\n\tb = 0x1p-2 + .5e1\n)\nvar Time float\n",
    "package p\nfunc f(a, b float) (x int, y vec2) {\n\tfor i := 0; i < 4; i++ {\n\t\tif x := v.xy; x.x > 1 {\n"
    "\t\t\tbreak\n\t\t}\n\t}\n\treturn\n}\n",
    "package p\n//zizu:internalregion begin\nvar __x vec4\n//zizu:internalregion end\nfunc F(a [4]float, b mat2) vec4\n",
    "package p\nconst (\n\ta = 1 << 3\n\tb uint = ^uint(0) >> a\n\tc = 7 / 2 * 1.5 % 2\n\td = !true || a > 2\n)\n"
    "var U, V [4]vec2\n",
    "package p\nfunc g() {\n\tswitch t := v.(type) {\n\tcase int:\n\t}\n\tx := [2]float{0: 1, 1: 2.5}\n\t_ = f(x...)\n}\n",
};

std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    cur.push_back(c);
    if (c == ' ' || c == '\n' || c == '(' || c == ')' || c == '{' || c == '}') {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string Mutate(std::mt19937& rng, const std::string& a, const std::string& b) {
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  std::string s = a;
  switch (rng() % 4) {
    case 0:  // byte flips
      for (int k = 0; k < 3 && !s.empty(); ++k) s[pick(s.size())] ^= char(1u << (rng() % 8));
      break;
    case 1: {  // token deletion
      auto t = Tokens(s);
      if (!t.empty()) t.erase(t.begin() + pick(t.size()));
      s.clear();
      for (auto& x : t) s += x;
      break;
    }
    case 2: {  // token duplication
      auto t = Tokens(s);
      if (!t.empty()) {
        size_t i = pick(t.size());
        t.insert(t.begin() + i, t[i]);
      }
      s.clear();
      for (auto& x : t) s += x;
      break;
    }
    default:  // splicing
      s = a.substr(0, pick(a.size() + 1)) + b.substr(pick(b.size() + 1));
      break;
  }
  return s;
}

TEST(Mutation, EveryInputEndsInProgramOrError) {
  std::mt19937 rng(20261219);
  const size_t n = std::size(kCorpus);
  for (int round = 0; round < 3000; ++round) {
    std::string src = Mutate(rng, kCorpus[rng() % n], kCorpus[rng() % n]);
    if (rng() % 3 == 0) src = Mutate(rng, src, kCorpus[rng() % n]);
    try {
      auto file = ParseFile(src);
      if (file.has_value()) (void)(*file)->Describe((*file)->root());
      auto r = Compile(src, "Vertex", "Fragment", 4);
      if (!r.has_value()) {
        EXPECT_FALSE(r.error().Message().empty()) << src;
      }
    } catch (const std::logic_error& e) {
      ADD_FAILURE() << "internal fault " << e.what() << " on:\n" << src;
    }
  }
}


// The same over whole function bodies: generated programs, mutated, go
// through the UI entry with its prelude.
TEST(Mutation, GeneratedBodiesEndInProgramOrError) {
  std::vector<std::string> corpus;
  for (uint64_t seed = 1; seed <= 12; ++seed) corpus.push_back(testing::RandomProgram(seed));
  std::mt19937 rng(20261220);
  for (int round = 0; round < 1500; ++round) {
    std::string src = Mutate(rng, corpus[rng() % corpus.size()], corpus[rng() % corpus.size()]);
    if (rng() % 3 == 0) src = Mutate(rng, src, corpus[rng() % corpus.size()]);
    try {
      auto r = CompileFragment(src);
      if (!r.has_value()) {
        EXPECT_FALSE(r.error().Message().empty()) << src;
      }
    } catch (const std::logic_error& e) {
      ADD_FAILURE() << "internal fault " << e.what() << " on:\n" << src;
    }
  }
}

}  // namespace
}  // namespace vesk::shader
