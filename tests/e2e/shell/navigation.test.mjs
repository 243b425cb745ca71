// The navigation policy of the real program: links to other hosts, mailto links and Ctrl-clicks go
// to the system's handler (a stand-in xdg-open first on PATH records what it is given), the window
// stays on the application, window.open moves the main window, and nothing else is opened.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import WebSocket from 'ws';
import { startShell, waitFor } from './harness.mjs';

// A loopback HTTP server on `host` that serves `page(origin, path)` for every path and keeps the
// paths asked for.
async function startSite(host, page) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    requests.push(p);
    if (p === '/favicon.ico') {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(page(`http://${host}:${server.address().port}`, p));
  });
  await new Promise((r) => server.listen(0, host, r));
  const origin = `http://${host}:${server.address().port}`;
  return {
    origin,
    requests,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

// The application page: links of every kind, and a record of the page commands it sends with
// their answers.
function appPage(origin, other) {
  return `<!doctype html><title>App</title>
<style>a { display: block; margin: 12px; font-size: 20px; }</style>
<a id="other" href="${other}/elsewhere">another host</a>
<a id="mail" href="mailto:help@quillmar.test?subject=Hi">mail</a>
<a id="mail2" href="mailto:after-ftp@quillmar.test">mail after ftp</a>
<a id="inapp" href="${origin}/next">in-app</a>
<a id="ftp" href="ftp://127.0.0.3/file.txt">ftp</a>
<script>
  window.__calls = [];
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url) {
    const call = { url: decodeURIComponent(String(url)), reply: null };
    window.__calls.push(call);
    this.addEventListener('loadend', () => { call.reply = this.responseText; });
    return open.apply(this, arguments);
  };
</script>`;
}

// A stand-in xdg-open: one line per start, "<argument count> <arguments>".
function fakeXdgOpen() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmar-xdg-open-'));
  const record = path.join(dir, 'record');
  fs.writeFileSync(path.join(dir, 'xdg-open'),
    `#!/bin/sh\n{ printf '%s' "$#"; for a in "$@"; do printf ' %s' "$a"; done; printf '\\n'; } >> '${record}'\n`,
    { mode: 0o755 });
  return {
    env: { PATH: `${dir}:${process.env.PATH}` },
    lines: () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// The page targets of the web engine's DevTools endpoint.
async function pageTargets(shell) {
  const res = await fetch(`http://127.0.0.1:${shell.debugPort}/json/list`);
  return (await res.json()).filter((t) => t.type === 'page');
}

// Runs `body(call)` on a DevTools session of the page whose URL is exactly `url`, once it has loaded.
async function onPage(shell, url, body) {
  const target = await waitFor(async () => {
    try {
      return (await pageTargets(shell)).find((t) => t.url === url);
    } catch {
      return null;
    }
  }, { what: `the page ${url}` });
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((r, j) => { ws.once('open', r); ws.once('error', j); });
  let next = 1;
  const pending = new Map();
  ws.on('message', (m) => {
    const msg = JSON.parse(m);
    if (pending.has(msg.id)) {
      pending.get(msg.id)(msg);
      pending.delete(msg.id);
    }
  });
  const call = (method, params = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, (msg) => (msg.error ? reject(new Error(JSON.stringify(msg.error))) : resolve(msg.result)));
    ws.send(JSON.stringify({ id, method, params }));
  });
  try {
    // The page's context may not exist yet right after it was listed, and the target can carry the
    // new URL while the document before it (the splash) still answers: wait for the page itself.
    await waitFor(async () => {
      try {
        return (await evaluateIn(call, "document.readyState === 'complete' && location.href")) === url;
      } catch {
        return false;
      }
    }, { what: `${url} loaded` });
    return await body(call);
  } finally {
    ws.close();
  }
}

