// The page script's own bookkeeping, run in a bare context with a stand-in
// for the WebView2 message object: calls and replies, aborts, channels,
// sources, events and the window functions. Page behaviours that need a
// document are left to a real browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(new URL("./bridge.js", import.meta.url), "utf8");
const SECRET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A fresh page: |posts| holds every posted message's object; errors thrown
// later (listeners, handlers) land in |later|.
function page(config = {}, { transport = true, failPost = null } = {}) {
  const posts = [];
  const later = [];
  const sandbox = {
    setTimeout(fn) {
      try {
        fn();
      } catch (e) {
        later.push(e);
      }
      return 0;
    },
    AbortController,
    Promise,
    Error,
    TypeError,
  };
  if (transport) {
    sandbox.chrome = {
      webview: {
        postMessage(text) {
          if (failPost && failPost(text)) throw new Error("post failed");
          assert.ok(text.startsWith(SECRET), text);
          posts.push(JSON.parse(text.slice(SECRET.length)));
        },
      },
    };
  }
  vm.createContext(sandbox);
  const cfg = { platform: "win32", windowId: 3, version: "1.0.0-beta.13", secret: SECRET, locale: "", dir: "", ...config };
  const run = () => vm.runInContext("(function(__VESK_CONFIG__){\n" + source + "})(" + JSON.stringify(cfg) + ");", sandbox);
  run();
  const key = () => posts.find((p) => p.k !== undefined)?.k;
  const receive = (m) => sandbox.__vesk.receive(m);
  return { sandbox, posts, later, run, key, receive, vesk: sandbox.vesk };
}

const tick = () => new Promise((r) => setImmediate(r));
// Objects made inside the page's context have its prototypes.
const plain = (v) => JSON.parse(JSON.stringify(v));

test("installs once, and not at all without a transport", () => {
  const p = page();
  assert.deepEqual(p.posts, [{ t: "dom-ready" }]);
  const first = p.sandbox.vesk;
  p.run();
  assert.equal(p.sandbox.vesk, first);
  assert.deepEqual(p.posts, [{ t: "dom-ready" }]);
  assert.ok(Object.isFrozen(first) && Object.isFrozen(first.window));
  assert.ok(Object.keys(p.sandbox).includes("vesk"));
  assert.ok(!Object.keys(p.sandbox).includes("__vesk"));

  const none = page({}, { transport: false });
  assert.equal(none.sandbox.vesk, undefined);
  assert.equal(none.sandbox.__vesk, undefined);
});

test("configuration values and defaults", () => {
  const cases = [
    { cfg: {}, locale: "en", dir: "ltr" },
    { cfg: { locale: "ar-EG", dir: "rtl" }, locale: "ar-EG", dir: "rtl" },
    { cfg: { locale: "de", dir: "RTL" }, locale: "de", dir: "ltr" },
  ];
  for (const c of cases) {
    const { vesk } = page(c.cfg);
    assert.equal(vesk.locale, c.locale);
    assert.equal(vesk.dir, c.dir);
    assert.equal(vesk.platform, "win32");
    assert.equal(vesk.windowId, 3);
    assert.equal(vesk.windowActive, true);
    assert.deepEqual(plain(vesk.preferences), {
      accent: null, reduceMotion: false, reduceTransparency: false, highContrast: false, textScale: 1,
    });
  }
});

