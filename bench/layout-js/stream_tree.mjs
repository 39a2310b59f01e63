// Writes the stream benchmark tree as JSON on standard output: a column 800 wide
// with a gap of 2 holding 10,000 boxes, alternating at random between a fixed
// height and a content height (padding 4 around one fixed leaf). Deterministic.
// A node is {w, h, pad, gap, kids}; absent fields are unset.
let seed = 4242;
const rand = () => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed / 0x7fffffff;
};
const pick = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
const kids = [];
for (let i = 0; i < 10000; i++) {
  kids.push(rand() < 0.5 ? { h: pick(20, 60) } : { pad: 4, kids: [{ h: pick(10, 30) }] });
}
process.stdout.write(JSON.stringify({ w: 800, gap: 2, kids }));
