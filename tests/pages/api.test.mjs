// Weft's page-side API as the program ships it (the scripts joined into one line each, taken from
// the compiled manifest record), with its page commands answered by the real permission set and
// native side on the headless runtime (build/tests/pages/weft-page-bridge).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freezeClock, launchBrowser, startServer } from './harness.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const BRIDGE = process.env.WEFT_PAGE_BRIDGE || join(ROOT, 'build', 'tests', 'pages', 'weft-page-bridge');

// Starts the bridge; its answers come back in the order of the questions.
async function startBridge(dataHome) {
  const child = spawn(BRIDGE, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: dataHome, TMPDIR: dataHome },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()(JSON.parse(line)));
  const first = await new Promise((resolve, reject) => {
    waiting.push(resolve);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`weft-page-bridge ended with ${code}`)));
  });
  let queue = Promise.resolve();
  const ask = (request) => {
    const answer = queue.then(() => new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(`${JSON.stringify(request)}\n`);
    }));
    queue = answer;
    return answer;
  };
  return { scripts: first.scripts, ask, close: () => { child.stdin.end(); child.kill(); } };
}

// The transport's far end: weft://ipc/<key>?<args> arrives here as http://127.0.0.1:<port>/ipc/...
async function startIpcServer(bridge) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const origin = request.headers.origin || '';
    const key = decodeURIComponent(url.pathname.slice('/ipc/'.length));
    const args = decodeURIComponent(url.search.slice(1));
    const answer = await bridge.ask({ key, args, origin });
    response
      .writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': origin || '*' })
      .end(JSON.stringify(answer));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Chromium does not know the weft scheme: page commands go to the IPC server instead.
function transportShim(port) {
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    const text = String(url);
    const target = text.startsWith('weft://ipc/') ? `http://127.0.0.1:${port}/ipc/${text.slice(11)}` : text;
    return open.call(this, method, target, ...rest);
  };
}

async function setUpAll(t) {
  const dataHome = mkdtempSync(join(tmpdir(), 'weft-pages-'));
  const bridge = await startBridge(dataHome);
  const ipc = await startIpcServer(bridge);
  const server = await startServer();
  const foreign = await startServer('127.0.0.2');
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await server.close();
    await foreign.close();
    await ipc.close();
    bridge.close();
    rmSync(dataHome, { recursive: true, force: true });
  });
  return { dataHome, bridge, ipc, server, foreign, browser };
}

async function openWithApi(env, origin, file = 'index.html') {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.addInitScript(transportShim, env.ipc.port);
  for (const script of env.bridge.scripts) await page.addInitScript({ content: script });
  // The offline page's retry loop stays still: its calls would reach the bridge in between.
  await freezeClock(page);
  await page.goto(`${origin}/${file}`);
  return { context, page, errors };
}

// Runs `call` in the page and reports {ok, value} or {ok: false, error}.
function outcome(page, call) {
  return page.evaluate(async (source) => {
    try {
      return { ok: true, value: await (0, eval)(source)() };
    } catch (error) {
      return { ok: false, error: String(error && error.message) };
    }
  }, `(${call})`);
}

test('the scripts that ship are one line each and give every group of the API', async (t) => {
  const env = await setUpAll(t);
  assert.equal(env.bridge.scripts.length, 3);
  for (const script of env.bridge.scripts) {
    assert.ok(script.endsWith('\n'));
    assert.equal(script.indexOf('\n'), script.length - 1);
  }

  const { page, errors } = await openWithApi(env, env.server.origin);
  const shape = await page.evaluate(() => {
    const weft = window.__WEFT__;
    const kinds = {};
    for (const group of Object.keys(weft)) kinds[group] = typeof weft[group];
    return {
      groups: Object.keys(weft).sort(),
      kinds,
      functions: [
        weft.core.invoke, weft.core.Resource, weft.path.join, weft.path.appLogDir, weft.path.basename,
        weft.image.Image.new, weft.image.Image.fromBytes, weft.menu.Menu.new, weft.menu.MenuItem.new,
        weft.menu.Menu.prototype.append, weft.tray.TrayIcon.new, weft.tray.TrayIcon.prototype.setTooltip,
        weft.dpi.LogicalSize, weft.deepLink.register, weft.deepLink.unregister, weft.deepLink.isRegistered,
        weft.deepLink.getCurrent, weft.opener.openUrl,
      ].map((f) => typeof f),
    };
  });
  assert.deepEqual(shape.groups, ['app', 'core', 'deepLink', 'dpi', 'event', 'image', 'menu', 'opener', 'path',
    'tray', 'webview', 'window']);
  for (const group of shape.groups) assert.equal(shape.kinds[group], 'object', group);
  assert.ok(shape.functions.every((kind) => kind === 'function'), JSON.stringify(shape.functions));
  assert.deepEqual(errors, []);
});

