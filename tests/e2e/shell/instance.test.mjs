// The single-instance rendezvous of the real program: a folder that another user made first in a
// shared place does not stop it, no private folder at all lets it run on its own, nor does a stray
// entry where the lock or the socket belongs, idle connections to the running instance's socket keep
// no later start waiting, a running instance out of descriptors idles and acts on no start that
// has given up, a later start that races the instance's close has its link acted on by one of the
// two, and a running instance puts back a socket that was removed or replaced.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { PROGRAM, laterStart, makeRuntimeDir, openPage, sleep, startServer, startShell, waitFor } from './harness.mjs';

const PAGE = ['text/html', '<!doctype html><title>Remote</title><p>remote application</p>'];
const routes = () => ({ '/': PAGE, '/auth/callback': PAGE });
const requestsFor = (server, url) => server.requests.filter((r) => r.url === url).length;
const isRoot = process.getuid() === 0;
const IDENTIFIER = 'app.quillmar.desktop';
// Another user: as root the test makes folders for "nobody"; without root it cannot, and makes them
// open to others instead, which the program refuses the same way.
const OTHER_USER = 65534;

function tempDir(tag) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `quillmar-instance-${tag}-`));
}

// A folder at `dir` that this user must not use for the rendezvous.
function squat(dir) {
  fs.mkdirSync(dir, { recursive: true });
  if (isRoot) {
    fs.chmodSync(dir, 0o700);
    fs.chownSync(dir, OTHER_USER, OTHER_USER);
  } else {
    fs.chmodSync(dir, 0o777);
  }
}

