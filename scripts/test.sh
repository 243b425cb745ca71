#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests (ctest), the built-in pages in
# Chromium, the end-to-end tests of the real program under Xvfb, and a bounded fuzzing run.
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
"$root/scripts/install-deps.sh" || exit 1
"$root/scripts/build.sh" || exit 1
sandbox_rule

status=0
logs="$root/build/test-logs"
mkdir -p "$logs"
failed_suites=()
# run_suite <name> <command>...: runs one suite, its output also kept in build/test-logs/<name>.log.
run_suite() {
  local name=$1 log="$logs/${1// /-}.log"
  shift
  echo "==== $name"
  "$@" 2>&1 | tee "$log"
  if ((PIPESTATUS[0] != 0)); then
    echo "==== FAILED: $*"
    failed_suites+=("$name")
    status=1
  fi
}
run_suite "page tests" "$root/scripts/test-pages.sh"
run_suite "end-to-end tests" "$root/scripts/test-e2e.sh"
run_suite "fuzz" "$root/scripts/run-fuzz.sh" "${FUZZ_SECONDS:-60}"
# ctest last, so that its summary closes the run.
run_suite "unit tests" ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
# A failure is told again at the very end, where a reader of the run's last lines sees it: each
# failed suite with its failing cases, or its last lines when none is marked.
for name in "${failed_suites[@]}"; do
  log="$logs/${name// /-}.log"
  echo "==== FAILED suite: $name (whole output in $log)"
  if grep -q -E '^ *not ok |FAILED|found a failure|ERROR: ' "$log"; then
    grep -E -A 30 '^ *not ok |FAILED|found a failure|ERROR: ' "$log" | head -n 150
  else
    tail -n 60 "$log"
  fi
done
exit $status
