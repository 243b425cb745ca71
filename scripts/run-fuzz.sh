#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs them side by side for a bounded time:
#   url_fuzz   the URL parser and Remote URL patterns
#   acl_fuzz   the page-command check of the generated permission authority (needs build/ from
#              scripts/build.sh: it compiles the generated manifest construction found there)
#   navigation_fuzz  the navigation policy and the open_url command on URL texts (afterwards)
#   links_fuzz, link_payload_fuzz, handover_message_fuzz  sign-in links and the second start (after those)
#   scripts/run-fuzz.sh [seconds]    (default 60; each target runs that long, at the same time)
# Seeds of url_fuzz come from the inputs of urltestdata.json beside the repository; the working
# corpora and any crash files stay under build-fuzz/, which git ignores.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
conformance="$root/../shared/conformance/wpt-url"
generated="$root/build/manifest/quillmar_manifest.gen"
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts" "$out/acl-corpus" "$out/acl-seeds"

clang=${CLANGXX:-clang++-14}
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/weft/include" -I"$root/weft/url")

# build <binary> <source>... : rebuilds only when a source or header is newer than the binary.
build() {
  local binary=$1
  shift
  if [[ ! -x $binary ]] || [[ -n $(find "$@" "$root/weft/include/weft" "$root/weft/url" -newer "$binary" -print -quit) ]]; then
    echo "building $binary"
    # shellcheck disable=SC2046
    "$clang" "${flags[@]}" $(pkg-config --cflags icu-uc icu-i18n libbrotlidec) "$@" -o "$binary" \
      $(pkg-config --libs icu-uc icu-i18n libbrotlidec)
  fi
}

