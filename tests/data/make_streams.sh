#!/usr/bin/env bash
# Makes the small MPEG-1/MPEG-2 elementary streams the decoder tests use, with
# Debian's ffmpeg and mjpegtools' mpeg2enc, from synthetic sources, writes the
# manifest streams.tsv, then checks every stream with ffmpeg/ffprobe.
#
# Usage: tests/data/make_streams.sh           make every stream, then check
#        tests/data/make_streams.sh --check   only check the committed streams
#
# The output is deterministic for a given ffmpeg/mjpegtools build (-bitexact,
# one thread, fixed seed and colours); other builds may give other bytes, which is fine:
# the tests compare our decoder with ffmpeg's decode of the same file.
set -euo pipefail
cd "$(dirname "$0")"
export LC_ALL=C

need() { command -v "$1" >/dev/null || { echo "make_streams: $1 not found (apt-get install $2)" >&2; exit 1; }; }
need ffmpeg ffmpeg
need ffprobe ffmpeg

FF=(ffmpeg -hide_banner -nostdin -v error -y)
ENC=(-threads 1 -bitexact -flags +bitexact -fflags +bitexact)
MANIFEST=streams.tsv

# Source: moving gradients (sub-pel motion everywhere) with a testsrc2 patch
# and a zooming mandelbrot patch moving across them (real motion vectors, and
# static-ish areas for skipped macroblocks). Frame rate R is the field rate for
# interlaced streams: the interlace filter weaves two frames into one.
src() {
  local W=$1 H=$2 R=$3
  local fw=$((W / 4 / 16 * 16)) fh=$((H / 4 / 16 * 16)) mw=$((W / 6 / 16 * 16)) mh=$((H / 6 / 16 * 16))
  echo "gradients=s=${W}x${H}:r=$R:n=4:seed=7:c0=0x1060a0:c1=0xe0c040:c2=0x40b060:c3=0xa02050:x0=0:y0=0:x1=$W:y1=$H:speed=0.02[bg];testsrc2=s=${fw}x${fh}:r=$R[fg];mandelbrot=s=${mw}x${mh}:r=$R[m];[bg][fg]overlay=x='$((W / 10))+3*n':y='$((H / 10))+2*n'[t];[t][m]overlay=x='$((W * 6 / 10))-2*n':y='$((H * 6 / 10))-n'"
}

# Matrices in natural (row-major) order, deliberately not symmetric so that a
# transposed or zigzag-confused load shows. intra[0] is 8 as the standard wants.
intra_matrix() {
  local v=() r c
  for r in $(seq 0 7); do for c in $(seq 0 7); do v+=($((8 + 3 * c + 5 * r))); done; done
  v[0]=8
  local IFS=,; echo "${v[*]}"
}
inter_matrix() {
  local v=() r c
  for r in $(seq 0 7); do for c in $(seq 0 7); do v+=($((16 + c + 4 * r))); done; done
  local IFS=,; echo "${v[*]}"
}

# Manifest row: file codec chroma width height frames scan bframes profile notes
rows=()
row() { rows+=("$(printf '%s\t' "$@" | sed 's/\t$//')"); }

# ffmpeg stream. Args: file codec(mpeg1|mpeg2) chroma(420|422) W H frames
# scan(p|tff|bff) rate profile notes -- extra encoder options
ff() {
  local file=$1 codec=$2 chroma=$3 W=$4 H=$5 frames=$6 scan=$7 rate=$8 profile=$9 notes=${10}
  shift 11
  local graph; graph=$(src "$W" "$H" "$rate")
  local opts=()
  case $scan in
    p) ;;
    tff) graph+=",interlace=scan=tff"; opts+=(-flags +bitexact+ildct+ilme -top 1) ;;
    bff) graph+=",interlace=scan=bff"; opts+=(-flags +bitexact+ildct+ilme -top 0) ;;
  esac
  local vcodec=mpeg2video fmt=mpeg2video
  [ "$codec" = mpeg1 ] && vcodec=mpeg1video fmt=mpeg1video
  echo "  $file"
  "${FF[@]}" -filter_complex "$graph,format=yuv${chroma}p[v]" -map "[v]" -frames:v "$frames" \
    -c:v "$vcodec" "${ENC[@]}" "${opts[@]}" "$@" -f "$fmt" "$file"
  local bf=yes; [[ " $* " == *" -bf 0 "* ]] && bf=no
  row "$file" "$codec" "$chroma" "$W" "$H" "$frames" "$scan" "$bf" "$profile" "$notes"
}

