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
need share/mime/packages/$id.xml
[ "$fail" = 0 ] || exit 1

# The icon sizes are what their folders say.
for size in 16 32 48 64 128 256; do
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' \
    "$share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || { echo "icon ${size}x${size} is $got" >&2; exit 1; }
done

grep -qx "StartupWMClass=tilewright" "$share/applications/$id.desktop" || { echo "no StartupWMClass" >&2; exit 1; }
grep -qx "Icon=$id" "$share/applications/$id.desktop" || { echo "the desktop file names another icon" >&2; exit 1; }
# Theme archives: a MIME type of their own, which the window opens.
mime=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$share/mime/packages/$id.xml")
grep -q '<glob pattern="\*\.vlrct"/>' "$share/mime/packages/$id.xml" || { echo "no glob for .vlrct" >&2; exit 1; }
grep -qx "MimeType=$mime;" "$share/applications/$id.desktop" || { echo "the desktop file opens no $mime" >&2; exit 1; }
grep -qx "Exec=tilewright %f" "$share/applications/$id.desktop" || { echo "the desktop file passes no file" >&2; exit 1; }
if command -v update-mime-database >/dev/null; then
  update-mime-database "$share/mime" >/dev/null 2>&1 || { echo "update-mime-database refuses the type" >&2; exit 1; }
  grep -q "^$mime:\*\.vlrct" "$share/mime/globs" || grep -q "^$mime:\*\.vlrct" "$share/mime/globs2" ||
    grep -q ":$mime:\*\.vlrct" "$share/mime/globs2" || { echo "$mime has no *.vlrct glob" >&2; exit 1; }
fi
# The metainfo: its licence, a German summary, the screenshots of docs/screenshots.
meta="$share/metainfo/$id.metainfo.xml"
grep -q "<project_license>" "$meta" || { echo "metainfo has no project_license" >&2; exit 1; }
grep -q '<summary xml:lang="de">' "$meta" || { echo "metainfo has no German summary" >&2; exit 1; }
for image in $(sed -n 's|.*<image>.*/docs/screenshots/\([^<]*\)</image>.*|\1|p' "$meta"); do
  [ -s "$(dirname "$0")/../../docs/screenshots/$image" ] || { echo "metainfo shows $image, not in docs/screenshots" >&2; exit 1; }
done
grep -q "<screenshot type=\"default\">" "$meta" || { echo "metainfo has no screenshot" >&2; exit 1; }

# Installed programs run from the prefix and report the packaged version.
version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$share/metainfo/$id.metainfo.xml")
[ -n "$version" ] || { echo "metainfo has no release" >&2; exit 1; }
"$prefix/bin/tilewright-cli" --version | grep -qF "$version" || { echo "tilewright-cli --version is not $version" >&2; exit 1; }
for program in tilewright-cli tilewright; do
  QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --version | grep -qF "GNU GPL version 3 or later" ||
    { echo "$program --version does not name its licence" >&2; exit 1; }
done
QT_QPA_PLATFORM=offscreen "$prefix/bin/tilewright" --version | grep -qF "$version" || { echo "tilewright --version is not $version" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$prefix/bin/tilewright" -V | grep -qF "$version" || { echo "tilewright takes no -V" >&2; exit 1; }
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

# A second start on the same device brings the open window to the front
# and ends, instead of refusing.
second="$prefix/second"
mkdir -p "$second"
XDG_DATA_HOME="$second" XDG_CONFIG_HOME="$second" QT_QPA_PLATFORM=offscreen timeout 30 \
  "$prefix/bin/tilewright" --settle-ms 0 >/dev/null 2>&1 &
first=$!
# The window listens once it is up: its socket appears in the temporary folder.
for _ in $(seq 100); do
  [ -n "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -type s -name "tilewright-$(id -u)-*" -newer "$second" 2>/dev/null)" ] && break
  sleep 0.1
done
said=$(XDG_DATA_HOME="$second" XDG_CONFIG_HOME="$second" QT_QPA_PLATFORM=offscreen timeout 10 \
  "$prefix/bin/tilewright" --settle-ms 0 2>&1 >/dev/null) || true
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
grep -q "already open" <<<"$said" || { echo "a second tilewright on the device: $said" >&2; exit 1; }

# The installed window speaks German in a German locale.
help=$(LANGUAGE= LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen "$prefix/bin/tilewright" --help 2>/dev/null)
grep -q "Geräteabbild" <<<"$help" || { echo "tilewright --help under de_DE is not German: $help" >&2; exit 1; }
# Qt's own texts too ("Options:" is Qt's).
grep -q "^Optionen:" <<<"$help" || { echo "Qt's texts under de_DE are not German: $help" >&2; exit 1; }

for page in tilewright tilewright-cli; do
  zcat "$share/man/man1/$page.1.gz" | grep -q "^\.TH" || { echo "$page.1 is no man page" >&2; exit 1; }
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "$page.1: $warnings" >&2; exit 1; }
  fi
