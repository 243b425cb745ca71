// Sign-in links and second starts of the real program: the start's own link, a later start that
// hands its link over, a peer of another user, a killed instance and two starts at once.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { PROGRAM, laterStart, makeRuntimeDir, sleep, startServer, startShell, waitFor } from './harness.mjs';

const PAGE = ['text/html', '<!doctype html><title>Remote</title><p>remote application</p>'];
const routes = () => ({ '/': PAGE, '/auth/callback': PAGE });
const requestsFor = (server, url) => server.requests.filter((r) => r.url === url).length;

// The frame a start writes to the rendezvous socket.
function handOverFrame(args, cwd) {
  const body = Buffer.concat([Buffer.from('weft-single-instance/1\0'), ...[cwd, ...args].map((f) => Buffer.from(`${f}\0`))]);
  const header = Buffer.alloc(4);
  header.writeUInt32BE(body.length);
  return Buffer.concat([header, body]);
}

test('the start link is opened after the splash, once, and its code never reaches the log', async () => {
  const server = await startServer(routes());
  const link = 'quillmar://auth/callback?code=C1&state=S#frag';
  const shell = await startShell({ clientUrl: server.url.replace(/\/$/, ''), args: [link] });
  try {
    const target = '/auth/callback?code=C1&state=S';
    await waitFor(() => requestsFor(server, target) > 0, { timeout: 60000, what: 'the sign-in target request' });
    await shell.waitForLog((l) => l.startsWith('navigate_window: ok -> '), 'the navigation');
    const lines = shell.logLines();
    assert.equal(lines.filter((l) => l.startsWith('handle_incoming_urls: handling target -> ')).length, 1);
    assert.equal(lines.filter((l) => l.startsWith('handle_incoming_urls: dropped duplicate -> ')).length, 1);
    assert.equal(lines.filter((l) => l.startsWith('focus_and_navigate: cold start, deferring to boot flow -> ')).length, 1);
    // The splash came first: the application's root was never asked for, the target once.
    assert.equal(requestsFor(server, '/'), 0);
    assert.equal(requestsFor(server, target), 1);

    // A second start with another link hands it over and ends with 0.
    const handed = await laterStart(shell.runtimeDir, ['quillmar://auth/callback?code=C2'], server.url);
    assert.equal(handed.code, 0, handed.stderr);
    assert.equal(handed.stderr, '');
    await waitFor(() => requestsFor(server, '/auth/callback?code=C2') > 0, { what: 'the handed-over target' });
    await shell.waitForLog((l) => l.startsWith('focus_and_navigate: navigating live webview -> '), 'the live navigation');
    await shell.waitForLog((l) => l.startsWith('single-instance: argv=['), 'the argv line');
    const log = fs.readFileSync(path.join(shell.dataHome, 'app.quillmar.desktop', 'logs', 'deep-link.log'), 'utf8');
    assert.ok(!log.includes('C1') && !log.includes('C2'), log);
    assert.equal(requestsFor(server, '/auth/callback?code=C2'), 1);
  } finally {
    await shell.stop();
    await server.close();
  }
});

test('a peer of another user is refused and never reaches the shell', { skip: process.getuid() !== 0 && 'needs root' },
  async () => {
    const server = await startServer(routes());
    const shell = await startShell({ clientUrl: server.url });
    try {
      await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: navigating -> '), 'the hand-over');
      const socket = path.join(shell.runtimeDir, 'app.quillmar.desktop.sock');
      await waitFor(() => fs.existsSync(socket), { what: 'the rendezvous socket' });
      // Open the way to the socket, so that only the peer check stands between the user and the shell.
      fs.chmodSync(shell.runtimeDir, 0o711);
      fs.chmodSync(socket, 0o777);
      const frame = handOverFrame([PROGRAM, 'quillmar://auth/callback?code=C3'], '/').toString('base64');
      // Reports whether it connected and what came back before the instance closed the connection
      // (closing while the client still writes shows as EPIPE or ECONNRESET).
      const client = `const s = require('net').connect(${JSON.stringify(socket)});
        let got = '', connected = false, error = null; s.on('data', (d) => { got += d; });
        s.on('connect', () => { connected = true; s.write(Buffer.from('${frame}', 'base64')); });
        s.on('error', (e) => { error = e.code; });
        s.on('close', () => { process.stdout.write(JSON.stringify({ connected, got, error })); });`;
      const answer = JSON.parse(execFileSync('setpriv',
        ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, '-e', client], { timeout: 20000 }).toString());
      assert.equal(answer.connected, true, JSON.stringify(answer));
      assert.equal(answer.got, '');  // closed without an acknowledgement
      assert.ok([null, 'EPIPE', 'ECONNRESET'].includes(answer.error), JSON.stringify(answer));
      // Private again: a start finds the running instance only in a folder closed to others.
      fs.chmodSync(shell.runtimeDir, 0o700);
      // A start of the same user after it is served; the listener serves one peer after the other.
      const own = await laterStart(shell.runtimeDir, ['--no-link'], server.url);
      assert.equal(own.code, 0, own.stderr);
      await shell.waitForLog((l) => l.includes('--no-link'), 'the own start');
      assert.equal(shell.logLines().filter((l) => l.startsWith('single-instance: argv=')).length, 1);
      assert.equal(requestsFor(server, '/auth/callback?code=C3'), 0);
    } finally {
      await shell.stop();
      await server.close();
    }
  });

