#!/usr/bin/env bash
# Weft's Qt runtime alone, on its harness program (build/tests/e2e/weft-harness), under Xvfb.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
sandbox_rule
exec_on_virtual_display node --test --test-concurrency=1 "$root"/tests/e2e/runtime/*.test.mjs
