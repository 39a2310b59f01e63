// The shapes of bench/reactive/reactive_bench.cpp against JavaScript signal
// libraries. Prints one JSON line per library and shape: {lib, shape, ns}.
import * as alien from 'alien-signals';
import * as preact from '@preact/signals-core';

const libs = {
  'alien-signals': {
    signal: (v) => alien.signal(v),
    computed: (fn) => alien.computed(fn),
    effect: (fn) => alien.effect(fn),
    read: (s) => s(),
    write: (s, v) => s(v),
  },
  '@preact/signals-core': {
    signal: (v) => preact.signal(v),
    computed: (fn) => preact.computed(fn),
    effect: (fn) => preact.effect(fn),
    read: (s) => s.value,
    write: (s, v) => {
      s.value = v;
    },
  },
};

// Each shape returns {step(i), dispose()}.
const shapes = {
  deep_chain(L) {
    const s = L.signal(0);
    let prev = L.computed(() => L.read(s));
    for (let i = 1; i < 1000; i++) {
      const p = prev;
      prev = L.computed(() => L.read(p) + 1);
    }
    let sink = 0;
    const last = prev;
    const stop = L.effect(() => {
      sink = L.read(last);
    });
    return { step: (i) => L.write(s, i), dispose: () => stop(), sink: () => sink };
  },
  broad_fanout(L) {
    const s = L.signal(0);
    let sink = 0;
    const stops = [];
    for (let i = 0; i < 1000; i++) stops.push(L.effect(() => { sink += L.read(s); }));
    return { step: (i) => L.write(s, i), dispose: () => stops.forEach((f) => f()), sink: () => sink };
  },
  diamond(L) {
    const s = L.signal(0);
    const mids = [];
    for (let i = 0; i < 5; i++) mids.push(L.computed(() => L.read(s) + i));
    const sum = L.computed(() => {
      let t = 0;
      for (const m of mids) t += L.read(m);
      return t;
    });
    let sink = 0;
    const stop = L.effect(() => { sink = L.read(sum); });
    return { step: (i) => L.write(s, i), dispose: () => stop(), sink: () => sink };
  },
  triangle(L) {
    const s = L.signal(0);
    const chain = [];
    let prev = L.computed(() => L.read(s));
    chain.push(prev);
    for (let i = 1; i < 10; i++) {
      const p = prev;
      prev = L.computed(() => L.read(p) + 1);
      chain.push(prev);
    }
    const sum = L.computed(() => {
      let t = 0;
      for (const m of chain) t += L.read(m);
      return t;
    });
    let sink = 0;
    const stop = L.effect(() => { sink = L.read(sum); });
    return { step: (i) => L.write(s, i), dispose: () => stop(), sink: () => sink };
  },
  mux(L) {
    const sources = [];
    for (let i = 0; i < 100; i++) sources.push(L.signal(i));
    const mux = L.computed(() => sources.map((s) => L.read(s)));
    let sink = 0;
    const stops = [];
    for (let i = 0; i < 100; i++) {
      const one = L.computed(() => L.read(mux)[i]);
      stops.push(L.effect(() => { sink += L.read(one); }));
    }
    return { step: (i) => L.write(sources[i % 100], i), dispose: () => stops.forEach((f) => f()), sink: () => sink };
  },
  repeated_observers(L) {
    const s = L.signal(0);
    const m = L.computed(() => {
      let t = 0;
      for (let k = 0; k < 30; k++) t += L.read(s);
      return t;
    });
    let sink = 0;
    const stop = L.effect(() => { sink = L.read(m); });
    return { step: (i) => L.write(s, i), dispose: () => stop(), sink: () => sink };
  },
  grid(L) {
    const cols = 100, rows = 10;
    const sources = [];
    for (let c = 0; c < cols; c++) sources.push(L.signal(c));
    let row = [];
    for (let c = 0; c < cols; c++) {
      const a = sources[c], b = sources[(c + 1) % cols];
      row.push(L.computed(() => L.read(a) + L.read(b)));
    }
    for (let r = 1; r < rows; r++) {
      const next = [];
      for (let c = 0; c < cols; c++) {
        const a = row[c], b = row[(c + 1) % cols];
        next.push(L.computed(() => (L.read(a) + L.read(b)) % 1000003));
      }
      row = next;
    }
    let sink = 0;
    const stops = row.map((cell) => L.effect(() => { sink += L.read(cell); }));
    return { step: (i) => L.write(sources[i % cols], i), dispose: () => stops.forEach((f) => f()), sink: () => sink };
  },
  create(L) {
    let sink = 0;
    return {
      step: () => {
        const stops = new Array(10000);
        for (let i = 0; i < 10000; i++) {
          const s = L.signal(i);
          stops[i] = L.effect(() => { sink += L.read(s); });
        }
        for (let i = 0; i < 10000; i++) stops[i]();
      },
      dispose: () => {},
      sink: () => sink,
    };
  },
};

function measure(shape, L) {
  const inst = shapes[shape](L);
  let i = 0;
  // Warm up for the JIT, then time batches until a second has passed.
  const warmEnd = process.hrtime.bigint() + 300_000_000n;
  while (process.hrtime.bigint() < warmEnd) for (let k = 0; k < 10; k++) inst.step(++i);
  let iters = 0;
  const start = process.hrtime.bigint();
  let now = start;
  while (now - start < 1_000_000_000n) {
    for (let k = 0; k < 10; k++) inst.step(++i);
    iters += 10;
    now = process.hrtime.bigint();
  }
  inst.dispose();
  if (inst.sink() === 0.5) console.error('unreachable');
  return Number(now - start) / iters;
}

const only = process.argv.slice(2);
for (const shape of Object.keys(shapes)) {
  if (only.length && !only.includes(shape)) continue;
  for (const [name, L] of Object.entries(libs)) {
    console.log(JSON.stringify({ lib: name, shape, ns: measure(shape, L) }));
  }
}
