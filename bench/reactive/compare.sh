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
# The machine is shared: run both sides in turn, ROUNDS times, and keep each
# side's best time, so that a busy moment does not decide a ratio.
for r in $(seq "${ROUNDS:-3}"); do
  "$bin" --benchmark_format=json >"$tmp/cpp.$r.json" 2>/dev/null
  node "$js/bench.mjs" >>"$tmp/js.jsonl"
done

node - "$tmp" "$tmp/js.jsonl" <<'JS'
const fs = require('fs');
const [dir, jsFile] = process.argv.slice(2);
const names = {
  DeepChain: 'deep_chain', BroadFanout: 'broad_fanout', Diamond: 'diamond',
  Triangle: 'triangle', Mux: 'mux', RepeatedObservers: 'repeated_observers',
  Grid: 'grid', Create: 'create',
};
const cpp = {};
for (const f of fs.readdirSync(dir).filter((f) => /^cpp\.\d+\.json$/.test(f))) {
  for (const b of JSON.parse(fs.readFileSync(`${dir}/${f}`, 'utf8')).benchmarks) {
    const key = names[b.name.replace(/^BM_/, '')];
    const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
    cpp[key] = Math.min(cpp[key] ?? Infinity, b.real_time * scale);
  }
}
const js = {};
for (const line of fs.readFileSync(jsFile, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const r = JSON.parse(line);
  const row = (js[r.shape] ??= {});
  row[r.lib] = Math.min(row[r.lib] ?? Infinity, r.ns);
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
