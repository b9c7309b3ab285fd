#!/usr/bin/env bash
# The host program against ffmpeg, decoding to UYVY on the same streams in the
# same run, 1 and 8 threads: median wall and CPU (user + system) times and
# their ratios (bench/compare), then a table of them per stream; then the
# engine's own decode time of the 4:2:2 stream on 8 threads against 1
# (mpeg2ibp-frame-decode, alternating runs, medians). Together: wall and CPU
# ours/ffmpeg at 1 and at 8 threads, and the engine's 8-thread speed-up.
#
#   bench/host_bench.sh [BUILD_DIR] [RUNS] [FORMAT]
#
# FORMAT uyvy (default) or v210: the module's --format against ffmpeg
# writing the same pixels (uyvy422; yuv422p10le packed by its v210 encoder).
#
# BUILD_DIR (default build) must hold bin/mpeg2ibp-decode and the module, from
# a release build. The bench streams are made with ffmpeg into a temporary
# directory and removed afterwards; nothing is committed:
#   grain_422_1920x1080_50M  1920x1080 4:2:2 50 Mb/s interlaced, 100 frames of
#                            testsrc2 under strong spatial and temporal noise
#                            (many coefficients a block), reported first
#   grain_422P_HL_intra_100M 1920x1080 4:2:2 100 Mb/s interlaced, GOP of 3 with
#                            no B pictures (I P P), 50 frames of the same source
#   422_1920x1080_50M        1920x1080 4:2:2 50 Mb/s interlaced, 100 frames of
#                            plain testsrc2 (smooth, few coefficients a block)
#   420_1440x1080_25M        1440x1080 4:2:0 25 Mb/s, 100 frames of testsrc2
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

make_stream() {  # name size pix_fmt rate gop b-frames frames [filter]
  local name=$1 size=$2 pix=$3 rate=$4 gop=$5 bf=$6 frames=$7 filter=${8:-}
  ffmpeg -v error -f lavfi -i "testsrc2=size=${size}:rate=50,format=${pix}" \
    -vf "${filter}interlace=scan=tff" -c:v mpeg2video -b:v "$rate" -minrate "$rate" -maxrate "$rate" \
    -bufsize 9437184 -g "$gop" -bf "$bf" -flags +ildct+ilme -alternate_scan 1 \
    -frames:v "$frames" -f mpeg2video "$work/$name"
}
grain="noise=alls=24:allf=t+u,"
make_stream grain_422_1920x1080_50M.m2v 1920x1080 yuv422p 50M 12 2 100 "$grain"
make_stream grain_422P_HL_intra_100M.m2v 1920x1080 yuv422p 100M 3 0 50 "$grain"
make_stream 422_1920x1080_50M.m2v 1920x1080 yuv422p 50M 12 2 100
make_stream 420_1440x1080_25M.m2v 1440x1080 yuv420p 25M 12 2 100

streams=(grain_422_1920x1080_50M.m2v grain_422P_HL_intra_100M.m2v 422_1920x1080_50M.m2v 420_1440x1080_25M.m2v)
for s in "${streams[@]}"; do
  for t in 1 8; do
    echo "== $s, $t thread(s): A mpeg2ibp-decode, B ffmpeg"
    python3 "$here/compare" -n "$runs" -i "$work/$s" \
      "$decode {} -o /dev/null --format $format --threads $t" \
      "ffmpeg -v error -threads $t -i {} $ffmpeg_out -f null -" | tee "$work/$s.$t.txt"
  done
done

# The figures above as one table per stream: ours, ffmpeg, ratio (goal).
echo "== load: $(uptime)"
python3 - "$work" "${streams[@]}" <<'PY'
import re, sys
work, streams = sys.argv[1], sys.argv[2:]
goals = {1: ("0.8", "1.0"), 8: ("0.5", "1.0")}
def figures(path):
    text = open(path).read()
    med = [float(m) / 1000 for m in re.findall(r"median\s+([\d.]+) ms", text)]
    cpu = [float(m) / 1000 for m in re.findall(r"cpu\s+([\d.]+) ms", text)]
    return med, cpu
for s in streams:
    print(f"\n{s}\n| | ours | ffmpeg | ratio (goal) |\n|---|---|---|---|")
    for t in (1, 8):
        (wa, wb), (ca, cb) = figures(f"{work}/{s}.{t}.txt")
        g = goals[t]
        print(f"| {t} thread{'s' if t > 1 else ''}, wall / CPU | {wa:.3g} s / {ca:.3g} s | {wb:.3g} s / {cb:.3g} s "
              f"| {wa / wb:.2f} (<= {g[0]}) / {ca / cb:.2f} (<= {g[1]}) |")
PY

# The engine alone: one pass over the stream per run, 1 and 8 threads in turn.
for s in grain_422_1920x1080_50M.m2v 422_1920x1080_50M.m2v; do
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
done
