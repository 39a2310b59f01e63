// The page side of the bridge. The framework wraps this text in a function of
// one parameter, __VESK_CONFIG__, the window's configuration, and runs it in
// every document before the document's own scripts.
"use strict";
var cfg = __VESK_CONFIG__ || {};
var g = typeof globalThis !== "undefined" ? globalThis : window;
if (Object.prototype.hasOwnProperty.call(g, "__vesk")) return;

// Only the WebView2 transport exists where this runs.
var webview = g.chrome && g.chrome.webview;
if (!webview || typeof webview.postMessage !== "function") return;
var secret = String(cfg.secret || "");

function post(obj) {
  webview.postMessage(secret + JSON.stringify(obj));
}
function postQuietly(obj) {
  try {
    post(obj);
  } catch (e) {
    // Simple messages are best effort.
  }
}
function rethrowLater(e) {
  setTimeout(function () {
    throw e;
  }, 0);
}

var pageKey = Math.random().toString(36).slice(2) + Date.now().toString(36);
var callCounter = 0;
var pending = new Map();
var listeners = new Map();
var streamCounter = 0;
var channels = new Map();
var sources = new Map();
var preferences = Object.freeze({
  accent: null,
  reduceMotion: false,
  reduceTransparency: false,
  highContrast: false,
  textScale: 1,
});
var locale = cfg.locale ? String(cfg.locale) : "en";
var dir = cfg.dir === "rtl" ? "rtl" : "ltr";
var windowActive = true;
var cssVars = new Map();

class CallError extends Error {
  constructor(method, message) {
    super(message);
    this.name = "CallError";
    this.method = method;
  }
}

// Channels: values the framework streams to the page during one call.
function Channel(handler) {
  this._id = 0;
  this._closed = false;
  this._ended = false;
  this._queue = [];
  this._readers = [];
  this._count = 0;
  this._handler = null;
  this.onclose = null;
  if (handler !== undefined) this.onmessage = handler;
}
Object.defineProperty(Channel.prototype, "onmessage", {
  get: function () {
    return this._handler;
  },
  set: function (fn) {
    this._handler = typeof fn === "function" ? fn : null;
    // One at a time from the queue itself: a handler that closes the channel
    // drops the rest, and one that unsets itself leaves the rest for readers.
    while (this._handler && this._queue.length) this._hand(this._queue.shift());
  },
});
Channel.prototype._hand = function (item) {
  try {
    this._handler(item.value);
  } catch (e) {
    rethrowLater(e);
  }
  if (item.ask) this._ack(item.seq);
};
Channel.prototype._ack = function (seq) {
  if (this._id) postQuietly({ t: "chan-ack", c: this._id, k: pageKey, n: seq });
};
Channel.prototype._deliver = function (value, ask) {
  if (this._closed) return;
  var item = { value: value, seq: ++this._count, ask: ask };
  if (this._handler) {
    this._hand(item);
  } else if (this._readers.length) {
    this._readers.shift()({ value: value, done: false });
    if (ask) this._ack(item.seq);
  } else {
    this._queue.push(item);
  }
};
Channel.prototype._end = function () {
  if (this._ended) return;
  this._ended = true;
  this._closed = true;
  if (this._id) channels.delete(this._id);
  this._id = 0;
  if (!this._queue.length) {
    var readers = this._readers;
    this._readers = [];
    for (var i = 0; i < readers.length; i++) readers[i]({ value: undefined, done: true });
  }
  if (typeof this.onclose === "function") {
    try {
      this.onclose();
    } catch (e) {
      rethrowLater(e);
    }
  }
};
Channel.prototype.close = function () {
  if (this._ended) return;
  var id = this._id;
  this._closed = true;
  this._queue = [];
  if (id) postQuietly({ t: "chan-close", c: id, k: pageKey });
  this._end();
};
Channel.prototype.next = function () {
  var self = this;
  if (this._queue.length) {
    var item = this._queue.shift();
    if (item.ask) this._ack(item.seq);
    return Promise.resolve({ value: item.value, done: false });
  }
  if (this._closed) return Promise.resolve({ value: undefined, done: true });
  return new Promise(function (resolve) {
    self._readers.push(resolve);
  });
};
Channel.prototype.return = function () {
  this.close();
  return Promise.resolve({ value: undefined, done: true });
};
Channel.prototype[Symbol.asyncIterator] = function () {
  return this;
};
Channel.prototype.toJSON = function () {
  return this._id;
};

