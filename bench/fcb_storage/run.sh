#!/usr/bin/env bash
# Storage throughput against dd on the same disk, and cycle-cache memory.
#   bench/fcb_storage/run.sh [DIR] [SIZE_MIB]
# Needs a build with -DVM_BUILD_BENCH=ON (scripts/build -DVM_BUILD_BENCH=ON).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${BUILD_DIR:-build}/bin/fcb_storage_bench
dir=${1:-$(mktemp -d)}
size=${2:-1024}
mkdir -p "$dir"
echo "== dd (write, fdatasync) to $dir"
dd if=/dev/zero of="$dir/dd.bin" bs=1M count="$size" conv=fdatasync 2>&1 | tail -1
echo "== dd (read back)"
dd if="$dir/dd.bin" of=/dev/null bs=1M 2>&1 | tail -1
rm -f "$dir/dd.bin"
echo "== storage through the file thread"
"$bin" "$dir/task" "$size"
rm -rf "$dir/task"
echo "== cycle cache, 1 GiB memory setting, moving play position"
"$bin" --cycle 20000
