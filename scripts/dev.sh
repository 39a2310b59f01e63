#!/usr/bin/env bash
# One entry for people and CI:
#   scripts/dev.sh run    install what is missing, build the program (Release), start it
#   scripts/dev.sh test   install what is missing, build Release and the sanitizer
#                         build, run ctest on both, and cross-compile the Windows code
#   scripts/dev.sh bench [bench_NAME ...]
#                         install what is missing, build Release, run the benchmarks
#                         (all, or those named) and the reactive comparison with node
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc 2>/dev/null || echo 8)

install_packages() {
  local missing=()
  while read -r pkg; do
    case "$pkg" in ''|\#*) continue ;; esac
    # Node builds from outside Debian bring their own npm and conflict with the
    # Debian package of it.
    if [ "$pkg" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$root/packages.txt"
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  echo "installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build PRESET [TARGET...]: every target when none is named.
build() {
  local preset=$1
  shift
  local targets=()
  if [ $# -gt 0 ]; then targets=(--target "$@"); fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}

run_tests() {
  local preset=$1
  shift
  # Tests drive real peers (X servers, Chromium, libmpv) with bounded waits; on
  # a machine loaded by the parallel run one can miss its bound. A failing test
  # runs again, up to three times in all; only a test failing every time
  # fails the run, and each failure is still printed.
  (cd "build/$preset" && "$@" ctest -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:3)
}

case "${1:-}" in
  run)
    install_packages
    # The program alone: tests and benchmarks are for `test` and `bench`.
    build release orvan
    shift
    exec build/release/app/orvan "$@"
    ;;
  test)
    install_packages
    build release
    build asan
    bash scripts/wincheck.sh
    # A full run needs tens of gigabytes: the log shows what its builds left.
    df -h . | tail -n 1
    run_tests release env
    run_tests asan env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp"
    # Last, and separate: each fuzz target for a bounded time; a crash fails.
    bash scripts/fuzz.sh 25
    ;;
  bench)
    install_packages
    build release
    shift
    bash bench/run.sh "$@"
    if [ $# -eq 0 ] || [[ " $* " == *" bench_reactive "* ]]; then
      echo "== reactive comparison (node)"
      bash bench/reactive/compare.sh
    fi
    ;;
  *)
    echo "usage: scripts/dev.sh run|test|bench" >&2
    exit 2
    ;;
esac
