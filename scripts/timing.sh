# Step timing for scripts/test and .ci/run; sourced, not run.
#   timed <step name> <command>...
# runs the command and reports its wall time and CPU time (user + system of every
# process it waited for, emulated and compiler processes included). With
# QRX_STEP_TIMES naming a file, it also appends "<name><TAB><wall><TAB><cpu>" there
# for a summary at the end of the run. Returns the command's status.

# CPU seconds of this shell's finished children. Read from /proc/$$ because $(times)
# would run in a subshell, whose children are not ours.
_qrx_children_cpu() {
  local stat
  stat=$(cat /proc/$$/stat)
  stat=${stat##*) }  # the command name may hold spaces
  # shellcheck disable=SC2086
  set -- $stat
  # Fields 16 and 17 of the line (cutime, cstime) in clock ticks.
  echo $(( ${14} + ${15} ))
}

timed() {
  local name=$1; shift
  local start=$EPOCHREALTIME ticks0 ticks1 rc=0 wall cpu hz
  ticks0=$(_qrx_children_cpu)
  "$@" || rc=$?
  ticks1=$(_qrx_children_cpu)
  hz=$(getconf CLK_TCK)
  wall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  cpu=$(awk -v t=$((ticks1 - ticks0)) -v hz="$hz" 'BEGIN { printf "%.1f", t / hz }')
  local status=""
  [ "$rc" = 0 ] || status=" (failed, status $rc)"
  printf '==> %s: %s s wall, %s s CPU%s\n' "$name" "$wall" "$cpu" "$status"
  if [ -n "${QRX_STEP_TIMES:-}" ]; then
    printf '%s\t%s\t%s\t%s\n' "$name" "$wall" "$cpu" "$rc" >>"$QRX_STEP_TIMES"
  fi
  return "$rc"
}
