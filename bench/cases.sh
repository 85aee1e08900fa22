# shellcheck shell=bash
# The cases of bench/compare.sh, one `row` (or `scaling_row`) each:
#   row CASE GOAL "OUR COMMAND" "TOOL COMMAND"
# GOAL is the largest ratio ours / tool that we accept. Files are made once
# with `make FILE COMMAND...` into $WORK; $IM is ImageMagick, $FILES our own
# file maker (bench/bench_files.cpp: any format our writers know, MacPaint
# and RLE4), $NULLPIX the program, $FLOOR the C floor.

# The pictures at both sizes.
for size in 4096 1024; do
  w="$WORK/$size"
  mkdir -p "$w"
  make "$w/rgb.ppm" "$IM" -seed 42 -size "${size}x$size" plasma:fractal "$w/rgb.ppm"
  make "$w/gray.pgm" "$IM" "$w/rgb.ppm" -colorspace Gray -depth 8 "$w/gray.pgm"
  make "$w/rgb24.bmp" "$IM" "$w/rgb.ppm" -type TrueColor -compress none "BMP3:$w/rgb24.bmp"
  make "$w/gray8.bmp" "$IM" "$w/gray.pgm" -type Palette -compress none "BMP3:$w/gray8.bmp"
  make "$w/rle8.bmp" "$IM" "$w/gray.pgm" -type Palette -compress RLE "BMP3:$w/rle8.bmp"
  make "$w/pal4.bmp" "$IM" "$w/gray.pgm" -type Palette -colors 16 -compress none "BMP3:$w/pal4.bmp"
  make "$w/rle4.bmp" "$FILES" rle4 "$w/pal4.bmp" "$w/rle4.bmp"
  make "$w/gray.gif" "$IM" "$w/gray.pgm" "$w/gray.gif"
  make "$w/rgb.pcx" "$IM" "$w/rgb.ppm" -type TrueColor "$w/rgb.pcx"
  make "$w/rgb.tga" "$IM" "$w/rgb.ppm" -type TrueColor -compress RLE "$w/rgb.tga"
  make "$w/gray.wpg" "$FILES" convert "$w/gray8.bmp" "$w/gray.wpg"
  make "$w/rgb.jpg" "$IM" "$w/rgb.ppm" -quality 90 "$w/rgb.jpg"
done
# MacPaint pictures are 576 x 720 whatever the source.
make "$WORK/page.mac" "$FILES" macpaint "$WORK/1024/gray8.bmp" "$WORK/page.mac"
make "$WORK/page.bmp" "$FILES" convert "$WORK/page.mac" "$WORK/page.bmp"

B="$WORK/4096" S="$WORK/1024"
row "BMP 24-bit vs C floor" 2.0 "$NULLPIX /s $B/rgb24.bmp" "$FLOOR $B/rgb24.bmp"
row "JPEG vs djpeg" 1.1 "$NULLPIX /s $B/rgb.jpg" "djpeg -outfile /dev/null $B/rgb.jpg"
row "GIF gray vs gif2rgb" 0.6 "$NULLPIX /s $B/gray.gif" "gif2rgb -1 -o /dev/null $B/gray.gif"
row "PCX 24-bit vs pcxtoppm" 0.5 "$NULLPIX /s $B/rgb.pcx" "pcxtoppm $B/rgb.pcx"
row "PCX 24-bit vs BMP 24-bit" 3.0 "$NULLPIX /s $B/rgb.pcx" "$NULLPIX /s $B/rgb24.bmp"
row "Targa RLE 24-bit vs tgatoppm" 1.0 "$NULLPIX /s $B/rgb.tga" "tgatoppm $B/rgb.tga"
row "Targa RLE 24-bit vs BMP 24-bit" 3.0 "$NULLPIX /s $B/rgb.tga" "$NULLPIX /s $B/rgb24.bmp"
row "BMP RLE8 vs BMP 8-bit" 3.0 "$NULLPIX /s $B/rle8.bmp" "$NULLPIX /s $B/gray8.bmp"
row "BMP RLE4 vs BMP 4-bit" 3.0 "$NULLPIX /s $B/rle4.bmp" "$NULLPIX /s $B/pal4.bmp"
row "WPG 8-bit vs BMP 8-bit" 3.0 "$NULLPIX /s $B/gray.wpg" "$NULLPIX /s $B/gray8.bmp"
row "MacPaint vs BMP 1-bit (576x720)" 3.0 "$NULLPIX /s $WORK/page.mac" "$NULLPIX /s $WORK/page.bmp"

