#!/usr/bin/env bash
# Runs bench_layout and the yoga-layout and taffy-layout peers (bench/layout-js)
# on the same tree, prints per shape the time of one layout and how many times
# faster ours is than the faster peer, then lists every box that differs from
# yoga's by more than 0.01 (yoga runs with point scale factor 0, so it does not
# round).
#
# Needs the release build (cmake --preset release && cmake --build --preset
# release --target bench_layout) and node with npm; installs the pinned
# JavaScript packages on first use.
set -euo pipefail
source "$(dirname "$0")/../layout-js/compare_lib.sh" bench_layout

node "$js/tree.mjs" >"$tmp/tree.json"
rounds 'VESK_LAYOUT_TREE="$tmp/tree.json" VESK_LAYOUT_BOXES="$tmp/ours.json" "$bin" --benchmark_format=json' \
  'node "$js/peer.mjs" "$tmp/tree.json" "$tmp/yoga.json"'

summarize <<'JS'
const names = { FirstLayout: 'first', Relayout: 'relayout' };
const cpp = readOurs(dir, names);
const js = readPeers(dir);
const libs = ['yoga-layout', 'taffy-layout'];
console.log(pad('shape', 12) + pad('vesk', 12) + libs.map((l) => pad(l, 16)).join('') + 'x faster peer');
for (const shape of Object.values(names)) {
  const fastest = Math.min(...libs.map((l) => js[shape][l]));
  console.log(pad(shape, 12) + pad(fmt(cpp[shape]), 12) +
    libs.map((l) => pad(fmt(js[shape][l]), 16)).join('') + (fastest / cpp[shape]).toFixed(1));
}
process.exitCode = checkBoxes(dir, 'box', 'yoga', 'ours.json', 'yoga.json') ? 1 : 0;
JS
