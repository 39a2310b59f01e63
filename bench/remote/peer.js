// The same authorised GET /api/state in Node's built-in http module, for
// comparison: the cookie checked with crypto.timingSafeEqual, the same JSON
// and headers. Prints its port once listening.
'use strict';
const http = require('http');
const crypto = require('crypto');

const token = Buffer.from(process.argv[2]);
const state = JSON.parse(process.argv[3]);
let seq = 0;

function cookieToken(header) {
  if (!header) return null;
  for (const part of header.split(';')) {
    const p = part.trim();
    const eq = p.indexOf('=');
    if (eq > 0 && p.slice(0, eq) === 'orvan_remote') return Buffer.from(p.slice(eq + 1));
  }
  return null;
}

const server = http.createServer((req, res) => {
  const url = req.url.split('?')[0];
  if (url !== '/api/state') {
    res.writeHead(404, {'Content-Type': 'text/plain; charset=utf-8', 'X-Content-Type-Options': 'nosniff'});
    res.end('404 page not found\n');
    return;
  }
  const got = cookieToken(req.headers.cookie);
  if (!got || got.length !== token.length || !crypto.timingSafeEqual(got, token)) {
    res.writeHead(401, {'Content-Type': 'text/plain; charset=utf-8', 'X-Content-Type-Options': 'nosniff'});
    res.end('unauthorized\n');
    return;
  }
  state.seq = ++seq;
  res.writeHead(200, {'Content-Type': 'application/json', 'Cache-Control': 'no-store'});
  res.end(JSON.stringify(state) + '\n');
});
server.listen(0, '127.0.0.1', () => {
  console.log(server.address().port);
});
