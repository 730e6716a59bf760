#!/usr/bin/env bash
# Builds one library of libraries.lock as a static mingw-w64 library into
#   ROOT/NAME-VERSION/{include,lib,licences}
# and stamps it; a prefix whose stamp matches (same lock line, recipe, this
# script and toolchain) is reused at once.
#   third_party/build.sh NAME ROOT
# Sources come from Debian's source package, fetched with apt-get source
# through a private apt state in ROOT/apt (the system's lists stay untouched),
# checked against the .dsc checksum pinned in the lock file, and unpacked with
# dpkg-source, which checks every tarball against the .dsc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=$1
root=$(realpath -m "$2")
toolchain=${QUORVA_TOOLCHAIN:-$here/../cmake/mingw-w64-x86_64.cmake}

line=$(awk -v n="$name" '$1 == n' "$here/libraries.lock")
[ -n "$line" ] || { echo "third_party: $name is not in libraries.lock" >&2; exit 1; }
read -r _ package version dsc_sha licence_files _title <<<"$line"
recipe=$here/recipes/$name.sh
[ -f "$recipe" ] || { echo "third_party: no recipe $recipe" >&2; exit 1; }
upstream=${version#*:}
prefix=$root/$name-${upstream//\~/_}
stamp=$(cat <(echo "$line") "$recipe" "$0" "$toolchain" $(ls "$here/recipes/$name".* 2>/dev/null | sort) |
  sha256sum | cut -c1-16)
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  exit 0
fi

started=$(date +%s)
echo "third_party: building $name $version" >&2
mkdir -p "$root/downloads" "$root/apt/lists/partial" "$root/apt/cache/archives/partial"

# A private apt state listing the source indices of the Debian archives the
# machine already uses for binaries; the main archive first, since apt takes a
# version from the first index that lists it and the security mirror does not
# always hold what its index names.
apt_opts=(-o "Dir::State=$root/apt" -o "Dir::State::Lists=$root/apt/lists" -o "Dir::Cache=$root/apt/cache"
  -o "Dir::Etc::SourceList=$root/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
if [ ! -s "$root/apt/sources.list" ]; then
  apt-get indextargets --format '$(ORIGIN) $(IDENTIFIER) $(REPO_URI) $(RELEASE) $(COMPONENT)' |
    awk '$1 == "Debian" && $2 == "Packages" {
      print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $3 " " $4 " " $5 }' |
    awk '!seen[$0]++ { if ($3 ~ /security/) later = later $0 "\n"; else print } END { printf "%s", later }' \
      >"$root/apt/sources.list"
  [ -s "$root/apt/sources.list" ] || { echo "third_party: the machine uses no Debian archive" >&2; exit 1; }
fi
dsc=$root/downloads/${package}_${upstream}.dsc
fetch() {
  (cd "$root/downloads" && apt-get "${apt_opts[@]}" source --download-only -q=2 "$package=$version" >&2)
}
if [ ! -f "$dsc" ] || ! echo "$dsc_sha  $dsc" | sha256sum -c --status; then
  [ -d "$root/apt/lists" ] && ls "$root/apt/lists" | grep -q Sources || apt-get "${apt_opts[@]}" update -q=2 >&2
  fetch || { apt-get "${apt_opts[@]}" update -q=2 >&2 && fetch; } || {
    echo "third_party: $package $version is no longer in the archive; pin the version it offers now" >&2; exit 1; }
fi
echo "$dsc_sha  $dsc" | sha256sum -c --status || {
  echo "third_party: $dsc does not match the checksum in libraries.lock" >&2; exit 1; }

work=$root/work/$name
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib" "$prefix/licences"
src=$work/src
dpkg-source --no-copy -x "$dsc" "$src" >/dev/null 2>"$work/unpack.log" || {
  cat "$work/unpack.log" >&2; exit 1; }
for file in ${licence_files//,/ }; do cp "$src/$file" "$prefix/licences/"; done

# What a recipe may use: $src, $work, $prefix, $toolchain, $jobs and
# cmake_static (configure, build the given targets, nothing else).
jobs=$(nproc)
cmake_static() {
  local source=$1
  shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=(--target "$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DCMAKE_INSTALL_PREFIX="$work/install" "$@" >"$work/configure.log" 2>&1 || {
    tail -40 "$work/configure.log" >&2; return 1; }
  cmake --build "$work/build" -j "$jobs" "${targets[@]}" >"$work/build.log" 2>&1 || {
    tail -40 "$work/build.log" >&2; return 1; }
}
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
# shellcheck source=/dev/null
source "$recipe"

rm -rf "$work"
echo "$stamp" >"$prefix/.stamp"
echo "third_party: $name built in $(($(date +%s) - started)) s" >&2
