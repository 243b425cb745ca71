// What comes back after the web view's renderer is killed is whole: every document carries the page
// scripts of a first load (the bootstrap in every frame, the page-side bridge), and the window goes
// where it was going. The kills fall at varied moments of a page's life.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { evaluate, freePort, rendererPids, startServer, startShell, waitFor } from './harness.mjs';

// Each document tells the server what it found before its own first script ran.
const REPORT = (frame) => `<script>
  fetch('/seen?' + new URLSearchParams({ frame: '${frame}', href: location.href,
    bridge: typeof (window.__WEFT__ && window.__WEFT__.core && window.__WEFT__.core.invoke),
    native: JSON.stringify(window.__QUILLMAR_NATIVE__ || null),
    desktop: document.documentElement.dataset.nativeDesktop || '' }));
</script>`;
const NATIVE = JSON.stringify({ platform: 'desktop', os: 'windows', distribution: 'direct', version: '1.1.3' });

// What the page scripts leave in a document: the answer of whole() evaluated in it.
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

// A gate the server holds a request at until the test opens it.
function gate() {
  let open;
  const opened = new Promise((resolve) => { open = resolve; });
  return { opened, open: () => open() };
}

async function killRenderers(shell) {
  const pids = await waitFor(() => {
    const found = rendererPids(shell);
    return found.length ? found : null;
  }, { timeout: 30000, interval: 20, what: 'a renderer process' });
  for (const pid of pids) {
    try { process.kill(pid, 'SIGKILL'); } catch {}
  }
  return pids;
}

// A page whose renderer has gone may leave the question unanswered; it is asked again.
function evaluateWithin(shell, urlPart, expression, ms) {
  return Promise.race([
    evaluate(shell, expression, { urlPart }),
    new Promise((resolve) => setTimeout(() => resolve(undefined), ms)),
  ]);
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

const END_LINE = /^weft: window "main": the renderer ended \(killed, exit code 9\); recovering (\S+) (now|in \d+ ms)$/;

function endLines(shell) {
  return shell.stderr().split('\n').filter((l) => l.startsWith('weft: window "main": the renderer ended'));
}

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
    const shell = await startShell({ clientUrl: server.url });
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
