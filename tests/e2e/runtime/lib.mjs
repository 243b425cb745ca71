// Runs the runtime's harness program (a Weft application on the Qt runtime) and reads what it
// reports on standard output, one event a line.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../../..');
const BUILD = process.env.WEFT_BUILD_DIR || path.join(ROOT, 'build');
// Where a run keeps what a reader may want to look at afterwards; the temporary folder keeps nothing.
export const TEST_LOGS = path.join(BUILD, 'test-logs');
export const HARNESS = process.env.WEFT_HARNESS || path.join(BUILD, 'tests', 'e2e', 'weft-harness');
export const ASSETS = path.join(here, 'assets');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waiting has an upper bound only so that a broken run ends; nothing is measured.
export async function waitFor(check, what, timeout = 45000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(50);
  }
}

// A loopback HTTP server; `routes` maps a path to [content type, body, headers?] or to a handler.
export async function startServer(routes) {
  const server = http.createServer((req, res) => {
    const route = routes[new URL(req.url, 'http://x').pathname];
    if (typeof route === 'function') return route(req, res);
    if (!route) {
      res.writeHead(404);
      return res.end('not found');
    }
    res.writeHead(200, { 'content-type': route[0], 'cache-control': 'no-store', ...(route[2] || {}) });
    res.end(route[1]);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

// A loopback port that nothing listens on (taken, then released).
export async function closedPort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

export function startHarness({ args = [], dataHome, env = {} } = {}) {
  const home = dataHome || fs.mkdtempSync(path.join(os.tmpdir(), 'weft-e2e-'));
  // A runtime folder of its own, inside the data folder: without one the toolkit and the sound
  // client each make one in the temporary folder and leave it there.
  const runtimeDir = path.join(home, 'runtime');
  fs.mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const childEnv = { ...process.env, XDG_DATA_HOME: home, XDG_RUNTIME_DIR: runtimeDir, ...env };
  if (process.getuid && process.getuid() === 0) childEnv.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const child = spawn(HARNESS, ['--assets', ASSETS, '--js', path.join(ROOT, 'weft', 'js'), ...args], {
    env: childEnv,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const lines = [];
  let partial = '';
  let stderr = '';
  child.stdout.on('data', (d) => {
    partial += d;
    const parts = partial.split('\n');
    partial = parts.pop();
    lines.push(...parts);
  });
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const h = {
    child,
    dataHome: home,
    lines,
    exited,
    stderr: () => stderr,
    send(line) {
      child.stdin.write(line + '\n');
    },
    // Reports of pages (harness_report), parsed.
    reports() {
      return lines.filter((l) => l.startsWith('report ')).map((l) => JSON.parse(l.slice(7)));
    },
    async report(predicate, what) {
      return waitFor(() => h.reports().find(predicate), `report ${what}\n${lines.join('\n')}\n${stderr.slice(-3000)}`);
    },
    async line(predicate, what) {
      const test = typeof predicate === 'string' ? (l) => l.startsWith(predicate) : predicate;
      return waitFor(() => lines.find(test), `line ${what}\n${lines.join('\n')}\n${stderr.slice(-3000)}`);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exited;
    },
    cleanup() {
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
  return h;
}

export function windowId(title) {
  return execFileSync('xdotool', ['search', '--onlyvisible', '--name', title]).toString().trim().split('\n')[0];
}

export function xdotool(...args) {
  return execFileSync('xdotool', args.map(String)).toString();
}

export function screenshot(file) {
  execFileSync('import', ['-window', 'root', file]);
}

// A stand-in for the system's opener, first on PATH: each start appends its arguments, one line.
// What the web engine hands to the desktop (QDesktopServices) ends up here.
export function recordingOpener() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'weft-opener-'));
  const record = path.join(dir, 'opened');
  fs.writeFileSync(path.join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${record}'\n`, { mode: 0o755 });
  return {
    env: { PATH: `${dir}:${process.env.PATH}` },
    opened: () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// A route whose answer the test lets out step by step: a request is only recorded until the test
// sends the headers, a part of the body or the end. For startServer's routes.
export function heldRoute() {
  const held = [];
  const last = () => held[held.length - 1];
  return {
    route: (req, res) => { held.push(res); },
    requests: () => held.length,
    // Resolves once `count` requests have come.
    requested(count = 1) {
      return waitFor(() => held.length >= count, `request ${count} of a held route`);
    },
    headers() {
      if (last().headersSent) return;
      last().writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
      last().flushHeaders();
    },
    part(text) {
      return new Promise((r) => last().write(text, r));
    },
    // Ends the answer; one whose connection the engine has dropped is left as it is.
    end(text = '') {
      this.headers();
      if (last().destroyed || last().socket?.destroyed) return Promise.resolve();
      return new Promise((r) => { last().end(text, r); last().on('close', r); });
    },
  };
}
