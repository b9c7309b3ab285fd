#!/usr/bin/env bash
# The host program against ffmpeg, decoding to UYVY on the same streams in the
# same run, 1 and 8 threads: median wall and CPU (user + system) times and
# their ratios (bench/compare); then the engine's own decode time of the
# 4:2:2 stream on 8 threads against 1 (mpeg2ibp-frame-decode, alternating
# runs, medians). Together the four figures: wall and CPU ours/ffmpeg at 1
# and at 8 threads, and the engine's 8-thread speed-up.
#
#   bench/host_bench.sh [BUILD_DIR] [RUNS] [FORMAT]
#
# FORMAT uyvy (default) or v210: the module's --format against ffmpeg
# writing the same pixels (uyvy422; yuv422p10le packed by its v210 encoder).
#
# BUILD_DIR (default build) must hold bin/mpeg2ibp-decode and the module, from
# a release build. The two bench streams (1920x1080 4:2:2 50 Mb/s interlaced,
# 1440x1080 4:2:0 25 Mb/s, 100 frames each) are made with ffmpeg into a
# temporary directory and removed afterwards; nothing is committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
runs="${2:-9}"
format="${3:-uyvy}"
case "$format" in
  uyvy) ffmpeg_out="-pix_fmt uyvy422" ;;
  v210) ffmpeg_out="-pix_fmt yuv422p10le -c:v v210" ;;
  *) echo "host_bench: FORMAT is uyvy or v210" >&2; exit 2 ;;
esac
decode="$build/bin/mpeg2ibp-decode"
engine="$build/bin/mpeg2ibp-frame-decode"
[ -x "$decode" ] || { echo "host_bench: $decode not built" >&2; exit 1; }
[ -x "$engine" ] || { echo "host_bench: $engine not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "host_bench: ffmpeg not found" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_stream() {  # name size pix_fmt rate
  local name=$1 size=$2 pix=$3 rate=$4
  ffmpeg -v error -f lavfi -i "testsrc2=size=${size}:rate=50,format=${pix}" \
    -vf "interlace=scan=tff" -c:v mpeg2video -b:v "$rate" -minrate "$rate" -maxrate "$rate" \
    -bufsize 9437184 -g 12 -bf 2 -flags +ildct+ilme -alternate_scan 1 \
    -frames:v 100 -f mpeg2video "$work/$name"
}
make_stream 422_1920x1080_50M.m2v 1920x1080 yuv422p 50M
make_stream 420_1440x1080_25M.m2v 1440x1080 yuv420p 25M

for s in 422_1920x1080_50M.m2v 420_1440x1080_25M.m2v; do
  for t in 1 8; do
    echo "== $s, $t thread(s): A mpeg2ibp-decode, B ffmpeg"
    python3 "$here/compare" -n "$runs" -i "$work/$s" \
      "$decode {} -o /dev/null --format $format --threads $t" \
      "ffmpeg -v error -threads $t -i {} $ffmpeg_out -f null -"
  done
done

# The engine alone: one pass over the stream per run, 1 and 8 threads in turn.
s=422_1920x1080_50M.m2v
echo "== $s, engine decode (mpeg2ibp-frame-decode, $runs alternating runs)"
one=() eight=()
for _ in $(seq "$runs"); do
  one+=("$("$engine" "$work/$s" 1 sse2 1 | awk '{print $4}')")
  eight+=("$("$engine" "$work/$s" 8 sse2 1 | awk '{print $4}')")
done
python3 - "${one[*]}" "${eight[*]}" <<'PY'
import statistics, sys
one, eight = (statistics.median(float(x) for x in a.split()) for a in sys.argv[1:3])
print(f"1 thread: median {one:.1f} ms  8 threads: median {eight:.1f} ms")
print(f"ratio 1/8 threads (medians): {one / eight:.2f}")
PY