test('path functions return the native answers', async (t) => {
  const env = await setUpAll(t);
  const { page } = await openWithApi(env, env.server.origin);
  const path = (call) => outcome(page, `() => window.__WEFT__.path.${call}`);
  assert.deepEqual(await path("join('a', 'b/../c', '', 'd/')"), { ok: true, value: 'a/c/d' });
  assert.deepEqual(await path("normalize('/x//y/./z/..')"), { ok: true, value: '/x/y' });
  assert.deepEqual(await path("basename('/d/\u00dcbersicht.pdf', '.pdf')"), { ok: true, value: '\u00dcbersicht' });
  assert.deepEqual(await path("dirname('/a/b')"), { ok: true, value: '/a' });
  assert.deepEqual(await path("extname('a.tar.gz')"), { ok: true, value: 'gz' });
  assert.deepEqual(await path("isAbsolute('a/b')"), { ok: true, value: false });
  assert.deepEqual(await path('appLogDir()'), { ok: true, value: `${env.dataHome}/app.quillmar.desktop/logs` });
  assert.deepEqual(await path('tempDir()'), { ok: true, value: env.dataHome });
  assert.deepEqual(await path("basename('/')"), { ok: false, error: 'the path "/" has no final name' });
  assert.deepEqual(await path('videoDir()'),
    { ok: false, error: 'not supported: plugin:path|resolve_directory for the folder "video"' });
});

test('image, menu and tray functions are admitted and answer "not supported"', async (t) => {
  const env = await setUpAll(t);
  const { page } = await openWithApi(env, env.server.origin);
  const cases = [
    ['window.__WEFT__.image.Image.new(new Uint8Array(4), 1, 1)', 'not supported: plugin:image|new'],
    ["window.__WEFT__.image.Image.fromPath('/x.png')", 'not supported: plugin:image|from_path'],
    ["window.__WEFT__.menu.Menu.new({ items: [{ text: 'Open' }] })", 'not supported: plugin:menu|new'],
    ['window.__WEFT__.menu.Menu.default()', 'not supported: plugin:menu|create_default'],
    ["window.__WEFT__.tray.TrayIcon.new({ tooltip: 'Quillmar' })", 'not supported: plugin:tray|new'],
    ["window.__WEFT__.tray.TrayIcon.getById('main')", 'not supported: plugin:tray|get_by_id'],
  ];
  for (const [call, error] of cases) assert.deepEqual(await outcome(page, `() => ${call}`), { ok: false, error }, call);
  // Display units need no native side.
  assert.deepEqual(await page.evaluate(() => {
    const { LogicalSize, PhysicalPosition } = window.__WEFT__.dpi;
    return [new LogicalSize(100, 50).toPhysical(1.5), new PhysicalPosition(30, 15).toLogical(1.5)];
  }), [{ type: 'Physical', width: 150, height: 75 }, { type: 'Logical', x: 20, y: 10 }]);
});

test('the deep-link registration functions are refused by the permission set', async (t) => {
  const env = await setUpAll(t);
  const { page } = await openWithApi(env, env.server.origin);
  for (const [call, command] of [["register('quillmar')", 'register'], ["unregister('quillmar')", 'unregister'],
    ["isRegistered('quillmar')", 'is_registered']]) {
    const result = await outcome(page, `() => window.__WEFT__.deepLink.${call}`);
    assert.equal(result.ok, false, call);
    assert.equal(result.error, `command plugin:deep-link|${command} is not allowed: no permission grants it`);
  }
  // get_current is granted: whatever answers it, it is not the permission set.
  const current = await outcome(page, '() => window.__WEFT__.deepLink.getCurrent()');
  assert.doesNotMatch(String(current.error), /not allowed/);
});

test('a page of a foreign origin is refused the path group', async (t) => {
  const env = await setUpAll(t);
  const { page } = await openWithApi(env, env.foreign.origin);
  const result = await outcome(page, "() => window.__WEFT__.path.join('a', 'b')");
  assert.equal(result.ok, false);
  assert.match(result.error, /^command plugin:path\|join is not allowed for this page/);
});

test('a built-in page runs with the joined scripts and reaches the native window', async (t) => {
  const env = await setUpAll(t);
  const { page, errors } = await openWithApi(env, env.server.origin, 'offline-windows.html');
  assert.deepEqual(await outcome(page, '() => window.__WEFT__.window.getCurrentWindow().isMaximized()'),
    { ok: true, value: false });
  assert.equal(await page.locator('#offline-retry').count(), 1);
  assert.deepEqual(errors, []);
});
