#!/usr/bin/env bash
# Parses the same corpus with weft::parse_url (Google Benchmark) and with Node's built-in URL,
# in one run, and prints ns per URL for both and the ratio.
#   bench/url/run.sh [extra Google Benchmark flags]
# The corpus (every input of urltestdata.json plus 100,000 generated URLs) is made by
# gen_corpus.mjs with a fixed seed, so every run parses the same URLs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${WEFT_URL_BENCH_BUILD:-$root/build-bench-url}
testdata="$root/../shared/conformance/wpt-url/urltestdata.json"
corpus="$build/url-corpus.json"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_BUILD_QT=OFF \
  -DQUILLMAR_BUILD_TESTS=OFF -DQUILLMAR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target weft_url_bench >/dev/null
bench_bin=$(find "$build" -name weft_url_bench -type f -perm -u+x | head -n 1)

if [[ ! -f $corpus || $here/gen_corpus.mjs -nt $corpus ]]; then
  node "$here/gen_corpus.mjs" "$testdata" "$corpus" 100000 20240601
fi

ours_json="$build/url-bench-ours.json"
WEFT_URL_CORPUS="$corpus" "$bench_bin" --benchmark_filter='BM_ParseCorpus' --benchmark_repetitions=5 \
  --benchmark_format=json "$@" >"$ours_json"
node_json=$(node "$here/node_url_bench.mjs" "$corpus" 10)

node -e '
  const fs = require("fs");
  const ours = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
  const peer = JSON.parse(process.argv[2]);
  // Best repetition, as the Node side reports its best round.
  const runs = ours.benchmarks.filter((b) => b.run_type === "iteration");
  const oursNs = Math.min(...runs.map((b) => 1e9 / b.items_per_second));
  const urls = runs[0].urls;
  console.log(`corpus: ${urls} URLs`);
  console.log(`weft::parse_url : ${oursNs.toFixed(1)} ns/URL`);
  console.log(`Node URL        : ${peer.ns_per_url.toFixed(1)} ns/URL (Node ${process.version})`);
  console.log(`ratio weft/Node : ${(oursNs / peer.ns_per_url).toFixed(3)}`);
' "$ours_json" "$node_json"
