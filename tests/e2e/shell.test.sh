#!/usr/bin/env bash
# The real program under Xvfb: start-up hand-over, the bootstrap script in frames, the title bar.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
npm_packages "$root/tests/e2e/shell"
export QUILLMAR_PROGRAM=${WEFT_BUILD_DIR:-$root/build}/quillmar
sandbox_rule
cd "$root/tests/e2e/shell"
exec_on_virtual_display node --test --test-concurrency=1 ./*.test.mjs
