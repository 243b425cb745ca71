// Time from start to the first request at the remote application, and the memory once its page has
// loaded (summed PSS of the process tree): the shell against Debian's `chromium --app=URL`, one
// after the other under the same display, several rounds each.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.QUILLMAR_PROGRAM || path.join(root, 'build', 'quillmar');
const rounds = Number(process.env.ROUNDS || 5);
const isRoot = process.getuid && process.getuid() === 0;

const PAGE = '<!doctype html><title>Remote</title><p>remote</p><script>addEventListener("load",()=>fetch("/loaded"))</script>';

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) || []));
  return out;
}

function pssKiB(pid) {
  let sum = 0;
  for (const p of descendants(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) sum += Number(m[1]);
    } catch {}
  }
  return sum;
}

async function once(kind) {
  let firstRequest = null;
  let loaded;
  const loadedP = new Promise((r) => { loaded = r; });
  const server = http.createServer((req, res) => {
    if (firstRequest === null) firstRequest = process.hrtime.bigint();
    if (req.url === '/loaded') loaded();
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(PAGE);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'boot-bench-'));
  const env = { ...process.env, XDG_DATA_HOME: dir, QUILLMAR_CLIENT_APP_URL: url };
  if (isRoot) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  const [cmd, args] = kind === 'shell'
    ? [program, []]
    : ['/usr/bin/chromium', [`--app=${url}`, `--user-data-dir=${dir}/chromium`, '--no-first-run',
        '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--disable-quic', '--window-size=1280,800', ...(isRoot ? ['--no-sandbox'] : [])]];
  const start = process.hrtime.bigint();
  const child = spawn(cmd, args, { env, stdio: 'ignore', detached: true });
  const timeout = new Promise((_, j) => setTimeout(() => j(new Error(`${kind}: no page load within 60 s`)), 60000));
  await Promise.race([loadedP, timeout]);
  await new Promise((r) => setTimeout(r, 1000));  // let the tree settle after the load
  const pss = pssKiB(child.pid);
  try { process.kill(-child.pid, 'SIGKILL'); } catch {}
  await new Promise((r) => setTimeout(r, 500));
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
  return { ms: Number(firstRequest - start) / 1e6, pssMiB: pss / 1024 };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { shell: [], chromium: [] };
for (let i = 0; i < rounds; i++)
  for (const kind of ['shell', 'chromium']) results[kind].push(await once(kind));
const summary = {};
for (const kind of Object.keys(results)) {
  summary[kind] = { ms: median(results[kind].map((r) => r.ms)), pssMiB: median(results[kind].map((r) => r.pssMiB)) };
  console.log(`${kind.padEnd(9)} first request ${summary[kind].ms.toFixed(0)} ms   PSS ${summary[kind].pssMiB.toFixed(1)} MiB   (median of ${rounds})`);
}
console.log(`ratio shell/chromium: time ${(summary.shell.ms / summary.chromium.ms).toFixed(2)}   memory ${(summary.shell.pssMiB / summary.chromium.pssMiB).toFixed(2)}`);
