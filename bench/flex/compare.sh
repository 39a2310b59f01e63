#!/usr/bin/env bash
# Runs bench_flex and the yoga-layout peer (bench/layout-js/flex_peer.mjs) on
# the same tree, prints per shape the time of one layout and how many times
# faster ours is, against the targets (3x for the first layout, 20x for the
# relayout), then lists every box that differs from yoga's by more than 0.01
# (yoga runs with point scale factor 0, so it does not round).
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release --target bench_flex) and node with npm; installs the pinned
# JavaScript packages on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/flex/bench_flex"
js="$root/bench/layout-js"
[ -x "$bin" ] || { echo "build bench_flex first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
node "$js/flex_tree.mjs" >"$tmp/tree.json"
# The machine is shared: run both sides in turn, ROUNDS times, and keep each
# side's best time, so that a busy moment does not decide a ratio.
for r in $(seq "${ROUNDS:-3}"); do
  VESK_FLEX_TREE="$tmp/tree.json" VESK_FLEX_BOXES="$tmp/ours.json" \
    "$bin" --benchmark_format=json >"$tmp/cpp.$r.json" 2>/dev/null
  node "$js/flex_peer.mjs" "$tmp/tree.json" "$tmp/yoga.json" >>"$tmp/js.jsonl"
done

node - "$tmp" <<'JS'
const fs = require('fs');
const [dir] = process.argv.slice(2);
const names = { FirstLayout: 'first', Relayout: 'relayout' };
const cpp = {};
for (const f of fs.readdirSync(dir).filter((f) => /^cpp\.\d+\.json$/.test(f))) {
  for (const b of JSON.parse(fs.readFileSync(`${dir}/${f}`, 'utf8')).benchmarks) {
    const key = names[b.name.replace(/^BM_/, '').replace(/\/.*$/, '')];
    const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
    cpp[key] = Math.min(cpp[key] ?? Infinity, b.real_time * scale);
  }
}
const js = {};
for (const line of fs.readFileSync(`${dir}/js.jsonl`, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const r = JSON.parse(line);
  const row = (js[r.shape] ??= {});
  row[r.lib] = Math.min(row[r.lib] ?? Infinity, r.ns);
}
const libs = ['yoga-layout'];
const targets = { first: 3, relayout: 20 };
const fmt = (ns) => (ns >= 1e6 ? (ns / 1e6).toFixed(2) + ' ms' : ns >= 1e3 ? (ns / 1e3).toFixed(1) + ' us' : ns.toFixed(0) + ' ns');
const pad = (s, n) => String(s).padEnd(n);
console.log(pad('shape', 12) + pad('vesk', 12) + libs.map((l) => pad(l, 16)).join('') + pad('x faster', 10) + 'target');
for (const shape of Object.values(names)) {
  const fastest = Math.min(...libs.map((l) => js[shape][l]));
  const x = fastest / cpp[shape];
  console.log(pad(shape, 12) + pad(fmt(cpp[shape]), 12) +
    libs.map((l) => pad(fmt(js[shape][l]), 16)).join('') + pad(x.toFixed(1), 10) +
    `${targets[shape]}x ${x >= targets[shape] ? 'met' : 'MISSED'}`);
}
const ours = JSON.parse(fs.readFileSync(`${dir}/ours.json`, 'utf8'));
const yoga = JSON.parse(fs.readFileSync(`${dir}/yoga.json`, 'utf8'));
let bad = 0;
if (ours.length !== yoga.length) {
  console.log(`box count differs: ours ${ours.length}, yoga ${yoga.length}`);
  bad++;
}
for (let i = 0; i < Math.min(ours.length, yoga.length); i++) {
  const d = ours[i].map((v, k) => Math.abs(v - yoga[i][k]));
  if (Math.max(...d) > 0.01) {
    if (bad < 20) console.log(`box ${i}: ours ${ours[i].join(',')} yoga ${yoga[i].join(',')}`);
    bad++;
  }
}
console.log(bad ? `${bad} boxes differ from yoga's by more than 0.01` : `all ${ours.length} boxes match yoga's within 0.01`);
process.exitCode = bad ? 1 : 0;
JS
