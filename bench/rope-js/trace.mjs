// Writes the rope benchmark's document and edit trace into the directory given
// as the first argument (doc.txt, trace.txt), from a fixed seed, so that
// bench_rope and the @codemirror/state peer replay exactly the same work.
//
// The document is 8 MiB of UTF-8 lines of about 80 bytes mixing ASCII words,
// CJK characters and emoji. The trace holds 100,000 operations at positions in
// UTF-16 units: "i <pos> <code point, hex>" inserts one character, "d <pos>
// <units>" deletes the one character at pos; each is followed on both sides by
// a line lookup of the position, and every hundredth operation is followed by
// "s <pos>", a slice of 1,024 units from pos.
import fs from 'node:fs';
import { Text } from '@codemirror/state';

const dir = process.argv[2];
if (!dir) throw new Error('usage: node trace.mjs <dir>');

let seed = 0x5eed1234;
function rand() {
  // mulberry32
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (a) => a[Math.floor(rand() * a.length)];

const words = ['the', 'quick', 'brown', 'fox', 'jumps', 'over', 'lazy', 'dog', 'season', 'episode', 'movie', 'library'];
const cjk = ['中', '文', '字', '日', '本', '語', '한', '국', '映', '画'];
const emoji = ['😀', '🎬', '📺', '🍿', '👍'];

const target = 8 * 1024 * 1024;
const lines = [];
let bytes = 0;
while (bytes < target) {
  let line = '';
  let lb = 0;
  const want = 60 + Math.floor(rand() * 40);
  while (lb < want) {
    const r = rand();
    const piece = r < 0.7 ? pick(words) + ' ' : r < 0.93 ? pick(cjk) : pick(emoji);
    line += piece;
    lb += Buffer.byteLength(piece);
  }
  lines.push(line);
  bytes += lb + 1;
}
fs.writeFileSync(`${dir}/doc.txt`, lines.join('\n'));

// The generator follows the edits on a Text so that every position it writes
// is a character boundary and every delete covers one whole character.
let doc = Text.of(lines);
const inserts = ['a', 'e', ' ', '中', '😀', '\n'];
const out = [];
const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
for (let i = 0; i < 100000; i++) {
  let pos = Math.floor(rand() * (doc.length + 1));
  if (pos > 0 && pos < doc.length && isHigh(doc.sliceString(pos - 1, pos).charCodeAt(0))) pos--;
  if (rand() < 0.6 || pos === doc.length) {
    const ch = pick(inserts);
    out.push(`i ${pos} ${ch.codePointAt(0).toString(16)}`);
    doc = doc.replace(pos, pos, Text.of(ch.split('\n')));
  } else {
    const units = isHigh(doc.sliceString(pos, pos + 1).charCodeAt(0)) ? 2 : 1;
    out.push(`d ${pos} ${units}`);
    doc = doc.replace(pos, pos + units, Text.empty);
  }
  if (i % 100 === 99) out.push(`s ${Math.floor(rand() * Math.max(doc.length - 1024, 1))}`);
}
fs.writeFileSync(`${dir}/trace.txt`, out.join('\n') + '\n');
