#!/usr/bin/env bash
# Start-up phases, time to the first remote request and memory: the shell against `chromium --app=URL`,
# side by side in one run. Usage: bench/boot/run.sh   (ROUNDS=9, TREE=1 for the process trees,
# SHELL_ENV="NAME=value ..." for extra shell environment, RENDERING=software|gpu; builds first unless
# NO_BUILD=1)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z "${NO_BUILD:-}" ]]; then "$root/scripts/build.sh" >/dev/null; fi
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" node "$root/bench/boot/boot_bench.mjs"
fi
exec node "$root/bench/boot/boot_bench.mjs"
