#!/usr/bin/env bash
# Builds the Debian packages, checks them with lintian, unpacks the service's package into a
# temporary root and runs the unpacked torvikd there as its unit does: with the unit's
# environment and folders, as an unprivileged user, on the read-only program folder. Nothing
# may be written outside the state and runtime folders.
#   package_test.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
hub_pid=
cleanup() {
  if [ -n "$hub_pid" ]; then kill -KILL "$hub_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The packages.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/torvikd_*.deb)
if command -v lintian >/dev/null; then
  errors=$(lintian --no-tag-display-limit "$work"/out/*.deb 2>/dev/null | grep '^E:' || true)
  [ -z "$errors" ] || fail "lintian errors:"$'\n'"$errors"
fi
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no shared library dependencies declared"

# The desktop program's package, once the program is built: its entry, icons and metadata.
desktop_deb=$(ls "$work"/out/torvik_*.deb 2>/dev/null || true)
if [ -n "$desktop_deb" ]; then
  contents=$(dpkg-deb -c "$desktop_deb")
  for file in usr/lib/torvik/torvik usr/bin/torvik usr/share/man/man1/torvik.1.gz \
              usr/share/applications/org.example.torvik.Torvik.desktop \
              usr/share/metainfo/org.example.torvik.Torvik.metainfo.xml \
              usr/share/icons/hicolor/scalable/apps/torvik.svg \
              usr/share/icons/hicolor/48x48/apps/torvik.png; do
    grep -q " ./$file" <<<"$contents" || fail "missing from the desktop package: $file"
  done
  dpkg-deb -f "$desktop_deb" Depends | grep -q 'torvikd (= ' || fail "torvik does not need torvikd"
fi

# The remote programs' package, once they are built: the endpoint's unit names the program.
remote_deb=$(ls "$work"/out/torvik-remote_*.deb 2>/dev/null || true)
if [ -n "$remote_deb" ]; then
  dpkg-deb -x "$remote_deb" "$work/remote"
  for file in usr/bin/torvik-endpoint usr/bin/torvik-sim usr/bin/torvik-opc \
              usr/share/man/man8/torvik-endpoint.8.gz usr/share/man/man1/torvik-opc.1.gz \
              usr/share/man/man1/torvik-sim.1.gz usr/lib/sysusers.d/torvik.conf; do
    [ -e "$work/remote/$file" ] || fail "missing from the remote package: $file"
  done
  grep -q '^ExecStart=/usr/bin/torvik-endpoint ' "$work/remote/usr/lib/systemd/system/torvik-endpoint.service" ||
    fail "endpoint unit: ExecStart"
fi

# The unpacked service and its unit.
root=$work/root
dpkg-deb -x "$deb" "$root"
program_folder=$root/usr/lib/torvik
unit=$root/usr/lib/systemd/system/torvikd.service
for file in "$program_folder/torvikd" "$program_folder/www/live.html" "$program_folder/demo.o2w" \
            "$program_folder/Help/Torvik-En.html" "$program_folder/Lang/de_DE.mo" \
            "$root/usr/share/man/man8/torvikd.8.gz" "$unit"; do
  [ -e "$file" ] || fail "missing from the package: ${file#"$root"}"
done
grep -qx 'ExecStart=/usr/lib/torvik/torvikd --foreground' "$unit" || fail "unit: ExecStart"
grep -qx 'User=torvik' "$unit" || fail "unit: not its own user"
grep -qx 'ProtectSystem=strict' "$unit" || fail "unit: file system not read-only"

# The unit's folders and environment, below the temporary root.
unit_env() { sed -n 's/^Environment=//p' "$unit" | sed "s#=/#=$root/#"; }
mapfile -t environment < <(unit_env)
environment+=("PATH=/usr/bin:/bin" "LANG=C.UTF-8")
state=$root/var/lib/torvik run=$root/run/torvik
mkdir -p "$state" "$run"
chmod 755 "$work"
chmod -R a-w "$program_folder"
# Root writes through read-only modes: run as an unprivileged user, as the unit does.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$state" "$run"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs)
fi
snapshot() { (cd "$root" && find . -path ./var/lib/torvik -prune -o -path ./run/torvik -prune \
                 -o -printf '%p %s %T@ %m\n' | sort); }
before=$(snapshot)

# The unit's command, on a free port; the demo project is opened from the program folder.
log=$work/torvikd.log
env -i "${environment[@]}" "${as_user[@]}" "$program_folder/torvikd" --foreground --port 0 \
  2>"$log" &
hub_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*Web Server Listening Port:\([0-9]*\).*/\1/p' "$log" | head -1)
  [ -n "$port" ] && break
  kill -0 "$hub_pid" 2>/dev/null || { cat "$log" >&2; fail "torvikd ended at start-up"; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$log" >&2; fail "torvikd did not listen"; }
url=http://127.0.0.1:$port

location=$(curl -s -o /dev/null -w '%{redirect_url}' "$url/")
[ -n "$location" ] || fail "/ does not redirect"
curl -sf "$url/live.html" | grep -q 'live.js' || fail "the live page is not served"
soap() {
  curl -sf -H 'Content-Type: text/xml; charset=utf-8' \
    -H "SOAPAction: \"http://opcfoundation.org/webservices/XMLDA/1.0/$1\"" \
    --data "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>$2</soap:Body></soap:Envelope>" \
    "$url/soap"
}
soap GetStatus '<GetStatus xmlns="http://opcfoundation.org/webservices/XMLDA/1.0/"/>' |
  grep -q 'ServerState="running"' || fail "GetStatus: not running"
soap Read '<Read xmlns="http://opcfoundation.org/webservices/XMLDA/1.0/"><ItemList><Items ItemName="Static.Long"/></ItemList></Read>' |
  grep -q '<Value' || fail "Read: no value"

kill -TERM "$hub_pid"
status=0
wait "$hub_pid" || status=$?
hub_pid=
[ "$status" -eq 0 ] || { cat "$log" >&2; fail "torvikd ended with $status"; }

# The run log went to the state folder; nothing else changed.
ls "$state"/state/Torvik/* >/dev/null 2>&1 || { cat "$log" >&2; fail "no run log in the state folder"; }
after=$(snapshot)
[ "$before" = "$after" ] || fail "written outside the state and runtime folders:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
echo "package: lintian clean, unpacked torvikd served the demo under the unit's folders"
