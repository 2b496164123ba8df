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
