// The icons of bench/svg rendered with @resvg/resvg-js, system fonts not
// loaded. Prints one JSON line per icon, kind and size: {icon, kind, size, ns}
// where kind is "parse_draw" (parse and render) or "draw" (render alone).
import { Resvg } from '@resvg/resvg-js';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'svg', 'icons');
const opts = (size) => ({ fitTo: { mode: 'width', value: size }, font: { loadSystemFonts: false } });

// Runs fn until at least 0.3 s have passed and returns nanoseconds per call.
function time(fn) {
  for (let i = 0; i < 50; i++) fn();
  let n = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 300_000_000n) {
    for (let i = 0; i < 20; i++) fn();
    n += 20;
    elapsed = process.hrtime.bigint() - start;
  }
  return Number(elapsed) / n;
}

for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.svg')).sort()) {
  const icon = file.replace(/\.svg$/, '');
  const svg = fs.readFileSync(path.join(dir, file), 'utf8');
  for (const size of [24, 48]) {
    const ns = time(() => new Resvg(svg, opts(size)).render());
    console.log(JSON.stringify({ icon, kind: 'parse_draw', size, ns }));
  }
  const doc = new Resvg(svg, opts(256));
  console.log(JSON.stringify({ icon, kind: 'draw', size: 256, ns: time(() => doc.render()) }));
}
