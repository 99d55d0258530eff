#!/usr/bin/env bash
# Times CI as a 2-core machine with an empty compiler cache runs it: each
# `make` line of the commit's own .ci/run (default HEAD) runs in a fresh copy
# of that commit at -j2 pinned to two processors, and the wall time and the
# CPU seconds (user + sys, which a loaded machine changes far less than the
# wall time) are printed per line, so two commits' CI can be compared.
#
# Usage: scripts/citime.sh [COMMIT] [CPUS] [LINE...]
#   CPUS: taskset list, default 0,1. LINEs: which `make` lines to time, counted
#   from 1 (default all), so that two runs on other processors can time
#   different lines side by side; each starts from an empty cache all the same.
# With CITIME_LOGS=DIR, each line's output and the build folders' .ninja_log
# (every step's start and end) are kept there for a closer look.
set -euo pipefail
commit=${1:-HEAD}
cpus=${2:-0,1}
lines=("${@:3}")
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rev=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
git clone -q "$repo" "$work/src"
git -C "$work/src" checkout -q "$rev"
export CCACHE_DIR=$work/ccache JOBS=2
cd "$work/src"

bash scripts/deps.sh >/dev/null
printf '%9s %9s  %s\n' wall_s cpu_s phase
total_wall=0 total_cpu=0 n=0
while read -r cmd; do
  n=$((n + 1))
  if [ ${#lines[@]} -gt 0 ] && ! printf '%s\n' "${lines[@]}" | grep -qx "$n"; then continue; fi
  /usr/bin/time -f '%e %U %S' -o "$work/.time" taskset -c "$cpus" bash -c "$cmd" \
    >"$work/phase$n.log" 2>&1 || { echo "failed: $cmd (see $work/phase$n.log)"; trap - EXIT; exit 1; }
  read -r wall user sys <"$work/.time"
  cpu=$(echo "$user + $sys" | bc)
  if [ -n "${CITIME_LOGS:-}" ]; then
    mkdir -p "$CITIME_LOGS"
    cp "$work/phase$n.log" "$CITIME_LOGS/"
    for log in build*/.ninja_log; do [ -f "$log" ] && cp "$log" "$CITIME_LOGS/${log%%/*}.ninja_log"; done
  fi
  printf '%9.0f %9.0f  %s\n' "$wall" "$cpu" "$cmd"
  total_wall=$(echo "$total_wall + $wall" | bc) total_cpu=$(echo "$total_cpu + $cpu" | bc)
done < <(grep -E '^make ' .ci/run)
printf '%9.0f %9.0f  %s\n' "$total_wall" "$total_cpu" total
