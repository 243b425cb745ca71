// Node's built-in URL over the benchmark corpus; prints ns per URL.
//   node node_url_bench.mjs <corpus.json> [rounds=10]
import fs from 'node:fs';

const [corpusPath, roundsArg] = process.argv.slice(2);
const corpus = JSON.parse(fs.readFileSync(corpusPath, 'utf8'));
const rounds = Number(roundsArg ?? 10);

function pass() {
  let checksum = 0;
  for (const [input, base] of corpus) {
    try {
      const url = base === null ? new URL(input) : new URL(input, base);
      checksum += url.href.length;
    } catch {
      checksum += 1;
    }
  }
  return checksum;
}

// Warm up the JIT before timing.
let checksum = pass() + pass();
let best = Infinity;
for (let r = 0; r < rounds; ++r) {
  const start = process.hrtime.bigint();
  checksum += pass();
  const elapsed = Number(process.hrtime.bigint() - start);
  best = Math.min(best, elapsed);
}
const nsPerUrl = best / corpus.length;
console.log(JSON.stringify({ns_per_url: nsPerUrl, urls: corpus.length, rounds, checksum}));
