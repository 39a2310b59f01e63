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
source "$(dirname "$0")/../layout-js/compare_lib.sh" bench_flex

node "$js/flex_tree.mjs" >"$tmp/tree.json"
rounds 'VESK_FLEX_TREE="$tmp/tree.json" VESK_FLEX_BOXES="$tmp/ours.json" "$bin" --benchmark_format=json' \
  'node "$js/flex_peer.mjs" "$tmp/tree.json" "$tmp/yoga.json"'

summarize <<'JS'
const names = { FirstLayout: 'first', Relayout: 'relayout' };
const cpp = readOurs(dir, names);
const js = readPeers(dir);
const libs = ['yoga-layout'];
const targets = { first: 3, relayout: 20 };
console.log(pad('shape', 12) + pad('vesk', 12) + libs.map((l) => pad(l, 16)).join('') + pad('x faster', 10) + 'target');
for (const shape of Object.values(names)) {
  const fastest = Math.min(...libs.map((l) => js[shape][l]));
  const x = fastest / cpp[shape];
  console.log(pad(shape, 12) + pad(fmt(cpp[shape]), 12) +
    libs.map((l) => pad(fmt(js[shape][l]), 16)).join('') + pad(x.toFixed(1), 10) +
    `${targets[shape]}x ${x >= targets[shape] ? 'met' : 'MISSED'}`);
}
process.exitCode = checkBoxes(dir, 'box', 'yoga', 'ours.json', 'yoga.json') ? 1 : 0;
JS
