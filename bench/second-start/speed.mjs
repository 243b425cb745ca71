// From spawning a second start with a sign-in link to the running instance's request for its
// target at the application: the median of ROUNDS (20) starts, with the second start's own run time.
import { median, secondStart, sleep, startApp, startRunning, waitFor } from './common.mjs';

const rounds = Number(process.env.ROUNDS || 20);
const app = await startApp();
const running = await startRunning(app);
const toRequest = [];
const toExit = [];
try {
  for (let i = 0; i < rounds; i++) {
    const target = `/auth/callback?code=speed${i}`;
    const started = secondStart(running, [`quillmar://auth/callback?code=speed${i}`], app.url);
    const result = await started;
    if (result.code !== 0) throw new Error(`second start ${i} ended with ${result.code}: ${result.stderr}`);
    const hit = await waitFor(() => app.seen.find((r) => r.url === target), 10000, `request ${i}`);
    toRequest.push(hit.at - result.spawned);
    toExit.push(result.ended - result.spawned);
    await sleep(200);  // let the page settle, so the rounds do not overlap
  }
} finally {
  running.stop();
  app.close();
}
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;
console.log(`second start: spawn -> target request at the application: ${fmt(toRequest)} over ${rounds}`);
console.log(`second start: spawn -> its own exit (code 0):              ${fmt(toExit)}`);