// Sources: values the page streams to the framework during one call.
var kSourceWindow = 1048576;
function Source() {
  this._id = 0;
  this._closed = false;
  this._posted = 0;
  this._acked = 0;
  this._seq = 0;
  this._records = [];
  this._waiting = [];
  this._ending = false;
}
Source.prototype.send = function (value) {
  if (this._closed || this._ending) return Promise.reject(new Error("vesk: the source is closed"));
  if (!this._id) return Promise.reject(new Error("vesk: pass the source to a call before sending"));
  var text = '{"t":"src-push","c":' + this._id + ',"k":' + JSON.stringify(pageKey);
  var json = JSON.stringify(value);
  if (json !== undefined) text += ',"p":' + json;
  text += "}";
  var self = this;
  return new Promise(function (resolve, reject) {
    self._waiting.push({ text: text, resolve: resolve, reject: reject });
    self._pump();
  });
};
Source.prototype._pump = function () {
  while (this._waiting.length && this._posted - this._acked < kSourceWindow && !this._closed) {
    var w = this._waiting.shift();
    var seq = ++this._seq;
    this._posted += w.text.length + 64;
    this._records.push({ seq: seq, posted: this._posted });
    try {
      webview.postMessage(secret + w.text);
      w.resolve();
    } catch (e) {
      w.reject(e);
    }
  }
  if (this._ending && !this._waiting.length && !this._closed) {
    var id = this._id;
    this._closed = true;
    if (id) postQuietly({ t: "src-end", c: id, k: pageKey });
  }
};
Source.prototype._ackUpTo = function (n) {
  var last = null;
  while (this._records.length && this._records[0].seq <= n) last = this._records.shift();
  if (last) this._acked = last.posted;
  this._pump();
};
Source.prototype.close = function () {
  if (this._closed || this._ending) return;
  this._ending = true;
  this._pump();
};
Source.prototype._shut = function () {
  this._closed = true;
  if (this._id) sources.delete(this._id);
  var waiting = this._waiting;
  this._waiting = [];
  for (var i = 0; i < waiting.length; i++) waiting[i].reject(new Error("vesk: the source is closed"));
};
Source.prototype.toJSON = function () {
  return this._id;
};

function releaseStreams(streams) {
  for (var i = 0; i < streams.length; i++) {
    var s = streams[i];
    if (s instanceof Channel) {
      channels.delete(s._id);
      s._id = 0;
    } else {
      s._shut();
    }
  }
}
function endStreams(streams) {
  for (var i = 0; i < streams.length; i++) {
    if (streams[i] instanceof Channel) streams[i]._end();
    else streams[i]._shut();
  }
}

function callWith(name, args, options) {
  args = Array.prototype.slice.call(args || []);
  var signal = options && options.signal;
  if (signal && signal.aborted) {
    return Promise.reject(signal.reason !== undefined ? signal.reason : new Error("vesk: the call was aborted"));
  }
  var id = ++callCounter;
  var streams = [];
  for (var i = 0; i < args.length; i++) {
    var a = args[i];
    if (a instanceof Channel || a instanceof Source) {
      if (a._id || a._closed) {
        releaseStreams(streams);
        return Promise.reject(
          new Error(
            a instanceof Channel
              ? "vesk: a channel can be passed to one call, before it is closed"
              : "vesk: a source can be passed to one call, before it is closed"
          )
        );
      }
      a._id = ++streamCounter;
      (a instanceof Channel ? channels : sources).set(a._id, a);
      streams.push(a);
    }
  }
  return new Promise(function (resolve, reject) {
    var entry = { name: name, resolve: resolve, reject: reject, streams: streams, unlisten: null };
    if (signal) {
      var onAbort = function () {
        if (pending.get(id) !== entry) return;
        pending.delete(id);
        releaseStreams(streams);
        postQuietly({ t: "cancel", id: id, k: pageKey });
        endStreams(streams);
        reject(signal.reason !== undefined ? signal.reason : new Error("vesk: the call was aborted"));
      };
      signal.addEventListener("abort", onAbort, { once: true });
      entry.unlisten = function () {
        signal.removeEventListener("abort", onAbort);
      };
    }
    pending.set(id, entry);
    var msg = { t: "call", id: id, k: pageKey, m: String(name), a: args };
    if (signal) msg.cancel = true;
    try {
      post(msg);
    } catch (e) {
      pending.delete(id);
      if (entry.unlisten) entry.unlisten();
      releaseStreams(streams);
      reject(e);
    }
  });
}

