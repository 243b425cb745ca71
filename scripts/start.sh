#!/usr/bin/env bash
# Installs what is missing, builds, and starts the shell (under a virtual display when there is none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# Chromium refuses its sandbox as root; only then is it switched off, and only by this script.
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/quillmar" "$@"
fi
exec "$root/build/quillmar" "$@"