# mpeg2enc stream from YUV4MPEG. Args: file W H frames scan(tff|bff) fieldrate
# norm(p|n) notes -- extra mpeg2enc options
m2e() {
  local file=$1 W=$2 H=$3 frames=$4 scan=$5 rate=$6 norm=$7 notes=$8
  shift 9
  local fo=tt z=t; [ "$scan" = bff ] && fo=bb z=b
  echo "  $file"
  "${FF[@]}" -filter_complex "$(src "$W" "$H" "$rate"),interlace=scan=$scan,format=yuv420p[v]" -map "[v]" \
    -frames:v "$frames" -field_order "$fo" -f yuv4mpegpipe - |
    mpeg2enc -v 0 -M 0 -f 3 -n "$norm" -z "$z" "$@" -o "$file"
  row "$file" mpeg2 420 "$W" "$H" "$frames" "$scan" no Main "$notes"
}

make_all() {
  need mpeg2enc mjpegtools
  rm -f ./*.m2v ./*.m1v
  echo "making streams"
  # Main profile, main level: VBV 1835008 bits; max rate written in the header.
  local ml=(-maxrate 15M -bufsize 1835008)
  local gop=(-g 6 -bf 2)   # 8 frames: I B B P B B I P (second GOP open)
  ff 420_352x288_p.m2v mpeg2 420 352 288 8 p 25 Main "baseline" -- "${gop[@]}" -q:v 8 "${ml[@]}"
  ff 420_352x288_p_intravlc.m2v mpeg2 420 352 288 8 p 25 Main "intra_vlc_format 1" -- "${gop[@]}" -q:v 8 "${ml[@]}" -intra_vlc 1
  ff 420_352x288_tff_altscan.m2v mpeg2 420 352 288 8 tff 50 Main "alternate_scan 1, field/frame DCT" -- "${gop[@]}" -q:v 8 "${ml[@]}" -alternate_scan 1
  ff 420_352x288_p_nonlinear.m2v mpeg2 420 352 288 8 p 25 Main "q_scale_type 1, quantiser changes per macroblock" -- \
    "${gop[@]}" -b:v 800k "${ml[@]}" -non_linear_quant 1 -qmax 28 -mbd 2 -mpv_flags +qp_rd
  ff 420_352x288_p_dc9.m2v mpeg2 420 352 288 6 p 25 Main "intra_dc_precision 1 (9 bits)" -- -g 12 -bf 2 -q:v 8 "${ml[@]}" -dc 9
  ff 420_352x288_p_dc10.m2v mpeg2 420 352 288 6 p 25 Main "intra_dc_precision 2 (10 bits)" -- -g 12 -bf 2 -q:v 8 "${ml[@]}" -dc 10
  ff 420_352x288_p_dc11.m2v mpeg2 420 352 288 6 p 25 High "intra_dc_precision 3 (11 bits), High profile" -- -g 12 -bf 2 -q:v 8 "${ml[@]}" -dc 11 -profile:v 1
  ff 420_352x288_p_matrices.m2v mpeg2 420 352 288 8 p 25 Main "custom intra and non-intra matrices" -- \
    "${gop[@]}" -q:v 8 "${ml[@]}" -intra_matrix "$(intra_matrix)" -inter_matrix "$(inter_matrix)"
  ff 422_352x288_p.m2v mpeg2 422 352 288 8 p 25 "4:2:2" "4:2:2 profile" -- "${gop[@]}" -q:v 8 -profile:v 0 -maxrate 50M -bufsize 9437184
  ff 420_720x576_tff.m2v mpeg2 420 720 576 7 tff 50 Main "field/frame DCT and prediction" -- -g 12 -bf 2 -q:v 12 "${ml[@]}" -aspect 4:3
  ff 420_720x480_bff.m2v mpeg2 420 720 480 7 bff 60000/1001 Main "29.97 Hz" -- -g 12 -bf 2 -q:v 12 "${ml[@]}" -aspect 4:3
  ff 422_720x576_tff.m2v mpeg2 422 720 576 7 tff 50 "4:2:2" "4:2:2 profile" -- -g 12 -bf 2 -q:v 14 -profile:v 0 -maxrate 50M -bufsize 9437184 -aspect 4:3
  local hd=(-color_primaries bt709 -color_trc bt709 -colorspace bt709 -aspect 16:9)
  ff 420_1280x720_p.m2v mpeg2 420 1280 720 4 p 50 Main "Main@High-1440, 50 Hz, BT.709 sequence display extension" -- -g 12 -bf 2 -q:v 12 -maxrate 80M -bufsize 9781248 "${hd[@]}"
  ff 420_1440x1080_tff.m2v mpeg2 420 1440 1080 4 tff 50 Main "Main@High-1440, 16:9, BT.709" -- -g 12 -bf 2 -q:v 12 -maxrate 60M -bufsize 7340032 "${hd[@]}"
  ff 420_1920x1080_tff.m2v mpeg2 420 1920 1080 4 tff 50 Main "Main@High, 1088 coded lines, 16:9, BT.709" -- -g 12 -bf 2 -q:v 12 -maxrate 80M -bufsize 9781248 "${hd[@]}"
  ff mpeg1_352x288.m1v mpeg1 420 352 288 8 p 25 "-" "MPEG-1" -- "${gop[@]}" -q:v 6
  # Dual prime needs P pictures without B pictures between them (-R 0).
  # mpeg2enc's per-field mode (-I 2) crashes in mjpegtools 2.1.0, so these are
  # frame pictures; mpeg2enc also varies the quantiser per macroblock and uses
  # q_scale_type 1 and alternate_scan for interlaced material.
  m2e 420_720x576_tff_dualprime.m2v 720 576 6 tff 50 p "mpeg2enc, dual prime, I P P P P P" -- \
    -I 1 -R 0 -g 6 -G 6 -q 14 -b 8000 -a 2 --dualprime-mpeg2
  m2e 420_720x480_bff_dualprime.m2v 720 480 6 bff 60000/1001 n "mpeg2enc, dual prime, I P P P P P" -- \
    -I 1 -R 0 -g 6 -G 6 -q 14 -b 8000 -a 2 --dualprime-mpeg2
  # Rows of the streams made elsewhere (see README) stay as they are.
  local elsewhere; elsewhere=$(grep -E '^(fields_|hp422_|pulldown_)' "$MANIFEST" || true)
  {
    printf '# file\tcodec\tchroma\twidth\theight\tframes\tscan\tbframes\tprofile\tnotes\n'
    printf '%s\n' "${rows[@]}"
    [ -z "$elsewhere" ] || printf '%s\n' "$elsewhere"
  } >"$MANIFEST"
}

fail=0
bad() { echo "FAIL $1: $2" >&2; fail=1; }

check_all() {
  echo "checking streams"
  local file codec chroma W H frames scan bf profile notes
  while IFS=$'\t' read -r file codec chroma W H frames scan bf profile notes; do
    [[ $file == \#* ]] && continue
    [ -f "$file" ] || { bad "$file" "missing"; continue; }
    local err; err=$(ffmpeg -hide_banner -nostdin -v error -xerror -i "$file" -f null - 2>&1) || true
    [ -z "$err" ] || bad "$file" "ffmpeg reports: $err"
    local s; s=$(ffprobe -v error -count_frames -select_streams v:0 -of default=nw=1 \
      -show_entries stream=codec_name,profile,width,height,pix_fmt,field_order,nb_read_frames "$file")
    local want="codec_name=${codec}video"$'\n'
    want+="width=$W"$'\n'"height=$H"$'\n'"pix_fmt=yuv${chroma}p"$'\n'
    # MPEG-1 has no field order; ffprobe says unknown.
    case $codec:$scan in mpeg1:*) want+="field_order=unknown" ;; *:p) want+="field_order=progressive" ;;
      *:tff) want+="field_order=tt" ;; *:bff) want+="field_order=bb" ;;
      # A field picture carries top_field_first 0, which ffprobe reads as bb;
      # pulldown frames are progressive frames.
      *:tff-fields|*:bff-fields) want+="field_order=bb" ;; *:pulldown) want+="field_order=progressive" ;; esac
    want+=$'\n'"nb_read_frames=$frames"
    [ "$(grep -v '^profile=' <<<"$s" | sort)" = "$(grep -v '^profile=' <<<"$want" | sort)" ] ||
      bad "$file" "ffprobe says $(tr '\n' ' ' <<<"$s")"
    if [ "$codec" = mpeg2 ]; then grep -qx "profile=$profile" <<<"$s" || bad "$file" "profile: $(grep profile <<<"$s")"; fi
    # Per picture: coding types, and the interlace flags on every frame.
    local f; f=$(ffprobe -v error -select_streams v:0 -of compact=p=0 \
      -show_entries frame=pict_type,interlaced_frame,top_field_first "$file" |
      sed -n 's/^pict_type=\(.\)|interlaced_frame=\(.\)|top_field_first=\(.\).*/\1,\2,\3/p')
    local types; types=$(cut -d, -f1 <<<"$f" | tr -d '\n')
    [[ $types == I* && $types == *P* ]] || bad "$file" "picture types $types"
    if [ "$bf" = yes ]; then [[ $types == *B* ]] || bad "$file" "no B pictures: $types"; else [[ $types != *B* ]] || bad "$file" "B pictures: $types"; fi
    local il; case $scan in p) il="0,0" ;; tff|tff-fields) il="1,1" ;; bff|bff-fields) il="1,0" ;; pulldown) il="0,[01]" ;; esac
    [ -z "$(cut -d, -f2,3 <<<"$f" | grep -vx "$il")" ] || bad "$file" "interlace flags not $il on every frame"
    printf '  %-34s %4d KB  %s\n' "$file" $(( ($(stat -c %s "$file") + 1023) / 1024 )) "$types"
  done <"$MANIFEST"
  echo "total: $(( ($(cat ./*.m2v ./*.m1v | wc -c) + 1023) / 1024 )) KB"
}

[ "${1:-}" = --check ] || make_all
check_all
exit $fail