function settle(entry) {
  if (entry.unlisten) entry.unlisten();
  endStreams(entry.streams);
}

function on(name, fn) {
  if (typeof fn !== "function") throw new TypeError("listener must be a function");
  var set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(fn);
  return function () {
    set.delete(fn);
  };
}
function once(name, fn) {
  if (typeof fn !== "function") throw new TypeError("listener must be a function");
  var off = on(name, function (p) {
    off();
    fn(p);
  });
  return off;
}

function receiveOne(m) {
  if (!m || typeof m !== "object") return;
  if (m.t === "event") {
    var p = m.p;
    if (m.n === "vesk:preferences") {
      preferences = Object.freeze(p);
    } else if (m.n === "vesk:window-active") {
      if (typeof p !== "boolean" || p === windowActive) return;
      windowActive = p;
    } else if (m.n === "vesk:locale") {
      if (!p || typeof p.locale !== "string" || p.locale === locale) return;
      locale = p.locale;
      dir = p.dir === "rtl" ? "rtl" : "ltr";
    }
    var set = listeners.get(m.n);
    if (!set) return;
    var copy = Array.from(set);
    for (var i = 0; i < copy.length; i++) {
      try {
        copy[i](p);
      } catch (e) {
        rethrowLater(e);
      }
    }
    return;
  }
  if (m.k !== pageKey) return;
  if (m.t === "reply") {
    var entry = pending.get(m.id);
    if (!entry) return;
    pending.delete(m.id);
    settle(entry);
    if (m.ok === true) entry.resolve(m.v);
    else entry.reject(new CallError(entry.name, m.e !== undefined ? m.e : "unknown error"));
  } else if (m.t === "chan") {
    var ch = channels.get(m.c);
    if (!ch) return;
    if (m.end === true) ch._end();
    else ch._deliver(m.p, m.a === 1);
  } else if (m.t === "src-ack") {
    var s = sources.get(m.c);
    if (s) s._ackUpTo(m.n);
  } else if (m.t === "src-close") {
    var sc = sources.get(m.c);
    if (sc) sc._shut();
  }
}
function receive(msgs) {
  if (Array.isArray(msgs)) {
    for (var i = 0; i < msgs.length; i++) receiveOne(msgs[i]);
  } else {
    receiveOne(msgs);
  }
}

// CSS variables and the fit-content rule, in one style sheet.
var doc = g.document;
var sheet = null;
var styleElement = null;
var fitRule = "";
function cssText() {
  var parts = [];
  cssVars.forEach(function (v, k) {
    if (v !== null && v !== undefined) parts.push(k + ":" + v);
  });
  return (parts.length ? ":root{" + parts.join(";") + "}" : "") + fitRule;
}
function writeCSS() {
  if (!doc) return;
  var text = cssText();
  if (typeof g.CSSStyleSheet === "function" && doc.adoptedStyleSheets !== undefined) {
    try {
      if (!sheet) {
        sheet = new g.CSSStyleSheet();
        doc.adoptedStyleSheets = doc.adoptedStyleSheets.concat([sheet]);
      }
      sheet.replaceSync(text);
      return;
    } catch (e) {
      sheet = null;
    }
  }
  var parent = doc.head || doc.documentElement;
  if (!parent) {
    doc.addEventListener("DOMContentLoaded", writeCSS, { once: true });
    return;
  }
  if (!styleElement) {
    styleElement = doc.createElement("style");
    parent.appendChild(styleElement);
  }
  styleElement.textContent = text;
}
function px(v) {
  return typeof v === "number" ? v + "px" : null;
}

