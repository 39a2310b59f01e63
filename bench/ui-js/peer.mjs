// The benchmark peer: a keyed For of 1,000 rows in solid-js over an in-memory
// doubly linked tree. Prints one "name ns_per_op" line per operation.
// Run: npm ci && node --conditions=browser peer.mjs
import { createRenderer } from "solid-js/universal";
import { createSignal, createRoot, For, batch } from "solid-js";

class Node {
  constructor(tag) {
    this.tag = tag;
    this.parent = this.first = this.last = this.prev = this.next = null;
    this.props = {};
    this.text = "";
  }
}

const r = createRenderer({
  createElement: (tag) => new Node(tag),
  createTextNode: (t) => Object.assign(new Node("#text"), { text: t }),
  replaceText: (n, t) => { n.text = t; },
  isTextNode: (n) => n.tag === "#text",
  setProperty: (n, k, v) => { n.props[k] = v; },
  insertNode: (p, n, anchor) => {
    if (n.parent) r0.removeNode(n.parent, n);
    n.parent = p;
    if (anchor) {
      n.prev = anchor.prev; n.next = anchor;
      if (anchor.prev) anchor.prev.next = n; else p.first = n;
      anchor.prev = n;
    } else {
      n.prev = p.last; n.next = null;
      if (p.last) p.last.next = n; else p.first = n;
      p.last = n;
    }
  },
  removeNode: (p, n) => r0.removeNode(p, n),
  getParentNode: (n) => n.parent,
  getFirstChild: (n) => n.first,
  getNextSibling: (n) => n.next,
});
const r0 = {
  removeNode(p, n) {
    if (n.prev) n.prev.next = n.next; else p.first = n.next;
    if (n.next) n.next.prev = n.prev; else p.last = n.prev;
    n.parent = n.prev = n.next = null;
  },
};
const { createElement, insert, setProp, createComponent } = r;

let nextId = 1;
const rows = (n) => Array.from({ length: n }, () => ({ id: nextId, label: `row ${nextId++}` }));

function Row(item) {
  const row = createElement("row");
  setProp(row, "style", { direction: "row", align: "center" });
  const label = createElement("box");
  setProp(label, "style", { width: 100, padding: 4 });
  setProp(label, "label", item.label);
  const a = createElement("box");
  setProp(a, "style", { width: 20 });
  const b = createElement("box");
  setProp(b, "style", { height: 10 });
  insert(row, label);
  insert(row, a);
  insert(row, b);
  return row;
}

function run(name, setup, op, reps) {
  let total = 0n;
  for (let i = 0; i < reps; i++) {
    const root = new Node("root");
    const [items, setItems] = createSignal([]);
    const dispose = createRoot((d) => {
      insert(root, () => createComponent(For, { get each() { return items(); }, children: (it) => Row(it) }));
      return d;
    });
    setup(setItems, items);
    const t0 = process.hrtime.bigint();
    batch(() => op(setItems, items));
    total += process.hrtime.bigint() - t0;
    dispose();
  }
  console.log(`${name} ${Number(total / BigInt(reps))}`);
}

const reps = 50;
const none = () => {};
const filled = (set) => set(rows(1000));
run("build", none, (set) => set(rows(1000)), reps);
run("replace_all", filled, (set) => set(rows(1000)), reps);
run("swap_two", filled, (set, get) => {
  const a = get().slice();
  [a[1], a[998]] = [a[998], a[1]];
  set(a);
}, reps);
run("reverse", filled, (set, get) => set(get().slice().reverse()), reps);
run("remove_one", filled, (set, get) => set(get().filter((_, i) => i !== 500)), reps);
run("clear", filled, (set) => set([]), reps);
