// Runs the real program under the display of the test run (Xvfb) against loopback servers.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../../..');
export const PROGRAM = process.env.QUILLMAR_PROGRAM || path.join(ROOT, 'build', 'quillmar');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, { timeout = 30000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

// A loopback HTTP server; `routes` maps a path to [content type, body] or a function(req, res).
// A foreign origin listens on 127.0.0.2.
export async function startServer(routes, port = 0, host = '127.0.0.1') {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ url: req.url, time: Date.now(), headers: req.headers });
    const route = routes[new URL(req.url, 'http://x').pathname];
    if (typeof route === 'function') return route(req, res);
    if (!route) {
      res.writeHead(404);
      return res.end('not found');
    }
    res.writeHead(200, { 'content-type': route[0], 'cache-control': 'no-store' });
    res.end(route[1]);
  });
  await new Promise((r) => server.listen(port, host, r));
  return {
    server,
    requests,
    port: server.address().port,
    url: `http://${host}:${server.address().port}/`,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

// A private runtime folder (mode 0700), where a start of the program finds the running one.
export function makeRuntimeDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'quillmar-run-'));
}

// How long a start may take to load its first page (the splash, or a remote page).
export const FIRST_PAGE_TIMEOUT = 60000;

// Starts build/quillmar with a fresh data folder and, unless `runtimeDir` is given, a runtime folder
// of its own, so that no other start takes it over; returns a handle to read its log and end it.
// The variables named in `unsetEnv` are taken out of its environment.
// Resolves once the window has loaded its first page, or once the program has ended before that (a
// start that hands over to a running one; the caller judges its exit). A program that could not be
// started, or that has loaded no page within FIRST_PAGE_TIMEOUT, is ended and fails the test with
// the tail of its standard error; a test that acts before the first page passes `firstPage: false`.
export async function startShell({ clientUrl, args = [], env = {}, runtimeDir, unsetEnv = [], firstPage = true } = {}) {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmar-e2e-'));
  const ownRuntimeDir = runtimeDir === undefined;
  const xdgRuntime = ownRuntimeDir ? makeRuntimeDir() : runtimeDir;
  const debugPort = await freePort();
  const childEnv = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: xdgRuntime,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    // The program's start-up marks tell when its first page has loaded.
    WEFT_BOOT_TRACE: path.join(dataHome, 'boot-trace'),
    ...env,
  };
  if (clientUrl !== undefined) childEnv.QUILLMAR_CLIENT_APP_URL = clientUrl;
  if (process.getuid && process.getuid() === 0) childEnv.QTWEBENGINE_DISABLE_SANDBOX = '1';
  for (const name of unsetEnv) delete childEnv[name];
  const started = Date.now();
  const child = spawn(PROGRAM, args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', () => {});
  // A program that cannot be started at all raises no exit.
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
    child.on('error', (error) => resolve({ code: null, signal: null, error }));
  });
  const logFile = path.join(dataHome, 'app.quillmar.desktop', 'logs', 'deep-link.log');
  const shell = {
    child,
    started,
    dataHome,
    runtimeDir: xdgRuntime,
    debugPort,
    exited,
    stderr: () => stderr,
    logLines() {
      if (!fs.existsSync(logFile)) return [];
      return fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean).map((l) => l.replace(/^\[\d+\] /, ''));
    },
    async waitForLog(predicate, what, timeout = 30000) {
      return waitFor(() => shell.logLines().find(predicate), { timeout, what: `log line ${what}` });
    },
    async stop() {
      try { process.kill(-child.pid, 'SIGTERM'); } catch {}
      const t = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, 3000);
      await exited;
      clearTimeout(t);
      fs.rmSync(dataHome, { recursive: true, force: true });
      if (ownRuntimeDir) fs.rmSync(xdgRuntime, { recursive: true, force: true });
    },
  };
  if (firstPage) await awaitFirstPage(shell, childEnv.WEFT_BOOT_TRACE);
  return shell;
}

