// Writes the OKLCH reference table that gamut_test.cpp reads. Run by hand only:
//   npm ci && node gen.mjs > ../culori_table.txt
// Columns: L C h | Oklab L a b | linear sRGB r g b (unclipped) | mapped sRGB r g b
// (gamma-encoded, CSS Color 4 mapping in OKLCH with Euclidean Oklab distance, 0.02).
import { converter, toGamut, differenceEuclidean } from 'culori';

const toLab = converter('oklab');
const toLrgb = converter('lrgb');
const mapToRgb = toGamut('rgb', 'oklch', differenceEuclidean('oklab'), 0.02);

const inputs = [];
// Every hue band at several lightness and chroma levels, in and out of gamut.
for (let h = 0; h < 360; h += 30) {
  for (const L of [0.05, 0.3, 0.5, 0.7, 0.9, 0.98]) {
    for (const C of [0.02, 0.1, 0.2, 0.35]) inputs.push([L, C, h + 7]);
  }
}
// Near black and white, grey, and the ends of the range.
for (const [L, C, h] of [
  [0.001, 0.05, 40], [0.01, 0.2, 200], [0.999, 0.05, 100], [0.995, 0.3, 300],
  [0.5, 0, 0], [0.6, 0.5, 150], [0.4, 1, 270], [0.75, 0.12, 359.5],
]) inputs.push([L, C, h]);

const f = (x) => (Object.is(x, -0) ? 0 : x).toPrecision(12);
console.log('# L C h | oklab L a b | linear r g b | mapped r g b');
for (const [L, C, h] of inputs) {
  const c = { mode: 'oklch', l: L, c: C, h };
  const lab = toLab(c);
  const lin = toLrgb(c);
  const m = mapToRgb(c);
  console.log([L, C, h, lab.l, lab.a, lab.b, lin.r, lin.g, lin.b, m.r, m.g, m.b].map(f).join(' '));
}
