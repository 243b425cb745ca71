#!/usr/bin/env bash
# Builds the URL parser's libFuzzer target with clang-14 (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   scripts/run-fuzz.sh [seconds]    (default 60)
# Seeds come from the inputs of urltestdata.json beside the repository; the working corpus and
# any crash files stay under build-fuzz/, which git ignores.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
conformance="$root/../shared/conformance/wpt-url"
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"

clang=${CLANGXX:-clang++-14}
sources=("$root"/weft/url/*.cpp "$root/tests/fuzz/url_fuzz.cpp")
# Rebuild only when a source is newer than the binary.
if [[ ! -x $out/url_fuzz ]] || [[ -n $(find "${sources[@]}" "$root/weft/include/weft" "$root/weft/url" \
      -newer "$out/url_fuzz" -print -quit) ]]; then
  echo "building $out/url_fuzz"
  # shellcheck disable=SC2046
  "$clang" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/weft/include" $(pkg-config --cflags icu-uc icu-i18n) \
    "${sources[@]}" -o "$out/url_fuzz" $(pkg-config --libs icu-uc icu-i18n)
fi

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

echo "fuzzing for ${seconds}s"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
"$out/url_fuzz" "$out/corpus" "$out/seeds" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=4096 -artifact_prefix="$out/artifacts/" -print_final_stats=1 >"$out/fuzz.log" 2>&1 || status=$?
grep -v '^#[0-9]' "$out/fuzz.log" | tail -n 40
if ((status != 0)); then
  echo "fuzzing found a failure (exit $status); reproducer in $out/artifacts/, log in $out/fuzz.log" >&2
  exit "$status"
fi
echo "fuzzing ran ${seconds}s without a failure"
