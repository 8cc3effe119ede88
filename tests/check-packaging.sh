#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: exactly the two programs,
# their desktop entries, the AppStream metadata and the icons; both entries and the metadata pass
# the desktop's own validators; no entry names a file type (only the application's sign-in scheme),
# every Exec line starts one of the installed programs; and the share helper links none of the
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
  # A desktop without a stored choice opens every file of a type an entry names with that entry:
  # naming text/plain made the share helper the opener of every text, HTML and XML file. The only
  # type named is the application's own scheme, for the browser sign-in's callback.
  while IFS= read -r type; do
    [ -z "$type" ] && continue
    if [ "$(basename "$entry")" != zarnel.desktop ] || [ "$type" != x-scheme-handler/zarnel ]; then
      fail "$(basename "$entry") names the type $type"
    fi
  done < <(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n')
  # Every Exec line, the actions' too, starts a program that the install put in place.
  while IFS= read -r exec; do
    program=${exec%% *}
    if [[ "$program" == */* ]] || [ ! -x "$prefix/$bindir/$program" ]; then
      fail "$(basename "$entry") starts $program, which the install did not put in $bindir"
    fi
  done < <(sed -n 's/^Exec=//p' "$entry")
  # Menus file an entry under each main category it names: with two it shows twice. The validator
  # only hints at it.
  if grep -q '^Categories=' "$entry"; then
    main=$(sed -n 's/^Categories=//p' "$entry" | tr ';' '\n' \
      | grep -cxE 'AudioVideo|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
    [ "$main" = 1 ] || fail "$(basename "$entry") names $main main categories, not one"
  fi
done
grep -q '^MimeType=x-scheme-handler/zarnel;$' "$prefix/$datadir/applications/zarnel.desktop" \
  || fail "zarnel.desktop does not register the zarnel: scheme for the browser sign-in"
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
