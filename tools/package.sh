#!/usr/bin/env bash
# Builds the release zip dist/quorva2-<version>-x64.zip: the plug-in under the
# file name the file manager loads 64-bit Lister plug-ins by, the PDF worker
# beside it, its install manifest, the two guides and the licence notices of
# what the DLL holds.
# Opening the zip in the file manager offers to install the plug-in.
#   tools/package.sh [output folder, default ./dist]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/dist}")
build=${QUORVA_BUILD:-$root/build}

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorva quorva_pdf

version=$(sed -n 's/^project(Quorva2 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cp "$build/bin/quorva.dll" "$stage/quorva.wlx64"
# The process pdfium runs in; the plug-in starts it only from its own folder.
cp "$build/bin/quorva_pdf.exe" "$stage/"
cp "$root/guides/SUPPORTED_FORMATS.txt" "$root/guides/THUMBNAIL_CACHE.txt" "$stage/"
# The manager names the 32-bit file; a 64-bit manager installs the same name with "64" appended.
printf '[plugininstall]\r\ndescription=Quorva2 %s - multi-format viewer (images, drawings, documents, text, media)\r\ntype=wlx\r\nfile=quorva.wlx\r\ndefaultdir=Quorva2\r\n' \
  "$version" > "$stage/pluginst.inf"

# The notices of every third-party library the build linked (third_party/),
# as the lock file titles them.
linked=$build/third_party/linked.txt
[ -s "$linked" ] || { echo "no $linked: configure the build first" >&2; exit 1; }
{
  printf 'Quorva2 %s\r\n\r\n' "$version"
  printf 'quorva.wlx64 contains our own code and %d libraries, whose notices follow.\r\n\r\n' "$(wc -l <"$linked")"
  printf '== Quorva2 ==\r\nCopyright (c) 2026 the Quorva2 authors.\r\n'
  while IFS=$'\t' read -r name prefix; do
    title=$(awk -v n="$name" '$1 == n { for (i = 6; i <= NF; ++i) printf "%s%s", $i, (i < NF ? " " : "") }' \
      "$root/third_party/libraries.lock")
    printf '\r\n== %s ==\r\n' "$title"
    for notice in "$prefix"/licences/*; do
      sed 's/\r$//; s/$/\r/' "$notice"
    done
  done <"$linked"
} > "$stage/LICENSES.txt"
grep -q 'MIT License' "$stage/LICENSES.txt" && grep -q 'Jean-loup Gailly' "$stage/LICENSES.txt" &&
  grep -q 'libjpeg-turbo' "$stage/LICENSES.txt" || { echo "a licence notice was not found" >&2; exit 1; }

mkdir -p "$out"
zip="$out/quorva2-$version-x64.zip"
rm -f "$zip"
(cd "$stage" && python3 -m zipfile -c "$zip" quorva.wlx64 quorva_pdf.exe pluginst.inf SUPPORTED_FORMATS.txt THUMBNAIL_CACHE.txt LICENSES.txt)
echo "$zip"
