#!/usr/bin/env bash
# Runs bench_grid and the taffy-layout and yoga-layout peers (bench/layout-js)
# on the same shapes, prints per shape the time of one layout and how many times
# faster ours is than the faster peer, then lists every card box of the first
# card layout that differs from taffy's by more than 0.01 (taffy runs without
# rounding) and every box of the stream column that differs from yoga's.
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release --target bench_grid) and node with npm; installs the pinned
# JavaScript packages on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/grid/bench_grid"
js="$root/bench/layout-js"
[ -x "$bin" ] || { echo "build bench_grid first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
node "$js/stream_tree.mjs" >"$tmp/stream.json"
# The machine is shared: run both sides in turn, ROUNDS times, and keep each
# side's best time, so that a busy moment does not decide a ratio.
for r in $(seq "${ROUNDS:-3}"); do
  VESK_STREAM_TREE="$tmp/stream.json" VESK_GRID_BOXES="$tmp/ours.json" \
    VESK_STREAM_BOXES="$tmp/ours_stream.json" \
    "$bin" --benchmark_format=json >"$tmp/cpp.$r.json" 2>/dev/null
  node "$js/grid_peer.mjs" "$tmp/stream.json" "$tmp/taffy.json" "$tmp/yoga_stream.json" >>"$tmp/js.jsonl"
done

node - "$tmp" <<'JS'
const fs = require('fs');
const [dir] = process.argv.slice(2);
const names = { CardsFirst: 'cards-first', CardsRelayout: 'cards-relayout', StreamFirst: 'stream-first' };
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
const libs = ['taffy-layout', 'yoga-layout'];
const fmt = (ns) => (ns === undefined ? '-' : ns >= 1e6 ? (ns / 1e6).toFixed(2) + ' ms' : ns >= 1e3 ? (ns / 1e3).toFixed(1) + ' us' : ns.toFixed(0) + ' ns');
const pad = (s, n) => String(s).padEnd(n);
console.log(pad('shape', 16) + pad('vesk', 12) + libs.map((l) => pad(l, 16)).join('') + 'x faster peer');
for (const shape of Object.values(names)) {
  const fastest = Math.min(...libs.map((l) => js[shape][l] ?? Infinity));
  console.log(pad(shape, 16) + pad(fmt(cpp[shape]), 12) +
    libs.map((l) => pad(fmt(js[shape][l]), 16)).join('') + (fastest / cpp[shape]).toFixed(1));
}
function check(what, peer, oursFile, peerFile) {
  const ours = JSON.parse(fs.readFileSync(`${dir}/${oursFile}`, 'utf8'));
  const theirs = JSON.parse(fs.readFileSync(`${dir}/${peerFile}`, 'utf8'));
  let bad = 0;
  if (ours.length !== theirs.length) {
    console.log(`${what} count differs: ours ${ours.length}, ${peer} ${theirs.length}`);
    bad++;
  }
  for (let i = 0; i < Math.min(ours.length, theirs.length); i++) {
    const d = ours[i].map((v, k) => Math.abs(v - theirs[i][k]));
    if (Math.max(...d) > 0.01) {
      if (bad < 20) console.log(`${what} ${i}: ours ${ours[i].join(',')} ${peer} ${theirs[i].join(',')}`);
      bad++;
    }
  }
  console.log(bad ? `${bad} ${what} boxes differ from ${peer}'s by more than 0.01`
                  : `all ${ours.length} ${what} boxes match ${peer}'s within 0.01`);
  return bad;
}
const bad = check('card', 'taffy', 'ours.json', 'taffy.json') + check('stream', 'yoga', 'ours_stream.json', 'yoga_stream.json');
process.exitCode = bad ? 1 : 0;
JS
