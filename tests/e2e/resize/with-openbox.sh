#!/usr/bin/env bash
# Runs the given command with openbox managing the display, once openbox has taken it over.
set -uo pipefail
config=$(mktemp -d)
wm=
cleanup() {
  if [[ -n $wm ]]; then
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
  fi
  rm -rf "$config"
}
trap cleanup EXIT
# A window manager announces itself on the root window.
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# On a busy machine openbox now and then fails to open a display that has just come up ("Failed to
# open the display"); it is started again then, a few times.
for attempt in 1 2 3 4 5; do
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$config/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 1 300); do
    managed && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  managed && break
  if kill -0 "$wm" 2>/dev/null; then
    echo "openbox did not take over the display in 30 s" >&2
    exit 1
  fi
  wait "$wm" 2>/dev/null
  wm=
  echo "openbox did not start (attempt $attempt):" >&2
  cat "$config/openbox.log" >&2
  sleep 0.5
done
if ! managed; then
  echo "openbox did not start" >&2
  exit 1
fi
"$@"
