// The window outlives its renderer: a renderer killed under the application's page is replaced and the
// page loaded again, at once the first time and no more than once every 5 seconds while it keeps ending.
// What comes back is whole: every document carries the page scripts of a first load (the bootstrap in
// every frame, the page-side bridge), and the window goes where it was going. The kills fall at varied
// moments of a page's life.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { evaluate, freePort, rendererPids, startServer, startShell, waitFor } from './harness.mjs';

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

// Each document tells the server what it found before its own first script ran.
const REPORT = (frame) => `<script>
  fetch('/seen?' + new URLSearchParams({ frame: '${frame}', href: location.href,
    bridge: typeof (window.__WEFT__ && window.__WEFT__.core && window.__WEFT__.core.invoke),
    native: JSON.stringify(window.__QUILLMAR_NATIVE__ || null),
    desktop: document.documentElement.dataset.nativeDesktop || '' }));
</script>`;
const NATIVE = JSON.stringify({ platform: 'desktop', os: 'windows', distribution: 'direct', version: '1.1.3' });

// True in a document that has what the page scripts leave there.
const WHOLE = `typeof (window.__WEFT__ && window.__WEFT__.core && window.__WEFT__.core.invoke) === 'function'
  && JSON.stringify(window.__QUILLMAR_NATIVE__ || null) === ${JSON.stringify(NATIVE)}
  && document.documentElement.dataset.nativeDesktop === 'windows'`;

function lacking(report) {
  const missing = [];
  if (report.bridge !== 'function') missing.push('bridge');
  if (report.native !== NATIVE) missing.push('bootstrap');
  if (report.desktop !== 'windows') missing.push('desktop marker');
  return missing;
}

// The document at `url` is complete, whole, and not one marked before a kill; it is marked then.
async function waitForWholeDocument(shell, url, what, timeout = 30000) {
  await waitFor(async () => {
    try {
      return await evaluateWithin(shell, url, `location.href === ${JSON.stringify(url)}
        && document.readyState === 'complete' && !window.beforeKill && (${WHOLE})`, 2000) === true;
    } catch {
      return false;
    }
  }, { timeout, what });
  assert.equal(await evaluateWithin(shell, url, 'window.beforeKill = true', 10000), true);
}

// The application's page is the window's document, loaded, whole, and not the one marked before a kill.
function waitForPageShown(shell, server) {
  return waitForWholeDocument(shell, server.url, 'the application page shown by a live renderer');
}

// Kills every renderer of the program (the page's is among them); returns when they were killed.
async function killRenderers(shell, except = []) {
  const pids = await waitFor(() => {
    const found = rendererPids(shell).filter((pid) => !except.includes(pid));
    return found.length ? found : null;
  }, { timeout: 30000, interval: 20, what: 'a renderer process' });
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch {}  // ended meanwhile
  }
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

// A gate the server holds a request at until the test opens it.
function gate() {
  let open;
  const opened = new Promise((resolve) => { open = resolve; });
  return { opened, open: () => open() };
}

// Moments of a page's life at which its renderer is killed: the navigation to it just asked for,
// its request held at the server, its child frame's request held (the document half parsed), its
// first script run, and a while after it has loaded.
const MOMENTS = ['asked', 'request held', 'frame held', 'first script', 'loaded 300 ms', 'loaded 1500 ms'];

