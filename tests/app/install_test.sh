#!/usr/bin/env bash
# cmake --install into a temporary prefix puts the program, its menu entry, file types and
# icons in their XDG places. Usage: install_test.sh BUILD-DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/tavo-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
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
if ! command -v desktop-file-validate > /dev/null || ! command -v update-mime-database > /dev/null; then
    echo "SKIP: desktop-file-utils or shared-mime-info is missing (scripts/test installs them)"
    exit 77
fi
desktop-file-validate "$prefix/share/applications/tavo-midi-editor.desktop"
# The MIME package compiles, and names the document type by its extension.
update-mime-database "$prefix/share/mime" > /dev/null
grep -q 'application/x-tavo-document:\*\.vqe' "$prefix/share/mime/globs"
grep -q 'audio/x-rmi:\*\.rmi' "$prefix/share/mime/globs"
echo "PASS"
