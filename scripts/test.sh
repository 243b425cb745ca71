#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests (ctest), the built-in pages in
# Chromium, the end-to-end tests of the real program under Xvfb, and a bounded fuzzing run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" || exit 1
"$root/scripts/build.sh" || exit 1
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

status=0
run_suite() {
  echo "==== $1"
  shift
  "$@" || { echo "==== FAILED: $*"; status=1; }
}
for script in test-pages.sh test-e2e.sh; do
  [[ -x "$root/scripts/$script" ]] && run_suite "$script" "$root/scripts/$script"
done
[[ -x "$root/scripts/run-fuzz.sh" ]] && run_suite "fuzz" "$root/scripts/run-fuzz.sh" "${FUZZ_SECONDS:-60}"
# ctest last, so that its summary closes the run.
run_suite "unit tests" ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
exit $status