test("calls, replies and call errors", async () => {
  const p = page();
  const results = [];
  const calls = [
    p.vesk.call("svc.Add", 1, 2),
    p.vesk.call("svc.Fail"),
    p.vesk.call("svc.Bare"),
  ];
  calls.forEach((c, i) => c.then((v) => (results[i] = ["ok", v]), (e) => (results[i] = ["err", e])));
  const key = p.key();
  assert.match(key, /^[0-9a-z]+$/);
  assert.deepEqual(p.posts.slice(1), [
    { t: "call", id: 1, k: key, m: "svc.Add", a: [1, 2] },
    { t: "call", id: 2, k: key, m: "svc.Fail", a: [] },
    { t: "call", id: 3, k: key, m: "svc.Bare", a: [] },
  ]);
  // Another document's key and unknown ids change nothing.
  p.receive({ t: "reply", id: 1, k: key + "x", ok: true, v: 9 });
  p.receive({ t: "reply", id: 99, k: key, ok: true, v: 9 });
  await tick();
  assert.equal(results.length, 0);
  p.receive([
    { t: "reply", id: 1, k: key, ok: true, v: 3 },
    { t: "reply", id: 2, k: key, ok: false, e: "no luck" },
    { t: "reply", id: 3, k: key, ok: false },
    { t: "reply", id: 1, k: key, ok: true, v: 4 },
  ]);
  await tick();
  assert.deepEqual(results[0], ["ok", 3]);
  assert.equal(results[1][1].name, "CallError");
  assert.equal(results[1][1].method, "svc.Fail");
  assert.equal(results[1][1].message, "no luck");
  assert.equal(results[2][1].message, "unknown error");
});

test("a call whose post fails is rejected with that error", async () => {
  const p = page({}, { failPost: (t) => t.includes('"t":"call"') });
  await assert.rejects(p.vesk.call("svc.X"), /post failed/);
});

test("aborting a call", async () => {
  const p = page();
  const done = new AbortController();
  done.abort("gone");
  await assert.rejects(p.vesk.callWith("svc.X", [], { signal: done.signal }), (e) => e === "gone");
  assert.equal(p.posts.length, 1, "an aborted signal sends nothing");

  const ctl = new AbortController();
  const ch = p.vesk.channel();
  const call = p.vesk.callWith("svc.Long", [ch, 5], { signal: ctl.signal });
  const key = p.key();
  assert.deepEqual(p.posts.at(-1), { t: "call", id: 1, k: key, m: "svc.Long", a: [1, 5], cancel: true });
  ctl.abort(new Error("stop"));
  await assert.rejects(call, /stop/);
  assert.deepEqual(p.posts.at(-1), { t: "cancel", id: 1, k: key });
  // The reply that arrives anyway is ignored, and the channel was released.
  p.receive({ t: "reply", id: 1, k: key, ok: true, v: 1 });
  const again = p.vesk.call("svc.Y", ch);
  await assert.rejects(again, /a channel can be passed to one call, before it is closed/);
});

test("window functions", async () => {
  const p = page();
  p.vesk.window.setSize(1.4, 2.6);
  p.vesk.window.setPosition(-3.5, 10);
  p.vesk.window.setTitle("t");
  p.vesk.window.minimize("ignored");
  p.vesk.window.setAlwaysOnTop(true, "floating");
  assert.deepEqual(
    p.posts.slice(1).map((m) => [m.m, m.a]),
    [
      ["vesk:window.SetSize", [1, 3]],
      ["vesk:window.SetPosition", [-3, 10]],
      ["vesk:window.SetTitle", ["t"]],
      ["vesk:window.Minimize", []],
      ["vesk:window.SetAlwaysOnTop", [true, "floating"]],
    ]
  );
  const before = p.posts.length;
  const bad = [
    ["setSize", [NaN, 1], "vesk: window.setSize takes finite numbers, got NaN, 1"],
    ["setPosition", [1, Infinity], "vesk: window.setPosition takes finite numbers, got 1, Infinity"],
    ["setSize", ["1", 2], "vesk: window.setSize takes finite numbers, got 1, 2"],
  ];
  for (const [fn, args, text] of bad) {
    await assert.rejects(p.vesk.window[fn](...args), (e) => e instanceof TypeError && e.message === text);
  }
  assert.equal(p.posts.length, before);
});

