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
run_suite() {
  echo "==== $1"
  shift
  "$@" || { echo "==== FAILED: $*"; status=1; }
}
run_suite "page tests" "$root/scripts/test-pages.sh"
run_suite "end-to-end tests" "$root/scripts/test-e2e.sh"
run_suite "fuzz" "$root/scripts/run-fuzz.sh" "${FUZZ_SECONDS:-60}"
# ctest last, so that its summary closes the run.
run_suite "unit tests" ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
exit $status