function onTitleBar(p) {
  if (!p) return;
  cssVars.set("--vesk-titlebar-height", px(p.height));
  cssVars.set("--vesk-titlebar-inset-left", px(p.left));
  cssVars.set("--vesk-titlebar-inset-right", px(p.right));
  cssVars.set("--vesk-titlebar-controls-bottom", px(p.bottom));
  cssVars.set("--vesk-titlebar-controls-left", px(p.controlsLeft));
  cssVars.set("--vesk-titlebar-controls-right", px(p.controlsRight));
  writeCSS();
}
function onPreferences(p) {
  if (!p) return;
  cssVars.set("--vesk-accent", typeof p.accent === "string" ? p.accent : null);
  cssVars.set("--vesk-text-scale", p.textScale === undefined ? null : String(p.textScale));
  writeCSS();
}
function onWindowActive(active) {
  var root = doc && doc.documentElement;
  if (!root) return;
  if (active) root.removeAttribute("data-vesk-window-inactive");
  else root.setAttribute("data-vesk-window-inactive", "");
}

// Fit content: the rule that lets the root take its natural width, and the
// size reports the window sizes itself by.
var fit = cfg.fit ? Object.assign({}, cfg.fit) : null;
var allowance = 0;
var lastSize = null;
function writeFitRule() {
  if (!fit) return;
  var r = ["width:max-content"];
  if (fit.minWidth > 0) r.push("min-width:" + Math.max(0, fit.minWidth - allowance) + "px");
  if (fit.maxWidth > 0) r.push("max-width:" + Math.max(0, fit.maxWidth - allowance) + "px");
  if (fit.minHeight > 0) r.push("min-height:" + fit.minHeight + "px");
  fitRule = ":where(:root){" + r.join(";") + "}";
  writeCSS();
}
var measuring = false;
var remeasureQueued = false;
// |again| is the one re-measure after the rule changed: a layout that flips
// the allowance back and forth settles there instead of looping.
function measure(inResize, again) {
  if (!fit || !doc || !doc.documentElement) return;
  var scroller = doc.scrollingElement || doc.documentElement;
  var sw = Math.max(0, g.innerWidth - scroller.clientWidth);
  var shBar = Math.max(0, g.innerHeight - scroller.clientHeight);
  var box = doc.documentElement.getBoundingClientRect();
  var w = box.width;
  var h = box.height;
  var want = fit.maxHeight > 0 && h > fit.maxHeight ? sw : 0;
  if (want !== allowance && !again) {
    allowance = want;
    if (inResize) {
      if (!remeasureQueued) {
        remeasureQueued = true;
        g.requestAnimationFrame(function () {
          remeasureQueued = false;
          writeFitRule();
          measure(false);
        });
      }
      return;
    }
    writeFitRule();
    return measure(false, true);
  }
  var body = doc.body;
  var sh = body && body.scrollWidth > body.clientWidth ? shBar : 0;
  if (lastSize && lastSize.w === w && lastSize.h === h && lastSize.sw === sw && lastSize.sh === sh) return;
  lastSize = { w: w, h: h, sw: sw, sh: sh };
  postQuietly({ t: "content-size", w: w, h: h, sw: sw, sh: sh });
}
function startMeasuring() {
  if (!fit || measuring) {
    measure(false);
    return;
  }
  measuring = true;
  if (typeof g.ResizeObserver === "function" && doc.documentElement) {
    new g.ResizeObserver(function () {
      measure(true);
    }).observe(doc.documentElement);
  }
  g.addEventListener("resize", function () {
    measure(true);
  });
  measure(false);
}
function onFitContent(p) {
  if (!p) return;
  fit = Object.assign({}, p);
  writeFitRule();
  measure(false);
}

