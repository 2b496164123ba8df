#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian when present, unpacks it
# and runs both programs from the unpacked tree on a new demo device.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d /tmp/tw-deb-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" -G DEB >/dev/null
deb="$(ls "$work"/*.deb)"

if command -v lintian >/dev/null; then
  # Running as root is normal here (CI); lintian only warns about it.
  lintian --fail-on error,warning "$deb" 2>&1 | grep -v "root privileges" || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || { echo "lintian findings" >&2; exit 1; }
else
  echo "lintian not installed: package not linted"
fi

dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin"

# Hardened as Debian builds packages: PIE, full RELRO, fortified calls and the
# stack protector in every program (and lintian has no hardening tag left).
for program in "$bin/tilewright" "$bin/tilewright-cli" "$work/root/usr/libexec/tilewright/tilewright-cli-draw"; do
  name=$(basename "$program")
  readelf -h "$program" | grep -q "Type:.*DYN" || { echo "$name is no PIE" >&2; exit 1; }
  readelf -l "$program" | grep -q "GNU_RELRO" || { echo "$name has no RELRO" >&2; exit 1; }
  readelf -d "$program" | grep -q "BIND_NOW" || { echo "$name is not linked with -z now" >&2; exit 1; }
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q "__stack_chk_fail" <<<"$symbols" || { echo "$name has no stack protector" >&2; exit 1; }
  grep -qE "__[a-z0-9_]+_chk@" <<<"$symbols" || { echo "$name has no fortified calls" >&2; exit 1; }
done
if command -v lintian >/dev/null; then
  tags=$(lintian -I "$deb" 2>/dev/null | grep "hardening-" || true)
  [ -z "$tags" ] || { echo "lintian: $tags" >&2; exit 1; }
fi
"$bin/tilewright-cli" --version | grep -q '^tilewright-cli '
export XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config"
"$bin/tilewright-cli" --settle-ms 0 show | grep -q '^Launcher: '
"$bin/tilewright-cli" --settle-ms 0 preview --png "$work/preview.png" --json | grep -q '"width":240'
# The window starts and keeps running until it is ended.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$bin/tilewright" --settle-ms 0 >/dev/null 2>&1 || status=$?
[ "$status" = 124 ] || { echo "the window ended with $status" >&2; exit 1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/org.tilewright.Tilewright.desktop"
fi
echo "package $(basename "$deb") installs and runs"
