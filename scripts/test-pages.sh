#!/usr/bin/env bash
# Runs the built-in page tests (tests/pages) in Debian's Chromium, driven by playwright-core.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"

if [[ ! -x /usr/bin/chromium ]]; then
  echo "test-pages: /usr/bin/chromium is missing (Debian package chromium)" >&2
  exit 1
fi
# Two runs side by side from one work tree take turns at installing the npm packages.
exec {lock}<"$root/tests/pages"
flock "$lock"
npm_packages "$root/tests/pages"
exec {lock}<&-
cd "$root/tests/pages"
exec node --test --test-concurrency=2 ./*.test.mjs