build "$out/url_fuzz" "$root"/weft/url/*.cpp "$root/tests/fuzz/url_fuzz.cpp"
if [[ ! -f $generated/context.gen.cpp ]]; then
  echo "no generated manifest construction in $generated: run scripts/build.sh first" >&2
  exit 1
fi
build "$out/acl_fuzz" "$root"/weft/url/*.cpp "$root"/weft/core/{acl,acl_build,assets,siphash,semver}.cpp \
  "$generated/context.gen.cpp" "$generated/assets.gen.cpp" "$root/tests/fuzz/acl_fuzz.cpp"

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

echo "fuzzing for ${seconds}s"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
common=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)
"$out/url_fuzz" "$out/corpus" "$out/seeds" -max_len=4096 -artifact_prefix="$out/artifacts/url-" "${common[@]}" \
  >"$out/fuzz.log" 2>&1 &
url_pid=$!
"$out/acl_fuzz" "$out/acl-corpus" "$out/acl-seeds" -max_len=1024 -artifact_prefix="$out/artifacts/acl-" \
  "${common[@]}" >"$out/acl-fuzz.log" 2>&1 &
acl_pid=$!
url_status=0
acl_status=0
wait "$url_pid" || url_status=$?
wait "$acl_pid" || acl_status=$?
for log in fuzz.log acl-fuzz.log; do
  echo "---- $log"
  grep -v '^#[0-9]' "$out/$log" | tail -n 20
done
if ((url_status != 0 || acl_status != 0)); then
  echo "fuzzing found a failure (url_fuzz exit $url_status, acl_fuzz exit $acl_status); reproducers in" \
       "$out/artifacts/, logs in $out/fuzz.log and $out/acl-fuzz.log" >&2
  exit 1
fi
echo "fuzzing ran ${seconds}s without a failure"

# ---- navigation_fuzz: the navigation policy and the link-interception command, the shell on the
# headless runtime; it runs after the two above.
# The page script that the build compiles into the URL-opening plug-in (weft_embed_page_script).
{ printf '#include <string_view>\nnamespace weft::opener {\nextern const std::string_view LINK_INTERCEPTION_SCRIPT;\n'
  printf 'const std::string_view LINK_INTERCEPTION_SCRIPT = R"weft_js('
  cat "$root/weft/js/opener-links.js"
  printf ')weft_js";\n}\n'; } >"$out/opener_links.cpp.new"
cmp -s "$out/opener_links.cpp.new" "$out/opener_links.cpp" || mv "$out/opener_links.cpp.new" "$out/opener_links.cpp"
rm -f "$out/opener_links.cpp.new"
flags+=(-I"$root/weft/headless/include" -I"$root/src" -pthread)
# Headers that build() does not watch.
if [[ -n $(find "$root/src/lib.hpp" "$root/weft/headless/include" "$root/weft/core" -name '*.hpp' \
      -newer "$out/navigation_fuzz" -print -quit 2>/dev/null) ]]; then
  rm -f "$out/navigation_fuzz"
fi
build "$out/navigation_fuzz" "$root"/weft/url/*.cpp "$root"/weft/core/*.cpp "$root/weft/headless/headless.cpp" \
  "$root"/weft/plugins/*.cpp "$out/opener_links.cpp" "$root/src/lib.cpp" "$root/tests/fuzz/navigation_fuzz.cpp"
mkdir -p "$out/navigation-corpus" "$out/navigation-seeds"
i=0
for seed in "https://app.quillmar.app/board" "http://127.0.0.1:5173/" "https://myapp.quillmar.app/" \
    "https://example.com/a/offline.html?x" "weft://localhost/splash-windows.html" "http://a.weft.localhost/" \
    "blob:https://example.com/1" "about:srcdoc" "about:config" "mailto:a@b.example" "tel:+1" \
    "data:text/html,x" "file:///etc/passwd" "quillmar://auth?code=1" "ftp://127.0.0.3/f" "HTTP://[::1]:80/"; do
  printf '%s' "$seed" >"$out/navigation-seeds/seed-$((i++))"
done
echo "fuzzing the navigation policy for ${seconds}s"
rm -rf "$out/navigation-data"
status=0
XDG_DATA_HOME="$out/navigation-data" "$out/navigation_fuzz" "$out/navigation-corpus" "$out/navigation-seeds" \
  "$out/seeds" -max_len=4096 -artifact_prefix="$out/artifacts/navigation-" "${common[@]}" \
  >"$out/navigation-fuzz.log" 2>&1 || status=$?
grep -v '^#[0-9]' "$out/navigation-fuzz.log" | tail -n 20
if ((status != 0)); then
  echo "fuzzing the navigation policy found a failure (exit $status); reproducer in $out/artifacts/," \
       "log in $out/navigation-fuzz.log" >&2
  exit 1
fi
echo "fuzzing the navigation policy ran ${seconds}s without a failure"

# The sign-in link targets (candidate picking and target mapping on random argument lists, the
# payload readers of "deep-link://new-url") and the single-instance message reader, each for the
# same time. They need the shell and Weft's core; the two manifest functions that only run()
# calls come from a stand-in, since no program is started.
# shellcheck disable=SC2046
link_flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -I"$root/weft/include" -I"$root/src" $(pkg-config --cflags icu-uc icu-i18n libbrotlidec))
link_libs=($(pkg-config --libs icu-uc icu-i18n libbrotlidec) -lpthread)
link_sources=("$root"/src/lib.cpp "$root"/weft/core/*.cpp "$root"/weft/url/*.cpp "$root"/weft/plugins/*.cpp
  "$root/weft/headless/headless.cpp" "$out/opener_links.cpp" "$root/tests/fuzz/no_manifest.cpp")
for target in links_fuzz link_payload_fuzz handover_message_fuzz; do
  if [[ $target == handover_message_fuzz ]]; then
    sources=("$root/weft/plugins/single_instance_message.cpp" "$root/tests/fuzz/$target.cpp")
  else
    sources=("${link_sources[@]}" "$root/tests/fuzz/$target.cpp")
  fi
  if [[ ! -x $out/$target ]] || [[ -n $(find "${sources[@]}" "$root/weft/include/weft" "$root/src/lib.hpp" \
        -newer "$out/$target" -print -quit) ]]; then
    echo "building $out/$target"
    "$clang" "${link_flags[@]}" -I"$root/weft/headless/include" "${sources[@]}" -o "$out/$target" "${link_libs[@]}"
  fi
  mkdir -p "$out/corpus-$target"
  echo "fuzzing $target for ${seconds}s"
  status=0
  "$out/$target" "$out/corpus-$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 >"$out/$target.log" 2>&1 || status=$?
  grep -v '^#[0-9]' "$out/$target.log" | tail -n 12
  if ((status != 0)); then
    echo "fuzzing $target found a failure (exit $status); reproducer in $out/artifacts/, log in $out/$target.log" >&2
    exit "$status"
  fi
  echo "fuzzing $target ran ${seconds}s without a failure"
done