scaling_row "BMP 24-bit" "$NULLPIX /s $B/rgb24.bmp" "$NULLPIX /s $S/rgb24.bmp"
scaling_row "BMP 8-bit" "$NULLPIX /s $B/gray8.bmp" "$NULLPIX /s $S/gray8.bmp"
scaling_row "BMP RLE8" "$NULLPIX /s $B/rle8.bmp" "$NULLPIX /s $S/rle8.bmp"
scaling_row "BMP RLE4" "$NULLPIX /s $B/rle4.bmp" "$NULLPIX /s $S/rle4.bmp"
scaling_row "JPEG" "$NULLPIX /s $B/rgb.jpg" "$NULLPIX /s $S/rgb.jpg"
scaling_row "GIF" "$NULLPIX /s $B/gray.gif" "$NULLPIX /s $S/gray.gif"
scaling_row "PCX" "$NULLPIX /s $B/rgb.pcx" "$NULLPIX /s $S/rgb.pcx"
scaling_row "Targa RLE" "$NULLPIX /s $B/rgb.tga" "$NULLPIX /s $S/rgb.tga"
scaling_row "WPG" "$NULLPIX /s $B/gray.wpg" "$NULLPIX /s $S/gray.wpg"

# QKG, our own format, against PNG on an 8-bit gray picture of 2048 square
# and against JBIG on a 1-bit text page of 2480 x 3508 (A4 at 300 dpi, set
# by Ghostscript). Encoding reads the PGM or PBM and writes the file, as
# pnmtopng and pbmtojbg do. The file sizes are the format's, shown beside.
text_page() {
  local ps=$1.ps words=(raster plane picture format the quick brown fox jumps over a lazy dog bit row)
  {
    echo "%!PS"
    echo "/Times-Roman findfont 11 scalefont setfont"
    local y=800 i=0 line k
    while [ "$y" -gt 40 ]; do
      line=""
      for k in 1 2 3 4 5 6 7 8 9 10 11 12 13; do line+="${words[$(((i * 7 + k * k) % ${#words[@]}))]} "; done
      echo "50 $y moveto ($line) show"
      y=$((y - 14)) i=$((i + 1))
    done
    echo "showpage"
  } >"$ps"
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r300 -g2480x3508 -sOutputFile="$1" "$ps"
}
Q="$WORK/qkg"
mkdir -p "$Q"
make "$Q/gray.pgm" "$IM" -seed 42 -size 2048x2048 plasma:fractal -colorspace Gray -depth 8 "$Q/gray.pgm"
make "$Q/gray.png" sh -c "pnmtopng -compression 9 '$Q/gray.pgm' >'$Q/gray.png'"
make "$Q/gray.qkg" "$FILES" convert "$Q/gray.pgm" "$Q/gray.qkg"
make "$Q/page.pbm" text_page "$Q/page.pbm"
make "$Q/page.jbg" pbmtojbg -q "$Q/page.pbm" "$Q/page.jbg"
make "$Q/page.qkg" "$FILES" convert "$Q/page.pbm" "$Q/page.qkg"
for size in 4096 1024; do make "$WORK/$size/gray.qkg" "$FILES" convert "$WORK/$size/gray.pgm" "$WORK/$size/gray.qkg"; done

row "QKG 8-bit gray decode vs pngtopnm" 1.0 "$NULLPIX /s $Q/gray.qkg" "pngtopnm $Q/gray.png"
row "QKG 8-bit gray encode vs pnmtopng -c 9" 2.0 "$FILES convert $Q/gray.pgm $Q/out.qkg" \
  "pnmtopng -compression 9 $Q/gray.pgm"
row "QKG 1-bit page decode vs jbgtopbm" 1.5 "$NULLPIX /s $Q/page.qkg" "jbgtopbm $Q/page.jbg"
row "QKG 1-bit page encode vs pbmtojbg -q" 1.5 "$FILES convert $Q/page.pbm $Q/out.qkg" "pbmtojbg -q $Q/page.pbm"
scaling_row "QKG decode" "$NULLPIX /s $B/gray.qkg" "$NULLPIX /s $S/gray.qkg"
scaling_row "QKG encode" "$FILES convert $B/gray.pgm $Q/out.qkg" "$FILES convert $S/gray.pgm $Q/out.qkg"
if [ -z "$ONLY" ] || [[ "QKG" == *"$ONLY"* ]]; then
  printf 'File sizes (bytes): gray 2048 square QKG %s, PNG -compression 9 %s; text page QKG %s, JBIG %s\n' \
    "$(stat -c %s "$Q/gray.qkg")" "$(stat -c %s "$Q/gray.png")" "$(stat -c %s "$Q/page.qkg")" \
    "$(stat -c %s "$Q/page.jbg")"
fi
