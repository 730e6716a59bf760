#!/usr/bin/env bash
# Opens a file in the viewer inside the test host window under Wine.
#   tools/view.sh FILE [--screenshot OUT.png] [--size W H] [--force] [--ini LINES] [--beside FILE] [--settings]
# --ini runs a copy of the plug-in, with what sits beside it (pdfium.dll, helper
# programs), whose quorva2.ini holds LINES ("DarkTheme=0\n..."); --beside adds
# a file to that copy (a pdfium.dll kept elsewhere);
# --settings screenshots the settings window opened over the file instead.
# On $DISPLAY the window stays open until closed; without a display (or with
# --screenshot) it runs headless and writes the screenshot (default view.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '2,8p' "$0"; exit 2; }
file=$(realpath "$1"); shift
shot= size=(1000 700) flags=0 ini= settings= beside=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) shot=$(realpath -m "$2"); shift 2 ;;
    --size) size=("$2" "$3"); shift 3 ;;
    --force) flags=16; shift ;;
    --ini) ini=$2; shift 2 ;;
    --beside) beside+=("$(realpath "$2")"); shift 2 ;;
    --settings) settings=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$shot" ] || [ -n "${DISPLAY:-}" ] || shot=$(realpath -m view.png)
[ ${#beside[@]} -eq 0 ] || [ -n "$ini" ] || { echo "--beside needs --ini" >&2; exit 2; }

bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target quorva lister_host keep_alive

source "$root/tools/wine_session.sh"
if [ -n "$shot" ]; then wine_session_start headless; else wine_session_start; fi
trap wine_session_stop EXIT

winpath() { echo "Z:$(realpath -m "$1" | tr '/' '\\')"; }
plugin=$QUORVA_BUILD/bin
if [ -n "$ini" ]; then
  plugin=$(mktemp -d)
  trap 'wine_session_stop; rm -rf "$plugin"' EXIT
  bash "$root/tools/plugin_copy.sh" "$QUORVA_BUILD/bin" "$plugin" "$ini"
  [ ${#beside[@]} -eq 0 ] || cp "${beside[@]}" "$plugin/"
fi
args=(--dll "$(winpath "$plugin")" --size "${size[@]}" --load "$(winpath "$file")" "$flags")
if [ -n "$settings" ]; then
  # The first item of the more-actions menu, at the right end of the toolbar.
  args+=(--wait 1000 --menu-keys "DOWN RETURN" --in-dialog Quorva2.Settings
         "wait; screenshot $(winpath "${shot:-$(realpath -m view.png)}"); close" --click $((size[0] - 100)) 36 --wait 100)
elif [ -n "$shot" ]; then
  # Deferred work (code colouring, the metadata panel) lands within a second.
  args+=(--wait 1000 --screenshot "$(winpath "$shot")")
else
  args+=(--interactive)
fi
/usr/lib/wine/wine64 "$QUORVA_BUILD/bin/lister_host.exe" "${args[@]}"
[ -z "$shot" ] || echo "screenshot: $shot"
