// 1,000 second starts one after the other, each with its own link: each must end with 0 and each
// code must reach the application exactly once. Then 50 at the same moment: all end with 0, each
// link gets its "handling target" line, the window ends on one of them, nothing hangs.
import { secondStart, startApp, startRunning, waitFor } from './common.mjs';

const sequential = Number(process.env.SEQUENTIAL || 1000);
const together = Number(process.env.TOGETHER || 50);
const app = await startApp();
const running = await startRunning(app);
let failed = false;
const fail = (message) => { console.log(`FAIL: ${message}`); failed = true; };
try {
  const t0 = performance.now();
  for (let i = 0; i < sequential; i++) {
    const result = await secondStart(running, [`quillmar://auth/callback?code=seq${i}`], app.url);
    if (result.code !== 0) fail(`sequential start ${i} ended with ${result.code} ${result.signal ?? ''}: ${result.stderr}`);
    // One after the other: the next start comes once this code has reached the application.
    await waitFor(() => app.seen.some((r) => r.url === `/auth/callback?code=seq${i}`), 20000, `code seq${i}`)
      .catch((e) => fail(e.message));
  }
  const seqSeconds = (performance.now() - t0) / 1000;
  for (let i = 0; i < sequential; i++) {
    const n = app.seen.filter((r) => r.url === `/auth/callback?code=seq${i}`).length;
    if (n !== 1) fail(`code seq${i} reached the application ${n} times`);
  }
  console.log(`${sequential} sequential second starts in ${seqSeconds.toFixed(1)} s: all ended with 0 and each code arrived once: ${!failed}`);

  // Distinct paths, so that the masked log lines still tell the links apart.
  const t1 = performance.now();
  const results = await Promise.all(Array.from({ length: together }, (_, i) =>
    secondStart(running, [`quillmar://auth/together${i}/auth/callback?code=t${i}`], app.url)));
  const ms = performance.now() - t1;
  results.forEach((r, i) => { if (r.code !== 0) fail(`simultaneous start ${i} ended with ${r.code} ${r.signal ?? ''}: ${r.stderr}`); });
  const handled = (i) => running.lines().some((l) => l.startsWith(`handle_incoming_urls: handling target -> ${app.url}/together${i}/auth/callback?`));
  await waitFor(() => Array.from({ length: together }, (_, i) => handled(i)).every(Boolean), 30000, 'every handling line')
    .catch((e) => fail(e.message));
  const lastLive = running.lines().filter((l) => l.startsWith('navigate_window: ok -> ')).pop() || '';
  const endsOnOne = /\/together\d+\/auth\/callback\?/.test(lastLive);
  if (!endsOnOne) fail(`the window's last navigation is not one of the 50: ${lastLive}`);
  console.log(`${together} simultaneous second starts ended within ${ms.toFixed(0)} ms, all with 0: ` +
    `${results.every((r) => r.code === 0)}; every link handled: ${Array.from({ length: together }, (_, i) => handled(i)).every(Boolean)}; ` +
    `last navigation one of them: ${endsOnOne}`);
} finally {
  running.stop();
  app.close();
}
process.exit(failed ? 1 : 0);
