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
  # The media player needs an audio device: on a machine without a sound card
  # ALSA's null device stands in, so playback runs and is heard nowhere.
  if ! grep -qs '^ *[0-9]' /proc/asound/cards; then
    export ALSA_CONFIG_PATH="$QUORVA_BUILD/alsa-null.conf"
    printf '%s\n' '</usr/share/alsa/alsa.conf>' 'pcm.!default { type null }' 'ctl.!default { type hw card 0 }' \
      >"$ALSA_CONFIG_PATH"
  fi
  _quorva_xvfb_pid= _quorva_keepalive_pid=

  if [ -n "$headless" ] || [ -z "${DISPLAY:-}" ]; then
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$QUORVA_BUILD/xvfb.log" 2>&1 &
    _quorva_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi

  # A new prefix is made before the persistent server starts: a server started
  # while the prefix folder does not exist yet races wineboot's own, and the
  # session then runs two Wine servers (two sets of system services) for one
  # prefix. wineboot's server is ended once the prefix is made.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: preparing the prefix in $WINEPREFIX"
    /usr/lib/wine/wine64 wineboot -i >"$QUORVA_BUILD/wineboot.log" 2>&1 || true
    /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  fi
  setsid /usr/lib/wine/wineserver64 -p >"$QUORVA_BUILD/wineserver.log" 2>&1 </dev/null &
  # The marker names the font set: a prefix prepared with an older one is
  # given the new fonts too.
  local fonts_marker="$WINEPREFIX/.quorva-fonts"
  if [ "$(cat "$fonts_marker" 2>/dev/null)" != 3 ]; then
    _quorva_install_fonts
    echo 3 >"$fonts_marker"
  fi
  # Without a window manager Wine waits two seconds for every shown top-level
  # window to be withdrawn when it is destroyed; unmanaged windows skip that.
  if [ -n "$headless" ] || [ -n "$_quorva_xvfb_pid" ]; then
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  else
    /usr/lib/wine/wine64 reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
  fi
  _quorva_start_rpcss
  if [ -x "$QUORVA_BUILD/bin/keep_alive.exe" ]; then
    /usr/lib/wine/wine64 "$QUORVA_BUILD/bin/keep_alive.exe" >/dev/null 2>&1 </dev/null &
    _quorva_keepalive_pid=$!
  fi
}

# The fonts the viewer asks for are Windows fonts that Wine does not have:
# each name is replaced by a free font close to it that has the symbols drawn
# in it (Wine's font linking does not reach replaced names): DejaVu Sans for
# Segoe UI, Symbola (it has every symbol of the toolbar, "ⓘ" too) for Segoe UI
# Symbol, and DejaVu Sans Mono (the same advance) for Cascadia Mono. Without
# Wine's own fonts in the prefix even Tahoma falls back.
_quorva_font_files=(
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
  /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
)
_quorva_install_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp -f /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
  local file
  for file in "${_quorva_font_files[@]}"; do
    [ -f "$file" ] && cp -f "$file" "$fonts/" || echo "wine: font $file is missing (tools/setup.sh installs it)" >&2
  done
  # One regedit call: each Wine program started costs a fraction of a second.
  local reg_file="$QUORVA_BUILD/quorva-fonts.reg"
  cat >"$reg_file" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Segoe UI"="DejaVu Sans"
"Segoe UI Symbol"="Symbola"
"Cascadia Mono"="DejaVu Sans Mono"
REG
  /usr/lib/wine/wine64 regedit /S "$(echo "Z:$reg_file" | tr '/' '\\')" >/dev/null 2>&1 || true
}

# COM between processes needs the RPC service. Wine starts it on demand, but
# in a new prefix its first start can outlast the service manager's time-out;
# a test process that met that failure kept failing to reach it for minutes,
# and its out-of-process COM calls never arrived. Starting the service here,
# and waiting until it runs, keeps that cold start out of the tests.
_quorva_start_rpcss() {
  local attempt state
  for attempt in $(seq 30); do
    state=$(/usr/lib/wine/wine64 sc query rpcss 2>/dev/null || true)
    case "$state" in *RUNNING*) return 0 ;; esac
    /usr/lib/wine/wine64 sc start rpcss >/dev/null 2>&1 || true
  done
  echo "wine: the RPC service did not start; out-of-process COM tests will fail" >&2
}

wine_session_stop() {
  [ -n "${_quorva_keepalive_pid:-}" ] && kill "$_quorva_keepalive_pid" 2>/dev/null
  WINEPREFIX="$QUORVA_BUILD/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null
  [ -n "${_quorva_xvfb_pid:-}" ] && kill "$_quorva_xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  return 0
}
