#!/usr/bin/env bash
# Runs bench_morph and diff-match-patch's diff_main on the same strings under
# node (bench/morph-js), then prints the time of one pairing and one diff of
# each shape and how many times faster the pairing is.
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release --target bench_morph) and node with npm; installs the pinned
# JavaScript package on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/morph/bench_morph"
js="$root/bench/morph-js"
[ -x "$bin" ] || { echo "build bench_morph first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin" --benchmark_format=json >"$tmp/cpp.json" 2>/dev/null
node "$js/bench.mjs" >"$tmp/js.json"
node - "$tmp/cpp.json" "$tmp/js.json" <<'JS'
const fs = require('fs');
const [cppFile, jsFile] = process.argv.slice(2);
const cpp = JSON.parse(fs.readFileSync(cppFile, 'utf8')).benchmarks;
const js = JSON.parse(fs.readFileSync(jsFile, 'utf8')).shapes;
const names = { halfChanged: 'BM_PairHalfChanged', scattered: 'BM_PairScattered' };
for (const [shape, bench] of Object.entries(names)) {
  const b = cpp.find((x) => x.name === bench);
  const cppUs = b.real_time;  // microseconds per pairing
  const jsUs = js[shape] / 1e3;
  console.log(`${shape}: pairing ${cppUs.toFixed(1)} us, diff_main ${jsUs.toFixed(1)} us, ${(jsUs / cppUs).toFixed(1)}x`);
}
JS
