#!/usr/bin/env bash
# The host program against ffmpeg, decoding to UYVY on the same streams in the
# same run, 1 and 8 threads: median wall and CPU (user + system) times, peak
# memory and their ratios (bench/compare), beside libmpeg2 (mpeg2dec -o null,
# one thread; left out with a word where it is not installed: Debian's
# package mpeg2dec) and, with BASELINE_DIR, another build of the host program
# (an earlier commit's); then a table of them per stream; then the engine's
# own decode time of the 4:2:2 stream on 8 threads against 1
# (mpeg2ibp-frame-decode, alternating runs, medians). Together: ours/ffmpeg,
# ours/libmpeg2 and ours/baseline, and the engine's 8-thread speed-up.
#
#   bench/host_bench.sh [BUILD_DIR] [RUNS] [FORMAT] [BASELINE_DIR]
#
# FORMAT uyvy (default) or v210: the module's --format against ffmpeg
# writing the same pixels (uyvy422; yuv422p10le packed by its v210 encoder).
# BASELINE_DIR: a build folder of an earlier commit (bin/mpeg2ibp-decode and
# its module), for example one made with
#   git worktree add /tmp/base 418ce84 && cmake -S /tmp/base -B /tmp/base/build -G Ninja \
#     -DCMAKE_BUILD_TYPE=Release -DMPEG2IBP_TESTS=OFF && cmake --build /tmp/base/build --target mpeg2ibp-decode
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
baseline="${4:-}"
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
if [ -n "$baseline" ] && [ ! -x "$baseline/bin/mpeg2ibp-decode" ]; then
  echo "host_bench: $baseline/bin/mpeg2ibp-decode not built" >&2
  exit 1
fi
libmpeg2=yes
command -v mpeg2dec >/dev/null || { libmpeg2=""; echo "host_bench: mpeg2dec not found: libmpeg2 left out (apt-get install mpeg2dec)"; }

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
    # C libmpeg2 (one thread, so at one thread only), D the baseline build.
    extra=()
    names="A mpeg2ibp-decode, B ffmpeg"
    if [ "$t" = 1 ] && [ -n "$libmpeg2" ] && [ "$format" = uyvy ]; then
      extra+=("mpeg2dec -o null {}")
      names="$names, C libmpeg2"
    fi
    if [ -n "$baseline" ]; then
      extra+=("$baseline/bin/mpeg2ibp-decode {} -o /dev/null --format $format --threads $t")
      names="$names, ${#extra[@]} more: baseline last"
    fi
    echo "== $s, $t thread(s): $names"
    python3 "$here/compare" -n "$runs" -i "$work/$s" \
      "$decode {} -o /dev/null --format $format --threads $t" \
      "ffmpeg -v error -threads $t -i {} $ffmpeg_out -f null -" "${extra[@]}" | tee "$work/$s.$t.txt"
  done
done

# The figures above as one table per stream: ours, then each other decoder
# with the ratio of ours to it (goal where one is set).
echo "== load: $(uptime)"
python3 - "$work" "${baseline:+baseline}" "${streams[@]}" <<'PY'
import re, sys
work, baseline, streams = sys.argv[1], sys.argv[2] == "baseline", sys.argv[3:]
goals = {("ffmpeg", 1): ("0.8", "1.0", None), ("ffmpeg", 8): ("0.5", "1.0", None),
         ("libmpeg2", 1): ("1.1", None, None), ("baseline", 1): ("1.03", "1.03", "1.1"),
         ("baseline", 8): ("1.03", "1.03", "1.1")}
def figures(path):
    rows = []
    for line in open(path):
        m = re.match(r"([A-Z]): median\s+([\d.]+) ms.*cpu\s+([\d.]+) ms\s+peak\s+([\d.]+) MiB\s+\(\d+ runs\)\s+(.*)", line)
        if m:
            rows.append((float(m.group(2)) / 1000, float(m.group(3)) / 1000, float(m.group(4)), m.group(5)))
    return rows
def goal(g):
    return f" (<= {g})" if g else ""
for s in streams:
    print(f"\n{s}\n| | decoder | wall / CPU / peak | ours / it: wall, CPU, memory (goal) |\n|---|---|---|---|")
    for t in (1, 8):
        rows = figures(f"{work}/{s}.{t}.txt")
        ours = rows[0]
        print(f"| {t} thread{'s' if t > 1 else ''} | ours | {ours[0]:.3g} s / {ours[1]:.3g} s / {ours[2]:.0f} MiB | |")
        for w, c, m, cmd in rows[1:]:
            name = "ffmpeg" if cmd.startswith("ffmpeg") else "libmpeg2" if cmd.startswith("mpeg2dec") else "baseline"
            gw, gc, gm = goals.get((name, t), (None, None, None))
            if name == "ffmpeg" and s.startswith("420_1440x1080"):
                gw = "0.4"  # the HDV stream's goal, at both thread counts
            print(f"| | {name} | {w:.3g} s / {c:.3g} s / {m:.0f} MiB | {ours[0] / w:.2f}{goal(gw)}, "
                  f"{ours[1] / c:.2f}{goal(gc)}, {ours[2] / m:.2f}{goal(gm)} |")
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
