// Replays doc.txt and trace.txt (see trace.mjs) on @codemirror/state's Text:
// replace, lineAt after every edit, sliceString for the slices. Prints one JSON
// line per round with the replay time in ns per operation, and the final
// document's length and line count and the sum of the looked-up line numbers,
// which bench_rope must match.
import fs from 'node:fs';
import { Text } from '@codemirror/state';

const [dir, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg ?? 1);
const source = fs.readFileSync(`${dir}/doc.txt`, 'utf8');
const ops = fs.readFileSync(`${dir}/trace.txt`, 'utf8').trim().split('\n').map((l) => {
  const [k, a, b] = l.split(' ');
  return { k, pos: Number(a), arg: k === 'i' ? String.fromCodePoint(parseInt(b, 16)) : Number(b) };
});
const edits = ops.filter((o) => o.k !== 's').length;

for (let r = 0; r < rounds; r++) {
  let doc = Text.of(source.split('\n'));
  let lineSum = 0;
  let sliced = 0;
  const t0 = process.hrtime.bigint();
  for (const o of ops) {
    if (o.k === 'i') {
      doc = doc.replace(o.pos, o.pos, Text.of(o.arg.split('\n')));
      lineSum += doc.lineAt(o.pos).number;
    } else if (o.k === 'd') {
      doc = doc.replace(o.pos, o.pos + o.arg, Text.empty);
      lineSum += doc.lineAt(o.pos).number;
    } else {
      sliced += doc.sliceString(o.pos, o.pos + 1024).length;
    }
  }
  const ns = Number(process.hrtime.bigint() - t0) / edits;
  console.log(JSON.stringify({ lib: '@codemirror/state', ns, length: doc.length, lines: doc.lines, lineSum, sliced }));
}
