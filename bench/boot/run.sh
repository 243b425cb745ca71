#!/usr/bin/env bash
# Start-up time to the first remote request and memory: the shell against `chromium --app=URL`.
# Usage: bench/boot/run.sh   (ROUNDS=5 by default; builds first)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/build.sh" >/dev/null
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" node "$root/bench/boot/boot_bench.mjs"
fi
exec node "$root/bench/boot/boot_bench.mjs"
