// The flex peer: builds the tree written by flex_tree.mjs (path in argv[2]) in
// yoga-layout, times (a) the first layout of a fresh tree and (b) the re-layout
// after one leaf inside a fixed-size card changes width, and writes the boxes
// (preorder in document order: x, y, w, h relative to the parent's border box)
// to argv[3]. Prints one JSON line per shape: {lib, shape, ns}.
//
// yoga has no order property: children are inserted sorted by order (stable),
// which lays them out as order does, and their boxes are written back in
// document order. Pixel rounding is off (point scale factor 0) and every node's
// shrink factor is set, since yoga's default of 0 is not ours.
import fs from "node:fs";
import Yoga, { Align, Direction, Edge, FlexDirection, Gutter, Wrap } from "yoga-layout";

const tree = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const boxesOut = process.argv[3];
const ROUNDS = 20, RELAYOUTS = 400;
const now = () => process.hrtime.bigint();
const best = (xs) => Math.min(...xs);

// The leaf whose width changes: the first body leaf of the last section's first card.
const changed = tree.kids.at(-1).kids[0].kids[1].kids[0];
const widths = [changed.w, changed.w + 7];

const aligns = {
  start: Align.FlexStart, center: Align.Center, end: Align.FlexEnd, stretch: Align.Stretch,
  baseline: Align.Baseline, "space-between": Align.SpaceBetween, "space-around": Align.SpaceAround,
  "space-evenly": Align.SpaceEvenly,
};
const config = Yoga.Config.create();
config.setPointScaleFactor(0);

function build(j, found, nodes) {
  const n = Yoga.Node.create(config);
  nodes.push(n);
  n.setFlexDirection(j.dir === "row" ? FlexDirection.Row : FlexDirection.Column);
  n.setFlexShrink(j.shrink ?? 1);
  if (j.w) n.setWidth(j.w);
  if (j.h) n.setHeight(j.h);
  if (j.pad) n.setPadding(Edge.All, j.pad);
  if (j.gap) n.setGap(Gutter.All, j.gap);
  if (j.wrap) n.setFlexWrap(Wrap.Wrap);
  if (j.align) n.setAlignItems(aligns[j.align]);
  if (j.alignContent) n.setAlignContent(aligns[j.alignContent]);
  if (j.minW) n.setMinWidth(j.minW);
  if (j.maxW) n.setMaxWidth(j.maxW);
  if (j.marginLeftAuto) n.setMarginAuto(Edge.Left);
  if (j === changed) found.leaf = n;
  const kids = (j.kids || []).map((k, i) => ({ k, i, o: k.order ?? 0 }));
  const built = kids.map(({ k }) => build(k, found, nodes));
  const sorted = kids.slice().sort((a, b) => a.o - b.o || a.i - b.i);
  sorted.forEach(({ i }, at) => n.insertChild(built[i], at));
  n.docKids = built;
  return n;
}

const first = [];
for (let r = 0; r < ROUNDS; r++) {
  const found = {}, nodes = [];
  const root = build(tree, found, nodes);
  const t0 = now();
  root.calculateLayout(undefined, undefined, Direction.LTR);
  first.push(Number(now() - t0));
  if (r === ROUNDS - 1) {
    const out = [];
    const walk = (n) => {
      out.push([n.getComputedLeft(), n.getComputedTop(), n.getComputedWidth(), n.getComputedHeight()]);
      n.docKids.forEach(walk);
    };
    walk(root);
    if (boxesOut) fs.writeFileSync(boxesOut, JSON.stringify(out));
    const again = [];
    for (let i = 0; i < RELAYOUTS; i++) {
      found.leaf.setWidth(widths[(i + 1) % 2]);
      const t1 = now();
      root.calculateLayout(undefined, undefined, Direction.LTR);
      again.push(Number(now() - t1));
    }
    console.log(JSON.stringify({ lib: "yoga-layout", shape: "relayout", ns: best(again) }));
  }
  root.freeRecursive();
}
console.log(JSON.stringify({ lib: "yoga-layout", shape: "first", ns: best(first) }));
