#!/usr/bin/env bash
# Second starts against a running instance: speed (spawn -> target request, median of ROUNDS=20)
# and soak (SEQUENTIAL=1000 one after the other, then TOGETHER=50 at once).
# Usage: bench/second-start/run.sh [speed|soak|all]   (builds first; BASELINE=<another build's
# quillmar> measures the speed of that program too, side by side in the same run)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
what=${1:-all}
"$root/scripts/build.sh" >/dev/null
run() {
  if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" node "$root/bench/second-start/$1.mjs"
  else
    node "$root/bench/second-start/$1.mjs"
  fi
}
case $what in
  speed) run speed ;;
  soak) run soak ;;
  all) run speed && run soak ;;
  *) echo "usage: $0 [speed|soak|all]" >&2; exit 2 ;;
esac
