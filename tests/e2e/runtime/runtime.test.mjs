// Weft's Qt runtime end to end, under the display of the run (Xvfb), on the harness program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { closedPort, startHarness, startServer, windowId, xdotool, screenshot, ROOT, TEST_LOGS } from './lib.mjs';

const INIT = ['--init-script', path.join(ROOT, 'tests', 'e2e', 'runtime', 'init.js')];
const TITLE = 'Weft Harness';
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// What a document's own first script sees, reported through a command that remote pages may call.
const frameReport = (frame) => `<script>
  (function () {
    var W = window.__WEFT__;
    var seen = { frame: '${frame}', init: window.__INIT_MARK__ || null, dataset: document.documentElement.dataset.weftInit || null,
                 weft: typeof W, href: location.href };
    W.core.invoke('harness_report', { what: 'frame', seen: seen });
    W.core.invoke('echo', { from: '${frame}' }).then(
      function () { W.core.invoke('harness_report', { what: 'echo-admitted', frame: '${frame}' }); },
      function (e) { W.core.invoke('harness_report', { what: 'echo-refused', frame: '${frame}', error: e.message }); });
  })();
</script>`;

const remotePage = (frame, body) =>
  `<!doctype html><html><head><meta charset="utf-8">${frameReport(frame)}</head><body>${body}</body></html>`;

test('a built-in page: scripts at document creation, page commands admitted and answered, window queries, events', async () => {
  const h = startHarness({ args: ['--page', 'probe.html', ...INIT] });
  try {
    const early = await h.report((r) => r.args.what === 'early', 'early');
    // Served at the local origin, and known as local from Chromium's initiator.
    assert.equal(early.local, true);
    assert.equal(early.origin, 'weft://localhost');
    assert.equal(early.window, 'main');
    // Weft's API, the plug-in APIs and the window's own script ran before the page's first script,
    // in that order (the initialization script already saw the API).
    assert.deepEqual(
      { weft: early.args.weft, invoke: early.args.invoke, label: early.args.label, deepLink: early.args.deepLink, opener: early.args.opener },
      { weft: 'object', invoke: 'function', label: 'main', deepLink: true, opener: true });
    assert.deepEqual(early.args.init, { weft: 'object', label: 'main', runs: 1 });

    const ready = (await h.report((r) => r.args.what === 'ready' || r.args.what === 'failed', 'ready')).args;
    assert.equal(ready.what, 'ready', ready.error);
    assert.deepEqual(ready.echo, { text: 'ü € 𝄞 & ?#%', list: [1, 2] });
    assert.equal(ready.unsupported, 'not supported: set_title');
    assert.match(ready.refused, /no_such_command is not allowed/);
    assert.deepEqual(ready.ping, { n: 7 });
    assert.deepEqual(ready.q, {
      label: 'main', isMaximized: false, isMinimized: false, isFocused: ready.q.isFocused, isVisible: true,
      isDecorated: false, isResizable: true, isFullscreen: false, title: TITLE,
      innerSize: { width: 1024, height: 700 }, outerSize: { width: 1024, height: 700 },
      innerPosition: ready.q.innerPosition, outerPosition: ready.q.outerPosition, scaleFactor: 1,
    });
    // Centred on the 1920 x 1080 screen of the test display.
    assert.deepEqual(ready.q.outerPosition, { x: (1920 - 1024) / 2, y: (1080 - 700) / 2 });
    assert.deepEqual(ready.q.innerPosition, ready.q.outerPosition);

    fs.mkdirSync(TEST_LOGS, { recursive: true });
    const shot = path.join(TEST_LOGS, 'weft-runtime-probe.png');
    screenshot(shot);
    console.log(`screenshot: ${shot}`);

    // A resize from outside reaches the page's onResized listener with the new physical size.
    const id = windowId(TITLE);
    xdotool('windowsize', id, 900, 650);
    const resized = await h.report((r) => r.args.what === 'resized' && r.args.payload.width === 900, 'resize');
    assert.deepEqual(resized.args.payload, { width: 900, height: 650 });
    assert.equal(resized.args.event, 'weft://resize');

    // The drag region: a press on the element itself moves the window, a double click toggles
    // maximize, a press on a button inside it does neither.
    const { x, y } = ready.q.innerPosition;
    const dragReports = () => h.reports().filter((r) => r.args.what === 'drag').map((r) => r.args.cmd);
    xdotool('mousemove', x + 20, y + 20, 'click', 1);
    await h.report((r) => r.args.what === 'drag', 'first drag');
    await pause(800);
    xdotool('mousemove', x + 320, y + 30, 'click', 1);
    await pause(800);
    xdotool('mousemove', x + 40, y + 20, 'click', '--repeat', 2, '--delay', 80, 1);
    await h.report((r) => r.args.cmd === 'plugin:window|internal_toggle_maximize', 'double click');
    assert.deepEqual(dragReports(), [
      'plugin:window|start_dragging',
      'plugin:window|start_dragging',
      'plugin:window|internal_toggle_maximize',
    ]);
    assert.ok(h.reports().filter((r) => r.args.what === 'drag').every((r) => r.args.label === 'main'));

    // A page's close ends the loop, and the process exits with 0.
    h.send('eval window.__WEFT__.window.getCurrentWindow().close()');
    assert.deepEqual(await h.exited, { code: 0, signal: null });
  } finally {
    await h.stop();
    h.cleanup();
  }
});

