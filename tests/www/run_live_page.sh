#!/usr/bin/env bash
# Runs the live page check in the installed Chromium.
#   run_live_page.sh <this folder> <work folder> <torvikd> <source root> <screenshot folder>
# puppeteer-core (which drives the installed browser and downloads none) is installed in the
# work folder on first use, and again when the lock file changes.
set -euo pipefail
here=$1 work=$2 torvikd=$3 root=$4 screenshots=$5

if [ ! -x /usr/bin/chromium ]; then
  echo "chromium is not installed (scripts/install-deps)" >&2
  exit 77
fi
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/live_page_test.js" "$work/"
if [ ! -d "$work/node_modules/puppeteer-core" ] || ! cmp -s "$here/package-lock.json" "$work/.installed-lock"; then
  (cd "$work" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/.installed-lock"
fi
cd "$work"
exec node live_page_test.js "$torvikd" "$root" "$work" "$screenshots"
