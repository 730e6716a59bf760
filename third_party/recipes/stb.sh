# stb: header-only; the one header the image decoder compiles.
cp "$src/stb_image.h" "$prefix/include/"
