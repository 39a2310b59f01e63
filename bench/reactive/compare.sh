#!/usr/bin/env bash
# Runs bench_reactive and the same shapes under node (bench/reactive-js), then
# prints, per shape, the time of one iteration and how many times faster the C++
# graph is than the fastest JavaScript library.
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release) and node with npm; installs the pinned JavaScript packages on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/reactive/bench_reactive"
js="$root/bench/reactive-js"
[ -x "$bin" ] || { echo "build bench_reactive first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin" --benchmark_format=json --benchmark_repetitions="${REPS:-3}" \
  --benchmark_report_aggregates_only=true >"$tmp/cpp.json" 2>/dev/null
node "$js/bench.mjs" >"$tmp/js.jsonl"

node - "$tmp/cpp.json" "$tmp/js.jsonl" <<'JS'
const fs = require('fs');
const [cppFile, jsFile] = process.argv.slice(2);
const names = {
  DeepChain: 'deep_chain', BroadFanout: 'broad_fanout', Diamond: 'diamond',
  Triangle: 'triangle', Mux: 'mux', RepeatedObservers: 'repeated_observers',
  Grid: 'grid', Create: 'create',
};
const cpp = {};
for (const b of JSON.parse(fs.readFileSync(cppFile, 'utf8')).benchmarks) {
  if (b.aggregate_name !== 'median') continue;
  const key = names[b.run_name.replace(/^BM_/, '')];
  const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
  cpp[key] = b.real_time * scale;
}
const js = {};
for (const line of fs.readFileSync(jsFile, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const r = JSON.parse(line);
  (js[r.shape] ??= {})[r.lib] = r.ns;
}
const libs = ['alien-signals', '@preact/signals-core'];
const fmt = (ns) => (ns >= 1e6 ? (ns / 1e6).toFixed(2) + ' ms' : ns >= 1e3 ? (ns / 1e3).toFixed(2) + ' us' : ns.toFixed(0) + ' ns');
const pad = (s, n) => String(s).padEnd(n);
console.log(pad('shape', 20) + pad('vesk', 12) + libs.map((l) => pad(l, 22)).join('') + 'x fastest JS');
for (const shape of Object.values(names)) {
  if (!(shape in cpp) || !(shape in js)) continue;
  const fastest = Math.min(...libs.map((l) => js[shape][l]));
  console.log(pad(shape, 20) + pad(fmt(cpp[shape]), 12) +
    libs.map((l) => pad(fmt(js[shape][l]), 22)).join('') + (fastest / cpp[shape]).toFixed(1));
}
JS
