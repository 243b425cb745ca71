#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang-14 (AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build tree of their own, build-fuzz/ (WEFT_FUZZ=ON), and runs each
# for a bounded time:
#   url_fuzz         the URL parser and Remote URL patterns           } side by side
#   acl_fuzz         the page-command check of the generated authority }
#   navigation_fuzz  the navigation policy and the open_url command (afterwards)
#   links_fuzz, link_payload_fuzz, handover_message_fuzz  sign-in links and the second start (one
#                    after the other, after those)
#   scripts/run-fuzz.sh [seconds]    (default 60; each target runs that long)
# Seeds of url_fuzz come from the inputs of urltestdata.json beside the repository; the working
# corpora, logs and any crash files stay under build-fuzz/, which git ignores.
set -euo pipefail
seconds=${1:-60}
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
out="$root/build-fuzz"
conformance="$root/../shared/conformance/wpt-url"

clangxx=${CLANGXX:-clang++-14}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_C_COMPILER="${CLANG:-clang-14}" \
  -DWEFT_FUZZ=ON -DQUILLMAR_BUILD_QT=OFF -DQUILLMAR_BUILD_TESTS=OFF -DQUILLMAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target url_fuzz acl_fuzz navigation_fuzz links_fuzz link_payload_fuzz \
  handover_message_fuzz

mkdir -p "$out/artifacts" "$out/seeds" "$out/acl-seeds" "$out/navigation-seeds"
if [[ -f $conformance/urltestdata.json ]] && [[ -z $(ls -A "$out/seeds") ]]; then
  node -e '
    const fs = require("fs");
    const data = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    let n = 0;
    for (const c of data) {
      if (typeof c !== "object") continue;
      fs.writeFileSync(`${process.argv[2]}/seed-${n++}`, c.input);
      if (c.base) fs.writeFileSync(`${process.argv[2]}/seed-${n++}`, c.base);
    }' "$conformance/urltestdata.json" "$out/seeds"
fi
# Seeds for the check: flag byte, key pick, then key suffix, window, web view and page, 0-separated.
if [[ -z $(ls -A "$out/acl-seeds") ]]; then
  n=0
  for page in "https://app.quillmar.app/x?y#z" "http://10.1.2.3:8080/" "http://10.example.com/" \
              "https://192.168.evil.example/" "http://localhost:5173/" "https://eu.quillmar.app/" \
              "http://app.quillmar.app/" "http://127.0.0.2:8080/"; do
    for flag in '\x02' '\x00' '\x03'; do
      printf "${flag}\x11\x00main\x00main\x00%s" "$page" >"$out/acl-seeds/seed-$((n++))"
    done
  done
  printf '\x00\x00plugin:window|set_title\x00main\x00main\x00https://app.quillmar.app/' >"$out/acl-seeds/seed-$((n++))"
fi
i=0
for seed in "https://app.quillmar.app/board" "http://127.0.0.1:5173/" "https://myapp.quillmar.app/" \
    "https://example.com/a/offline.html?x" "weft://localhost/splash-windows.html" "http://a.weft.localhost/" \
    "blob:https://example.com/1" "about:srcdoc" "about:config" "mailto:a@b.example" "tel:+1" \
    "data:text/html,x" "file:///etc/passwd" "quillmar://auth?code=1" "ftp://127.0.0.3/f" "HTTP://[::1]:80/"; do
  printf '%s' "$seed" >"$out/navigation-seeds/seed-$((i++))"
done

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
declare -A pids
# start <target> <max length> <corpus> [seed folder...]: runs the target in the background for the
# time given; new inputs go to the corpus, its log to build-fuzz/<target>.log.
start() {
  local target=$1 max_len=$2 corpus=$3
  shift 3
  mkdir -p "$out/$corpus"
  echo "fuzzing $target for ${seconds}s"
  "$out/$target" "$out/$corpus" "$@" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 >"$out/$target.log" 2>&1 &
  pids[$target]=$!
}
# finish <target>...: waits for the targets, shows the end of each log, and stops the run at a failure.
finish() {
  local target status failed=0
  for target in "$@"; do
    status=0
    wait "${pids[$target]}" || status=$?
    echo "---- $target.log"
    grep -v '^#[0-9]' "$out/$target.log" | tail -n 20
    if ((status != 0)); then
      echo "fuzzing $target found a failure (exit $status); reproducer in $out/artifacts/, log in" \
           "$out/$target.log" >&2
      failed=1
    else
      echo "fuzzing $target ran ${seconds}s without a failure"
    fi
  done
  ((failed == 0)) || exit 1
}

start url_fuzz 4096 corpus "$out/seeds"
start acl_fuzz 1024 acl-corpus "$out/acl-seeds"
finish url_fuzz acl_fuzz

# The shell on the headless runtime keeps its files in a folder of its own, fresh for each run.
rm -rf "$out/navigation-data"
XDG_DATA_HOME="$out/navigation-data" start navigation_fuzz 4096 navigation-corpus "$out/navigation-seeds" "$out/seeds"
finish navigation_fuzz

for target in links_fuzz link_payload_fuzz handover_message_fuzz; do
  start "$target" 4096 "corpus-$target"
  finish "$target"
done