test("events and listeners", () => {
  const p = page({ locale: "en" });
  const heard = [];
  assert.throws(() => p.vesk.on("x", 1), (e) => e instanceof TypeError && e.message === "listener must be a function");
  p.vesk.on("vesk:window-active", (v) => heard.push(["active", v]));
  p.vesk.on("vesk:locale", (v) => heard.push(["locale", v.locale]));
  p.vesk.once("ping", (v) => heard.push(["once", v]));
  const off = p.vesk.on("ping", () => {
    throw new Error("listener broke");
  });
  p.vesk.on("ping", (v) => heard.push(["ping", v]));
  const ev = (n, payload) => ({ t: "event", n, p: payload });
  p.receive([
    ev("vesk:window-active", true), // the state it already has
    ev("vesk:window-active", "no"),
    ev("vesk:window-active", false),
    ev("vesk:locale", { dir: "rtl" }),
    ev("vesk:locale", { locale: "en" }),
    ev("vesk:locale", { locale: "he", dir: "rtl" }),
    ev("ping", 1),
    ev("ping", 2),
    { t: "other" },
    null,
  ]);
  off();
  p.receive(ev("ping", 3));
  assert.deepEqual(heard, [
    ["active", false],
    ["locale", "he"],
    ["once", 1],
    ["ping", 1],
    ["ping", 2],
    ["ping", 3],
  ]);
  assert.equal(p.later.length, 2);
  assert.equal(p.later[0].message, "listener broke");
  assert.equal(p.vesk.windowActive, false);
  assert.equal(p.vesk.locale, "he");
  assert.equal(p.vesk.dir, "rtl");
  p.receive(ev("vesk:preferences", { accent: "#ff0000", textScale: 2 }));
  assert.equal(p.vesk.preferences.accent, "#ff0000");
  assert.ok(Object.isFrozen(p.vesk.preferences));
});

test("channels: values, acknowledgements and the three ends", async () => {
  const p = page();
  const got = [];
  const ch = p.vesk.channel((v) => got.push(v));
  let closed = 0;
  ch.onclose = () => closed++;
  const call = p.vesk.call("svc.Stream", ch);
  const key = p.key();
  assert.deepEqual(p.posts.at(-1).a, [1]);
  p.receive([
    { t: "chan", c: 1, k: key, p: "a" },
    { t: "chan", c: 1, k: key, p: "b", a: 1 },
    { t: "chan", c: 1, k: "other", p: "x" },
    { t: "chan", c: 7, k: key, p: "y" },
  ]);
  assert.deepEqual(got, ["a", "b"]);
  assert.deepEqual(p.posts.at(-1), { t: "chan-ack", c: 1, k: key, n: 2 });
  p.receive({ t: "chan", c: 1, k: key, end: true });
  p.receive({ t: "chan", c: 1, k: key, p: "late" });
  assert.deepEqual(got, ["a", "b"]);
  assert.equal(closed, 1);
  p.receive({ t: "reply", id: 1, k: key, ok: true, v: null });
  assert.equal(await call, null);
  assert.equal(closed, 1);

  // Read as a sequence: queued values are acknowledged when taken.
  const seq = p.vesk.channel();
  p.vesk.call("svc.Seq", seq);
  p.receive([
    { t: "chan", c: 2, k: key, p: 1, a: 1 },
    { t: "chan", c: 2, k: key, p: 2 },
  ]);
  const n = p.posts.length;
  const first = await seq.next();
  assert.deepEqual(plain(first), { value: 1, done: false });
  assert.deepEqual(p.posts.slice(n), [{ t: "chan-ack", c: 2, k: key, n: 1 }]);
  assert.deepEqual(plain(await seq.next()), { value: 2, done: false });
  const waiting = seq.next();
  // The page closes it: the framework hears of it, the reader is done.
  seq.close();
  assert.deepEqual(p.posts.at(-1), { t: "chan-close", c: 2, k: key });
  assert.deepEqual(plain(await waiting), { done: true });
  await assert.rejects(p.vesk.call("svc.Again", seq), /a channel can be passed to one call, before it is closed/);

  // A channel closed before any call ends too, without telling the framework.
  const unused = p.vesk.channel();
  let ended = 0;
  unused.onclose = () => ended++;
  const count = p.posts.length;
  unused.close();
  unused.close();
  assert.equal(ended, 1);
  assert.equal(p.posts.length, count);
});

