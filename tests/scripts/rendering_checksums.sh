#!/usr/bin/env bash
# Grey and colour saved as XBM, pixel for pixel: every encoding that rendering_pictures.py writes
# (PGM and PPM raw and plain at several maxvals, PNG of every colour type, bit depth, tRNS and
# interlacing) under each threshold and dither method, --light linear and stored, and --invert,
# against checksums that the plain per-pixel rendering gave. The readers' and the renderer's
# faster paths (rows as the decoder gives them, tables per sample value) must change no pixel.
#
#   bash rendering_checksums.sh BIN_DIR SYSTEM_NAME
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

mkdir pictures
"$python" "$scripts/rendering_pictures.py" pictures >names.txt || fail "rendering_pictures.py failed"
mapfile -t names <names.txt
options=("--threshold 0" "--threshold 25" "--threshold 50" "--threshold 62.5" "--threshold 100"
  "--dither fs" "--dither atkinson" "--dither ordered"
  "--dither fs --light stored" "--dither atkinson --light stored" "--dither ordered --light stored"
  "--threshold 50 --invert" "--dither fs --invert" "--dither ordered --light stored --invert")
# One batch per option: each picture's XBM in a directory of its own.
for i in "${!options[@]}"; do
  mkdir "out$i"
  # shellcheck disable=SC2086
  "${tool[@]}" convert --to xbm ${options[$i]} -o "out$i" "${names[@]/#/pictures/}" ||
    fail "convert ${options[$i]} of the pictures failed"
done