// See startShell. `trace` is where the program writes its start-up marks.
async function awaitFirstPage(shell, trace) {
  let ended = null;
  shell.exited.then((r) => { ended = r; });
  const marks = () => {
    if (trace === '-' || trace === 'stderr') return shell.stderr();
    try { return fs.readFileSync(trace, 'utf8'); } catch { return ''; }
  };
  const loaded = () => /^weft-boot (splash|page)-loaded /m.test(marks());
  const end = Date.now() + FIRST_PAGE_TIMEOUT;
  while (!loaded() && !ended && Date.now() < end) await sleep(100);
  if (loaded() || (ended && !ended.error)) return;
  const why = ended ? `could not be started (${ended.error.message})`
    : `loaded no page within ${FIRST_PAGE_TIMEOUT / 1000} s`;
  const tail = shell.stderr().split('\n').slice(-40).join('\n');
  await shell.stop();
  throw new Error(`${PROGRAM} ${why}; the end of its standard error:\n${tail}`);
}

// Evaluates an expression in the page that the main window shows, through the web engine's
// DevTools endpoint on loopback.
export async function evaluate(shell, expression, { urlPart = '' } = {}) {
  const targets = await waitFor(async () => {
    try {
      const res = await fetch(`http://127.0.0.1:${shell.debugPort}/json/list`);
      const list = await res.json();
      const pages = list.filter((t) => t.type === 'page' && t.url.includes(urlPart));
      return pages.length ? pages : null;
    } catch {
      return null;
    }
  }, { timeout: 30000, what: `a page matching "${urlPart}"` });
  const ws = new WebSocket(targets[0].webSocketDebuggerUrl);
  await new Promise((r, j) => { ws.once('open', r); ws.once('error', j); });
  try {
    const reply = await new Promise((resolve, reject) => {
      ws.once('message', (m) => resolve(JSON.parse(m)));
      ws.once('error', reject);
      ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate',
        params: { expression, awaitPromise: true, returnByValue: true } }));
    });
    if (reply.result?.exceptionDetails) throw new Error(JSON.stringify(reply.result.exceptionDetails));
    return reply.result?.result?.value;
  } finally {
    ws.close();
  }
}

// The main window's geometry on the X display, from xdotool.
// The toolkit keeps small helper windows with the same name; the main window is the largest.
export function windowGeometry(name = 'Quillmar') {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', name]).toString().trim().split('\n');
  const all = ids.map((id) => {
    const out = execFileSync('xdotool', ['getwindowgeometry', '--shell', id]).toString();
    const g = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
    return { id, x: +g.X, y: +g.Y, width: +g.WIDTH, height: +g.HEIGHT };
  });
  return all.sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

export function click(x, y) {
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
}

// A click through the window system in the middle of the element that `selector` finds in the
// session's top document: input that the view's widget receives, as the user's own (a click sent
// through DevTools never reaches it). The frameless window shows the page from its top left corner.
export async function realClickOn(session, selector) {
  const g = windowGeometry();
  const { x, y } = await centreOf(session, selector);
  click(g.x + Math.round(x), g.y + Math.round(y));
}

// The same on a frame, until `landed()` holds (the frame tells). The engine hit-tests a frame of
// another site from what it has drawn, so a click soon after the frame appeared may land beside it;
// that click's hand-off is let lapse (5 s) before the next.
export async function realClickOnFrame(session, selector, landed) {
  for (let attempt = 1; ; attempt++) {
    await realClickOn(session, selector);
    try {
      await waitFor(landed, { timeout: 2000, what: `a click on ${selector}` });
      return;
    } catch (e) {
      if (attempt === 5) throw e;
    }
    await sleep(5000);
  }
}

export function screenshot(file) {
  execFileSync('import', ['-window', 'root', file]);
}

// A loopback HTTP server on `host` whose `routes` map a path to a function(req, res, origin); any
// other path gets `fallback(origin, path)` as an HTML page, or a 404 without one. Keeps the paths
// asked for, queries included, in order.
export async function startSite(host, routes = {}, fallback = null) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const origin = `http://${host}:${server.address().port}`;
    requests.push(req.url);
    const p = new URL(req.url, 'http://x').pathname;
    if (routes[p]) return routes[p](req, res, origin);
    if (!fallback || p === '/favicon.ico') {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(fallback(origin, p));
  });
  await new Promise((r) => server.listen(0, host, r));
  return {
    origin: `http://${host}:${server.address().port}`,
    requests,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

// A stand-in xdg-open, first on the PATH given by `env`: one line per start, "<argument count>
// <arguments>".
export function fakeXdgOpen() {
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

// The page targets of the web engine's DevTools endpoint (frames of other sites are listed apart).
export async function pageTargets(shell) {
  const res = await fetch(`http://127.0.0.1:${shell.debugPort}/json/list`);
  return (await res.json()).filter((t) => t.type === 'page');
}

// A DevTools session of the page whose URL is exactly `url`, once that document has loaded:
// { call(method, params), evaluate(expression), close() }.
export async function openPage(shell, url) {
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
  const evaluateHere = async (expression) => {
    const r = await call('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
    return r.result.value;
  };
  const session = { call, evaluate: evaluateHere, close: () => ws.close() };
  try {
    // The target can carry the new URL while the document before it still answers.
    await waitFor(async () => {
      try {
        return (await evaluateHere("document.readyState === 'complete' && location.href")) === url;
      } catch {
        return false;
      }
    }, { what: `${url} loaded` });
  } catch (e) {
    ws.close();
    throw e;
  }
  return session;
}

// The middle of the element that `selector` finds in the session's top document, in its viewport.
export async function centreOf(session, selector) {
  return session.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)})
    .getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
}