test('after kill -9 of the running instance the next start runs normally', async () => {
  const server = await startServer(routes());
  const runtimeDir = makeRuntimeDir();
  const first = await startShell({ clientUrl: server.url, runtimeDir });
  let next;
  try {
    await first.waitForLog((l) => l.startsWith('attempt_remote_navigation: navigating -> '), 'the first hand-over');
    process.kill(-first.child.pid, 'SIGKILL');
    await first.exited;
    assert.ok(fs.existsSync(path.join(runtimeDir, 'app.quillmar.desktop.sock')), 'the socket is left behind');
    next = await startShell({ clientUrl: server.url, runtimeDir });
    await next.waitForLog((l) => l.startsWith('attempt_remote_navigation: navigating -> '), 'the next hand-over');
    const handed = await laterStart(runtimeDir, [], server.url);
    assert.equal(handed.code, 0, handed.stderr);
    await next.waitForLog((l) => l.startsWith('single-instance: argv=['), 'the hand-over to the new instance');
  } finally {
    await first.stop();
    await next?.stop();
    await server.close();
    fs.rmSync(runtimeDir, { recursive: true, force: true });
  }
});

test('two first starts at the same moment end with one running instance', async () => {
  const server = await startServer(routes());
  const runtimeDir = makeRuntimeDir();
  const [a, b] = await Promise.all([startShell({ clientUrl: server.url, runtimeDir }),
    startShell({ clientUrl: server.url, runtimeDir })]);
  try {
    const ended = await Promise.race([
      a.exited.then((r) => ({ r, other: b, which: a })),
      b.exited.then((r) => ({ r, other: a, which: b })),
      sleep(60000).then(() => null)]);
    assert.ok(ended, 'one of the two starts ended');
    assert.equal(ended.r.code, 0, ended.which.stderr());
    await ended.other.waitForLog((l) => l.startsWith('attempt_remote_navigation: navigating -> '), 'the running one');
    await ended.other.waitForLog((l) => l.startsWith('single-instance: argv=['), 'the hand-over');
    assert.equal(ended.other.child.exitCode, null, 'the other still runs');
    assert.equal(ended.which.logLines().length, 0, 'the one that handed over wrote no log');
  } finally {
    await a.stop();
    await b.stop();
    await server.close();
    fs.rmSync(runtimeDir, { recursive: true, force: true });
  }
});

test('a running instance that does not acknowledge makes a later start fail with one line', async () => {
  const server = await startServer(routes());
  const shell = await startShell({ clientUrl: server.url });
  try {
    await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: navigating -> '), 'the hand-over');
    process.kill(-shell.child.pid, 'SIGSTOP');
    const handed = await laterStart(shell.runtimeDir, ['quillmar://auth?code=C4'], server.url);
    process.kill(-shell.child.pid, 'SIGCONT');
    assert.notEqual(handed.code, 0);
    const lines = handed.stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, handed.stderr);
    assert.match(lines[0], /did not acknowledge this start within 5000 ms/);
    assert.ok(!handed.stderr.includes('C4'));
  } finally {
    await shell.stop();
    await server.close();
  }
});