done

# The completion offers the CLI's own commands, a command's options after its
# arguments, and the values it knows: fixed ones and the device's own names.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  device="$prefix/home/tilewright/device"
  complete_line() {
    PATH="$prefix/bin:$PATH" bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      shift
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _tilewright_cli tilewright-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' _ "$share/bash-completion/completions/tilewright-cli" tilewright-cli "$@"
  }
  expect_completion() {
    local want="$1"
    shift
    local got
    got=$(complete_line "$@")
    [ "$got" = "$want" ] || { echo "completion of '$*': '$got', not '$want'" >&2; exit 1; }
  }
  expect_completion "themes " th
  expect_completion "settings theme " --yes backup ""
  expect_completion "--face " font set 1 --fa
  expect_completion "center default left right " font set 1 --align ""
  expect_completion "no yes " font set 1 --bold ""
  expect_completion "no yes " operator set --hide-network-name ""
  expect_completion "3 6 9 " launcher set 4 ""
  expect_completion "LINE1 LINE2 LINE3 " items show LINE
  expect_completion "contain cover stretch " pictures set hh_bg.png --fit ""
  expect_completion "list set " pictures ""
  expect_completion "undo " und
  expect_completion " " undo --to ""
  expect_completion "--out " themes gallery --o
  expect_completion "baseline changes import package " device ""
  # Names read from the device the line names.
  tabs=$(XDG_DATA_HOME="$prefix/home" "$prefix/bin/tilewright-cli" --device "$device" --settle-ms 0 show |
    sed -n '/^Tabs:/,/^[^ ]/s/^  \[.\] //p' | sort | tr '\n' ' ')
  [ -n "$tabs" ] || { echo "the demo device has no tabs" >&2; exit 1; }
  expect_completion "$tabs" --device "$device" tabs hide ""
  themes=$(XDG_DATA_HOME="$prefix/home" "$prefix/bin/tilewright-cli" --device "$device" themes list |
    cut -f1 | sort | tr '\n' ' ')
  expect_completion "$themes" --device "$device" themes apply ""
  # A name with a space goes in quoted; a value given after = completes too.
  cp "$device/files/Program Files/Tilewright/Themes/Ember.zip" \
    "$device/files/Program Files/Tilewright/Themes/Mein Design.zip"
  XDG_DATA_HOME="$prefix/home" "$prefix/bin/tilewright-cli" --device "$device" --settle-ms 0 themes list >/dev/null
  expect_completion 'Mein\ Design ' --device "$device" themes apply Mei
  expect_completion "contain cover " pictures set hh_bg.png --fit=c
  expect_completion "center " font set 1 --align=c
  # What the device has: font purposes, its faces, its pictures; a tab given
  # once is not offered again; an option is offered once.
  expect_completion "$(seq 1 17 | sort | tr '\n' ' ')" --device "$device" font set ""
  expect_completion "$( (seq 1 17; echo all) | sort | tr '\n' ' ')" --device "$device" font default ""
  faces=$( (echo default; "$prefix/bin/tilewright-cli" --device "$device" font faces) |
    sed 's/ /\\ /g' | sort | tr '\n' ' ')
  [ "$faces" != "default " ] || { echo "the demo device has no font faces" >&2; exit 1; }
  expect_completion "$faces" --device "$device" font set 1 --face ""
  refs=$(XDG_DATA_HOME="$prefix/home" "$prefix/bin/tilewright-cli" --device "$device" pictures list | cut -f1 |
    sed 's/\\/\\\\/g' | sort | tr '\n' ' ')
  [ -n "$refs" ] || { echo "the demo device has no pictures" >&2; exit 1; }
  expect_completion "$refs" --device "$device" pictures set ""
  others=$(echo "$tabs" | tr ' ' '\n' | grep -vx Home | grep . | tr '\n' ' ')
  expect_completion "$others" --device "$device" tabs order Home ""
  [ "$(complete_line device import -- | tr ' ' '\n' | grep -c -- '^--registry$')" = 1 ] ||
    { echo "device import -- offers --registry more than once" >&2; exit 1; }
fi

# The man page lists every command the program has.
rendered=$(MANWIDTH=200 man -l "$share/man/man1/tilewright-cli.1.gz" 2>/dev/null | col -b)
while IFS=$'\t' read -r path _; do
  grep -qF "       $path" <<<"$rendered" || { echo "tilewright-cli(1) misses \"$path\"" >&2; exit 1; }
done < <("$prefix/bin/tilewright-cli" --list-commands)
zcat "$share/man/man1/tilewright.1.gz" | grep -q "tilewright\.conf" ||
  { echo "tilewright(1) does not name its config file" >&2; exit 1; }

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
