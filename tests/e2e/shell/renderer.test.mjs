// The window outlives its renderer: a renderer killed under the application's page is replaced and the
// page loaded again, at once the first time and no more than once every 5 seconds while it keeps ending.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { evaluate, rendererPids, startServer, startShell, waitFor } from './harness.mjs';

const PAGE = ['text/html', '<!doctype html><title>Remote</title><p id="remote">remote application</p>'];
const SPACING_MS = 5000;
// Request times are taken by the server, after the engine has started each reload's navigation; two
// such steps may differ by this much on a busy machine.
const JITTER_MS = 500;
const END_LINE = /^weft: window "main": the renderer ended \(killed, exit code 9\); recovering (\S+) (now|in (\d+) ms)$/;

function pageRequests(server) {
  return server.requests.filter((r) => r.url === '/');
}

function endLines(shell) {
  return shell.stderr().split('\n').filter((l) => l.startsWith('weft: window "main": the renderer ended'));
}

// A page whose renderer has gone may leave the question unanswered; it is asked again.
function evaluateWithin(shell, pageUrl, expression, ms) {
  return Promise.race([
    evaluate(shell, expression, { urlPart: pageUrl }),
    new Promise((resolve) => setTimeout(() => resolve(undefined), ms)),
  ]);
}

// The application's page is the window's document, loaded, and not the one marked before a kill.
async function waitForPageShown(shell, server) {
  await waitFor(async () => {
    try {
      return await evaluateWithin(shell, server.url,
        `location.href === ${JSON.stringify(server.url)} && document.readyState === 'complete' && !window.beforeKill`,
        2000);
    } catch {
      return false;  // no live document to ask yet
    }
  }, { timeout: 30000, what: 'the application page shown by a live renderer' });
  assert.equal(await evaluateWithin(shell, server.url, 'window.beforeKill = true', 10000), true);
}

// Kills every renderer of the program (the page's is among them); returns when they were killed.
async function killRenderers(shell, except = []) {
  const pids = await waitFor(() => {
    const found = rendererPids(shell).filter((pid) => !except.includes(pid));
    return found.length ? found : null;
  }, { timeout: 30000, interval: 20, what: 'a renderer process' });
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return { time: Date.now(), pids };
}

async function waitForPageRequest(server, count, timeout) {
  await waitFor(() => pageRequests(server).length >= count, { timeout, interval: 20,
    what: `request ${count} of the application page` });
  return pageRequests(server)[count - 1].time;
}

test('a killed renderer is replaced at once: the page is requested again and shown, and the end is reported',
  async () => {
    const server = await startServer({ '/': PAGE });
    const shell = await startShell({ clientUrl: server.url });
    try {
      await waitForPageShown(shell, server);
      assert.equal(pageRequests(server).length, 1);
      const kill = await killRenderers(shell);
      // At once: within 5 s of the kill.
      const reloaded = await waitForPageRequest(server, 2, 5000);
      assert.ok(reloaded >= kill.time, 'the second request came after the kill');
      await waitForPageShown(shell, server);
      const lines = await waitFor(() => (endLines(shell).length ? endLines(shell) : null), { what: 'the line' });
      assert.equal(lines.length, 1, lines.join('\n'));
      const match = END_LINE.exec(lines[0]);
      assert.ok(match, lines[0]);
      assert.equal(match[1], server.url);
      assert.equal(match[2], 'now');
      assert.equal(pageRequests(server).length, 2);
    } finally {
      await shell.stop();
      await server.close();
    }
  });

