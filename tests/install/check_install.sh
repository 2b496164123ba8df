#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that what a desktop
# and a shell need is in place and valid. Usage: check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/tw-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.tilewright.Tilewright
share="$prefix/share"
fail=0
need() {
  if [ ! -s "$prefix/$1" ]; then
    echo "missing: $1" >&2
    fail=1
  fi
}
need bin/tilewright
need bin/tilewright-cli
need libexec/tilewright/tilewright-cli-draw
need share/applications/$id.desktop
need share/metainfo/$id.metainfo.xml
for size in 16 32 48 64 128 256; do need share/icons/hicolor/${size}x${size}/apps/$id.png; done
need share/icons/hicolor/scalable/apps/$id.svg
need share/man/man1/tilewright.1.gz
need share/man/man1/tilewright-cli.1.gz
need share/bash-completion/completions/tilewright-cli
need share/doc/tilewright/copyright
need share/tilewright/translations/tilewright_de.qm
[ "$fail" = 0 ] || exit 1

# The icon sizes are what their folders say.
for size in 16 32 48 64 128 256; do
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' \
    "$share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || { echo "icon ${size}x${size} is $got" >&2; exit 1; }
done

grep -qx "StartupWMClass=tilewright" "$share/applications/$id.desktop" || { echo "no StartupWMClass" >&2; exit 1; }
grep -qx "Icon=$id" "$share/applications/$id.desktop" || { echo "the desktop file names another icon" >&2; exit 1; }

# Installed programs run from the prefix and report the packaged version.
version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$share/metainfo/$id.metainfo.xml")
[ -n "$version" ] || { echo "metainfo has no release" >&2; exit 1; }
"$prefix/bin/tilewright-cli" --version | grep -qF "$version" || { echo "tilewright-cli --version is not $version" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$prefix/bin/tilewright" --version | grep -qF "$version" || { echo "tilewright --version is not $version" >&2; exit 1; }
# The installed CLI finds its drawing program.
XDG_DATA_HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/config" "$prefix/bin/tilewright-cli" --settle-ms 0 \
  preview --png "$prefix/preview.png" --json | grep -q '"width":240' || { echo "the installed CLI does not draw" >&2; exit 1; }

# A bad option is a usage error (2) with a pointer to --help; Qt's own
# options are taken before the program's.
set +e
err=$(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/tilewright" --no-such-option 2>&1 >/dev/null)
rc=$?
set -e
[ "$rc" = 2 ] || { echo "tilewright --no-such-option exits $rc: $err" >&2; exit 1; }
grep -q -- "--help" <<<"$err" || { echo "no pointer to --help: $err" >&2; exit 1; }
env -u QT_QPA_PLATFORM "$prefix/bin/tilewright" -platform offscreen -reverse --version | grep -qF "$version" ||
  { echo "Qt's options are not taken" >&2; exit 1; }

# The installed window speaks German in a German locale.
help=$(LANGUAGE= LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen "$prefix/bin/tilewright" --help 2>/dev/null)
grep -q "Geräteabbild" <<<"$help" || { echo "tilewright --help under de_DE is not German: $help" >&2; exit 1; }

for page in tilewright tilewright-cli; do
  zcat "$share/man/man1/$page.1.gz" | grep -q "^\.TH" || { echo "$page.1 is no man page" >&2; exit 1; }
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "$page.1: $warnings" >&2; exit 1; }
  fi
done

# The completion offers the CLI's own commands.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  out=$(PATH="$prefix/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(tilewright-cli th); COMP_CWORD=1; COMP_LINE="tilewright-cli th"; COMP_POINT=${#COMP_LINE}
    _tilewright_cli tilewright-cli th tilewright-cli; echo "${COMPREPLY[*]}"
    COMP_WORDS=(tilewright-cli --yes backup ""); COMP_CWORD=3; COMP_LINE="tilewright-cli --yes backup "
    COMP_POINT=${#COMP_LINE}
    _tilewright_cli tilewright-cli "" backup; echo "${COMPREPLY[*]}"
  ' _ "$share/bash-completion/completions/tilewright-cli")
  [ "$(sed -n 1p <<<"$out")" = "themes" ] || { echo "completion of 'th': $out" >&2; exit 1; }
  [ "$(sed -n 2p <<<"$out" | tr ' ' '\n' | sort | tr '\n' ' ')" = "settings theme " ] ||
    { echo "completion of 'backup': $out" >&2; exit 1; }
fi

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$share/applications/$id.desktop"
else
  echo "desktop-file-validate not installed; skipped" >&2
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >/dev/null ||
    { appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"; exit 1; }
else
  echo "appstreamcli not installed; skipped" >&2
fi
echo "install ok: $prefix"
