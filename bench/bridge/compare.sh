#!/usr/bin/env bash
# Runs bench_bridge and the same calls through json-rpc-2.0 under node
# (bench/bridge-js), then prints both rates and their ratio.
#
# Needs the release build of bench_bridge and node with npm; installs the pinned
# JavaScript package on first use.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/release/bench/bridge/bench_bridge"
js="$root/bench/bridge-js"
[ -x "$bin" ] || { echo "build bench_bridge first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi

cpp=$("$bin" --benchmark_format=json 2>/dev/null | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
    const b = JSON.parse(s).benchmarks.find((b) => b.name.startsWith("BM_BridgeCalls"));
    console.log(b.items_per_second);
  });')
peer=$(node "$js/bench.mjs" | node -e '
  let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => console.log(JSON.parse(s).calls_per_sec));')
node -e '
  const [cpp, peer] = process.argv.slice(1).map(Number);
  console.log(`vesk bridge: ${Math.round(cpp)} calls/s`);
  console.log(`json-rpc-2.0: ${Math.round(peer)} calls/s`);
  console.log(`ratio: ${(cpp / peer).toFixed(2)}x`);' "$cpp" "$peer"
