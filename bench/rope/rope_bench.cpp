// Replays the edit trace that bench/rope-js/trace.mjs writes on an 8 MiB
// document: single-character inserts and deletes at positions in UTF-16 units,
// each followed by a line lookup of the position, and every hundredth a slice of
// 1,024 units. Units become bytes through RuneOfUnit and ByteOfRune, as the
// editor converts the input method's offsets. Only the replay is timed.
//
// The files come from the directory $VESK_ROPE_TRACE (compare.sh writes them
// once for both sides). The counters report the final length in UTF-16 units,
// the line count and the sum of the looked-up line numbers (1-based), which
// compare.sh checks against the peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/base/utf8.h"
#include "framework/internal/rope/rope.h"

namespace {

using vesk::rope::Text;

struct Op {
  char kind;
  int64_t pos;
  int64_t arg;  // the code point of an insert, the units of a delete
  std::string text;
};

struct Trace {
  std::string doc;
  std::vector<Op> ops;
  int64_t edits = 0;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + " (run compare.sh)");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const Trace& trace() {
  static const Trace t = [] {
    const char* dir = std::getenv("VESK_ROPE_TRACE");
    if (!dir) throw std::runtime_error("set VESK_ROPE_TRACE to the directory trace.mjs wrote");
    Trace t;
    t.doc = readFile(std::string(dir) + "/doc.txt");
    std::istringstream in(readFile(std::string(dir) + "/trace.txt"));
    std::string kind;
    while (in >> kind) {
      Op op{kind[0], 0, 0, {}};
      in >> op.pos;
      if (op.kind == 'i') {
        std::string hex;
        in >> hex;
        op.arg = std::stoll(hex, nullptr, 16);
        vesk::AppendUTF8(op.text, static_cast<char32_t>(op.arg));
      } else if (op.kind == 'd') {
        in >> op.arg;
      }
      if (op.kind != 's') ++t.edits;
      t.ops.push_back(std::move(op));
    }
    return t;
  }();
  return t;
}

int64_t byteOfUnit(const Text& t, int64_t u) {
  return vesk::rope::ByteOfRune(t.n, vesk::rope::RuneOfUnit(t.n, u));
}

void BM_RopeTrace(benchmark::State& state) {
  const Trace& tr = trace();
  int64_t lineSum = 0, sliced = 0;
  Text doc;
  for (auto _ : state) {
    state.PauseTiming();
    doc = vesk::rope::New(tr.doc);
    lineSum = sliced = 0;
    state.ResumeTiming();
    for (const Op& op : tr.ops) {
      const int64_t b = byteOfUnit(doc, op.pos);
      if (op.kind == 'i') {
        doc = doc.Replace(b, b, op.text);
        lineSum += doc.LineOf(b) + 1;
      } else if (op.kind == 'd') {
        doc = doc.Replace(b, byteOfUnit(doc, op.pos + op.arg), "");
        lineSum += doc.LineOf(b) + 1;
      } else {
        sliced += static_cast<int64_t>(doc.Slice(b, byteOfUnit(doc, op.pos + 1024)).size());
      }
    }
  }
  // Seconds per edit (slices are not counted as operations, as the peer has it).
  state.counters["per_op"] = benchmark::Counter(
      static_cast<double>(tr.edits),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["length"] = static_cast<double>(vesk::rope::Sum(doc.n).Units);
  state.counters["lines"] = static_cast<double>(doc.LineCount());
  state.counters["line_sum"] = static_cast<double>(lineSum);
  benchmark::DoNotOptimize(sliced);
}
BENCHMARK(BM_RopeTrace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