// Values queued before a handler is set are handed to it one by one; what the
// handler does to the channel meanwhile decides what happens to the rest.
test("channels: a handler set later that closes the channel or drops itself", async () => {
  const cases = [
    {
      name: "closes the channel",
      act: (ch) => ch.close(),
      got: ["a"],
      posts: (key) => [{ t: "chan-close", c: 1, k: key }],
      rest: [],
    },
    {
      name: "drops its handler",
      act: (ch) => (ch.onmessage = null),
      got: ["a"],
      posts: () => [],
      rest: [
        { value: "b", posts: (key) => [{ t: "chan-ack", c: 1, k: key, n: 2 }] },
        { value: "c", posts: () => [] },
      ],
    },
  ];
  for (const c of cases) {
    const p = page();
    const ch = p.vesk.channel();
    p.vesk.call("svc.Stream", ch);
    const key = p.key();
    p.receive([
      { t: "chan", c: 1, k: key, p: "a" },
      { t: "chan", c: 1, k: key, p: "b", a: 1 },
      { t: "chan", c: 1, k: key, p: "c" },
    ]);
    const got = [];
    const n = p.posts.length;
    ch.onmessage = (v) => {
      got.push(v);
      c.act(ch);
    };
    assert.deepEqual(got, c.got, c.name);
    assert.deepEqual(p.posts.slice(n), c.posts(key), c.name);
    assert.deepEqual(p.later, [], c.name);
    for (const r of c.rest) {
      const m = p.posts.length;
      assert.deepEqual(plain(await ch.next()), { value: r.value, done: false }, c.name);
      assert.deepEqual(p.posts.slice(m), r.posts(key), c.name);
    }
  }
});

test("passing streams: a second use fails and releases the others", async () => {
  const p = page();
  const a = p.vesk.channel();
  const s = p.vesk.source();
  p.vesk.call("svc.One", a);
  const fresh = p.vesk.channel();
  await assert.rejects(p.vesk.call("svc.Two", fresh, s, a), /a channel can be passed to one call, before it is closed/);
  // The fresh channel got its id back and can still go to a call; the source
  // passed before the failure was closed.
  p.vesk.call("svc.Three", fresh);
  assert.deepEqual(p.posts.at(-1).a, [4]);
  await assert.rejects(p.vesk.call("svc.Four", s), /a source can be passed to one call, before it is closed/);
});

test("sources: sending, the 1 MiB window and closing", async () => {
  const p = page();
  const s = p.vesk.source();
  await assert.rejects(s.send(1), /vesk: pass the source to a call before sending/);
  const call = p.vesk.call("svc.Take", s);
  const key = p.key();
  await s.send({ n: 1 });
  await s.send(undefined);
  assert.deepEqual(p.posts.slice(-2), [
    { t: "src-push", c: 1, k: key, p: { n: 1 } },
    { t: "src-push", c: 1, k: key },
  ]);
  // Fill the window: a send past it waits for an acknowledgement.
  const big = "x".repeat(600000);
  await s.send(big);
  await s.send(big);
  let sent = false;
  const held = s.send(big).then(() => (sent = true));
  await tick();
  assert.equal(sent, false);
  const before = p.posts.length;
  p.receive({ t: "src-ack", c: 1, k: key, n: 3 });
  await held;
  assert.equal(p.posts.length, before + 1);
  s.close();
  assert.deepEqual(p.posts.at(-1), { t: "src-end", c: 1, k: key });
  await assert.rejects(s.send(2), /vesk: the source is closed/);
  // The reply closes what the call was given.
  p.receive({ t: "reply", id: 1, k: key, ok: true, v: 4 });
  assert.equal(await call, 4);

  const t = p.vesk.source();
  p.vesk.call("svc.Take", t);
  await t.send(big);
  await t.send(big);
  const waiting = t.send(big);
  p.receive({ t: "src-close", c: 2, k: key });
  await assert.rejects(waiting, /vesk: the source is closed/);
});
