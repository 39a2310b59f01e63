# Sourced by the layout benchmarks' compare.sh: finds the release binary of
# the benchmark named $1, installs the pinned JavaScript peers on first use and
# makes a scratch directory ($tmp) that goes with the shell.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
js="$root/bench/layout-js"
bin="$root/build/release/bench/${1#bench_}/$1"
[ -x "$bin" ] || { echo "build $1 first (release preset)" >&2; exit 1; }
if [ ! -d "$js/node_modules" ]; then (cd "$js" && npm ci --no-audit --no-fund >/dev/null); fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The machine is shared: both sides run in turn, ROUNDS times, and each keeps
# its best time, so that a busy moment does not decide a ratio. $1 runs ours
# (its output goes to cpp.N.json), $2 the peers (their lines go to js.jsonl).
rounds() {
  for r in $(seq "${ROUNDS:-3}"); do
    eval "$1" >"$tmp/cpp.$r.json" 2>/dev/null
    eval "$2" >>"$tmp/js.jsonl"
  done
}

# Runs the summary script given on standard input as an ES module, with the
# helpers of summary.mjs imported and the scratch directory as `dir`.
summarize() {
  { echo "import { readOurs, readPeers, fmt, pad, checkBoxes } from '$js/summary.mjs';"
    echo "const dir = process.argv[2];"
    cat; } >"$tmp/summary.mjs"
  node "$tmp/summary.mjs" "$tmp"
}
