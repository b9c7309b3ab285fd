#!/usr/bin/env bash
# Frame decode against ffmpeg on the same streams in the same run.
# Makes two 100-frame streams with ffmpeg in a scratch directory (never
# committed): 1920x1080 4:2:2 50 Mb/s interlaced and 1440x1080 4:2:0 25 Mb/s
# interlaced; then times decoding to UYVY: ours plain and SSE2 on 1 and 8
# threads (mpeg2ibp-frame-decode), and
#   ffmpeg -threads N -i S -pix_fmt uyvy422 -f null -
# for N = 1 and 8. Prints the best of RUNS for each, frames per second, and
# the ratios the goals speak of.
#   bench/decode_bench.sh [BUILD_DIR] [RUNS]
# CONTENT=grain (default): ffmpeg's testsrc2 with temporal noise, detail over
# the whole picture as in camera material at these rates; CONTENT=plain:
# testsrc2 alone, whose detail sits in a few rows (bands of rows then cost
# very different amounts, which limits what more threads can give).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
tool=$build/bin/mpeg2ibp-frame-decode
if [ ! -x "$tool" ]; then
  echo "building mpeg2ibp-frame-decode in $build"
  cmake --build "$build" --target mpeg2ibp-frame-decode >/dev/null
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg not found (apt-get install ffmpeg)"; exit 1; }
work=${BENCH_WORK:-$(mktemp -d /tmp/mpeg2ibp-bench.XXXXXX)}
mkdir -p "$work"
content=${CONTENT:-grain}
case $content in
  grain) filter="noise=alls=12:allf=t+u," ;;
  plain) filter="" ;;
  *) echo "CONTENT is grain or plain"; exit 1 ;;
esac

make_stream() {  # file size pix_fmt rate
  local file=$work/$1
  [ -s "$file" ] && return
  echo "making $1"
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=25,${filter}format=$3" -frames:v 100 \
    -c:v mpeg2video -flags +ilme+ildct -top 1 -g 12 -bf 2 \
    -b:v "$4" -minrate "$4" -maxrate "$4" -bufsize 9437184 -f mpeg2video "$file"
}
hd=hd422_1920x1080i_50M_$content.m2v
hdv=hdv_1440x1080i_25M_$content.m2v
make_stream "$hd" 1920x1080 yuv422p 50M
make_stream "$hdv" 1440x1080 yuv420p 25M

ms_now() { date +%s%N; }
# Best wall time in ms over $runs runs of a command.
best_ms() {
  local best=""
  for _ in $(seq "$runs"); do
    local t0 t1 d
    t0=$(ms_now)
    "$@" >/dev/null 2>&1
    t1=$(ms_now)
    d=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}

printf '%-32s %-12s %12s %10s %8s\n' stream decoder wall_ms decode_ms fps
for s in "$hd" "$hdv"; do
  f=$work/$s
  declare -A t=() d=()
  for m in plain sse2; do
    for n in 1 8; do
      # wall: the whole process, as ffmpeg is timed; decode: the tool's own
      # best pass over the stream, without start-up and file read.
      t[$m$n]=$(best_ms "$tool" "$f" "$n" "$m" 1)
      line=$("$tool" "$f" "$n" "$m" "$runs" || true)
      d[$m$n]=$(echo "$line" | awk '{print $4}')
      case $line in *"failed 0"*) ;; *) echo "  (ours $m, $n threads: some pictures failed: $line)" ;; esac
    done
  done
  for n in 1 8; do
    t[ff$n]=$(best_ms ffmpeg -v error -threads "$n" -i "$f" -pix_fmt uyvy422 -f null -)
    d[ff$n]=-
  done
  for k in plain1 plain8 sse21 sse28 ff1 ff8; do
    printf '%-32s %-12s %12s %10s %8.1f\n' "$s" "$k" "${t[$k]}" "${d[$k]}" "$(echo "100000 / ${t[$k]}" | bc -l)"
  done
  printf '%-32s ffmpeg 1 thread / ours SSE2 1 thread (wall)  : %.2f (goal > 1)\n' "$s" "$(echo "${t[ff1]} / ${t[sse21]}" | bc -l)"
  printf '%-32s ours SSE2 1 thread / 8 threads (decode)      : %.2f (goal >= 6)\n' "$s" "$(echo "${d[sse21]} / ${d[sse28]}" | bc -l)"
  printf '%-32s ours plain / SSE2, 1 thread (decode)         : %.2f\n' "$s" "$(echo "${d[plain1]} / ${d[sse21]}" | bc -l)"
  printf '%-32s ffmpeg 8 threads / ours SSE2 8 threads (wall): %.2f\n' "$s" "$(echo "${t[ff8]} / ${t[sse28]}" | bc -l)"
  unset t d
done
echo "streams kept in $work"
