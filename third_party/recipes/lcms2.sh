# Little CMS: the library alone, from our own list of its sources (its
# autotools build would also make utilities and tests).
mkdir -p "$work/recipe"
cp "$(dirname "$recipe")/lcms2.CMakeLists.txt" "$work/recipe/CMakeLists.txt"
cmake_static "$work/recipe" lcms2 -- -DLCMS2_SOURCE="$src"
cp "$work/build/liblcms2.a" "$prefix/lib/"
cp "$src/include/lcms2.h" "$prefix/include/"