# NAME CHECKSUM: the first 16 hexadecimal digits of the SHA-256 of the picture's XBM files, one
# per option above, in their order.
declare -A want
while read -r name sum; do want[$name]=$sum; done <<'SUMS'
grey255_p2.pgm ee571e7cdad04736
colour255_p3.ppm d9792e35395c89ab
grey255_p5.pgm 268a29bd4399d08c
colour255_p6.ppm 31b0209c547a8c84
grey7_p5.pgm 5a5a708dff90cfec
colour7_p6.ppm 5e2155f8cb501792
grey1000_p5.pgm 92bc4263f5c213e2
colour1000_p6.ppm 0361d3c3052b14cb
grey65535_p2.pgm fdfbc0a65b190c0a
colour65535_p3.ppm 83b1413b2f4a4870
grey65535_p5.pgm 54b9815801e67842
colour65535_p6.ppm 3a212ebe5061929b
grey31_p5.pgm 7fac4702e82f2e41
colour31_p6.ppm 0046f33ab08b3692
g1.png 29175199afa54939
g2.png 2c6867b70b1f140c
g4.png 77e9028865709b22
g8.png aae36a7fee7052cf
g16.png 097d5fb7c54da8ec
g4t.png 72d446bcda97fa9e
g8t.png cc968810f27da109
g16t.png 26e1d92767d5e5bf
ga8.png 150fd1efb735802f
ga16.png 4d0a382e18e41139
rgb8.png 0adee838806d28a4
rgb16.png 2fc51555376bf75f
rgb8t.png 9dd75135099df104
rgba8.png a8db7236e3d59ce3
rgba16.png 36b41bd209a50803
p1.png 2cdcfaaba923dd19
p1t.png e91bc4c1af747a1f
p2.png 438b7ab531b431a7
p2t.png 84674cb0ea3f32b5
p4.png b39dff982a2e036a
p4t.png 002847bc5c8442c4
p8.png 8fd8ea6d5c253a51
p8t.png 8c199fe543c96e1f
g1_i.png 924766f637f6ff59
g2_i.png 04083dda3532c324
g4_i.png f368b9fe4bf6b807
g8_i.png 59f0e681ba154bcb
g16_i.png 7bea3678d5abf452
g4t_i.png ed44008f3584d15a
g8t_i.png 2ae75783b514465f
g16t_i.png 73ece62f1fd3a742
ga8_i.png 952132b621aedde2
ga16_i.png cb5e7e8fbea20656
rgb8_i.png 1eaef86ba330d834
rgb16_i.png 5806a7f0b2c3dcc0
rgb8t_i.png d7156f9d96a11a9a
rgba8_i.png a99a52f81f22f1ea
rgba16_i.png c940a5d06b3021a5
p1_i.png 3655245f9597392f
p1t_i.png c577f54f947fcf4b
p2_i.png d5bb49091e289fff
p2t_i.png 0c06faf88866ad4b
p4_i.png cbca7711b17405b4
p4t_i.png 42e25caf8209588d
p8_i.png a36cc7aaebb6e84c
p8t_i.png c9fe0fa05b17be06
g1_i_small.png b694c02461efdab6
g2_i_small.png d4c8659a82a2897f
g4_i_small.png c4aca1ae60418a39
g8_i_small.png dfaf241e6c1de90b
g16_i_small.png 2f9bcf4cdd4b12b4
g4t_i_small.png 5df5444413fc42d7
g8t_i_small.png fc50af49d7cf55de
g16t_i_small.png 13bb1999c5328ad8
ga8_i_small.png 713ec13c847dd84b
ga16_i_small.png 5d507c38211da4bc
rgb8_i_small.png ed17d80e0b5715a1
rgb16_i_small.png fa0bb57f7b008685
rgb8t_i_small.png 3cf5813ad82be6e0
rgba8_i_small.png 76df4267c2147185
rgba16_i_small.png 78bb73d722216609
p1_i_small.png 5603fa13103015bc
p1t_i_small.png f9d530ad2f711d8a
p2_i_small.png 5a2a95d3ee30a7ed
p2t_i_small.png ca63d3a156a49476
p4_i_small.png a4406a7748ba7d32
p4t_i_small.png 64840383dac9df1c
p8_i_small.png 84eda7e0d9e7c14e
p8t_i_small.png 27f281ab6ff915d2
wide4101_255_p2.pgm 2ac373bcef5c5486
wide4101_255_p3.ppm 63ea980055d5c9f0
wide4109_65535_p5.pgm 3f2bf17dc4eb32b5
wide4109_65535_p6.ppm 3a538df4476e5d8b
wide16390_255_p5.pgm e96453d0477786de
wide16390_255_p6.ppm beddf8f48ac82355
wide16390_1000_p5.pgm d388e36284494897
wide16390_1000_p6.ppm 1ae892d4c97e27f5
g1_wide.png cab1fc11911c1b42
g2_wide.png 6aef55782f376e64
g4_wide.png 4c58302c5792b111
g8_wide.png 0c52a12e69f3e0cc
g16_wide.png 3448a3eaada4ab7c
g4t_wide.png 0003d13f60a4980d
g8t_wide.png 956ffc6eec79e0d3
g16t_wide.png 00437228c86d4acc
ga8_wide.png 74042f3f4bbcfdaf
ga16_wide.png 33800bd4f5154777
rgb8_wide.png 7804bbde569b9c9f
rgb16_wide.png ad9d5cf720ac43c9
rgb8t_wide.png 717ef7ef0d7a96d2
rgba8_wide.png 5bbd2910cba478b7
rgba16_wide.png 34277bf98f7913b2
p1_wide.png 79375a247a386a21
p1t_wide.png 00f0949302326134
p2_wide.png 9b31d07a274a7f98
p2t_wide.png d2f19e67e5c33ede
p4_wide.png de153ebef3b9fc15
p4t_wide.png 49a1443e5be15cf5
p8_wide.png 66109557db885337
p8t_wide.png abd1547a1fc158d6
SUMS

compared=0
for name in "${names[@]}"; do
  have=$(for i in "${!options[@]}"; do cat "out$i/${name%.*}.xbm"; done | sha256sum | cut -c1-16)
  if [ -z "${want[$name]:-}" ]; then
    fail "$name: no checksum to compare with (have $have)"
  elif [ "$have" != "${want[$name]}" ]; then
    fail "$name: have checksum $have, want ${want[$name]} (other pixels than the per-pixel rendering)"
  fi
  compared=$((compared + 1))
done
[ "$compared" -gt 110 ] || fail "have $compared pictures compared, want more than 110"

[ $failures -eq 0 ] || echo "$failures failure(s)"
exit $((failures > 0))
