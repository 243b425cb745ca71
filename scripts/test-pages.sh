#!/usr/bin/env bash
# Runs the built-in page tests (tests/pages) in Debian's Chromium, driven by playwright-core.
# Installs the npm packages only when node_modules is missing or older than package-lock.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/pages"

if [[ ! -x /usr/bin/chromium ]]; then
  echo "test-pages: /usr/bin/chromium is missing (Debian package chromium)" >&2
  exit 1
fi

stamp=node_modules/.quillmar-lock
if [[ ! -d node_modules ]] || ! cmp -s package-lock.json "$stamp"; then
  # playwright-core never fetches a browser; the tests use Debian's.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

exec node --test --test-concurrency=2 ./*.test.mjs
