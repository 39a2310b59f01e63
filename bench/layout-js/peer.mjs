// The layout peers: builds the tree written by tree.mjs (path in argv[2]) in
// yoga-layout and taffy-layout, times (a) the first layout of a fresh tree and
// (b) the re-layout after one leaf's width changes, and writes yoga's boxes
// (preorder x, y, w, h relative to the parent's border box) to argv[3].
// Prints one JSON line per library and shape: {lib, shape, ns}.
import fs from "node:fs";
import Yoga, { Edge, FlexDirection, Gutter, Direction } from "yoga-layout";
import { loadTaffy, TaffyTree, Style, FlexDirection as TFlex } from "taffy-layout";

const tree = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const boxesOut = process.argv[3];
const ROUNDS = 30, RELAYOUTS = 400;
const now = () => process.hrtime.bigint();
const best = (xs) => Math.min(...xs);

// The leaf whose width changes: the first leaf of the last row's first column.
const changed = tree.kids.at(-2).kids[0].kids[0];
const widths = [changed.w, changed.w + 7];

// --- yoga ---
const config = Yoga.Config.create();
config.setPointScaleFactor(0);
function yogaNode(j, found) {
  const n = Yoga.Node.create(config);
  if (j.dir === "row") n.setFlexDirection(FlexDirection.Row);
  if (j.w) n.setWidth(j.w);
  if (j.h) n.setHeight(j.h);
  if (j.pad) n.setPadding(Edge.All, j.pad);
  if (j.gap) n.setGap(Gutter.All, j.gap);
  if (j.grow) {
    n.setFlexGrow(j.grow);
    n.setFlexBasis(0);
  }
  if (j === changed) found.leaf = n;
  (j.kids || []).forEach((k, i) => n.insertChild(yogaNode(k, found), i));
  return n;
}
{
  const first = [];
  for (let r = 0; r < ROUNDS; r++) {
    const found = {};
    const root = yogaNode(tree, found);
    const t0 = now();
    root.calculateLayout(undefined, undefined, Direction.LTR);
    first.push(Number(now() - t0));
    if (r === ROUNDS - 1) {
      const out = [];
      const walk = (n) => {
        out.push([n.getComputedLeft(), n.getComputedTop(), n.getComputedWidth(), n.getComputedHeight()]);
        for (let i = 0; i < n.getChildCount(); i++) walk(n.getChild(i));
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
}

// --- taffy ---
await loadTaffy();
function taffyNode(t, j, found) {
  const s = new Style();
  if (j.dir === "row") s.flexDirection = TFlex.Row;
  else if (j.dir === "col") s.flexDirection = TFlex.Column;
  if (j.w) s.width = j.w;
  if (j.h) s.height = j.h;
  if (j.pad) s.padding = { left: j.pad, right: j.pad, top: j.pad, bottom: j.pad };
  if (j.gap) s.gap = { width: j.gap, height: j.gap };
  if (j.grow) {
    s.flexGrow = j.grow;
    s.flexBasis = 0;
  }
  const kids = (j.kids || []).map((k) => taffyNode(t, k, found));
  const id = kids.length ? t.newWithChildren(s, kids) : t.newLeaf(s);
  if (j === changed) found.leaf = id;
  s.free();
  return id;
}
{
  const first = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t = new TaffyTree();
    t.disableRounding();
    const found = {};
    const root = taffyNode(t, tree, found);
    const t0 = now();
    t.computeLayout(root, { width: tree.w, height: tree.h });
    first.push(Number(now() - t0));
    if (r === ROUNDS - 1) {
      const styles = widths.map((w) => {
        const s = new Style();
        s.width = w;
        s.height = changed.h;
        return s;
      });
      const again = [];
      for (let i = 0; i < RELAYOUTS; i++) {
        t.setStyle(found.leaf, styles[(i + 1) % 2]);
        const t1 = now();
        t.computeLayout(root, { width: tree.w, height: tree.h });
        again.push(Number(now() - t1));
      }
      styles.forEach((s) => s.free());
      console.log(JSON.stringify({ lib: "taffy-layout", shape: "relayout", ns: best(again) }));
    }
    t.free();
  }
  console.log(JSON.stringify({ lib: "taffy-layout", shape: "first", ns: best(first) }));
}
