#!/usr/bin/env bash
# Weft's Qt runtime alone, on its harness program (build/tests/e2e/weft-harness), under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  node --test --test-concurrency=1 "$here"/runtime/*.test.mjs