async function evaluateIn(call, expression) {
  const r = await call('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
  if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
  return r.result.value;
}

const CTRL = 2;

// A real primary-button click (trusted input) in the middle of the element.
async function clickOn(call, selector, modifiers = 0) {
  const rect = await evaluateIn(call, `(() => { const r = document.querySelector('${selector}').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
  const base = { x: rect.x, y: rect.y, modifiers };
  await call('Input.dispatchMouseEvent', { ...base, type: 'mouseMoved' });
  await call('Input.dispatchMouseEvent', { ...base, type: 'mousePressed', button: 'left', buttons: 1, clickCount: 1 });
  await call('Input.dispatchMouseEvent', { ...base, type: 'mouseReleased', button: 'left', buttons: 0, clickCount: 1 });
}

test('links and new windows on an admitted application page', async () => {
  const xdg = fakeXdgOpen();
  const elsewhere = await startSite('127.0.0.3', () => '<!doctype html><p>elsewhere</p>');
  const app = await startSite('127.0.0.1', (origin) => appPage(origin, elsewhere.origin));
  const start = `${app.origin}/`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  const recorded = (what) => waitFor(() => xdg.lines().find((l) => l === `1 ${what}`), { what: `xdg-open ${what}` });
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');

    await onPage(shell, start, async (call) => {
      await evaluateIn(call, 'window.__stays = true');
      // A plain click on a link to another host: the navigation is refused and handed over.
      await clickOn(call, '#other');
      await recorded(`${elsewhere.origin}/elsewhere`);
      // A mailto link likewise.
      await clickOn(call, '#mail');
      await recorded('mailto:help@quillmar.test?subject=Hi');
      // A Ctrl-click on an in-app link is intercepted in the page and sent to the system.
      await clickOn(call, '#inapp', CTRL);
      await recorded(`${app.origin}/next`);
      const calls = await waitFor(async () => {
        const c = await evaluateIn(call, 'window.__calls');
        return c.length === 1 && c[0].reply !== null ? c : null;
      }, { what: 'the answer to open_url' });
      assert.equal(calls[0].url, `weft://ipc/plugin:opener|open_url?${JSON.stringify({ url: `${app.origin}/next` })}`);
      assert.deepEqual(JSON.parse(calls[0].reply), { ok: true, value: null });
      // An ftp link goes nowhere. The mailto click after it comes the same way, so once it is
      // recorded the ftp link has been decided on.
      await clickOn(call, '#ftp');
      await clickOn(call, '#mail2');
      await recorded('mailto:after-ftp@quillmar.test');
      assert.equal(await evaluateIn(call, 'window.__stays === true && location.href'), start);
    });
    assert.deepEqual(xdg.lines(), [`1 ${elsewhere.origin}/elsewhere`, '1 mailto:help@quillmar.test?subject=Hi',
      `1 ${app.origin}/next`, '1 mailto:after-ftp@quillmar.test']);
    assert.deepEqual(elsewhere.requests, []);
    assert.ok(!app.requests.includes('/next'), app.requests.join(' '));

    // window.open of an in-app URL moves the main window; no second window opens.
    await onPage(shell, start, (call) => evaluateIn(call, "window.open('/popup'), true"));
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${app.origin}/popup`, 'the new-window navigation');
    await onPage(shell, `${app.origin}/popup`, async () => {});
    const pages = (await pageTargets(shell)).map((t) => t.url);
    assert.deepEqual(pages, [`${app.origin}/popup`]);
    assert.equal(shell.logLines().filter((l) => l.startsWith('navigate_window: ok -> ')).length, 2);
    assert.equal(xdg.lines().length, 4);
  } finally {
    await shell.stop();
    await app.close();
    await elsewhere.close();
    xdg.remove();
  }
});

test('on a page the permission set does not admit, a Ctrl-click on a link does nothing at all', async () => {
  const xdg = fakeXdgOpen();
  const foreign = await startSite('127.0.0.2', (origin) => appPage(origin, 'http://127.0.0.3:9'));
  const start = `${foreign.origin}/`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');
    await onPage(shell, start, async (call) => {
      await evaluateIn(call, 'window.__stays = true');
      await clickOn(call, '#inapp', CTRL);
      // The click was taken from the page and the command refused.
      const calls = await waitFor(async () => {
        const c = await evaluateIn(call, 'window.__calls');
        return c.length === 1 && c[0].reply !== null ? c : null;
      }, { what: 'the answer to open_url' });
      assert.ok(calls[0].url.startsWith('weft://ipc/plugin:opener|open_url?'), calls[0].url);
      assert.equal(JSON.parse(calls[0].reply).ok, false);
      assert.equal(await evaluateIn(call, 'window.__stays === true && location.href'), start);
    });
    assert.deepEqual(xdg.lines(), []);
    assert.ok(!foreign.requests.includes('/next'), foreign.requests.join(' '));
    assert.deepEqual((await pageTargets(shell)).map((t) => t.url), [start]);
  } finally {
    await shell.stop();
    await foreign.close();
    xdg.remove();
  }
});
