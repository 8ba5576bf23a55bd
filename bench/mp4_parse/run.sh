#!/usr/bin/env bash
# Makes a one-hour MP4 (once), runs the parse benchmark on it and times
# `ffprobe -show_packets` on the same file, then prints the ratio.
#   bench/mp4_parse/run.sh [BUILD_DIR]   (built with -DVM_BUILD_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
media=$build/bench/media
LONG=1 "$root/tests/fixtures/media/make_fixtures.sh" "$media" >/dev/null
file=$media/long.mp4
VM_BENCH_MP4=$file "$build/bin/bench_mp4_parse" --benchmark_format=console | tee "$build/bench_mp4_parse.txt"
ours=$(VM_BENCH_MP4=$file "$build/bin/bench_mp4_parse" --benchmark_filter=BM_ParseAndExpandTracks \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_ParseAndExpandTracks/ {print $3}')
start=$(date +%s%N)
ffprobe -v error -show_packets "$file" >/dev/null
end=$(date +%s%N)
probe_ms=$(( (end - start) / 1000000 ))
echo "file: $file ($(stat -c %s "$file") bytes)"
echo "toolkit parse + expand: ${ours} ms (real time per iteration)"
echo "ffprobe -show_packets: ${probe_ms} ms"
awk -v a="$ours" -v b="$probe_ms" 'BEGIN { if (a > 0) printf "ratio ffprobe/toolkit: %.1f\n", b / a }'
