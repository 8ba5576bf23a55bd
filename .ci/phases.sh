# Phase timing for .ci/run (sourced; bash). With VM_PHASE_LOG naming a file,
# phase_end appends one line per phase: name, wall seconds, processor seconds
# (user+system of the phase's finished child processes).
# phase_report prints the table; without VM_PHASE_LOG both do nothing. Phases
# run beside others (.ci/run's, named "... (beside)") overlap them in time:
# the total's wall time is the whole run's (from phase_run_start, when set),
# its processor time the sum of every phase's.

phase_cpu() { # processor time of the shell's finished children, in clock ticks
  local st
  read -r -a st < /proc/$$/stat # no fork: fields 16 and 17 are cutime, cstime
  echo $(( st[15] + st[16] ))
}

phase_begin() {
  phase_t0=$SECONDS
  phase_c0=$(phase_cpu)
}

phase_end() { # phase_end <name> [status]
  [ -n "${VM_PHASE_LOG:-}" ] || return 0
  local wall=$((SECONDS - phase_t0)) cpu=$(( ($(phase_cpu) - phase_c0) / $(getconf CLK_TCK) ))
  printf '%s\t%s\t%s\t%s\n' "$1" "$wall" "$cpu" "${2:-ok}" >> "$VM_PHASE_LOG"
}

phase_report() {
  [ -n "${VM_PHASE_LOG:-}" ] && [ -s "$VM_PHASE_LOG" ] || return 0
  echo "== phase times"
  local run=-1
  [ -z "${phase_run_start:-}" ] || run=$((SECONDS - phase_run_start))
  awk -F'\t' -v run="$run" '
    function hms(s) { return sprintf("%d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60) }
    BEGIN { printf "%-28s %9s %11s  %s\n", "phase", "wall", "processor", "status" }
    { printf "%-28s %9s %11s  %s\n", $1, hms($2), hms($3), $4; w += $2; c += $3 }
    END { printf "%-28s %9s %11s\n", "total", hms(run >= 0 ? run : w), hms(c) }' "$VM_PHASE_LOG"
}
