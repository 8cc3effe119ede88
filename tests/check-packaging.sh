#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: exactly the two programs,
# their desktop entries, the AppStream metadata and the icons; both entries and the metadata pass
# the desktop's own validators; no entry claims web links; and the share helper links none of the
# application's network, web engine, keychain or database libraries.
#   check-packaging.sh CMAKE BUILD_DIR BINDIR DATADIR
set -euo pipefail
cmake=$1 build=$2 bindir=$3 datadir=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
status=0
fail() { echo "packaging: $*" >&2; status=1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

expected=(
  "$bindir/zarnel"
  "$bindir/tavisk"
  "$datadir/applications/zarnel.desktop"
  "$datadir/applications/tavisk.desktop"
  "$datadir/metainfo/org.zarnel.Zarnel.metainfo.xml"
  "$datadir/icons/hicolor/scalable/apps/org.zarnel.Zarnel.svg"
  "$datadir/icons/hicolor/48x48/apps/org.zarnel.Zarnel.png"
  "$datadir/icons/hicolor/128x128/apps/org.zarnel.Zarnel.png"
  "$datadir/icons/hicolor/256x256/apps/org.zarnel.Zarnel.png"
)
if ! diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -printf '%P\n' | sort); then
  fail "the installed files are not the expected ones"
fi
for program in zarnel tavisk; do
  [ -x "$prefix/$bindir/$program" ] || fail "$program is not executable"
done

for entry in "$prefix/$datadir"/applications/*.desktop; do
  report=$(desktop-file-validate "$entry" 2>&1 || true)
  if grep -qiE 'error|warning' <<<"$report"; then
    fail "$(basename "$entry") does not validate:"$'\n'"$report"
  fi
  # Claiming web links would send every link the user opens to this program instead of the browser.
  if grep -E '^MimeType=' "$entry" | grep -qiE 'x-scheme-handler/https?;|text/html'; then
    fail "$(basename "$entry") names a web link handler"
  fi
done
# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 48 128 256; do
  read -r width height < <(od -An -tu4 --endian=big -j16 -N8 \
    "$prefix/$datadir/icons/hicolor/${size}x${size}/apps/org.zarnel.Zarnel.png")
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size} px icon is ${width}x${height}"
done

if ! appstreamcli validate-tree --no-net "$prefix"; then
  fail "the AppStream metadata does not validate"
fi

needed=$(readelf -d "$prefix/$bindir/tavisk" | grep NEEDED || true)
if grep -iE 'Qt6Network|Qt6WebEngine|WebChannel|keychain|sqlite' <<<"$needed"; then
  fail "tavisk links a library it must not"
fi

exit "$status"
