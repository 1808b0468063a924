#!/usr/bin/env bash
# Runs the SOAP client check against the test host.
#   run_interop.sh <this folder> <work folder> <xmlda_test_host> <source root>
# The node project is copied to the work folder and its packages installed there (once, and
# again when the lock file changes), so the source tree never gets a node_modules folder.
set -euo pipefail
here=$1 work=$2 host=$3 root=$4

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/xmlda_interop.js" "$work/"
if [ ! -d "$work/node_modules/soap" ] || ! cmp -s "$here/package-lock.json" "$work/.installed-lock"; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/.installed-lock"
fi
cd "$work"
exec node xmlda_interop.js "$host" "$root"
