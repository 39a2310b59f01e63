// The request texts of bench/bridge/bridge_bench.cpp (same ids and arguments,
// in JSON-RPC form) through json-rpc-2.0's server with an async add method,
// each response written as text and queued. Prints one JSON line:
// {calls, ns, calls_per_sec}.
import { JSONRPCServer } from 'json-rpc-2.0';

const calls = 1000000;
const batch = 10000;
const server = new JSONRPCServer();
server.addMethod('svc.Add', async ([a, b]) => a + b);

const texts = new Array(calls);
for (let i = 1; i <= calls; i++) {
  texts[i - 1] = `{"jsonrpc":"2.0","id":${i},"method":"svc.Add","params":[${i},${i + 1}]}`;
}

async function run() {
  const queued = [];
  for (let start = 0; start < calls; start += batch) {
    const pending = [];
    for (let i = start; i < Math.min(start + batch, calls); i++) {
      pending.push(server.receiveJSON(texts[i]).then((r) => queued.push(JSON.stringify(r))));
    }
    await Promise.all(pending);
  }
  if (queued.length !== calls) throw new Error(`${queued.length} replies`);
}

await run(); // warm-up
const t0 = process.hrtime.bigint();
await run();
const ns = Number(process.hrtime.bigint() - t0);
console.log(JSON.stringify({ calls, ns, calls_per_sec: calls / (ns / 1e9) }));
