#!/usr/bin/env bash
# The frameless main window's resize border, under Xvfb with a window manager (openbox): resizing
# is the window manager's job, so these tests need one that answers _NET_WM_MOVERESIZE.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
shell_dir=$dir/shell
if [[ ! -d $shell_dir/node_modules || $shell_dir/package-lock.json -nt $shell_dir/node_modules ]]; then
  (cd "$shell_dir" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
fi
export QUILLMAR_PROGRAM=${WEFT_BUILD_DIR:-$dir/../../build}/quillmar
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cd "$dir/resize"
exec xvfb-run -a -s "-screen 0 1920x1080x24" bash ./with-openbox.sh \
  node --test --test-concurrency=1 ./*.test.mjs
