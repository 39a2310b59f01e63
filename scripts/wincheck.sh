#!/usr/bin/env bash
# Cross-compiles the Windows-only sources (see cmake/wincheck/CMakeLists.txt), fails
# unless every *_win.cpp of the tree was among them, then runs the Windows layer's
# test program under Wine on a private X server.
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

# The Windows layer's test program under Wine: a private X server, a fresh
# prefix that reports Windows 10, and no window-manager decorations, so that Wine
# draws and hit-tests the non-client area itself, as Windows does.
exe="$out/windows_test.exe"
gpu_exe="$out/d3d11_test.exe"
for built in "$exe" "$gpu_exe"; do
  if [ ! -f "$built" ]; then
    echo "wincheck: $built was not built" >&2
    exit 1
  fi
done
if ! command -v wine >/dev/null; then
  echo "wincheck: wine is missing (packages.txt lists it)" >&2
  exit 1
fi
prefix=$(mktemp -d)
cleanup_prefix() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup_prefix EXIT
run_wine() {
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  wineserver -w
  local rc=0
  wine "$1" || rc=$?
  # Wine's own processes end before the X server goes.
  wineserver -k 2>/dev/null || true
  return "$rc"
}
export -f run_wine
export prefix
if ! timeout 600 bash scripts/with_xvfb.sh bash -c 'run_wine "$0"' "$exe"; then
  echo "wincheck: the Windows layer's tests failed under Wine" >&2
  exit 1
fi
echo "wincheck: the Windows layer's tests pass under Wine"
if ! timeout 600 bash scripts/with_xvfb.sh bash -c 'run_wine "$0"' "$gpu_exe"; then
  echo "wincheck: the Direct3D 11 renderer's tests failed under Wine" >&2
  exit 1
fi
echo "wincheck: the Direct3D 11 renderer's tests pass under Wine"
