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

// Starts build/quillmar with a fresh data folder and, unless `runtimeDir` is given, a runtime folder
// of its own, so that no other start takes it over; returns a handle to read its log and end it.
// The variables named in `unsetEnv` are taken out of its environment.
export async function startShell({ clientUrl, args = [], env = {}, runtimeDir, unsetEnv = [] } = {}) {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmar-e2e-'));
  const ownRuntimeDir = runtimeDir === undefined;
  const xdgRuntime = ownRuntimeDir ? makeRuntimeDir() : runtimeDir;
  const debugPort = await freePort();
  const childEnv = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: xdgRuntime,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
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
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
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
  return shell;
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

export function screenshot(file) {
  execFileSync('import', ['-window', 'root', file]);
}
