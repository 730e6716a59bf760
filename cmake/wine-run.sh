#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's environment.
# tools/test.sh normally exports these once per run; defaults keep a lone call working.
: "${WINEPREFIX:=${QUORVA_WINEPREFIX:-$HOME/.quorva-wine}}"
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# winedbg.exe= makes a crash fail at once instead of waiting on the debugger.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe,winedbg.exe=}"
exec /usr/lib/wine/wine64 "$@"