test('a remote page with a child frame: scripts in both frames first; its page commands are told apart from built-in ones', async () => {
  const server = await startServer({
    '/': ['text/html', remotePage('main', `<iframe src="/child.html"></iframe>
      <img id="probe" src="weft://ipc/harness_report?${encodeURIComponent(JSON.stringify({ what: 'via-img' }))}"
           onerror="window.__WEFT__.core.invoke('harness_report', { what: 'img-done' })">`)],
    '/child.html': ['text/html', remotePage('child', 'child')],
  });
  const h = startHarness({ args: ['--url', server.url, ...INIT] });
  try {
    for (const frame of ['main', 'child']) {
      const r = await h.report((x) => x.args.what === 'frame' && x.args.seen.frame === frame, `frame ${frame}`);
      assert.deepEqual(r.args.seen.init, { weft: 'object', label: 'main', runs: 1 }, frame);
      assert.equal(r.args.seen.dataset, 'yes', frame);
      assert.equal(r.local, false, frame);
      assert.equal(r.origin, `http://127.0.0.1:${server.port}`, frame);
      const refused = await h.report((x) => x.args.frame === frame && x.args.what.startsWith('echo-'), `echo ${frame}`);
      assert.equal(refused.args.what, 'echo-refused', frame);
      assert.match(refused.args.error, /command echo is not allowed for this page \(window "main", web view "main", remote page\)/);
    }
    // A request to the command address that no script made (an image) carries no caller tag.
    await h.report((x) => x.args.what === 'img-done', 'image probe');
    assert.equal(h.reports().filter((x) => x.args.what === 'via-img').length, 0);
    // The navigation decision is about the top-level document only.
    assert.ok(h.lines.some((l) => l === `decide-navigation ${server.url}`));
    assert.ok(!h.lines.some((l) => l.startsWith('decide-navigation') && l.includes('child.html')));
  } finally {
    await h.stop();
    h.cleanup();
    await server.close();
  }
});

