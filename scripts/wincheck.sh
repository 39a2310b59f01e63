#!/usr/bin/env bash
# Cross-compiles the Windows-only sources (see cmake/wincheck/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S cmake/wincheck -B build/wincheck -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/wincheck -j "$(nproc 2>/dev/null || echo 8)"
echo "wincheck: Windows sources compile"
