#!/usr/bin/env bash
# End-to-end tests: every tests/e2e/*.test.sh, one after the other, against the build in
# $WEFT_BUILD_DIR (default build/). Each script brings up its own display.
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
export WEFT_BUILD_DIR=${WEFT_BUILD_DIR:-$root/build}
passed=0
failed=0
for script in "$root"/tests/e2e/*.test.sh; do
  [[ -e $script ]] || continue
  echo "---- $(basename "$script")"
  if bash "$script"; then
    passed=$((passed + 1))
  else
    echo "---- FAILED: $(basename "$script")"
    failed=$((failed + 1))
  fi
done
echo "e2e scripts: $passed passed, $failed failed"
((failed == 0))
