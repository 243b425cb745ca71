// The page command gate of the real program: which pages may call, built-in rights kept to built-in
// pages, events kept to the document that listened, and bounded arguments.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { test } from 'node:test';
import { click, evaluate, freePort, sleep, startShell, waitFor, windowGeometry } from './harness.mjs';

// A loopback server on `host` (127.0.0.1, or 127.0.0.2 for an origin that no pattern admits).
async function serve(host, port, routes) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const route = routes[new URL(req.url, 'http://x').pathname];
    if (!route) {
      res.writeHead(404);
      return res.end('not found');
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(route);
  });
  await new Promise((r) => server.listen(port, host, r));
  return {
    requests,
    url: `http://${host}:${port}/`,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

const PLAIN = '<!doctype html><title>Remote</title><p>remote page</p>';

// In the page: a page command as a bare request, arguments given as JSON text; the answer as sent.
const RAW_CALL = `window.__rawCall = (key, text) => new Promise((resolve) => {
  const x = new XMLHttpRequest();
  x.open('GET', 'weft://ipc/' + encodeURIComponent(key) + '?' + encodeURIComponent(text));
  x.onload = () => resolve(JSON.parse(x.responseText));
  x.onerror = () => resolve({ transport: 'failed' });
  x.send();
}); true`;

const settle = (expression) => `(${expression}).then((value) => ({ ok: true, value }), (e) => ({ ok: false, error: String(e && e.message) }))`;

async function remoteShell(host, routes = { '/': PLAIN }) {
  const port = await freePort();
  const server = await serve(host, port, routes);
  const shell = await startShell({ clientUrl: server.url });
  await shell.waitForLog((l) => l === `navigate_window: ok -> ${server.url}`, 'the navigation to the page');
  // The target may still show the splash page while the navigation commits: wait for the page itself.
  const urlPart = `${host}:${port}/`;
  await waitFor(async () => (await evaluate(shell, 'location.href + " " + document.readyState', { urlPart })) ===
    `${server.url} complete`, { what: 'the page loaded' });
  return { shell, server, urlPart };
}

const stillRunning = async (shell) =>
  Promise.race([shell.exited.then(() => false), sleep(3000).then(() => true)]);

test('a loopback page reads the version; the same page on another loopback address is refused and cannot close the window', async () => {
  const admitted = await remoteShell('127.0.0.1');
  try {
    const version = await evaluate(admitted.shell, settle("window.__WEFT__.app.getVersion()"), { urlPart: admitted.urlPart });
    assert.deepEqual(version, { ok: true, value: '1.1.3' });
  } finally {
    await admitted.shell.stop();
    await admitted.server.close();
  }

  const foreign = await remoteShell('127.0.0.2');
  try {
    const version = await evaluate(foreign.shell, settle("window.__WEFT__.app.getVersion()"), { urlPart: foreign.urlPart });
    assert.equal(version.ok, false);
    assert.match(version.error, /plugin:app\|version is not allowed/);
    const close = await evaluate(foreign.shell, settle("window.__WEFT__.window.getCurrentWindow().close()"),
      { urlPart: foreign.urlPart });
    assert.equal(close.ok, false);
    assert.match(close.error, /plugin:window\|close is not allowed/);
    assert.equal(await stillRunning(foreign.shell), true, 'the window stayed open');
    assert.equal(await evaluate(foreign.shell, 'document.title', { urlPart: foreign.urlPart }), 'Remote');
  } finally {
    await foreign.shell.stop();
    await foreign.server.close();
  }
});

// A page that lays the offline page over itself, so that its title bar sits where the window's would.
const FRAMER = `<!doctype html><title>Framer</title>
<style>html,body{margin:0;height:100%}iframe{position:fixed;left:0;top:0;width:100%;height:100%;border:0}</style>
<iframe id="f" src="weft://localhost/offline-windows.html"></iframe>
<script>document.getElementById('f').addEventListener('load', () => { window.__frameLoaded = true; });</script>`;

for (const host of ['127.0.0.2', '127.0.0.1']) {
  test(`a page on ${host} that frames the offline page gets no retry_connect and cannot close the window through it`, async () => {
    const { shell, server, urlPart } = await remoteShell(host, { '/': FRAMER });
    try {
      await waitFor(() => evaluate(shell, 'window.__frameLoaded === true', { urlPart }), { what: 'the frame' });
      // The offline page retries every 5 seconds; a retry the shell accepted navigates the window to
      // the application again.
      await sleep(12000);
      assert.equal(shell.logLines().filter((l) => l.startsWith('navigate_window: ok -> ')).length, 1);
      assert.equal(server.requests.filter((u) => u === '/').length, 1);

      const g = windowGeometry();
      click(g.x + g.width - 23, g.y + 20);
      assert.equal(await stillRunning(shell), true, 'the window stayed open');
      assert.equal(await evaluate(shell, 'document.title', { urlPart }), 'Framer');
    } finally {
      await shell.stop();
      await server.close();
    }
  });
}

test('an event reaches only the document that listened', async () => {
  const port = await freePort();
  const child = `<!doctype html><title>Child</title><script>
    window.__got = [];
    window.__WEFT__.event.listen('weft://resize', (e) => window.__got.push(e.payload)).then(
      () => parent.postMessage({ from: location.origin, listen: 'ok' }, '*'),
      (e) => parent.postMessage({ from: location.origin, listen: String(e.message) }, '*'));
  </script>`;
  const top = `<!doctype html><title>Top</title>
<script>
  window.__listens = [];
  window.addEventListener('message', (e) => window.__listens.push(e.data));
  window.__calls = [];
  const internals = window.__WEFT_INTERNALS__;
  const run = internals.runCallback;
  internals.runCallback = (id, data) => {
    const found = run(id, data);
    window.__calls.push({ id, found, event: data && data.event });
    return found;
  };
  window.__own = [];
  window.__WEFT__.event.listen('weft://resize', (e) => window.__own.push(e.payload));
</script>
<iframe id="builtin" src="weft://localhost/offline-windows.html"></iframe>
<iframe id="same" src="http://127.0.0.1:${port}/child"></iframe>
<iframe id="other" src="http://localhost:${port}/child"></iframe>`;
  // http://localhost:PORT reaches the same server: another origin that the permission set admits.
  const server = await serve('127.0.0.1', port, { '/': top, '/child': child });
  const shell = await startShell({ clientUrl: server.url });
  const urlPart = `127.0.0.1:${port}/`;
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${server.url}`, 'the navigation to the page');
    const listens = await waitFor(async () => {
      const l = await evaluate(shell, 'window.__listens', { urlPart });
      return l && l.length >= 2 ? l : null;
    }, { what: 'both child frames to try listening' });
    assert.deepEqual(listens.find((m) => m.from === `http://127.0.0.1:${port}`), { from: `http://127.0.0.1:${port}`, listen: 'ok' });
    assert.deepEqual(listens.find((m) => m.from === `http://localhost:${port}`), {
      from: `http://localhost:${port}`,
      listen: "plugin:event|listen refused: a frame whose origin is not the top document's cannot listen to events",
    });

    const g = windowGeometry();
    execFileSync('xdotool', ['windowsize', g.id, '1000', '700']);
    await waitFor(() => evaluate(shell, `window.__own.length > 0 && document.getElementById('same').contentWindow.__got.length > 0`,
      { urlPart }), { what: 'the resize event in the top document and in its same-origin frame' });
    const calls = await evaluate(shell, 'window.__calls', { urlPart });
    // The top document's runCallback saw its own listener's events only: nothing meant for a frame.
    assert.ok(calls.length > 0);
    assert.deepEqual(calls.filter((c) => !c.found), []);
  } finally {
    await shell.stop();
    await server.close();
  }
});