// A real primary-button click (trusted input, as the user's own) at a point of the session's
// viewport; over a frame it is the frame that gets it.
export async function clickAt(session, { x, y }, modifiers = 0) {
  const base = { x, y, modifiers };
  await session.call('Input.dispatchMouseEvent', { ...base, type: 'mouseMoved' });
  await session.call('Input.dispatchMouseEvent', { ...base, type: 'mousePressed', button: 'left', buttons: 1,
    clickCount: 1 });
  await session.call('Input.dispatchMouseEvent', { ...base, type: 'mouseReleased', button: 'left', buttons: 0,
    clickCount: 1 });
}

// The same in the middle of the element that `selector` finds.
export async function clickOn(session, selector, modifiers = 0) {
  await clickAt(session, await centreOf(session, selector), modifiers);
}

// The processes below `pid` in the process tree, each with its command line.
export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // The name in parentheses may hold blanks; the parent's id is the second field after it.
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  const queue = [...(children.get(pid) ?? [])];
  while (queue.length) {
    const child = queue.shift();
    let cmdline = '';
    try {
      cmdline = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0').join(' ');
    } catch {
      continue;
    }
    found.push({ pid: child, cmdline });
    queue.push(...(children.get(child) ?? []));
  }
  return found;
}

// The web engine's renderer processes of a running program. They are forked by the engine's zygote and
// keep its command line, so they are told by the thread that only a renderer runs: its compositor.
export function rendererPids(shell) {
  return descendants(shell.child.pid).filter((p) => {
    if (!p.cmdline.includes('QtWebEngineProcess')) return false;
    try {
      return fs.readdirSync(`/proc/${p.pid}/task`).some(
        (t) => fs.readFileSync(`/proc/${p.pid}/task/${t}/comm`, 'utf8').trim() === 'Compositor');
    } catch {
      return false;  // ended meanwhile
    }
  }).map((p) => p.pid);
}

// A later start of the program against the runtime folder of a running one, with a data folder of
// its own; resolves with its exit and standard error. A start that did not hand over would run on:
// it is ended after `timeout` ms, and the caller fails on its code.
export function laterStart(runtimeDir, args, clientUrl, { timeout = 30000 } = {}) {
  const env = { ...process.env, XDG_RUNTIME_DIR: runtimeDir, QUILLMAR_CLIENT_APP_URL: clientUrl,
    XDG_DATA_HOME: fs.mkdtempSync(path.join(runtimeDir, 'data-')) };
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const child = spawn(PROGRAM, args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, timeout);
  return new Promise((resolve) => child.on('exit', (code, signal) => {
    clearTimeout(timer);
    resolve({ code, signal, stderr });
  }));
}

// Waits until the page whose address holds `urlPart` has loaded and painted a frame since, so that
// a navigation asked for next meets no load in flight.
export async function waitForLoadedPage(shell, urlPart, timeout = 60000) {
  // A page that paints no frame within a few seconds answers nothing, and is asked again.
  const painted = `new Promise((resolve) => {
    const frame = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(location.href)));
    if (document.readyState === 'complete') frame(); else addEventListener('load', frame, { once: true });
    setTimeout(() => resolve(null), 5000);
  })`;
  return waitFor(async () => {
    try {
      const href = await evaluate(shell, painted, { urlPart });
      return href?.includes(urlPart) ? href : null;
    } catch {
      return null;  // the page went away while it was asked: the next round asks the one that came
    }
  }, { timeout, what: `the loaded page at "${urlPart}"` });
}
