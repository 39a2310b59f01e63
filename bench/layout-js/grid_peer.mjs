// The grid and stream peers. Cards: taffy-layout lays out 2,000 cards 100 high
// in repeat(auto-fill, minmax(224px, 1fr)) columns with gap 16, (a) first at
// 1000 wide and (b) re-laid after the width changes between 1000 and 1300; the
// card boxes of (a) (x, y, w, h relative to the grid) go to argv[3]. Stream:
// yoga-layout and taffy-layout lay out the column that stream_tree.mjs wrote
// (path in argv[2]) with an unbounded height (c), and yoga's boxes below the
// column (preorder, relative to the parent) go to argv[4]. Prints one JSON line
// per library and shape: {lib, shape, ns}.
import fs from "node:fs";
import Yoga, { Edge, Gutter, Direction } from "yoga-layout";
import { loadTaffy, TaffyTree, Style, Display, FlexDirection } from "taffy-layout";

const stream = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const boxesOut = process.argv[3], streamOut = process.argv[4];
const ROUNDS = 20, RELAYOUTS = 200, CARDS = 2000;
const now = () => process.hrtime.bigint();
const best = (xs) => Math.min(...xs);
const report = (lib, shape, ns) => console.log(JSON.stringify({ lib, shape, ns }));

await loadTaffy();

// --- cards, taffy ---
{
  const first = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t = new TaffyTree();
    t.disableRounding();
    const card = new Style();
    card.height = 100;
    const cards = [];
    for (let i = 0; i < CARDS; i++) cards.push(t.newLeaf(card));
    const gs = (w) => {
      const s = new Style();
      s.display = Display.Grid;
      s.width = w;
      s.gap = { width: 16, height: 16 };
      s.gridTemplateColumns = [{ count: "auto-fill", tracks: [{ min: 224, max: "1fr" }] }];
      return s;
    };
    const styles = [gs(1000), gs(1300)];
    const root = t.newWithChildren(styles[0], cards);
    const t0 = now();
    t.computeLayout(root, { width: 1000, height: "max-content" });
    first.push(Number(now() - t0));
    if (r === ROUNDS - 1) {
      if (boxesOut) {
        const out = cards.map((c) => {
          const l = t.getLayout(c);
          return [l.x, l.y, l.width, l.height];
        });
        fs.writeFileSync(boxesOut, JSON.stringify(out));
      }
      const again = [];
      for (let i = 0; i < RELAYOUTS; i++) {
        const k = (i + 1) % 2;
        t.setStyle(root, styles[k]);
        const t1 = now();
        t.computeLayout(root, { width: k ? 1300 : 1000, height: "max-content" });
        again.push(Number(now() - t1));
      }
      report("taffy-layout", "cards-relayout", best(again));
    }
    styles.forEach((s) => s.free());
    card.free();
    t.free();
  }
  report("taffy-layout", "cards-first", best(first));
}

// --- stream, yoga ---
{
  const config = Yoga.Config.create();
  config.setPointScaleFactor(0);
  const build = (j) => {
    const n = Yoga.Node.create(config);
    if (j.w) n.setWidth(j.w);
    if (j.h) n.setHeight(j.h);
    if (j.pad) n.setPadding(Edge.All, j.pad);
    if (j.gap) n.setGap(Gutter.All, j.gap);
    (j.kids || []).forEach((k, i) => n.insertChild(build(k), i));
    return n;
  };
  const first = [];
  for (let r = 0; r < ROUNDS; r++) {
    const root = build(stream);
    const t0 = now();
    root.calculateLayout(undefined, undefined, Direction.LTR);
    first.push(Number(now() - t0));
    if (r === ROUNDS - 1 && streamOut) {
      const out = [];
      const walk = (n) => {
        for (let i = 0; i < n.getChildCount(); i++) {
          const k = n.getChild(i);
          out.push([k.getComputedLeft(), k.getComputedTop(), k.getComputedWidth(), k.getComputedHeight()]);
          walk(k);
        }
      };
      walk(root);
      fs.writeFileSync(streamOut, JSON.stringify(out));
    }
    root.freeRecursive();
  }
  report("yoga-layout", "stream-first", best(first));
}

// --- stream, taffy ---
{
  const first = [];
  for (let r = 0; r < ROUNDS; r++) {
    const t = new TaffyTree();
    t.disableRounding();
    const build = (j) => {
      const s = new Style();
      s.display = Display.Flex;
      s.flexDirection = FlexDirection.Column;
      if (j.w) s.width = j.w;
      if (j.h) s.height = j.h;
      if (j.pad) s.padding = { left: j.pad, right: j.pad, top: j.pad, bottom: j.pad };
      if (j.gap) s.gap = { width: j.gap, height: j.gap };
      const kids = (j.kids || []).map(build);
      const id = kids.length ? t.newWithChildren(s, kids) : t.newLeaf(s);
      s.free();
      return id;
    };
    const root = build(stream);
    const t0 = now();
    t.computeLayout(root, { width: stream.w, height: "max-content" });
    first.push(Number(now() - t0));
    t.free();
  }
  report("taffy-layout", "stream-first", best(first));
}
