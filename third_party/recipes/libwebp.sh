# libwebp: the decoder-only library and the demuxer (animation frames and the
# ICCP chunk); no encoder, tools or examples.
cmake_static "$src" webpdecoder webpdemux -- -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
  -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_NEAR_LOSSLESS=OFF
cp "$work/build/libwebpdecoder.a" "$work/build/libwebpdemux.a" "$prefix/lib/"
mkdir -p "$prefix/include/webp"
cp "$src/src/webp/decode.h" "$src/src/webp/demux.h" "$src/src/webp/mux_types.h" "$src/src/webp/types.h" \
  "$prefix/include/webp/"
