#!/usr/bin/env bash
# The real program under Xvfb: start-up hand-over, the bootstrap script in frames, the title bar.
set -euo pipefail
dir=$(cd "$(dirname "$0")/shell" && pwd)
cd "$dir"
if [[ ! -d node_modules || package-lock.json -nt node_modules ]]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi
export QUILLMAR_PROGRAM=${WEFT_BUILD_DIR:-$dir/../../../build}/quillmar
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" node --test --test-concurrency=1 ./*.test.mjs