// Theme colour from the head's "theme-color" meta elements.
var lastColor = null;
var colorReady = false;
var probe = null;
function hex2(n) {
  n = Math.max(0, Math.min(255, Math.round(n)));
  return (n < 16 ? "0" : "") + n.toString(16);
}
function normaliseColor(text) {
  if (!doc) return null;
  if (!probe) {
    var canvas = doc.createElement("canvas");
    canvas.width = canvas.height = 1;
    probe = canvas.getContext("2d", { willReadFrequently: true });
    if (!probe) return null;
  }
  probe.fillStyle = "#000000";
  probe.fillStyle = text;
  var a = probe.fillStyle;
  probe.fillStyle = "#ffffff";
  probe.fillStyle = text;
  var b = probe.fillStyle;
  if (a === "#000000" && b === "#ffffff") return null;
  var v = String(a);
  if (/^#[0-9a-f]{6}$/i.test(v)) return v.toLowerCase() + "ff";
  var m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(v);
  if (m) return "#" + hex2(+m[1]) + hex2(+m[2]) + hex2(+m[3]) + hex2(m[4] === undefined ? 255 : +m[4] * 255);
  probe.clearRect(0, 0, 1, 1);
  probe.fillStyle = v;
  probe.fillRect(0, 0, 1, 1);
  var d = probe.getImageData(0, 0, 1, 1).data;
  return "#" + hex2(d[0]) + hex2(d[1]) + hex2(d[2]) + hex2(d[3]);
}
var watchedMedia = new Map();
function themeColorNow() {
  if (!doc || !doc.head) return "";
  var metas = doc.head.querySelectorAll("meta[name]");
  for (var i = 0; i < metas.length; i++) {
    var el = metas[i];
    if (String(el.getAttribute("name")).toLowerCase() !== "theme-color") continue;
    var media = el.getAttribute("media") || "";
    if (media && g.matchMedia) {
      var mq = watchedMedia.get(media);
      if (!mq) {
        mq = g.matchMedia(media);
        watchedMedia.set(media, mq);
        mq.addEventListener("change", function () {
          reportColor(false);
        });
      }
      if (!mq.matches) continue;
    }
    var c = normaliseColor(el.getAttribute("content") || "");
    if (c) return c;
  }
  return "";
}
function reportColor(force) {
  var v = themeColorNow();
  if (!colorReady && v === "") return;
  if (!force && v === lastColor) return;
  lastColor = v;
  postQuietly({ t: "theme-color", v: v });
}
function watchColor() {
  if (!doc || typeof g.MutationObserver !== "function") return;
  new g.MutationObserver(function () {
    reportColor(false);
  }).observe(doc, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["name", "content", "media"],
  });
  reportColor(false);
}

// Window controls.
function windowCall(method) {
  return function () {
    return callWith("vesk:window." + method, []);
  };
}
function windowCallArgs(method) {
  return function () {
    return callWith("vesk:window." + method, Array.prototype.slice.call(arguments));
  };
}
function windowPair(fn, method) {
  return function (a, b) {
    if (typeof a !== "number" || typeof b !== "number" || !isFinite(a) || !isFinite(b)) {
      return Promise.reject(
        new TypeError("vesk: window." + fn + " takes finite numbers, got " + String(a) + ", " + String(b))
      );
    }
    return callWith("vesk:window." + method, [Math.round(a), Math.round(b)]);
  };
}
var windowApi = Object.freeze({
  minimize: windowCall("Minimize"),
  maximize: windowCall("Maximize"),
  unmaximize: windowCall("Unmaximize"),
  toggleMaximize: windowCall("ToggleMaximize"),
  isMaximized: windowCall("IsMaximized"),
  isMinimized: windowCall("IsMinimized"),
  isFullScreen: windowCall("IsFullScreen"),
  isFocused: windowCall("IsFocused"),
  isAlwaysOnTop: windowCall("IsAlwaysOnTop"),
  toggleFullScreen: windowCall("ToggleFullScreen"),
  close: windowCall("Close"),
  focus: windowCall("Focus"),
  center: windowCall("Center"),
  getBounds: windowCall("GetBounds"),
  setFullScreen: windowCallArgs("SetFullScreen"),
  setAlwaysOnTop: windowCallArgs("SetAlwaysOnTop"),
  setTitle: function (title) {
    return callWith("vesk:window.SetTitle", [title]);
  },
  setSize: windowPair("setSize", "SetSize"),
  setPosition: windowPair("setPosition", "SetPosition"),
});

