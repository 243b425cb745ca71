// What both second-start benchmarks share: a loopback application, a running shell with a runtime
// folder of its own, and later starts of the program against it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const program = process.env.QUILLMAR_PROGRAM || path.join(root, 'build', 'quillmar');
const isRoot = process.getuid && process.getuid() === 0;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, timeout, what) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(2);
  }
}

// Records every request's path with the time it arrived (performance.now()).
export async function startApp() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push({ url: req.url, at: performance.now() });
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end('<!doctype html><title>Remote</title><p>remote</p>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { seen, url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

function env(runtimeDir, dataHome, clientUrl) {
  const e = { ...process.env, XDG_RUNTIME_DIR: runtimeDir, XDG_DATA_HOME: dataHome, QUILLMAR_CLIENT_APP_URL: clientUrl };
  if (isRoot) e.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return e;
}

// A running instance of `exe` (the program of this tree unless given), against the application.
export async function startRunning(app, exe = program) {
  const runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmar-bench-run-'));
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmar-bench-data-'));
  const child = spawn(exe, [], { env: env(runtimeDir, dataHome, app.url), stdio: 'ignore', detached: true });
  const log = path.join(dataHome, 'app.quillmar.desktop', 'logs', 'deep-link.log');
  const lines = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => l.replace(/^\[\d+\] /, '')) : []);
  await waitFor(() => lines().some((l) => l.startsWith('navigate_window: ok -> ')), 60000, 'the start-up hand-over');
  return {
    runtimeDir, lines, exe,
    stop() {
      try { process.kill(-child.pid, 'SIGKILL'); } catch {}
      fs.rmSync(runtimeDir, { recursive: true, force: true });
      fs.rmSync(dataHome, { recursive: true, force: true });
    },
  };
}

// A later start with `args`, of the running instance's program; resolves with its exit code, stderr
// and when it was spawned and ended.
export function secondStart(running, args, clientUrl) {
  const spawned = performance.now();
  const child = spawn(running.exe, args, { env: env(running.runtimeDir, os.tmpdir(), clientUrl), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
  return new Promise((resolve) => child.on('exit', (code, signal) => {
    clearTimeout(timer);
    resolve({ code, signal, stderr, spawned, ended: performance.now() });
  }));
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
