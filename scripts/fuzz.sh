#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer (clang, ASan and UBSan; preset "fuzz") and
# runs each for a bounded time, several at once. Any crash, sanitizer report, leak or
# time-out fails the run; the input that caused it is left in build/fuzz/findings/.
#
#   scripts/fuzz.sh [seconds per target, default 30] [name filter, a regex]
#
# New inputs found along the way are kept in build/fuzz/corpus/<target>/, so later
# runs go on from there. A crash input worth keeping goes into the target's
# testdata/fuzz/<name>/ folder with the fix, where the ordinary builds replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
filter=${2:-.}
# Each target is one thread and stays under about 700 MB: run one for each
# core but a quarter, and no more than one per free gigabyte.
cores=$(nproc 2>/dev/null || echo 4)
free_gb=$(awk '/^MemAvailable:/ {print int($2 / 1048576)}' /proc/meminfo 2>/dev/null || echo 4)
parallel=$((cores - cores / 4))
if [ "$parallel" -gt "$free_gb" ]; then parallel=$free_gb; fi
if [ "$parallel" -lt 2 ]; then parallel=2; fi

cmake --preset fuzz >/dev/null
# Only the targets and what they link: the rest of the tree is the g++ builds' job.
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 8)" --target vesk_fuzz_all

out=build/fuzz
mkdir -p "$out/findings" "$out/logs"
# Failures are marked in a folder of this run's own, so that nothing left from an
# earlier run counts.
marks=$(mktemp -d)
trap 'rm -rf "$marks"' EXIT
list="$out/fuzz_targets.txt"
if [ ! -s "$list" ]; then
  echo "fuzz: no targets" >&2
  exit 1
fi

# The settings target saves a file for every input: in memory that runs ten times
# as many inputs as on disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS="suppressions=$(pwd)/cmake/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local bin=$1 seeds=$2 name
  name=$(basename "$bin")
  mkdir -p "$out/corpus/$name"
  # The first folder receives new inputs; the committed seeds are only read. No
  # parser may ask for a gigabyte at once from an input of 64 KiB: the largest
  # honest allocation is a decoded picture of 256 MiB.
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$out/findings/$name-" \
       "$out/corpus/$name" "$seeds" >"$out/logs/$name.log" 2>&1; then
    echo "fuzz: $name: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/logs/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $name: FAILED, log $out/logs/$name.log:"
    tail -n 60 "$out/logs/$name.log"
    touch "$marks/$name"
  fi
}

count=0
while IFS=$'\t' read -r bin seeds; do
  [[ "$(basename "$bin")" =~ $filter ]] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$bin" "$seeds" &
  count=$((count + 1))
done <"$list"
wait
if [ "$count" -eq 0 ]; then
  echo "fuzz: no target matches $filter" >&2
  exit 1
fi
if [ -n "$(ls -A "$marks")" ]; then
  echo "fuzz: a target failed; inputs in $out/findings/" >&2
  exit 1
fi
echo "fuzz: $count targets ran ${seconds}s each without a fault"
