#!/usr/bin/env bash
# The frameless main window's resize border, under Xvfb with a window manager (openbox): resizing
# is the window manager's job, so these tests need one that answers _NET_WM_MOVERESIZE.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
# The tests use the shell tests' packages.
npm_packages "$root/tests/e2e/shell"
export QUILLMAR_PROGRAM=${WEFT_BUILD_DIR:-$root/build}/quillmar
sandbox_rule
cd "$root/tests/e2e/resize"
exec_on_virtual_display bash ./with-openbox.sh node --test --test-concurrency=1 ./*.test.mjs
