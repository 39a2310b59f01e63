#!/usr/bin/env bash
# Runs bench_motion and the same shape under node (bench/motion-js), then prints
# the time of one run on each side and how many times faster the tracks are.
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release --target bench_motion) and node with npm; installs the pinned
# JavaScript package on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/motion/bench_motion"
js="$root/bench/motion-js"
[ -x "$bin" ] || { echo "build bench_motion first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin" --benchmark_format=json >"$tmp/cpp.json" 2>/dev/null
node "$js/bench.mjs" >"$tmp/js.json"
node - "$tmp/cpp.json" "$tmp/js.json" <<'JS'
const fs = require('fs');
const [cppFile, jsFile] = process.argv.slice(2);
const cpp = JSON.parse(fs.readFileSync(cppFile, 'utf8')).benchmarks[0];
const cppMs = cpp.real_time;  // milliseconds per run
const js = JSON.parse(fs.readFileSync(jsFile, 'utf8'));
const jsMs = js.ns / 1e6;
console.log(`springs: tracks ${cppMs.toFixed(1)} ms, popmotion ${jsMs.toFixed(1)} ms, ${(jsMs / cppMs).toFixed(1)}x`);
JS
