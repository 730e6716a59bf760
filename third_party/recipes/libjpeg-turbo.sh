# libjpeg-turbo: the static libjpeg API with its SIMD code (nasm) and the
# arithmetic decoder; no TurboJPEG API, encoder-side extras, programs or tests.
cmake_static "$src" jpeg-static -- -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
  -DREQUIRE_SIMD=ON -DWITH_ARITH_DEC=ON -DWITH_ARITH_ENC=OFF -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
cp "$work/build/libjpeg.a" "$prefix/lib/"
cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$work/build/jconfig.h" "$prefix/include/"
