#!/bin/sh
# Regenerates framework/i18n/cldr_tables.inc from the pinned CLDR packages.
set -e
cd "$(dirname "$0")"
npm ci --no-audit --no-fund >/dev/null 2>&1 || npm install --no-audit --no-fund
node gen.js