test('a renderer killed again and again is still replaced, with reloads at least 5 s apart', async () => {
  const server = await startServer({ '/': PAGE });
  const shell = await startShell({ clientUrl: server.url });
  try {
    await waitForPageShown(shell, server);
    const first = await killRenderers(shell);
    const times = [await waitForPageRequest(server, 2, 5000)];
    // Twice in a row: the reload's new renderer is killed as soon as it is there.
    await killRenderers(shell, first.pids);
    times.push(await waitForPageRequest(server, 3, SPACING_MS + 10000));
    await waitForPageShown(shell, server);
    // And once more while the last reload is recent.
    await killRenderers(shell);
    times.push(await waitForPageRequest(server, 4, SPACING_MS + 10000));
    await waitForPageShown(shell, server);

    for (let i = 1; i < times.length; ++i)
      assert.ok(times[i] - times[i - 1] >= SPACING_MS - JITTER_MS,
        `reload ${i + 1} came ${times[i] - times[i - 1]} ms after the one before`);
    assert.equal(pageRequests(server).length, 4);
    const lines = endLines(shell);
    assert.equal(lines.length, 3, lines.join('\n'));
    const matches = lines.map((l) => END_LINE.exec(l));
    assert.ok(matches.every(Boolean), lines.join('\n'));
    assert.equal(matches[0][2], 'now');
    // The later ends wait for the spacing, each less than 5 s.
    for (const m of matches.slice(1)) {
      assert.ok(m[3] !== undefined, m[0]);
      assert.ok(Number(m[3]) > 0 && Number(m[3]) <= SPACING_MS, m[0]);
    }
  } finally {
    await shell.stop();
    await server.close();
  }
});

test('a renderer that ends while the hand-over navigation is under way brings the window to the application; the hand-over runs once',
  async () => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const server = await startServer({
      '/': async (req, res) => {
        await held;
        res.writeHead(200, { 'content-type': PAGE[0], 'cache-control': 'no-store' });
        res.end(PAGE[1]);
      },
    });
    const shell = await startShell({ clientUrl: server.url });
    try {
      // The hand-over's request waits at the server while the splash's renderer is killed.
      await waitForPageRequest(server, 1, 30000);
      await killRenderers(shell);
      const lines = await waitFor(() => (endLines(shell).length ? endLines(shell) : null), { what: 'the line' });
      const match = END_LINE.exec(lines[0]);
      assert.ok(match, lines[0]);
      // Where the window was going, not the splash it showed: that would leave it there for good.
      assert.equal(match[1], server.url);
      release();
      await waitForPageShown(shell, server);
      // The held request went with the page whose renderer ended; the new page asked once more.
      assert.ok(pageRequests(server).length <= 2, `${pageRequests(server).length} requests`);
      assert.equal(shell.logLines().filter((l) => l.startsWith('attempt_remote_navigation: ')).length, 1);
    } finally {
      release();
      await shell.stop();
      await server.close();
    }
  });

test('a page that a form sent brings back is loaded again without sending the form a second time', async () => {
  const posts = [];
  const server = await startServer({
    '/': ['text/html', '<!doctype html><title>Remote</title><form method="post" action="/sent"><input name="n" value="1"></form>'],
    '/sent': (req, res) => {
      posts.push({ method: req.method, time: Date.now() });
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
      res.end('<!doctype html><title>Sent</title><p>sent</p>');
    },
  });
  const sent = `${server.url}sent`;
  const shell = await startShell({ clientUrl: server.url });
  try {
    await waitForPageShown(shell, server);
    await evaluateWithin(shell, server.url, 'setTimeout(() => document.forms[0].submit(), 0), true', 10000);
    await waitFor(() => posts.length === 1, { what: 'the form sent' });
    await waitFor(async () => (await evaluateWithin(shell, sent, 'document.readyState', 2000)) === 'complete',
      { what: 'the page the form brought' });
    const kill = await killRenderers(shell);
    await waitFor(() => posts.length === 2, { timeout: 5000, interval: 20, what: 'the page requested again' });
    assert.ok(posts[1].time >= kill.time);
    assert.deepEqual(posts.map((p) => p.method), ['POST', 'GET']);
  } finally {
    await shell.stop();
    await server.close();
  }
});