test('decisions: a refused navigation stays put, an allowed one loads, a new window is asked for and never opened', async () => {
  const page = (name) => `<!doctype html><title>${name}</title><p>${name}</p>`;
  const server = await startServer({
    '/start.html': ['text/html', page('start')],
    '/blocked.html': ['text/html', page('blocked')],
    '/allowed.html': ['text/html', page('allowed')],
    '/popup.html': ['text/html', page('popup')],
    '/go': (req, res) => { res.writeHead(302, { location: '/allowed.html?via=redirect' }); res.end(); },
  });
  const h = startHarness({ args: ['--url', `${server.url}start.html`, '--deny-navigation', 'blocked'] });
  try {
    await h.line(`page-load finished ${server.url}start.html`, 'start loaded');
    h.send(`eval location.href = '/blocked.html'`);
    await h.line(`decide-navigation ${server.url}blocked.html`, 'decision on blocked');
    h.send(`eval location.href = '/allowed.html'`);
    await h.line(`page-load finished ${server.url}allowed.html`, 'allowed loaded');
    h.send(`eval window.open('/popup.html')`);
    await h.line(`decide-new-window ${server.url}popup.html`, 'new-window decision');
    h.send(`eval location.href = '/start.html?again'`);
    await h.line(`page-load finished ${server.url}start.html?again`, 'back to start');
    // A redirect is asked about too and continues its navigation: one id, one completion.
    h.send(`navigate ${server.url}go`);
    await h.line(`page-load finished ${server.url}allowed.html?via=redirect`, 'redirect target loaded');
    await h.line(`decide-navigation ${server.url}allowed.html?via=redirect`, 'decision on the redirect');

    // Each started navigation has a NavigationStarting and one NavigationCompleted with its id. The
    // last completion is reported after the last page-load line, so it is waited for too.
    const started = h.lines.filter((l) => l.startsWith('navigation-starting')).map((l) => l.split(' '));
    assert.equal(started.length, 5, h.lines.join('\n'));
    const ids = started.map((s) => s[1]);
    await h.line(`navigation-completed ${ids[3]} `, 'completion of the redirected navigation');
    assert.ok(!h.lines.some((l) => l.startsWith('page-load') && (l.includes('blocked.html') || l.includes('popup.html'))),
      h.lines.join('\n'));
    const completed = h.lines.filter((l) => l.startsWith('navigation-completed')).map((l) => l.split(' '));
    assert.deepEqual(started.map((s) => s[2]), [`${server.url}start.html`, `${server.url}allowed.html`,
      `${server.url}start.html?again`, `${server.url}go`, `${server.url}allowed.html?via=redirect`]);
    assert.equal(new Set(ids.slice(0, 4)).size, 4);
    assert.equal(ids[4], ids[3]);
    assert.deepEqual(completed.map((c) => [c[1], c[2], c[3]]), ids.slice(0, 4).map((id) => [id, '1', '0']));
  } finally {
    await h.stop();
    h.cleanup();
    await server.close();
  }
});

test('built-in files: only files inside the asset folder are served, whatever the address says', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'weft-e2e-assets-'));
  const root = path.join(dir, 'root');
  fs.mkdirSync(path.join(root, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(root, 'page.html'), '<!doctype html><title>assets</title><p>assets</p>');
  fs.writeFileSync(path.join(root, 'sub', 'inside.txt'), 'inside');
  const secret = path.join(dir, 'secret.txt');
  fs.writeFileSync(secret, 'secret');
  fs.symlinkSync(secret, path.join(root, 'link.txt'));
  const inside = 'weft://localhost/sub/inside.txt';
  const outside = [
    `weft://localhost/${secret}`, // an absolute path after the first slash
    `weft://localhost/%2F${secret.slice(1)}`, // the same with an encoded slash
    'weft://localhost/sub/..%2F..%2Fsecret.txt', // a climb that the address parser does not see
    'weft://localhost/link.txt', // a link out of the folder
  ];
  // Each address requested by the built-in page itself (XMLHttpRequest: Chromium's fetch does not
  // load custom schemes); what came back is reported.
  const requestAll = `Promise.all(${JSON.stringify([inside, ...outside])}.map(function (u) {
      return new Promise(function (done) {
        var x = new XMLHttpRequest();
        x.open('GET', u);
        x.onload = function () { done({ url: u, status: x.status, body: x.responseText }); };
        x.onerror = function () { done({ url: u, error: 'network error' }); };
        x.send(); }); }))
    .then(function (all) { window.__WEFT__.core.invoke('harness_report', { what: 'assets', all: all }); })`.replace(/\n\s*/g, ' ');
  const h = startHarness({ args: ['--assets', root, '--page', 'page.html'] });
  try {
    await h.line('page-load finished weft://localhost/page.html', 'page loaded');
    h.send(`eval ${requestAll}`);
    const { all } = (await h.report((r) => r.args.what === 'assets', 'requests')).args;
    assert.deepEqual(all[0], { url: inside, status: 200, body: 'inside' });
    for (const [i, url] of outside.entries()) {
      assert.equal(all[i + 1].url, url);
      assert.equal(all[i + 1].body, undefined, `${url} was served: ${JSON.stringify(all[i + 1])}`);
      assert.equal(all[i + 1].error, 'network error', url);
    }
  } finally {
    await h.stop();
    h.cleanup();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a navigation to a refused port completes unsuccessfully with CANNOT_CONNECT and a page-load finished event', async () => {
  const port = await closedPort();
  const target = `http://127.0.0.1:${port}/`;
  const h = startHarness({ args: ['--page', 'probe.html'] });
  try {
    await h.line('page-load finished weft://localhost/probe.html', 'probe loaded');
    h.send(`navigate ${target}`);
    const starting = await h.line((l) => l.startsWith('navigation-starting') && l.endsWith(target), 'starting');
    const id = starting.split(' ')[1];
    await h.line(`page-load started ${target}`, 'load started');
    const done = await h.line((l) => l.startsWith(`navigation-completed ${id} `), 'completed');
    // Not successful, web error status 12, and the web view shows the address that failed.
    assert.equal(done, `navigation-completed ${id} 0 12 ${target}`);
    await h.line(`page-load finished ${target}`, 'load finished');
  } finally {
    await h.stop();
    h.cleanup();
  }
});

