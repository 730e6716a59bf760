#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian machine.
# Safe to run again: it only calls apt when a package is missing.
#   tools/setup.sh [more packages a script needs besides these]
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth
  # Third-party libraries are built from Debian source packages (third_party/):
  # apt-get source fetches them, dpkg-source unpacks them, nasm assembles
  # libjpeg-turbo's SIMD code.
  dpkg-dev xz-utils bzip2 debian-archive-keyring nasm
  googletest cmake ninja-build ccache imagemagick python3 libimage-exiftool-perl
  # The update-check test makes its certificates with openssl.
  openssl
  # Fonts for the Wine prefix (tools/wine_session.sh): Wine's own, and free
  # stand-ins for the Windows fonts the viewer names.
  fonts-wine fonts-dejavu-core fonts-symbola
  # Real fonts for the font-card tests.
  fonts-liberation2
  # JPEG fixtures and the reference decoder (cjpeg, djpeg), Little CMS's own
  # tools and a wide-gamut profile for the colour tests, WebP's tools.
  libjpeg-turbo-progs liblcms2-utils icc-profiles-free webp
  # The reference renderer the SVG tests compare the software path with.
  librsvg2-bin
  # Media Foundation under Wine decodes through GStreamer; ffmpeg makes the
  # audio and video fixtures.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav ffmpeg
  "$@"
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
