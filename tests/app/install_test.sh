#!/usr/bin/env bash
# The README's install steps, as written there, on a fresh prefix (with a blank in its name): the
# documented build target builds no test or benchmark; cmake --install puts the program, its menu
# entry, file types and icons in their XDG places; the menu entry starts the installed program by
# its full path; and the cache refreshes succeed. Usage: install_test.sh BUILD-DIR
set -euo pipefail
build="$1"
readme="$(dirname "${BASH_SOURCE[0]}")/../../README.md"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/tavo install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

# The build step builds only what is installed.
target="$(sed -n 's/^    cmake --build build\/release --target \([^ ]*\).*/\1/p' "$readme" | head -n 1)"
[ -n "$target" ] || { echo "FAIL: the README's install build names no target"; exit 1; }
if grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    commands="$(ninja -C "$build" -t commands "$target")" ||
        { echo "FAIL: no target $target"; exit 1; }
    if grep -E -q '(^|[ /])(tests|bench)/CMakeFiles/' <<< "$commands"; then
        echo "FAIL: $target builds tests or benchmarks"
        exit 1
    fi
    grep -q 'tavo-midi-editor' <<< "$commands" || { echo "FAIL: $target does not build the program"; exit 1; }
fi

cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/tavo-midi-editor \
         share/applications/tavo-midi-editor.desktop \
         share/mime/packages/tavo-midi-editor.xml \
         share/icons/hicolor/16x16/apps/tavo-midi-editor.png \
         share/icons/hicolor/48x48/apps/tavo-midi-editor.png \
         share/icons/hicolor/256x256/apps/tavo-midi-editor.png \
         share/doc/tavo-midi-editor/help/index.html; do
    [ -e "$prefix/$f" ] || { echo "FAIL: $f was not installed"; exit 1; }
done
[ -x "$prefix/bin/tavo-midi-editor" ] || { echo "FAIL: the program is not executable"; exit 1; }
[ -d "$prefix/share/tavo-midi-editor" ] || { echo "FAIL: no data folder"; exit 1; }
# The start-up colour scheme and the presets that seed each user's preset folders, as the build
# wrote them.
for f in "default.vqec" "NE Color Scheme/Default.vqec" "NE Filters/Drums (channel 10).vqef"; do
    cmp -s "$prefix/share/tavo-midi-editor/$f" "$build/$f" || { echo "FAIL: $f was not installed as built"; exit 1; }
done
[ "$(head -c 16 "$prefix/share/tavo-midi-editor/default.vqec")" = "NEColorStructure" ] ||
    { echo "FAIL: default.vqec is not a colour scheme"; exit 1; }
# The menu entry names the installed program, quoted for the blank, whatever PATH holds.
entry="$prefix/share/applications/tavo-midi-editor.desktop"
exec_line="$(grep '^Exec=' "$entry")"
[ "$exec_line" = "Exec=\"$prefix/bin/tavo-midi-editor\" %F" ] ||
    { echo "FAIL: the menu entry starts $exec_line"; exit 1; }

if ! command -v desktop-file-validate > /dev/null || ! command -v update-mime-database > /dev/null ||
   ! command -v update-desktop-database > /dev/null; then
    echo "SKIP: desktop-file-utils or shared-mime-info is missing (scripts/test installs them)"
    exit 77
fi
desktop-file-validate "$entry"
# The README's cache refreshes, each as written there with <prefix> filled in.
refreshes=0
while IFS= read -r line; do
    step="${line%%#*}"
    step="${step//<prefix>/\"$prefix\"}"
    tool="${step%% *}"
    if ! command -v "$tool" > /dev/null; then
        echo "note: $tool is not installed; its step is not tried"
        continue
    fi
    eval "$step" > /dev/null || { echo "FAIL: $line"; exit 1; }
    refreshes=$((refreshes + 1))
done < <(sed -n 's/^    \(update-mime-database .*\|update-desktop-database .*\|gtk-update-icon-cache .*\)$/\1/p' "$readme")
[ "$refreshes" -ge 2 ] || { echo "FAIL: the README's cache refreshes were not found"; exit 1; }
# The MIME package compiled, and names the document type by its extension; the menu knows the
# entry's file types; the icon cache was written.
grep -q 'application/x-tavo-document:\*\.vqe' "$prefix/share/mime/globs"
grep -q 'audio/x-rmi:\*\.rmi' "$prefix/share/mime/globs"
grep -q 'tavo-midi-editor.desktop' "$prefix/share/applications/mimeinfo.cache"
if command -v gtk-update-icon-cache > /dev/null; then
    [ -s "$prefix/share/icons/hicolor/icon-theme.cache" ] || { echo "FAIL: no icon cache"; exit 1; }
fi
echo "PASS"