test('deep and huge arguments get a clear error and the program keeps running', async () => {
  const port = await freePort();
  const shell = await startShell({ clientUrl: `http://127.0.0.1:${port}/` });
  const urlPart = 'offline-windows.html';
  try {
    await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: offline'), 'offline');
    await waitFor(async () => (await evaluate(shell, 'location.href + " " + document.readyState', { urlPart })) ===
      'weft://localhost/offline-windows.html complete', { what: 'the offline page loaded' });
    await evaluate(shell, RAW_CALL, { urlPart });
    const deep = await evaluate(shell,
      "__rawCall('plugin:event|listen', '{\"a\":'.repeat(100000) + '1' + '}'.repeat(100000))", { urlPart });
    assert.deepEqual(deep, { ok: false,
      error: 'the arguments of command plugin:event|listen are nested too deeply: more than 128 levels of arrays and objects' });

    const huge = await evaluate(shell,
      settle("window.__WEFT__.core.invoke('plugin:event|listen', { event: 'x', handler: 1, pad: 'x'.repeat(10 * 1000 * 1000) })"),
      { urlPart });
    assert.deepEqual(huge, { ok: false,
      error: 'the arguments of command plugin:event|listen are too large: more than 1048576 bytes' });

    const large = await evaluate(shell,
      "__rawCall('plugin:event|listen', JSON.stringify({ event: 'x', handler: 1, pad: 'x'.repeat(1500000) }))", { urlPart });
    assert.deepEqual(large, { ok: false,
      error: 'the arguments of command plugin:event|listen are too large: more than 1048576 bytes' });

    const after = await evaluate(shell, settle("window.__WEFT__.window.getCurrentWindow().isMaximized()"), { urlPart });
    assert.deepEqual(after, { ok: true, value: false });
  } finally {
    await shell.stop();
  }
});

test('a flood of large requests from a refused page is refused and the program keeps answering', async () => {
  const { shell, server, urlPart } = await remoteShell('127.0.0.2');
  try {
    await evaluate(shell, RAW_CALL, { urlPart });
    const answers = await evaluate(shell, `Promise.all(Array.from({ length: 30 }, (_, i) =>
      __rawCall('plugin:window|close', JSON.stringify({ i, pad: 'x'.repeat(1400000) }))))`, { urlPart });
    assert.equal(answers.length, 30);
    for (const a of answers) {
      assert.equal(a.ok, false);
      assert.match(a.error, /plugin:window\|close is not allowed/);
    }
    assert.equal(await stillRunning(shell), true, 'the window stayed open');
  } finally {
    await shell.stop();
    await server.close();
  }
});
