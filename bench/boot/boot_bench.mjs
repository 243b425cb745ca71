// Start-up of the shell against Debian's `chromium --app=URL`, side by side in one run: the time from
// the spawn to the first request at the remote application, the shell's phases on the way (from the
// time stamps it writes when WEFT_BOOT_TRACE names a file), and the memory once the page has loaded
// (summed PSS of the process tree, and its USS: PSS shares library pages with every other process
// that maps them, other programs' Chromium and Qt WebEngine included, USS counts only private pages). Rounds interleave the two programs, each round in the other order
// than the last, every start with fresh (cold) profile, cache and runtime folders. Medians, the
// rounds' spread (max - min) and the machine's load are printed, since the machine may be shared:
// the ratios are what counts.
//   ROUNDS (9)      rounds of each program
//   TREE=1          print the process tree (PSS and role of each process) of the last round
//   SHELL_ENV       extra environment for the shell, "NAME=value NAME=value"
//   BASELINE        another build of the shell (a path), run interleaved as a third program with the
//                   same environment: what a change buys, measured in the same rounds
//   RENDERING       "software" (default): both composite in software, Chromium with --disable-gpu and
//                   the shell with Qt Quick's software scene graph (with which Qt WebEngine passes
//                   --disable-gpu to its Chromium); "gpu": both as they come, on whatever OpenGL the
//                   display offers (Mesa's llvmpipe under Xvfb)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.QUILLMAR_PROGRAM || path.join(root, 'build', 'quillmar');
const baseline = process.env.BASELINE || '';
const isShell = (kind) => kind === 'shell' || kind === 'baseline';
const rounds = Number(process.env.ROUNDS || 9);
const showTree = process.env.TREE === '1';
const rendering = process.env.RENDERING || 'software';
if (!['software', 'gpu'].includes(rendering)) throw new Error(`RENDERING must be "software" or "gpu", not "${rendering}"`);
const isRoot = process.getuid && process.getuid() === 0;
const shellEnv = Object.fromEntries((process.env.SHELL_ENV || '').split(/\s+/).filter(Boolean)
  .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));

const PAGE = '<!doctype html><title>Remote</title><p>remote</p><script>addEventListener("load",()=>fetch("/loaded"))</script>';

// The shell's phases in the order a start passes them; what the trace lacks stays empty.
const SHELL_PHASES = ['main', 'manifest-built', 'toolkit-ready', 'profile-ready', 'loop-started', 'engine-ready', 'splash-requested',
  'window-shown',
  'splash-loaded', 'splash-painted', 'finish-wait-expired', 'splash-reported', 'reachability-known',
  'remote-navigation-accepted', 'first request', 'page-loaded', 'loaded request'];

function processes() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      table.set(Number(entry), ppid);
    } catch {}
  }
  return table;
}

function descendants(pid) {
  const children = new Map();
  for (const [p, ppid] of processes()) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(p);
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) || []));
  return out;
}

function role(pid) {
  try {
    // Chromium rewrites its command line into one string; split on blanks as well.
    const argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).filter(Boolean);
    const type = argv.find((a) => a.startsWith('--type='));
    const sub = argv.find((a) => a.startsWith('--utility-sub-type='));
    const name = path.basename(argv[0] || '?');
    return type ? `${name} ${type.slice(7)}${sub ? ' ' + sub.slice(19) : ''}` : name;
  } catch { return '?'; }
}

function tree(pid) {
  const rows = [];
  for (const p of descendants(pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const kib = (name) => Number((rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) || [0, 0])[1]);
      if (/^Pss:/m.test(rollup))
        rows.push({ pid: p, role: role(p), pssKiB: kib('Pss'), ussKiB: kib('Private_Clean') + kib('Private_Dirty') });
    } catch {}
  }
  return rows;
}

const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

function readTrace(file, startNs) {
  const phases = {};
  let text = '';
  try { text = fs.readFileSync(file, 'utf8'); } catch {}
  for (const line of text.split('\n')) {
    const m = line.match(/^weft-boot (\S+) (\d+)$/);
    if (m && !(m[1] in phases)) phases[m[1]] = Number(BigInt(m[2]) - startNs) / 1e6;
  }
  return phases;
}

