# shellcheck shell=bash
# Sourced by the project's scripts for what they all do alike. Sets `root` to the repository.
# shellcheck disable=SC2034  # read by the scripts that source this file
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Chromium will not start as root with its sandbox. Only then is it switched off, and only by the
# scripts: the program never switches it off itself.
sandbox_rule() {
  if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
}

# exec_on_virtual_display <command>...: becomes the command, on a new virtual X display of its own
# (so that tests never touch a display that is there already).
exec_on_virtual_display() {
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
}

# exec_on_display <command>...: becomes the command on the display there is; on a new virtual one
# only when there is none.
exec_on_display() {
  if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then exec_on_virtual_display "$@"; fi
  exec "$@"
}

# npm_packages <folder>: installs the folder's npm packages when node_modules is missing or was not
# installed from its package-lock.json as it is now (a copy of that file is kept in node_modules).
npm_packages() {
  local dir=$1
  local stamp=$dir/node_modules/.quillmar-lock
  if [[ ! -d $dir/node_modules ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    # playwright-core never fetches a browser; the tests use Debian's.
    (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
