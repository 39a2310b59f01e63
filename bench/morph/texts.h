// The two text shapes of the morph pairing benchmark, made the same way as in
// bench/morph-js/bench.mjs: a Park-Miller generator picks letters and spaces.
#ifndef BENCH_MORPH_TEXTS_H_
#define BENCH_MORPH_TEXTS_H_

#include <cstdint>
#include <string>
#include <utility>

namespace morphbench {

struct gen {
  uint64_t x;
  uint64_t next() { return x = x * 48271 % 2147483647; }
  char letter() {
    const uint64_t v = next();
    return v % 7 == 0 ? ' ' : static_cast<char>('a' + v % 26);
  }
};

// 256 characters, every other one replaced: the subsequence pass.
inline std::pair<std::string, std::string> halfChanged() {
  gen g{12345};
  std::string a, b;
  for (int i = 0; i < 256; i++) a += g.letter();
  b = a;
  for (int i = 0; i < 256; i += 2) {
    char c = g.letter();
    if (c == b[i]) c = c == 'z' ? 'a' : c == ' ' ? 'q' : static_cast<char>(c + 1);
    b[i] = c;
  }
  return {a, b};
}

// 1,000 characters with an edit every 37: the nearest-position pass.
inline std::pair<std::string, std::string> scattered() {
  gen g{67890};
  std::string a, b;
  for (int i = 0; i < 1000; i++) a += g.letter();
  b = a;
  for (int i = 17; i < 1000; i += 37) b[i] = b[i] == 'x' ? 'y' : 'x';
  return {a, b};
}

}  // namespace morphbench

#endif  // BENCH_MORPH_TEXTS_H_