async function once(kind) {
  let firstRequest = null;
  let loadedAt = null;
  let loaded;
  const loadedP = new Promise((r) => { loaded = r; });
  const server = http.createServer((req, res) => {
    const now = process.hrtime.bigint();
    if (firstRequest === null) firstRequest = now;
    if (req.url === '/loaded' && loadedAt === null) { loadedAt = now; loaded(); }
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(PAGE);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'boot-bench-'));
  for (const sub of ['data', 'config', 'cache', 'runtime']) fs.mkdirSync(path.join(dir, sub), { mode: 0o700 });
  const traceFile = path.join(dir, 'trace.txt');
  const env = {
    ...process.env, XDG_DATA_HOME: `${dir}/data`, XDG_CONFIG_HOME: `${dir}/config`, XDG_CACHE_HOME: `${dir}/cache`,
    XDG_RUNTIME_DIR: `${dir}/runtime`, QUILLMAR_CLIENT_APP_URL: url,
  };
  if (isRoot) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  if (isShell(kind)) {
    env.WEFT_BOOT_TRACE = traceFile;
    if (rendering === 'software') env.QT_QUICK_BACKEND = 'software';
    Object.assign(env, shellEnv);
  }
  const [cmd, args] = isShell(kind)
    ? [kind === 'shell' ? program : baseline, []]
    : ['/usr/bin/chromium', [`--app=${url}`, `--user-data-dir=${dir}/chromium`, '--no-first-run',
        ...(rendering === 'software' ? ['--disable-gpu'] : []), '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--disable-quic', '--window-size=1280,800', ...(isRoot ? ['--no-sandbox'] : [])]];
  const start = process.hrtime.bigint();
  const child = spawn(cmd, args, { env, stdio: 'ignore', detached: true });
  let timer;
  const timeout = new Promise((_, j) => { timer = setTimeout(() => j(new Error(`${kind}: no page load within 60 s`)), 60000); });
  try {
    await Promise.race([loadedP, timeout]);
  } finally {
    clearTimeout(timer);
  }
  await new Promise((r) => setTimeout(r, 1000));  // let the tree settle after the load
  const procs = tree(child.pid);
  try { process.kill(-child.pid, 'SIGKILL'); } catch {}
  await new Promise((r) => setTimeout(r, 500));
  server.close();
  const phases = isShell(kind) ? readTrace(traceFile, start) : {};
  fs.rmSync(dir, { recursive: true, force: true });
  phases['first request'] = Number(firstRequest - start) / 1e6;
  phases['loaded request'] = Number(loadedAt - start) / 1e6;
  const sum = (key) => procs.reduce((s, p) => s + p[key], 0) / 1024;
  return { phases, procs, pssMiB: sum('pssKiB'), ussMiB: sum('ussKiB'), load: load() };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const stats = (xs) => xs.length ? { med: median(xs), min: Math.min(...xs), max: Math.max(...xs) } : null;

const loadBefore = load();
const kinds = ['shell', 'chromium', ...(baseline ? ['baseline'] : [])];
const results = Object.fromEntries(kinds.map((k) => [k, []]));
for (let i = 0; i < rounds; i++) {
  // Each round starts with another program, so that none always runs first or last.
  const order = [...kinds.slice(i % kinds.length), ...kinds.slice(0, i % kinds.length)];
  if (i % 2 === 1) order.reverse();
  for (const kind of order) results[kind].push(await once(kind));
}
const loadAfter = load();

const fmt = (s) => s ? `${s.med.toFixed(0).padStart(6)} ${s.min.toFixed(0).padStart(6)} ${s.max.toFixed(0).padStart(6)}` : `${'-'.padStart(6)} ${''.padStart(6)} ${''.padStart(6)}`;
const column = (kind, phase) => stats(results[kind].map((r) => r.phases[phase]).filter((x) => x !== undefined));
console.log(`boot phases, ms after the spawn: median min max of ${rounds} rounds (load before ${loadBefore}, after ${loadAfter}, ${os.cpus().length} CPUs, ${rendering} rendering)`);
console.log(`${'phase'.padEnd(28)} ${'shell'.padStart(20)}    ${'chromium --app'.padStart(20)}${baseline ? '    ' + 'baseline'.padStart(20) : ''}`);
if (baseline) console.log(`baseline: ${baseline}`);
// Phases the list does not name (marks added while looking into a start) go where their medians fall.
const named = new Set(SHELL_PHASES);
const extra = [...new Set(results.shell.flatMap((r) => Object.keys(r.phases)))].filter((p) => !named.has(p));
const order = [...SHELL_PHASES];
for (const phase of extra) {
  const at = column('shell', phase).med;
  const i = order.findIndex((p) => { const s = column('shell', p); return s && s.med > at; });
  order.splice(i < 0 ? order.length : i, 0, phase);
}
for (const phase of order) {
  const s = column('shell', phase);
  const c = column('chromium', phase);
  const b = baseline ? column('baseline', phase) : null;
  if (!s && !c && !b) continue;
  console.log(`${phase.padEnd(28)} ${fmt(s)}    ${fmt(c)}${baseline ? '    ' + fmt(b) : ''}`);
}
const steps = (kind, from, to) => stats(results[kind].map((r) => r.phases[to] - r.phases[from]).filter((x) => !Number.isNaN(x)));
const nav = steps('shell', 'remote-navigation-accepted', 'first request');
if (nav) console.log(`${'navigation -> request'.padEnd(28)} ${fmt(nav)}    ${''.padStart(20)}${baseline ? '    ' + fmt(steps('baseline', 'remote-navigation-accepted', 'first request')) : ''}`);

const summary = {};
for (const kind of Object.keys(results)) {
  const t = column(kind, 'first request');
  const m = stats(results[kind].map((r) => r.pssMiB));
  const u = stats(results[kind].map((r) => r.ussMiB));
  summary[kind] = { t, m, u };
  console.log(`${kind.padEnd(9)} first request ${t.med.toFixed(0)} ms (spread ${(t.max - t.min).toFixed(0)} ms, ` +
    `${(100 * (t.max - t.min) / t.med).toFixed(0)} % of the median)   PSS ${m.med.toFixed(1)} MiB (${m.min.toFixed(1)}-${m.max.toFixed(1)})   USS ${u.med.toFixed(1)} MiB`);
}
const ratio = (a, b) => `time ${(summary[a].t.med / summary[b].t.med).toFixed(2)}   ` +
  `memory PSS ${(summary[a].m.med / summary[b].m.med).toFixed(2)} USS ${(summary[a].u.med / summary[b].u.med).toFixed(2)}`;
console.log(`ratio shell/chromium: ${ratio('shell', 'chromium')}`);
if (baseline) console.log(`ratio baseline/chromium: ${ratio('baseline', 'chromium')}   shell/baseline: ${ratio('shell', 'baseline')}`);

if (showTree) {
  for (const kind of Object.keys(results)) {
    const procs = results[kind].at(-1).procs;
    console.log(`${kind} process tree (last round):`);
    for (const p of procs)
      console.log(`  ${String(p.pid).padStart(8)} PSS ${(p.pssKiB / 1024).toFixed(1).padStart(6)} USS ${(p.ussKiB / 1024).toFixed(1).padStart(6)} MiB  ${p.role}`);
  }
}
