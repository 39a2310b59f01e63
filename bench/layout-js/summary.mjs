// What the layout benchmarks' summaries share: reading both sides' times,
// formatting them, and checking our boxes against a peer's.
import fs from 'node:fs';

// Best time in ns per shape from the Google Benchmark files cpp.N.json; names
// maps a benchmark's name (without BM_ and arguments) to its shape.
export function readOurs(dir, names) {
  const best = {};
  for (const f of fs.readdirSync(dir).filter((f) => /^cpp\.\d+\.json$/.test(f))) {
    for (const b of JSON.parse(fs.readFileSync(`${dir}/${f}`, 'utf8')).benchmarks) {
      const key = names[b.name.replace(/^BM_/, '').replace(/\/.*$/, '')];
      if (key === undefined) continue;
      const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
      best[key] = Math.min(best[key] ?? Infinity, b.real_time * scale);
    }
  }
  return best;
}

// Best time in ns per shape and library from the peers' lines in js.jsonl.
export function readPeers(dir) {
  const best = {};
  for (const line of fs.readFileSync(`${dir}/js.jsonl`, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const r = JSON.parse(line);
    const row = (best[r.shape] ??= {});
    row[r.lib] = Math.min(row[r.lib] ?? Infinity, r.ns);
  }
  return best;
}

export const fmt = (ns) =>
  ns === undefined ? '-' : ns >= 1e6 ? (ns / 1e6).toFixed(2) + ' ms' : ns >= 1e3 ? (ns / 1e3).toFixed(1) + ' us' : ns.toFixed(0) + ' ns';
export const pad = (s, n) => String(s).padEnd(n);

// Prints the boxes of oursFile that differ from peerFile's by more than 0.01
// (the first 20 of them) and returns how many differ.
export function checkBoxes(dir, what, peer, oursFile, peerFile) {
  const ours = JSON.parse(fs.readFileSync(`${dir}/${oursFile}`, 'utf8'));
  const theirs = JSON.parse(fs.readFileSync(`${dir}/${peerFile}`, 'utf8'));
  let bad = 0;
  if (ours.length !== theirs.length) {
    console.log(`${what} count differs: ours ${ours.length}, ${peer} ${theirs.length}`);
    bad++;
  }
  for (let i = 0; i < Math.min(ours.length, theirs.length); i++) {
    const d = ours[i].map((v, k) => Math.abs(v - theirs[i][k]));
    if (Math.max(...d) > 0.01) {
      if (bad < 20) console.log(`${what} ${i}: ours ${ours[i].join(',')} ${peer} ${theirs[i].join(',')}`);
      bad++;
    }
  }
  console.log(bad ? `${bad} ${what}es differ from ${peer}'s by more than 0.01`
                  : `all ${ours.length} ${what}es match ${peer}'s within 0.01`);
  return bad;
}
