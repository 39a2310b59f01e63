// Writes the benchmark tree as JSON on standard output: a column of 20 rows and a
// growing spacer, each row 10 columns of 49 fixed leaves (10,022 nodes), with
// padding, gaps and grow, and nothing that needs shrinking. Deterministic.
// A node is {dir: "row" | "col", w, h, pad, gap, grow, kids}; absent fields are unset.
// A growing node has a flex basis of 0 (the peers are told so explicitly).
let seed = 12345;
const rand = () => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed / 0x7fffffff;
};
const pick = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

const rows = [];
let natural = 0;
for (let r = 0; r < 20; r++) {
  const cols = [];
  let tallest = 0;
  for (let c = 0; c < 10; c++) {
    const leaves = [];
    let h = 2;  // padding 1 on both sides
    for (let l = 0; l < 49; l++) {
      const leaf = { w: pick(20, 120), h: pick(5, 10) };
      leaves.push(leaf);
      h += leaf.h + (l ? 1 : 0);
    }
    tallest = Math.max(tallest, h);
    // Every third column grows into the row's free width; the others are fixed.
    const col = c % 3 === 0 ? { dir: "col", pad: 1, gap: 1, grow: 1, kids: leaves }
                            : { dir: "col", w: 150, pad: 1, gap: 1, kids: leaves };
    cols.push(col);
  }
  rows.push({ dir: "row", pad: 2, gap: 3, kids: cols });
  natural += tallest + 4;
}
// A growing spacer after the rows takes the column's free height.
rows.push({ grow: 1 });
const root = { dir: "col", w: 2000, h: natural + 20 * 4 + 8 + 500, pad: 4, gap: 4, kids: rows };
process.stdout.write(JSON.stringify(root));
