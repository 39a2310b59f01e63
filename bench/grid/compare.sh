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
source "$(dirname "$0")/../layout-js/compare_lib.sh" bench_grid

node "$js/stream_tree.mjs" >"$tmp/stream.json"
rounds 'VESK_STREAM_TREE="$tmp/stream.json" VESK_GRID_BOXES="$tmp/ours.json" VESK_STREAM_BOXES="$tmp/ours_stream.json" "$bin" --benchmark_format=json' \
  'node "$js/grid_peer.mjs" "$tmp/stream.json" "$tmp/taffy.json" "$tmp/yoga_stream.json"'

summarize <<'JS'
const names = { CardsFirst: 'cards-first', CardsRelayout: 'cards-relayout', StreamFirst: 'stream-first' };
const cpp = readOurs(dir, names);
const js = readPeers(dir);
const libs = ['taffy-layout', 'yoga-layout'];
console.log(pad('shape', 16) + pad('vesk', 12) + libs.map((l) => pad(l, 16)).join('') + 'x faster peer');
for (const shape of Object.values(names)) {
  const fastest = Math.min(...libs.map((l) => js[shape][l] ?? Infinity));
  console.log(pad(shape, 16) + pad(fmt(cpp[shape]), 12) +
    libs.map((l) => pad(fmt(js[shape][l]), 16)).join('') + (fastest / cpp[shape]).toFixed(1));
}
const bad = checkBoxes(dir, 'card box', 'taffy', 'ours.json', 'taffy.json') +
  checkBoxes(dir, 'stream box', 'yoga', 'ours_stream.json', 'yoga_stream.json');
process.exitCode = bad ? 1 : 0;
JS