var api = Object.freeze(
  Object.defineProperties(
    {},
    {
      call: {
        value: function (name) {
          return callWith(name, Array.prototype.slice.call(arguments, 1));
        },
        enumerable: true,
      },
      callWith: { value: callWith, enumerable: true },
      channel: {
        value: function (handler) {
          return new Channel(handler);
        },
        enumerable: true,
      },
      source: {
        value: function () {
          return new Source();
        },
        enumerable: true,
      },
      on: { value: on, enumerable: true },
      once: { value: once, enumerable: true },
      platform: { value: cfg.platform, enumerable: true },
      windowId: { value: cfg.windowId, enumerable: true },
      version: { value: cfg.version, enumerable: true },
      preferences: {
        get: function () {
          return preferences;
        },
        enumerable: true,
      },
      locale: {
        get: function () {
          return locale;
        },
        enumerable: true,
      },
      dir: {
        get: function () {
          return dir;
        },
        enumerable: true,
      },
      windowActive: {
        get: function () {
          return windowActive;
        },
        enumerable: true,
      },
      window: { value: windowApi, enumerable: true },
    }
  )
);

Object.defineProperty(g, "vesk", { value: api, enumerable: true, writable: false, configurable: false });
// Find in page: every occurrence in the visible text is highlighted, one of
// them as the active match.
var search = null;
var findSheetAdded = false;
var skipParents = ["script", "style", "noscript", "template", "textarea"];
function visible(el) {
  if (typeof el.checkVisibility === "function") return el.checkVisibility();
  return el.getClientRects().length > 0;
}
// Lower case can be longer than the text it came from ("İ" becomes "i" and a
// combining dot), so positions in it are mapped back to the text's own: |from|
// and |to| give, per unit of the lower-case text, where its letter starts and
// ends in the original. Both are null when the lengths agree.
function lowered(s) {
  var text = s.toLowerCase();
  if (text.length === s.length) return { text: text, from: null, to: null };
  var from = [];
  var to = [];
  var spelled = "";
  for (var i = 0; i < s.length; ) {
    var n = s.codePointAt(i) > 0xffff ? 2 : 1;
    var l = s.substr(i, n).toLowerCase();
    spelled += l;
    for (var k = 0; k < l.length; k++) {
      from.push(i);
      to.push(i + n);
    }
    i += n;
  }
  // Letters lowered one at a time can differ from the whole text lowered (a
  // final sigma) but never in length; should they, search what was mapped.
  if (from.length !== text.length) text = spelled;
  return { text: text, from: from, to: to };
}
function findRanges(text, matchCase) {
  var out = [];
  if (!doc || !doc.body || !text) return out;
  var needle = matchCase ? text : text.toLowerCase();
  var walker = doc.createTreeWalker(doc.body, 4);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    var parent = node.parentElement;
    if (!parent || skipParents.indexOf(parent.localName) >= 0 || !visible(parent)) continue;
    var hay = matchCase ? { text: node.data, from: null, to: null } : lowered(node.data);
    for (var at = hay.text.indexOf(needle); at >= 0; at = hay.text.indexOf(needle, at + needle.length)) {
      var end = at + needle.length;
      var r = doc.createRange();
      r.setStart(node, hay.from ? hay.from[at] : at);
      r.setEnd(node, hay.to ? hay.to[end - 1] : end);
      out.push(r);
    }
  }
  return out;
}
function hasHighlights() {
  return typeof g.Highlight === "function" && g.CSS && g.CSS.highlights;
}
function clearFind() {
  if (!search) return;
  if (hasHighlights()) {
    g.CSS.highlights.delete("vesk-find");
    g.CSS.highlights.delete("vesk-find-active");
  } else if (g.getSelection) {
    g.getSelection().removeAllRanges();
  }
  search = null;
}
function find(text, options) {
  options = options || {};
  text = String(text === undefined ? "" : text);
  var matchCase = !!options.matchCase;
  var backward = !!options.backward;
  var fresh = !(options.next && search && search.text === text && search.matchCase === matchCase);
  if (fresh) {
    clearFind();
    var ranges = findRanges(text, matchCase);
    if (!ranges.length) return { matches: 0, active: 0 };
    search = { text: text, matchCase: matchCase, ranges: ranges, active: backward ? ranges.length - 1 : 0 };
  } else {
    var n = search.ranges.length;
    search.active = (search.active + (backward ? n - 1 : 1)) % n;
  }
  var active = search.ranges[search.active];
  if (hasHighlights()) {
    if (!findSheetAdded) {
      findSheetAdded = true;
      var st = doc.createElement("style");
      st.textContent =
        "::highlight(vesk-find){background-color:#fdeb62;color:black}" +
        "::highlight(vesk-find-active){background-color:#ff9632;color:black}";
      (doc.head || doc.documentElement).appendChild(st);
    }
    g.CSS.highlights.set("vesk-find", new g.Highlight(...search.ranges));
    g.CSS.highlights.set("vesk-find-active", new g.Highlight(active));
  } else if (g.getSelection) {
    var sel = g.getSelection();
    sel.removeAllRanges();
    sel.addRange(active);
  }
  var el = active.startContainer.parentElement;
  if (el && el.scrollIntoView) el.scrollIntoView({ block: "center", inline: "center" });
  return { matches: search.ranges.length, active: search.active + 1 };
}

