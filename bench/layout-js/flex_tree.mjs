// Writes the flex benchmark tree as JSON on standard output: a column of 76
// fixed-height wrapping sections, each with 10 fixed-size cards (10,044 nodes).
// Every container sets align-content, so none of them is a plain row or column:
// cards hold a baseline-aligned header with one reordered leaf, a body that
// shrinks against minimum and maximum widths, and a footer with an auto margin;
// sections wrap their cards into lines spaced by align-content. Deterministic.
//
// A node is {dir: "row" | "col", w, h, pad, gap, wrap, align, alignContent,
// order, shrink, minW, maxW, marginLeftAuto, kids}; absent fields are unset.
// Every node shrinks with factor 1 unless shrink says otherwise (the peer sets
// it explicitly: yoga's default is 0). Sizes avoid factor sums below 1, and
// every leaf that shrinks has a minimum width: our automatic minimum keeps a
// fixed-width item at its width, yoga has none.
let seed = 4242;
const rand = () => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed / 0x7fffffff;
};
const pick = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

function card() {
  const header = {
    dir: "row", align: "baseline", alignContent: "start", gap: 4,
    kids: [{ w: pick(30, 60), h: pick(12, 24) }, { w: pick(30, 60), h: pick(18, 30), order: -1 },
           { w: pick(30, 60), h: pick(10, 16) }],
  };
  const body = {
    dir: "row", alignContent: "start", gap: 4,
    kids: [{ w: pick(130, 150), h: pick(40, 60), minW: 110 }, { w: pick(110, 130), h: pick(40, 60), minW: 70 },
           { w: pick(90, 110), h: pick(40, 60), minW: 30, maxW: 200, shrink: 2 }],
  };
  const footer = {
    dir: "row", alignContent: "start",
    kids: [{ w: 40, h: pick(10, 14) }, { w: pick(30, 50), h: 12, marginLeftAuto: true }],
  };
  return { dir: "col", w: 280, h: 180, pad: 6, gap: 4, alignContent: "start", kids: [header, body, footer] };
}

const sections = [];
for (let s = 0; s < 83; s++) {
  const cards = [];
  for (let c = 0; c < 10; c++) cards.push(card());
  sections.push({ dir: "row", wrap: true, h: 600, gap: 8, alignContent: "space-between", kids: cards });
}
const root = { dir: "col", w: 1200, h: 83 * 600 + 100, alignContent: "start", kids: sections };
process.stdout.write(JSON.stringify(root));
