#!/usr/bin/env bash
# Cross-compiles the Windows-only sources (see cmake/wincheck/CMakeLists.txt), and
# fails unless every *_win.cpp of the tree was among them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
out=build/wincheck
cmake -S cmake/wincheck -B "$out" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 8)"

tree=$(find "$root/framework" "$root/app" -name '*_win.cpp' -type f -exec realpath {} + | sort)
listed=$(sort "$out/win_sources.txt" | sed '/^$/d')
missing=$(comm -23 <(echo "$tree") <(echo "$listed"))
if [ -n "$missing" ]; then
  echo "wincheck: Windows sources left out of the cross-compile:" >&2
  echo "$missing" >&2
  exit 1
fi
want=$(echo "$tree" | sed '/^$/d' | wc -l)
compiled=$(ninja -C "$out" -t targets all | grep -c '_win\.cpp\.obj:' || true)
if [ "$compiled" -lt "$want" ]; then
  echo "wincheck: $compiled of the tree's $want Windows sources compiled" >&2
  exit 1
fi
echo "wincheck: all $want Windows sources compile"