test('20 kills at varied moments of the application page: every document that comes back is whole, on the page the window was going to',
  async () => {
    const reports = [];
    const holds = { page: null, frame: null };
    const arrived = { page: null, frame: null, report: null };
    const held = (kind, body) => async (req, res) => {
      const hold = holds[kind];
      holds[kind] = null;
      arrived[kind]?.();
      if (hold) await hold.opened;
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
      res.end(body);
    };
    const server = await startServer({
      '/': held('page', `<!doctype html><title>Remote</title>${REPORT('main')}<iframe src="/frame"></iframe>`),
      '/frame': held('frame', `<!doctype html><title>Frame</title>${REPORT('child')}<p>frame</p>`),
      '/seen': (req, res) => {
        reports.push({ ...Object.fromEntries(new URL(req.url, 'http://x').searchParams), time: Date.now() });
        arrived.report?.();
        res.writeHead(204);
        res.end();
      },
    });
    const shell = await startShell({ clientUrl: server.url });
    const next = (kind) => new Promise((resolve) => { arrived[kind] = () => { arrived[kind] = null; resolve(); }; });
    try {
      await waitFor(() => reports.filter((r) => r.frame === 'child').length, { what: 'the first load reported' });
      for (let i = 0; i < 20; ++i) {
        const moment = MOMENTS[i % MOMENTS.length];
        const target = `${server.url}?n=${i}`;
        const hold = gate();
        if (moment === 'request held') holds.page = hold;
        if (moment === 'frame held') holds.frame = hold;
        const waitFrom = moment === 'request held' ? next('page') : moment === 'frame held' ? next('frame')
          : moment === 'first script' ? next('report') : null;
        const before = reports.length;
        // The page goes on to the next address; the kill falls at the moment chosen.
        await waitFor(() => evaluateWithin(shell, server.url, `location.href = ${JSON.stringify(target)}, true`, 2000)
          .catch(() => false), { what: `the navigation to ${target} asked for` });
        if (waitFrom) await waitFrom;
        if (moment.startsWith('loaded')) {
          await waitFor(() => reports.slice(before).some((r) => r.frame === 'child' && r.href.endsWith(`/frame`)),
            { what: `${target} loaded` });
          await new Promise((r) => setTimeout(r, Number(moment.split(' ')[1])));
        }
        const killed = Date.now();
        await killRenderers(shell);
        hold.open();
        // The window comes back on the target, whole, in both frames.
        await waitFor(async () => {
          try {
            return await evaluateWithin(shell, target, `location.href === ${JSON.stringify(target)}
              && document.readyState === 'complete' && (${WHOLE})
              && (() => { const w = document.querySelector('iframe').contentWindow; return w.location.pathname === '/frame'
                && w.document.readyState === 'complete' && typeof w.__WEFT__ === 'object'
                && JSON.stringify(w.__QUILLMAR_NATIVE__ || null) === ${JSON.stringify(NATIVE)}; })()`, 2000) === true;
          } catch {
            return false;
          }
        }, { timeout: 30000, what: `kill ${i + 1} (${moment}): ${target} shown whole` });
        const after = reports.filter((r) => r.time >= killed);
        assert.ok(after.some((r) => r.frame === 'main' && r.href === target), `kill ${i + 1} (${moment}): no document came back`);
      }
      const broken = reports.filter((r) => lacking(r).length);
      assert.deepEqual(broken.map((r) => `${r.frame} ${r.href}: ${lacking(r).join(', ')} missing`), []);
      // Each kill brought at least one document back, in the main frame and the child frame.
      assert.ok(reports.filter((r) => r.frame === 'main').length >= 21);
    } finally {
      holds.page?.open();
      holds.frame?.open();
      await shell.stop();
      await server.close();
    }
  });

const OFFLINE = 'weft://localhost/offline-windows.html';

test('kills at varied moments of the offline page, twice in a row: it comes back whole each time, and its retry brings the application back within 10 s (10 rounds)',
  async () => {
    const port = await freePort();
    const url = `http://127.0.0.1:${port}/`;
    const shell = await startShell({ clientUrl: url });
    let server = null;
    try {
      await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: offline'), 'offline');
      // While the page loads again, and around its 5-second retry; the page that comes back is killed
      // once more, since a renderer started again for the same page was where the scripts went missing.
      const moments = [{ reload: 0 }, { after: 150 }, { reload: 30 }, { after: 1500 }, { reload: 80 }, { after: 4000 },
        { after: 4900 }, { reload: 10 }, { after: 5200 }, { after: 0 }];
      await waitForWholeDocument(shell, OFFLINE, 'the offline page');
      for (let i = 0; i < moments.length; ++i) {
        let what = '';
        for (const moment of [moments[i], moments[(i + 3) % moments.length]]) {
          what = `round ${i + 1}, kill ${JSON.stringify(moment)}`;
          if (moment.reload !== undefined)
            await evaluateWithin(shell, OFFLINE, 'setTimeout(() => location.reload(), 0), true', 10000);
          await new Promise((r) => setTimeout(r, moment.reload ?? moment.after));
          await killRenderers(shell);
          await waitForWholeDocument(shell, OFFLINE, `${what}: the offline page back, whole`);
        }
        // The application comes back: the page's retry finds it.
        server = await startServer({ '/': ['text/html', '<!doctype html><title>Remote</title><p>remote</p>'] }, port);
        const up = Date.now();
        await waitFor(async () => {
          try {
            return await evaluateWithin(shell, url, `location.href === ${JSON.stringify(url)}
              && document.readyState === 'complete'`, 2000) === true;
          } catch {
            return false;
          }
        }, { timeout: 10000, interval: 50, what: `${what}: the application back within 10 s` });
        assert.ok(server.requests.length >= 1 && server.requests[0].time - up <= 10000);
        // And goes again: the page's next load fails and the offline page is shown once more.
        await server.close();
        server = null;
        await evaluateWithin(shell, url, 'setTimeout(() => location.reload(), 0), true', 10000);
        await waitForWholeDocument(shell, OFFLINE, `round ${i + 1}: the offline page again`);
      }
    } finally {
      await server?.close();
      await shell.stop();
    }
  });

