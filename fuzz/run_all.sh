#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder for a while, a few at a time,
# in a network namespace of its own (loopback only: answers that name other
# hosts never reach the network), and lists the targets that left a crash,
# timeout or out-of-memory file.
#
#   fuzz/run_all.sh [BUILD_DIR [SECONDS [PARALLEL [TARGET...]]]]
#     defaults: build-fuzz, 300, 4, every fuzz_* program of BUILD_DIR/bin
#
# Scratch corpora and artifacts go to $FUZZ_WORK (default /tmp/vmfuzz/<target>/);
# the committed seeds (fuzz/<folder>/corpus) are read, never written.
# Needs root for the namespace (unshare -n); without it the runs share the
# host's network. Each running target is pinned to one processor of those
# this script may use (slot i of the parallel runs to the i-th, modulo their
# count): the targets whose code under test runs on threads of its own (the
# FTP and HTTP transfers, the loopback servers) hand work between them many
# times an input, and a hand-off to another processor costs them up to five
# times the rate.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-300}
parallel=${3:-4}
shift $(( $# < 3 ? $# : 3 ))
work=${FUZZ_WORK:-/tmp/vmfuzz}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/bin" -maxdepth 1 -name 'fuzz_*' -type f -executable -printf '%f\n' | sort)
fi

seeds_of() { # the committed seed folders of a target
  local name=${1#fuzz_}
  case "$name" in
  kernel_ui_frames) echo fuzz/localio/corpus/ui ;;
  app_reply_frames) echo fuzz/localio/corpus/app ;;
  first_frame) echo fuzz/localio/corpus/first ;;
  *) [ -d "fuzz/$name/corpus" ] && echo "fuzz/$name/corpus" ;;
  esac
}

mapfile -t cores < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
cores_list=${cores[*]}

run_one() {
  local target=$1 dir="$work/$1"
  mkdir -p "$dir/corpus"
  local -a allowed=($cores_list)
  local core=${allowed[$(( ${SLOT:-0} % ${#allowed[@]} ))]}
  local ns=(taskset -c "$core")
  if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
    ns+=(unshare -n sh -c 'ip link set lo up 2>/dev/null || true; exec "$0" "$@"')
  fi
  local TIMEFORMAT='%U %S' status runs cpu
  # shellcheck disable=SC2046
  { time "${ns[@]}" "$build/bin/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" $(seeds_of "$target") \
    >"$dir/log" 2>&1; } 2>"$dir/cpu"
  status=$?
  runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$')
  cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$dir/cpu")
  # Runs a second of wall time, and a second of the target's own CPU time
  # (user and system): on a loaded machine the second says what the target
  # costs, the first also how much of a core it got.
  echo "$target: exit $status, $(grep -c . <(ls "$dir" | grep -E '^(crash|timeout|oom|leak)-') ) artifacts, \
${runs:-0} runs, $(( ${runs:-0} / seconds ))/s, $(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? r / c : 0) }')/cpu-s"
}
export -f run_one seeds_of
export build seconds work cores_list

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" --process-slot-var=SLOT -I{} bash -c 'run_one {}'
