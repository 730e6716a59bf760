# zlib: the library alone (no example programs, no DLL), from our own list of its sources.
mkdir -p "$work/recipe"
cp "$(dirname "$recipe")/zlib.CMakeLists.txt" "$work/recipe/CMakeLists.txt"
cmake_static "$work/recipe" zlibstatic -- -DZLIB_SOURCE="$src"
cp "$work/build/libzlibstatic.a" "$prefix/lib/libz.a"
cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
