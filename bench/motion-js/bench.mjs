// The shape of bench/motion/motion_bench.cpp against popmotion's spring
// generator: 10,000 tracks (half four colour values, half fourteen pose values)
// under the default spring, retargeted every 30 frames, advanced for 600 frames
// of 16.67 ms. Each value is one generator; a retarget starts a new generator
// from the current value and velocity, as popmotion's own animate does.
// Prints one JSON line: {lib, shape, ns} (the time of the whole run).
import { spring } from 'popmotion';

const kTracks = 10000, kFrames = 600, kEvery = 30, kFrameMs = 16.67;
const stiffness = 157.91367041742973, damping = 25.132741228718345;
const restDelta = 0.001, restSpeed = Math.sqrt(stiffness) * 0.001;

const widths = [];
for (let i = 0; i < kTracks; i++) widths.push(i % 2 === 0 ? 4 : 14);
const n = widths.reduce((a, b) => a + b, 0);

const target = (v, round) => ((v * 7 + round * 13) % 100) / 100;

function run() {
  const gens = new Array(n), starts = new Float64Array(n), prev = new Float64Array(n), cur = new Float64Array(n);
  for (let v = 0; v < n; v++) {
    gens[v] = spring({ from: 0, to: target(v, 0), stiffness, damping, mass: 1, restDelta, restSpeed });
    starts[v] = 0;
  }
  let sink = 0;
  for (let f = 1; f <= kFrames; f++) {
    const now = f * kFrameMs;
    if (f % kEvery === 0) {
      const round = f / kEvery;
      for (let v = 0; v < n; v++) {
        const velocity = ((cur[v] - prev[v]) / kFrameMs) * 1000;
        gens[v] = spring({ from: cur[v], to: target(v, round), velocity, stiffness, damping, mass: 1, restDelta, restSpeed });
        starts[v] = now - kFrameMs;
      }
    }
    for (let v = 0; v < n; v++) {
      prev[v] = cur[v];
      cur[v] = gens[v].next(now - starts[v]).value;
    }
    sink += cur[f % n];
  }
  return sink;
}

run();  // warm-up
const t0 = process.hrtime.bigint();
const sink = run();
const ns = Number(process.hrtime.bigint() - t0);
console.log(JSON.stringify({ lib: 'popmotion', shape: 'springs', ns, sink }));