test('the hand-over request held, the splash renderer killed, every new renderer killed for 1 s: the window ends on the application (5 runs)',
  async () => {
    for (let run = 0; run < 5; ++run) {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      let first = true;
      const server = await startServer({
        '/': async (req, res) => {
          if (first) {
            first = false;
            await held;
          }
          res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
          res.end(`<!doctype html><title>Remote</title>${REPORT('main')}<p>remote</p>`);
        },
        '/seen': (req, res) => { res.writeHead(204); res.end(); },
      });
      const shell = await startShell({ clientUrl: server.url });
      try {
        await waitFor(() => server.requests.length >= 1, { what: `run ${run + 1}: the hand-over's request` });
        await killRenderers(shell);
        await waitFor(() => endLines(shell).length, { what: `run ${run + 1}: the end reported` });
        release();
        const until = Date.now() + 1000;
        while (Date.now() < until) {
          for (const pid of rendererPids(shell)) {
            try { process.kill(pid, 'SIGKILL'); } catch {}
          }
          await new Promise((r) => setTimeout(r, 20));
        }
        await waitForWholeDocument(shell, server.url, `run ${run + 1}: the application shown`);
        const lines = endLines(shell);
        for (const line of lines) assert.equal(END_LINE.exec(line)?.[1], server.url, line);
        assert.equal(shell.logLines().filter((l) => l.startsWith('attempt_remote_navigation: ')).length, 1);
      } finally {
        release();
        await shell.stop();
        await server.close();
      }
    }
  });

test('a renderer killed as soon as it is there: the line names the address the window loads, and the application is reached',
  async () => {
    const server = await startServer({ '/': ['text/html', '<!doctype html><title>Remote</title><p>remote</p>'] });
    // The kill comes before the first page has loaded.
    const shell = await startShell({ clientUrl: server.url, firstPage: false });
    try {
      await killRenderers(shell);
      const lines = await waitFor(() => (endLines(shell).length ? endLines(shell) : null), { what: 'the line' });
      const match = END_LINE.exec(lines[0]);
      assert.ok(match, lines[0]);
      assert.ok(['weft://localhost/splash-windows.html', server.url].includes(match[1]), lines[0]);
      await waitForWholeDocument(shell, server.url, 'the application shown');
    } finally {
      await shell.stop();
      await server.close();
    }
  });

// A listener on loopback whose accept queue is full: a connection to it gets no answer, and the
// hand-over's reachability check waits out its 3 s.
async function silentListener() {
  const child = spawn('python3', ['-c', `
import socket, sys, time
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(0)
port = s.getsockname()[1]
queued = []
for _ in range(4):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(('127.0.0.1', port))
    queued.append(c)
time.sleep(0.1)
print(port, flush=True)
sys.stdin.read()
`], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(Number(String(d).trim())));
    child.once('error', reject);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return { port, close: () => { child.stdin.end(); return exited; } };
}

test('the splash renderer killed while the hand-over checks an address that does not answer: the window ends on the offline page, whole',
  async () => {
    const listener = await silentListener();
    const shell = await startShell({ clientUrl: `http://127.0.0.1:${listener.port}/` });
    const marks = () => {
      try { return fs.readFileSync(path.join(shell.dataHome, 'boot-trace'), 'utf8'); } catch { return ''; }
    };
    try {
      // The hand-over has begun: the splash is reported loaded and the check blocks the main thread.
      await waitFor(() => /^weft-boot splash-reported /m.test(marks()), { what: 'the splash reported loaded' });
      await new Promise((r) => setTimeout(r, 500));
      await killRenderers(shell);
      assert.ok(!/^weft-boot reachability-known /m.test(marks()), 'the kill came while the check ran');
      await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: offline'), 'offline');
      await waitFor(() => endLines(shell).length, { what: 'the end reported' });
      await waitForWholeDocument(shell, OFFLINE, 'the offline page, whole', 60000);
      assert.equal(shell.logLines().filter((l) => l.startsWith('attempt_remote_navigation: ')).length, 1);
    } finally {
      await shell.stop();
      await listener.close();
    }
  });
