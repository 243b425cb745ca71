// From spawning a second start with a sign-in link to the running instance's request for its
// target at the application: the median of ROUNDS (20) starts, with the second start's own run time.
// BASELINE=<another build of the program> measures it too, side by side: one running instance of
// each, their rounds taken in turn against the same application.
import { median, program, secondStart, sleep, startApp, startRunning, waitFor } from './common.mjs';

const rounds = Number(process.env.ROUNDS || 20);
const programs = [{ name: 'this tree', exe: program }];
if (process.env.BASELINE) programs.unshift({ name: 'baseline', exe: process.env.BASELINE });
const app = await startApp();
const runs = [];
try {
  for (const p of programs) runs.push({ ...p, running: await startRunning(app, p.exe), toRequest: [], toExit: [] });
  for (let i = 0; i < rounds; i++) {
    for (const [k, run] of runs.entries()) {
      const target = `/auth/callback?code=speed${k}x${i}`;
      const result = await secondStart(run.running, [`quillmar://auth/callback?code=speed${k}x${i}`], app.url);
      if (result.code !== 0) throw new Error(`${run.name}: second start ${i} ended with ${result.code}: ${result.stderr}`);
      const hit = await waitFor(() => app.seen.find((r) => r.url === target), 10000, `request ${i}`);
      run.toRequest.push(hit.at - result.spawned);
      run.toExit.push(result.ended - result.spawned);
      await sleep(200);  // let the page settle, so the rounds do not overlap
    }
  }
} finally {
  for (const run of runs) run.running.stop();
  app.close();
}
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;
for (const run of runs) {
  const who = programs.length > 1 ? `${run.name} (${run.exe}): ` : '';
  console.log(`${who}second start: spawn -> target request at the application: ${fmt(run.toRequest)} over ${rounds}`);
  console.log(`${who}second start: spawn -> its own exit (code 0):              ${fmt(run.toExit)}`);
}
