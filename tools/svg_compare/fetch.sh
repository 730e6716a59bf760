#!/usr/bin/env bash
# Fetches the real-world SVG set used by compare.py into a cache outside the
# repository (these are data files: icon themes, tutorials, flags, emoji, a
# world map; nothing of them is built or shipped).
#   tools/svg_compare/fetch.sh [CACHE]     (default ~/.cache/quorva-svg-corpus)
# Debian packages are fetched with apt-get download and unpacked with dpkg -x
# (no installation); npm packages with npm pack. Already fetched ones are kept.
set -euo pipefail
cache=${1:-${QUORVA_SVG_CORPUS:-$HOME/.cache/quorva-svg-corpus}}
mkdir -p "$cache/debs" "$cache/npm" "$cache/tree"

debs=(adwaita-icon-theme papirus-icon-theme breeze-icon-theme inkscape-tutorials inkscape)
npms=(flag-icons bootstrap-icons @twemoji/svg @fortawesome/fontawesome-free)

cd "$cache/debs"
for name in "${debs[@]}"; do
  if ! ls "${name}"_*.deb >/dev/null 2>&1; then apt-get download "$name" >/dev/null 2>&1 || echo "could not fetch $name" >&2; fi
  for deb in "${name}"_*.deb; do
    [ -f "$deb" ] || continue
    target="$cache/tree/deb-$name"
    [ -d "$target" ] || { mkdir -p "$target" && dpkg -x "$deb" "$target"; }
  done
done

cd "$cache/npm"
for name in "${npms[@]}"; do
  flat=${name//\//-}; flat=${flat#@}
  target="$cache/tree/npm-$flat"
  [ -d "$target" ] && continue
  if ! ls "$flat"-*.tgz >/dev/null 2>&1; then npm pack --silent "$name" >/dev/null 2>&1 || { echo "could not fetch $name" >&2; continue; }; fi
  mkdir -p "$target" && tar -xzf "$(ls "$flat"-*.tgz | head -1)" -C "$target"
done
echo "$(find "$cache/tree" -name '*.svg' | wc -l) SVG files under $cache/tree"