test('permission requests: camera and microphone raised as two events and granted; others keep the web view handling', async () => {
  const server = await startServer({
    '/media.html': ['text/html', `<!doctype html><script>
      navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(
        function (s) { window.__WEFT__.core.invoke('harness_report', { what: 'media', tracks: s.getTracks().map(function (t) { return t.kind; }).sort() }); },
        function (e) { window.__WEFT__.core.invoke('harness_report', { what: 'media', error: e.name }); });
    </script>`],
  });
  const h = startHarness({
    args: ['--url', `${server.url}media.html`],
    env: { QTWEBENGINE_CHROMIUM_FLAGS: `${process.env.QTWEBENGINE_CHROMIUM_FLAGS || ''} --use-fake-device-for-media-stream` },
  });
  try {
    const media = await h.report((r) => r.args.what === 'media', 'media');
    assert.deepEqual(media.args, { what: 'media', tracks: ['audio', 'video'] });
    assert.deepEqual(h.lines.filter((l) => l.startsWith('permission ')), ['permission 1', 'permission 2']);
    h.send('eval Notification.requestPermission()');
    await h.line('permission 4', 'notification request');
  } finally {
    await h.stop();
    h.cleanup();
    await server.close();
  }
});

test('the web profile is persistent: cookies and local storage survive a restart', async () => {
  const server = await startServer({
    '/persist.html': ['text/html', `<!doctype html><script>
      var before = { cookie: document.cookie, stored: localStorage.getItem('k') };
      document.cookie = 'session=1; path=/';
      document.cookie = 'kept=2; max-age=3600; path=/';
      localStorage.setItem('k', 'v1');
      window.__WEFT__.core.invoke('harness_report', { what: 'persist', before: before });
    </script>`],
  });
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'weft-e2e-'));
  try {
    const first = startHarness({ args: ['--url', `${server.url}persist.html`], dataHome });
    const r1 = await first.report((r) => r.args.what === 'persist', 'first run');
    assert.deepEqual(r1.args.before, { cookie: '', stored: null });
    first.send('command close');
    assert.deepEqual(await first.exited, { code: 0, signal: null });
    // Stored under the application's local data folder.
    assert.ok(fs.existsSync(path.join(dataHome, 'dev.weft.harness')));

    const second = startHarness({ args: ['--url', `${server.url}persist.html`], dataHome });
    try {
      const r2 = await second.report((r) => r.args.what === 'persist', 'second run');
      assert.equal(r2.args.before.stored, 'v1');
      assert.deepEqual(r2.args.before.cookie.split('; ').sort(), ['kept=2', 'session=1']);
    } finally {
      await second.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
    await server.close();
  }
});
