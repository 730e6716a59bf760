# Sourced by the scripts: one Wine session per run, started once and torn down
# at the end. Needs QUORVA_BUILD (the build folder) to be set.
#   wine_session_start [headless]   headless: always use a private Xvfb
#   wine_session_stop

wine_session_start() {
  local headless=${1:-}
  export WINEARCH=win64 WINEDEBUG=-all
  # winedbg.exe= makes a crash fail at once instead of hanging in the debugger.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winedbg.exe="
  export WINEPREFIX="$QUORVA_BUILD/wineprefix"
  # Wine and GStreamer write caches under HOME, and deleted files go to its trash.
  export HOME="$QUORVA_BUILD/home"
  mkdir -p "$HOME"
  _quorva_xvfb_pid= _quorva_keepalive_pid=

  if [ -n "$headless" ] || [ -z "${DISPLAY:-}" ]; then
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$QUORVA_BUILD/xvfb.log" 2>&1 &
    _quorva_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi

  setsid /usr/lib/wine/wineserver64 -p >"$QUORVA_BUILD/wineserver.log" 2>&1 </dev/null &
  if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$WINEPREFIX/.quorva-fonts" ]; then
    echo "wine: preparing the prefix in $WINEPREFIX"
    # wineboot returns once the prefix is made; the persistent server keeps
    # running (waiting for it to exit with "wineserver -w" would never return).
    /usr/lib/wine/wine64 wineboot -i >"$QUORVA_BUILD/wineboot.log" 2>&1 || true
    # Without Wine's own fonts in the prefix even Tahoma falls back.
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -f /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    touch "$WINEPREFIX/.quorva-fonts"
  fi
  # Without a window manager Wine waits two seconds for every shown top-level
  # window to be withdrawn when it is destroyed; unmanaged windows skip that.
  if [ -n "$headless" ] || [ -n "$_quorva_xvfb_pid" ]; then
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  else
    /usr/lib/wine/wine64 reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
  fi
  if [ -x "$QUORVA_BUILD/bin/keep_alive.exe" ]; then
    /usr/lib/wine/wine64 "$QUORVA_BUILD/bin/keep_alive.exe" >/dev/null 2>&1 </dev/null &
    _quorva_keepalive_pid=$!
  fi
}

wine_session_stop() {
  [ -n "${_quorva_keepalive_pid:-}" ] && kill "$_quorva_keepalive_pid" 2>/dev/null
  WINEPREFIX="$QUORVA_BUILD/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null
  [ -n "${_quorva_xvfb_pid:-}" ] && kill "$_quorva_xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  return 0
}
