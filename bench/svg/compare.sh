#!/usr/bin/env bash
# Runs bench_svg and the same icons under node with @resvg/resvg-js
# (bench/svg-js), then prints per icon and size both times and the ratio
# ours / resvg-js. Targets: at most 1/3 for parse plus draw at 24 and 48 px,
# at most 0.8 for draw alone at 256 px.
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release) and node with npm; installs the pinned JavaScript package on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/svg/bench_svg"
js="$root/bench/svg-js"
[ -x "$bin" ] || { echo "build bench_svg first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The machine is shared: run both sides in turn and keep each side's best time.
for r in $(seq "${ROUNDS:-2}"); do
  "$bin" --benchmark_format=json >"$tmp/cpp.$r.json" 2>/dev/null
  node "$js/bench.mjs" >>"$tmp/js.jsonl"
done

node - "$tmp" "$tmp/js.jsonl" <<'JS'
const fs = require('fs');
const [dir, jsFile] = process.argv.slice(2);
const best = (m, k, v) => { m[k] = Math.min(m[k] ?? Infinity, v); };
const cpp = {}, js = {};
for (const f of fs.readdirSync(dir).filter((f) => /^cpp\.\d+\.json$/.test(f))) {
  for (const b of JSON.parse(fs.readFileSync(`${dir}/${f}`, 'utf8')).benchmarks) {
    const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
    best(cpp, b.name, b.real_time * scale);
  }
}
for (const line of fs.readFileSync(jsFile, 'utf8').split('\n').filter(Boolean)) {
  const r = JSON.parse(line);
  best(js, `${r.kind}/${r.icon}/${r.size}`, r.ns);
}
const sums = {};
console.log('benchmark'.padEnd(44), 'ours µs'.padStart(9), 'resvg µs'.padStart(9), 'ratio'.padStart(6));
for (const k of Object.keys(cpp).sort()) {
  if (!(k in js)) continue;
  const ratio = cpp[k] / js[k];
  console.log(k.padEnd(44), (cpp[k] / 1e3).toFixed(1).padStart(9), (js[k] / 1e3).toFixed(1).padStart(9),
              ratio.toFixed(2).padStart(6));
  const group = k.replace(/\/[^/]+\//, '/*/');
  sums[group] ??= { c: 0, j: 0 };
  sums[group].c += cpp[k];
  sums[group].j += js[k];
}
for (const [g, s] of Object.entries(sums)) {
  console.log(`${g}: ours ${(s.c / 1e3).toFixed(1)} µs, resvg-js ${(s.j / 1e3).toFixed(1)} µs, ratio ${(s.c / s.j).toFixed(2)}`);
}
JS
