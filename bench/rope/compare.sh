#!/usr/bin/env bash
# Writes the rope benchmark's document and trace once (bench/rope-js/trace.mjs),
# replays it with bench_rope and with the @codemirror/state peer, ROUNDS times
# each in turn (best time kept, the machine is shared), prints the time per
# edit of both and how many times faster ours is against the target of 3x, and
# fails when the two final documents differ in length, line count or the sum
# of the looked-up line numbers.
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release --target bench_rope) and node with npm; installs the pinned peer on
# first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/rope/bench_rope"
js="$root/bench/rope-js"
[ -x "$bin" ] || { echo "build bench_rope first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

node "$js/trace.mjs" "$tmp"
for r in $(seq "${ROUNDS:-3}"); do
  VESK_ROPE_TRACE="$tmp" "$bin" --benchmark_format=json >"$tmp/cpp.$r.json" 2>/dev/null
  node "$js/peer.mjs" "$tmp" 1 >>"$tmp/js.jsonl"
done

node - "$tmp" <<'JS'
const fs = require('fs');
const [dir] = process.argv.slice(2);
let ours = Infinity, final = null;
for (const f of fs.readdirSync(dir).filter((f) => /^cpp\.\d+\.json$/.test(f))) {
  for (const b of JSON.parse(fs.readFileSync(`${dir}/${f}`, 'utf8')).benchmarks) {
    ours = Math.min(ours, b.per_op * 1e9);
    final = { length: b.length, lines: b.lines, lineSum: b.line_sum };
  }
}
let peer = Infinity, theirs = null;
for (const line of fs.readFileSync(`${dir}/js.jsonl`, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const r = JSON.parse(line);
  peer = Math.min(peer, r.ns);
  theirs = { length: r.length, lines: r.lines, lineSum: r.lineSum };
}
const x = peer / ours;
console.log(`per edit: vesk ${(ours / 1e3).toFixed(2)} us, @codemirror/state ${(peer / 1e3).toFixed(2)} us; ` +
  `${x.toFixed(1)}x faster (target 3x ${x >= 3 ? 'met' : 'MISSED'})`);
const same = ['length', 'lines', 'lineSum'].every((k) => final[k] === theirs[k]);
console.log(same ? 'final documents agree' : `final documents differ: ours ${JSON.stringify(final)}, peer ${JSON.stringify(theirs)}`);
process.exitCode = same ? 0 : 1;
JS
