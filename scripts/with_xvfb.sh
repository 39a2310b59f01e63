#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb, started for it and stopped
# after it. Xvfb picks a free display number itself (-displayfd), so parallel runs
# never share or fight over one. The command's exit status is returned.
set -euo pipefail
dir=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkfifo "$dir/fd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/fd" >/dev/null 2>&1 &
xpid=$!
read -r -t 20 number <"$dir/fd" || { echo "with_xvfb: Xvfb did not report its display" >&2; exit 1; }
DISPLAY=":$number" "$@"