// A later start with `env` on top of this process's; resolves with its exit code, stderr and how
// long it ran.
function secondStart(env, args, unsetEnv = []) {
  const childEnv = { ...process.env, ...env };
  if (isRoot) childEnv.QTWEBENGINE_DISABLE_SANDBOX = '1';
  for (const name of unsetEnv) delete childEnv[name];
  const spawned = performance.now();
  const child = spawn(PROGRAM, args, { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  // A start that did not hand over would run on: end it, and let the test fail on its code.
  const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, 30000);
  return new Promise((resolve) => child.on('exit', (code, signal) => {
    clearTimeout(timer);
    resolve({ code, signal, stderr, ms: performance.now() - spawned });
  }));
}

// Resolves with `waiting`, or fails at once when the program ends before.
function whileRunning(shell, waiting) {
  const ended = shell.exited.then(({ code, signal }) => {
    throw new Error(`the program ended (${code ?? signal}): ${shell.stderr()}`);
  });
  return Promise.race([waiting, ended]);
}

const instanceLines = (stderr) => stderr.split('\n').filter((l) => l.startsWith('single-instance:'));

// Where the runtime folder will not do, and what another user made beforehand in the temporary
// folder, where the rendezvous used to fall back to.
const SQUAT_CASES = [
  { name: 'no runtime folder', runtime: () => null },
  { name: 'a runtime folder open to others', runtime: (root) => {
    const dir = path.join(root, 'open-runtime');
    fs.mkdirSync(dir, { mode: 0o755 });
    fs.chmodSync(dir, 0o755);
    return dir;
  } },
];

for (const c of SQUAT_CASES) {
  test(`${c.name} and a squatted temporary folder: the program starts and a second start hands over`, async () => {
    const root = tempDir('squat');
    const tmp = path.join(root, 'tmp');
    fs.mkdirSync(tmp);
    squat(path.join(tmp, `${IDENTIFIER}-${process.getuid()}`));
    const runtime = c.runtime(root);
    const placeEnv = runtime ? { TMPDIR: tmp, XDG_RUNTIME_DIR: runtime } : { TMPDIR: tmp };
    const unsetEnv = runtime ? [] : ['XDG_RUNTIME_DIR'];
    const server = await startServer(routes());
    const clientUrl = server.url.replace(/\/$/, '');
    const shell = await startShell({ clientUrl, env: placeEnv, unsetEnv });
    try {
      await whileRunning(shell, shell.waitForLog((l) => l.startsWith('navigate_window: ok -> '), 'the start-up hand-over', 60000));
      await waitFor(() => requestsFor(server, '/') > 0, { timeout: 60000, what: 'the application shown' });
      assert.deepEqual(instanceLines(shell.stderr()), []);
      // The rendezvous lies in the user's own data folder.
      const socket = path.join(shell.dataHome, IDENTIFIER, 'instance', `${IDENTIFIER}.sock`);
      assert.ok(fs.statSync(socket).isSocket(), socket);
      assert.equal(fs.statSync(path.dirname(socket)).mode & 0o777, 0o700);

      const handed = await secondStart({ ...placeEnv, XDG_DATA_HOME: shell.dataHome, QUILLMAR_CLIENT_APP_URL: clientUrl },
        ['quillmar://auth/callback?code=SQ1'], unsetEnv);
      assert.equal(handed.code, 0, handed.stderr);
      assert.equal(handed.stderr, '');
      await waitFor(() => requestsFor(server, '/auth/callback?code=SQ1') > 0, { what: 'the handed-over target' });
      await shell.waitForLog((l) => l.startsWith('single-instance: argv=['), 'the argv line');
    } finally {
      await shell.stop();
      await server.close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
}

test('without any private folder the program starts on its own and says so in one line', async () => {
  const root = tempDir('none');
  const server = await startServer(routes());
  const dataHome = path.join(root, 'data');
  squat(path.join(dataHome, IDENTIFIER, 'instance'));
  const log = path.join(dataHome, IDENTIFIER, 'logs', 'deep-link.log');
  const shell = await startShell({ clientUrl: server.url.replace(/\/$/, ''), env: { XDG_DATA_HOME: dataHome, TMPDIR: root },
    unsetEnv: ['XDG_RUNTIME_DIR'] });
  try {
    await whileRunning(shell, waitFor(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('] navigate_window: ok -> '),
      { timeout: 60000, what: 'the start-up hand-over' }));
    await waitFor(() => requestsFor(server, '/') > 0, { timeout: 60000, what: 'the application shown' });
    const lines = instanceLines(shell.stderr());
    assert.equal(lines.length, 1, shell.stderr());
    assert.match(lines[0], /^single-instance: no private folder for the rendezvous/);
  } finally {
    await shell.stop();
    await server.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// Connections that say nothing, open until closed.
async function idlePeers(socketPath, n) {
  const peers = [];
  for (let i = 0; i < n; i++) {
    peers.push(await new Promise((resolve, reject) => {
      const s = net.connect(socketPath, () => resolve(s));
      s.once('error', reject);
    }));
    peers.at(-1).on('error', () => {});  // the instance may let it go
  }
  return peers;
}

for (const n of [3, 100]) {
  test(`${n} idle connections to the running instance keep no later start waiting`, async (t) => {
    const server = await startServer(routes());
    const clientUrl = server.url.replace(/\/$/, '');
    const shell = await startShell({ clientUrl });
    let peers = [];
    try {
      await whileRunning(shell, shell.waitForLog((l) => l.startsWith('navigate_window: ok -> '), 'the start-up hand-over', 60000));
      peers = await idlePeers(path.join(shell.runtimeDir, `${IDENTIFIER}.sock`), n);
      const handed = await secondStart({ XDG_RUNTIME_DIR: shell.runtimeDir, XDG_DATA_HOME: shell.dataHome,
        QUILLMAR_CLIENT_APP_URL: clientUrl }, [`quillmar://auth/callback?code=IDLE${n}`]);
      t.diagnostic(`second start behind ${n} idle connections: exit ${handed.code} after ${handed.ms.toFixed(0)} ms`);
      assert.equal(handed.code, 0, handed.stderr);
      assert.equal(handed.stderr, '');
      await waitFor(() => requestsFor(server, `/auth/callback?code=IDLE${n}`) > 0, { what: 'the handed-over target' });
      await shell.waitForLog((l) => l.startsWith('focus_and_navigate: navigating live webview -> '), 'the live navigation');
    } finally {
      for (const p of peers) p.destroy();
      await shell.stop();
      await server.close();
    }
  });
}

// Something where the lock or the socket belongs in the runtime folder; `cleared` says whether the
// program clears it (and so still keeps to one instance) or runs on its own and says so.
const STRAY_CASES = [
  { name: 'a folder in the lock\'s place', cleared: true, entry: 'lock',
    make: (place) => fs.mkdirSync(place) },
  // Never followed nor removed: between looking and removing, another start could put its lock there.
  { name: 'a dangling link in the lock\'s place', cleared: false, entry: 'lock',
    make: (place) => fs.symlinkSync(`${place}-gone`, place) },
  { name: 'a folder in the socket\'s place', cleared: true, entry: 'sock',
    make: (place) => fs.mkdirSync(place) },
];

for (const c of STRAY_CASES) {
  test(`${c.name}: the program starts and shows the application`, async () => {
    const runtimeDir = makeRuntimeDir();
    const place = path.join(runtimeDir, `${IDENTIFIER}.${c.entry}`);
    c.make(place);
    const server = await startServer(routes());
    const clientUrl = server.url.replace(/\/$/, '');
    const shell = await startShell({ clientUrl, runtimeDir });
    try {
      await whileRunning(shell, shell.waitForLog((l) => l.startsWith('navigate_window: ok -> '), 'the start-up hand-over', 60000));
      await waitFor(() => requestsFor(server, '/') > 0, { timeout: 60000, what: 'the application shown' });
      const lines = instanceLines(shell.stderr());
      if (c.cleared) {
        assert.deepEqual(lines, []);
        assert.ok(c.entry === 'lock' ? fs.lstatSync(place).isFile() : fs.lstatSync(place).isSocket(), place);
        const handed = await laterStart(runtimeDir, ['quillmar://auth/callback?code=STRAY'], clientUrl);
        assert.equal(handed.code, 0, handed.stderr);
        await waitFor(() => requestsFor(server, '/auth/callback?code=STRAY') > 0, { what: 'the handed-over target' });
      } else {
        assert.equal(lines.length, 1, shell.stderr());
        assert.match(lines[0], /^single-instance: no rendezvous in .*, so this start runs on its own: .* is a link/);
        assert.ok(fs.lstatSync(place).isSymbolicLink());
        assert.ok(!fs.existsSync(`${place}-gone`));
      }
    } finally {
      await shell.stop();
      await server.close();
      fs.rmSync(runtimeDir, { recursive: true, force: true });
    }
  });
}

// The lowest descriptor number that process `pid` has had free over a second: a limit there leaves
// it none, even once a descriptor that it held for a moment is closed.
async function lowestFreeDescriptor(pid) {
  let lowest = Infinity;
  for (let i = 0; i < 50; i++) {
    const open = new Set(fs.readdirSync(`/proc/${pid}/fd`).map(Number));
    let n = 0;
    while (open.has(n)) n++;
    lowest = Math.min(lowest, n);
    await sleep(20);
  }
  return lowest;
}

const softFileLimit = (pid) => Number(fs.readFileSync(`/proc/${pid}/limits`, 'utf8')
  .split('\n').find((l) => l.startsWith('Max open files')).split(/\s+/)[3]);
const setSoftFileLimit = (pid, n) => execFileSync('prlimit', ['--pid', String(pid), `--nofile=${n}:`]);
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString());

// The share of one core that process `pid` (all its threads) uses over the next `ms` milliseconds.
async function coreShare(pid, ms) {
  const ticks = () => {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);  // utime, stime
  };
  const before = ticks();
  const from = performance.now();
  await sleep(ms);
  return (ticks() - before) / CLOCK_TICKS / ((performance.now() - from) / 1000);
}

test('out of descriptors the running instance idles, drops a start that gave up and takes one that waits', async (t) => {
  const server = await startServer(routes());
  const clientUrl = server.url.replace(/\/$/, '');
  const shell = await startShell({ clientUrl });
  const pid = shell.child.pid;
  let usual;
  const count = (prefix) => shell.logLines().filter((l) => l.startsWith(prefix)).length;
  try {
    await whileRunning(shell, shell.waitForLog((l) => l.startsWith('navigate_window: ok -> '), 'the start-up hand-over', 60000));
    await waitFor(() => requestsFor(server, '/') > 0, { timeout: 60000, what: 'the application shown' });
    // The connections that the page left open would close later and free their descriptors.
    server.server.closeIdleConnections();
    await sleep(1000);
    usual = softFileLimit(pid);
    setSoftFileLimit(pid, await lowestFreeDescriptor(pid));

    // This start's connection cannot be taken: it gives up after its time for the acknowledgement.
    const gaveUp = laterStart(shell.runtimeDir, ['quillmar://auth/callback?code=GAVEUP'], clientUrl);
    await sleep(500);
    const share = await coreShare(pid, 5000);
    t.diagnostic(`the instance out of descriptors used ${(share * 100).toFixed(1)} % of a core over 5 s`);
    const given = await gaveUp;
    assert.equal(given.code, 101, given.stderr);
    assert.match(given.stderr, /did not acknowledge/);
    assert.ok(share <= 0.05, `${(share * 100).toFixed(1)} % of a core`);

    // This one waits while the instance has no descriptors, and gets through once it has.
    const waiting = laterStart(shell.runtimeDir, ['quillmar://auth/callback?code=WAITED'], clientUrl);
    await sleep(1000);
    const raised = performance.now();
    setSoftFileLimit(pid, usual);
    usual = undefined;
    const waited = await waiting;
    t.diagnostic(`the waiting start ended ${(performance.now() - raised).toFixed(0)} ms after the limit was raised`);
    assert.equal(waited.code, 0, waited.stderr);
    await waitFor(() => requestsFor(server, '/auth/callback?code=WAITED') > 0, { what: 'the waiting start\'s target' });
    await shell.waitForLog((l) => l.startsWith('focus_and_navigate: navigating live webview -> '), 'the live navigation');
    await waitFor(() => shell.stderr().includes('single-instance: a later start hung up'), { what: 'the line on the start that gave up' });
    // The start that gave up, served first, left nothing but that line.
    assert.equal(requestsFor(server, '/auth/callback?code=GAVEUP'), 0);
    assert.equal(count('single-instance: argv='), 1);
    assert.equal(count('handle_incoming_urls: handling target -> '), 1);
    assert.deepEqual(instanceLines(shell.stderr()), ['single-instance: a later start hung up before its hand-over was '
      + 'taken, so it is not acted on (it has reported that it failed)']);
  } finally {
    if (usual !== undefined) setSoftFileLimit(pid, usual);
    await shell.stop();
    await server.close();
  }
});

const handlingLines = (shell) => shell.logLines().filter((l) => l.startsWith('handle_incoming_urls: handling target -> '));

// The instance is closed the way its title bar's close button does it, and a later start with a link
// follows at once: either the instance acts on the link before it ends and the later start ends with
// 0, or the later start becomes the instance and acts on its link itself. Never both, never neither,
// and never an exit 101.
const RACE_RUNS = 12;

test(`a later start racing the running instance's close has its link acted on exactly once (${RACE_RUNS} runs)`, async (t) => {
  const server = await startServer(routes());
  const clientUrl = server.url.replace(/\/$/, '');
  const outcomes = { handedOver: 0, becameInstance: 0 };
  try {
    for (let run = 0; run < RACE_RUNS; run++) {
      const first = await startShell({ clientUrl });
      let later;
      try {
        await whileRunning(first, first.waitForLog((l) => l.startsWith('navigate_window: ok -> '), 'the start-up hand-over', 60000));
        const page = await openPage(first, server.url);
        const firstEnded = first.exited.then(() => performance.now());
        // The page may be gone before its answer comes back.
        page.evaluate('window.__WEFT__.window.getCurrentWindow().close()').catch(() => {});
        const closed = performance.now();
        await sleep(run % 4);
        const spawned = performance.now();
        later = await startShell({ clientUrl, runtimeDir: first.runtimeDir, args: [`quillmar://auth/callback?code=RACE${run}`] });
        const firstEnd = await first.exited;
        page.close();
        const ended = await firstEnded;
        t.diagnostic(`run ${run}: the later start came ${(spawned - closed).toFixed(0)} ms after the close was asked for, `
          + `the first instance ended ${(ended - closed).toFixed(0)} ms after it`);
        assert.equal(firstEnd.code, 0, `run ${run}: the first instance ended with ${firstEnd.code ?? firstEnd.signal}`);
        // A start that handed over ends as soon as it has its answer, which came before the first
        // instance ended; one that runs as the instance goes on.
        const laterEnd = await Promise.race([later.exited, sleep(2000).then(() => null)]);
        if (laterEnd) {
          // Handed over: the first instance acted on the link before it ended.
          assert.equal(laterEnd.code, 0, `run ${run}: ${later.stderr()}`);
          assert.equal(handlingLines(first).length, 1, `run ${run}: the link handed over was not acted on`);
          assert.deepEqual(handlingLines(later), []);
          outcomes.handedOver++;
        } else {
          // Runs as the instance: it acts on its own link.
          await whileRunning(later, later.waitForLog((l) => l.startsWith('handle_incoming_urls: handling target -> '),
            'the later start handling its own link', 60000));
          assert.deepEqual(handlingLines(first), [], `run ${run}: the first instance acted on the link too`);
          assert.equal(handlingLines(later).length, 1);
          assert.deepEqual(instanceLines(later.stderr()), []);
          await waitFor(() => requestsFor(server, `/auth/callback?code=RACE${run}`) > 0, { timeout: 60000, what: `run ${run}: the target shown` });
          outcomes.becameInstance++;
        }
      } finally {
        await later?.stop();
        await first.stop();
      }
    }
    t.diagnostic(`handed over and acted on by the closing instance: ${outcomes.handedOver}; ran as the instance: ${outcomes.becameInstance}`);
  } finally {
    await server.close();
  }
});

// What stands in the running instance's socket's place once something else has been there.
const REPLACED_CASES = [
  { name: 'removed', replace: () => {} },
  { name: 'replaced by an empty folder', replace: (place) => fs.mkdirSync(place) },
  { name: 'replaced by a regular file', replace: (place) => fs.writeFileSync(place, 'x') },
];

test('a running instance whose socket was removed or replaced listens again and takes later starts', async (t) => {
  const server = await startServer(routes());
  const clientUrl = server.url.replace(/\/$/, '');
  const shell = await startShell({ clientUrl });
  const place = path.join(shell.runtimeDir, `${IDENTIFIER}.sock`);
  try {
    await whileRunning(shell, shell.waitForLog((l) => l.startsWith('navigate_window: ok -> '), 'the start-up hand-over', 60000));
    for (const [i, c] of REPLACED_CASES.entries()) {
      await t.test(c.name, async () => {
        fs.rmSync(place, { recursive: true, force: true });
        c.replace(place);
        // The later start waits for the socket (within its usual time) and hands over.
        const handed = await laterStart(shell.runtimeDir, [`quillmar://auth/callback?code=PUT${i}`], clientUrl);
        assert.equal(handed.code, 0, handed.stderr);
        assert.equal(handed.stderr, '');
        assert.ok(fs.lstatSync(place).isSocket(), place);
        await whileRunning(shell, waitFor(() => requestsFor(server, `/auth/callback?code=PUT${i}`) > 0,
          { what: 'the handed-over target' }));
        assert.equal(handlingLines(shell).length, i + 1);
      });
    }
    assert.deepEqual(instanceLines(shell.stderr()), []);
  } finally {
    await shell.stop();
    await server.close();
  }
});
