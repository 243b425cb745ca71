#!/usr/bin/env bash
# Installs what is missing, builds, and starts the shell (under a virtual display when there is none).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
sandbox_rule
exec_on_display "$root/build/quillmar" "$@"