Object.defineProperty(g, "__vesk", {
  value: Object.freeze({ receive: receive, find: find, stopFind: clearFind }),
  enumerable: false,
  writable: false,
  configurable: false,
});

on("vesk:title-bar", onTitleBar);
on("vesk:preferences", onPreferences);
on("vesk:window-active", onWindowActive);
if (fit) on("vesk:fit-content", onFitContent);

function ready() {
  colorReady = true;
  reportColor(false);
  if (fit) startMeasuring();
  postQuietly({ t: "dom-ready" });
}
if (doc) {
  watchColor();
  if (fit) writeFitRule();
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", ready, { once: true });
  else ready();
} else {
  postQuietly({ t: "dom-ready" });
}

// Window dragging from drag regions, the Escape key and context-menu details.
function closestInteractive(el) {
  for (var n = el; n && n.nodeType === 1; n = n.parentElement) {
    var tag = n.localName;
    if (tag === "input" || tag === "textarea" || tag === "select" || tag === "button" || tag === "summary" ||
        tag === "label") return true;
    if (tag === "a" && n.hasAttribute("href")) return true;
    if ((tag === "video" || tag === "audio") && n.hasAttribute("controls")) return true;
    if (n.isContentEditable && n.getAttribute("contenteditable") !== "false") return true;
  }
  return false;
}
function appRegion(el) {
  if (!el || el.nodeType !== 1) return "";
  var own = g.getComputedStyle(el).getPropertyValue("--app-region").trim();
  if (own) return own;
  if (g.CSS && g.CSS.supports && g.CSS.supports("-webkit-app-region", "drag")) {
    for (var n = el; n && n.nodeType === 1; n = n.parentElement) {
      var v = g.getComputedStyle(n).getPropertyValue("-webkit-app-region").trim();
      if (v === "drag" || v === "no-drag") return v;
    }
  }
  return "";
}
if (doc) {
  g.addEventListener(
    "mousedown",
    function (e) {
      if (e.button !== 0) return;
      var target = e.target;
      if (appRegion(target) !== "drag" || closestInteractive(target)) return;
      e.preventDefault();
      postQuietly({ t: e.detail === 2 ? "dblclick" : "drag" });
    },
    true
  );
  g.addEventListener("keydown", function (e) {
    if (e.key !== "Escape" || e.isComposing) return;
    setTimeout(function () {
      if (!e.defaultPrevented) postQuietly({ t: "escape" });
    }, 0);
  });
  var nonText = ["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"];
  g.addEventListener(
    "contextmenu",
    function (e) {
      var path = e.composedPath ? e.composedPath() : [];
      var target = path.length ? path[0] : e.target;
      var el = target && target.nodeType === 1 ? target : target && target.parentElement;
      var msg = { t: "context-menu", x: e.clientX, y: e.clientY };
      var field = null;
      for (var n = el; n; n = n.parentElement) {
        if ((n.localName === "input" && nonText.indexOf(String(n.type).toLowerCase()) < 0) ||
            n.localName === "textarea") {
          field = n;
          break;
        }
      }
      var editable = false;
      var selection = "";
      if (field && !field.readOnly && !field.disabled) editable = true;
      else if (el && el.isContentEditable) editable = true;
      if (field) {
        if (String(field.type).toLowerCase() !== "password") {
          if (field.selectionStart !== field.selectionEnd && field.selectionStart !== null) {
            selection = field.value.substring(field.selectionStart, field.selectionEnd);
          } else {
            selection = String(g.getSelection ? g.getSelection() : "");
          }
        }
      } else {
        selection = String(g.getSelection ? g.getSelection() : "");
      }
      msg.e = editable;
      if (selection) msg.s = selection;
      var link = el && el.closest && el.closest("a[href],area[href]");
      if (link) {
        if (link.href) msg.l = String(link.href);
        var lt = (link.textContent || "").trim();
        if (lt) msg.lt = lt;
      }
      var img = el && el.closest && el.closest("img");
      if (img && img.currentSrc) msg.i = img.currentSrc;
      var media = el && el.closest && el.closest("video,audio");
      if (media && media.currentSrc) msg.m = media.currentSrc;
      postQuietly(msg);
    },
    true
  );
  // File drops: only files from outside the page, never a drag that started in it.
  var innerDrag = false;
  g.addEventListener("dragstart", function () {
    innerDrag = true;
  }, true);
  g.addEventListener("dragend", function () {
    innerDrag = false;
  }, true);
  function outsideFiles(e) {
    if (innerDrag || !e.dataTransfer) return false;
    var types = Array.prototype.slice.call(e.dataTransfer.types || []);
    if (types.indexOf("Files") >= 0) return true;
    return cfg.platform === "linux" && types.indexOf("text/uri-list") >= 0 && types.indexOf("text/plain") < 0;
  }
  function allowDrop(e) {
    if (outsideFiles(e) && !e.defaultPrevented) e.preventDefault();
  }
  g.addEventListener("dragover", allowDrop);
  g.addEventListener("drop", function (e) {
    allowDrop(e);
    innerDrag = false;
  });
  g.addEventListener(
    "drop",
    function (e) {
      if (!outsideFiles(e)) return;
      var text = secret + JSON.stringify({ t: "drop", x: Math.round(e.clientX), y: Math.round(e.clientY) });
      var files = e.dataTransfer.files;
      if (typeof webview.postMessageWithAdditionalObjects === "function" && files && files.length) {
        try {
          webview.postMessageWithAdditionalObjects(text, files);
          return;
        } catch (err) {
          // Sent below without the files.
        }
      }
      try {
        webview.postMessage(text);
      } catch (err) {
        // Best effort, like every simple message.
      }
    },
    true
  );
  g.addEventListener("pageshow", function (e) {
    if (!e.persisted) return;
    var calls = Array.from(pending.values());
    pending.clear();
    for (var i = 0; i < calls.length; i++) {
      settle(calls[i]);
      calls[i].reject(new CallError(calls[i].name, "the page was left before the call returned"));
    }
    reportColor(true);
    lastSize = null;
    if (fit) measure(false);
    postQuietly({ t: "dom-ready" });
  });
}
