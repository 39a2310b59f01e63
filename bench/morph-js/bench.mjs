// The shapes of bench/morph/morph_bench.cpp through diff-match-patch's
// diff_main: the same strings, made by the same Park-Miller generator
// (bench/morph/texts.h). The diff has no time limit, as the pairing has none.
// Prints one JSON line: {lib, shapes: {name: ns per diff}}.
import DiffMatchPatch from 'diff-match-patch';

function gen(seed) {
  let x = seed;
  return () => {
    x = (x * 48271) % 2147483647;
    return x % 7 === 0 ? ' ' : String.fromCharCode(97 + (x % 26));
  };
}

function halfChanged() {
  const g = gen(12345);
  let a = '';
  for (let i = 0; i < 256; i++) a += g();
  const b = a.split('');
  for (let i = 0; i < 256; i += 2) {
    let c = g();
    if (c === b[i]) c = c === 'z' ? 'a' : c === ' ' ? 'q' : String.fromCharCode(c.charCodeAt(0) + 1);
    b[i] = c;
  }
  return [a, b.join('')];
}

function scattered() {
  const g = gen(67890);
  let a = '';
  for (let i = 0; i < 1000; i++) a += g();
  const b = a.split('');
  for (let i = 17; i < 1000; i += 37) b[i] = b[i] === 'x' ? 'y' : 'x';
  return [a, b.join('')];
}

const dmp = new DiffMatchPatch();
dmp.Diff_Timeout = 0;

function time([a, b]) {
  let sink = 0;
  for (let i = 0; i < 200; i++) sink += dmp.diff_main(a, b).length;  // warm up
  let runs = 0;
  const start = process.hrtime.bigint();
  let now = start;
  while (now - start < 2000000000n) {
    for (let i = 0; i < 50; i++) sink += dmp.diff_main(a, b).length;
    runs += 50;
    now = process.hrtime.bigint();
  }
  if (sink < 0) console.error(sink);
  return Number(now - start) / runs;
}

console.log(JSON.stringify({ lib: 'diff-match-patch', shapes: { halfChanged: time(halfChanged()), scattered: time(scattered()) } }));
