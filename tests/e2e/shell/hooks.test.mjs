// The main web view's hooks in the real program: the offline page after a network failure of a
// running application, no fallback for a certificate error, and microphone grants for the
// application's own page only.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { evaluate, freePort, rendererPids, startServer, startShell, waitFor } from './harness.mjs';

const OFFLINE = 'weft://localhost/offline-windows.html';
const REDIRECT = `offline fallback: redirecting -> ${OFFLINE}`;
const PAGE = ['text/html', '<!doctype html><title>Remote</title><p id="remote">remote application</p>'];

const count = (shell, line) => shell.logLines().filter((l) => l === line).length;

test('a reload that cannot reach the application shows the offline page, whose retry returns once it is back', async () => {
  let server = await startServer({ '/': PAGE });
  const { port, url } = server;
  const shell = await startShell({ clientUrl: url });
  const showsApplication = () => waitFor(
    () => evaluate(shell, "document.getElementById('remote')?.textContent === 'remote application'", { urlPart: url })
      .catch(() => false),
    { what: 'the application page' });
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${url}`, 'the hand-over');
    await showsApplication();

    await server.close();
    await evaluate(shell, 'setTimeout(() => location.reload(), 0), true', { urlPart: url });
    await shell.waitForLog((l) => l === REDIRECT, 'the redirect');
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${OFFLINE}`, 'the offline navigation');
    const lines = shell.logLines();
    assert.ok(lines.indexOf(REDIRECT) < lines.indexOf(`navigate_window: ok -> ${OFFLINE}`));
    assert.equal(await evaluate(shell, 'location.href', { urlPart: 'offline-windows.html' }), OFFLINE);

    server = await startServer({ '/': PAGE }, port);
    // The offline page retries every 5 seconds.
    await waitFor(() => count(shell, `navigate_window: ok -> ${url}`) === 2, { timeout: 30000, what: 'the retry' });
    await showsApplication();
    assert.equal(count(shell, REDIRECT), 1);
  } finally {
    await shell.stop();
    await server.close();
  }
});

// A self-signed certificate for 127.0.0.1, made for this run.
function selfSignedCertificate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmar-tls-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  const pair = { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
  fs.rmSync(dir, { recursive: true, force: true });
  return pair;
}

test('a certificate error is left to the web view: no redirect', async () => {
  const server = await startServer({ '/': PAGE });
  let handshakes = 0;
  const tls = https.createServer(selfSignedCertificate(), (req, res) => { res.writeHead(200); res.end('secure'); });
  tls.on('tlsClientError', () => { handshakes += 1; });
  await new Promise((r) => tls.listen(0, '127.0.0.1', r));
  const secure = `https://127.0.0.1:${tls.address().port}/`;
  const unreachable = `http://127.0.0.1:${await freePort()}/`;
  const shell = await startShell({ clientUrl: server.url });
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${server.url}`, 'the hand-over');
    // The page target can still hold the splash document right after the hand-over; a navigation
    // started from there is cancelled by the hand-over's own, so wait for the application's page.
    await waitFor(() => evaluate(shell, "document.getElementById('remote') !== null", { urlPart: server.url })
      .catch(() => false), { what: 'the application page' });
    await evaluate(shell, `location.href = ${JSON.stringify(secure)}, true`, { urlPart: server.url });
    await waitFor(() => handshakes > 0, { what: 'the refused handshake' });
    // The window shows the web view's error page at the secure address. The fallback has seen that
    // completion before the next navigation starts, whose network failure does redirect.
    await waitFor(() => evaluate(shell, 'location.href', { urlPart: secure })
      .then((href) => href === 'chrome-error://chromewebdata/', () => false), { what: 'the error page' });
    await evaluate(shell, `location.href = ${JSON.stringify(unreachable)}, true`, { urlPart: secure });
    await shell.waitForLog((l) => l === REDIRECT, 'the redirect after the unreachable address');
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${OFFLINE}`, 'the offline navigation');
    assert.equal(count(shell, REDIRECT), 1);
  } finally {
    await shell.stop();
    await new Promise((r) => { tls.closeAllConnections?.(); tls.close(r); });
    await server.close();
  }
});

// A page that asks for the microphone at once and reports the outcome to `reportTo`.
const askForMicrophone = (frame, reportTo, then = '') => `<script>
  navigator.mediaDevices.getUserMedia({ audio: true }).then(
    (s) => 'granted:' + s.getAudioTracks().length,
    (e) => 'refused:' + e.name).then((result) => {
      fetch(${JSON.stringify(reportTo)} + '?frame=${frame}&result=' + encodeURIComponent(result), { mode: 'no-cors' });
      ${then}
    });
</script>`;

test("the application's page gets the microphone without a prompt, a framed foreign page does not", async () => {
  const reports = {};
  const report = (req, res) => {
    const q = new URL(req.url, 'http://x').searchParams;
    reports[q.get('frame')] = q.get('result');
    res.writeHead(204);
    res.end();
  };
  let frameUrl;
  // Once its own request is answered, the application's page frames the foreign one, which may use
  // the microphone as far as the page is concerned.
  const app = await startServer({
    '/': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
      res.end('<!doctype html><body>' + askForMicrophone('main', '/report',
        `document.body.appendChild(Object.assign(document.createElement('iframe'),
           { src: ${JSON.stringify(frameUrl)}, allow: 'microphone; camera' }));`) + '</body>');
    },
    '/report': report,
  });
  const foreign = await startServer(
    { '/frame.html': ['text/html', `<!doctype html><body>${askForMicrophone('child', `${app.url}report`)}</body>`] },
    0, '127.0.0.2');
  frameUrl = `${foreign.url}frame.html`;
  const shell = await startShell({
    clientUrl: app.url,
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
  });
  try {
    await waitFor(() => reports.main, { what: "the application page's answer" });
    assert.equal(reports.main, 'granted:1');
    // The framed page's request is left to the web view, which asks the user: refuse it.
    const box = await waitFor(() => permissionPrompt(), { what: 'the permission prompt' });
    assert.equal(reports.child, undefined);
    execFileSync('xdotool', ['windowfocus', '--sync', box, 'key', 'Escape']);
    await waitFor(() => reports.child, { what: "the framed page's answer" });
    assert.equal(reports.child, 'refused:NotAllowedError');
  } finally {
    await shell.stop();
    await foreign.close();
    await app.close();
  }
});

test("a permission prompt goes with its page when the renderer's end brings a new page", async () => {
  const reports = {};
  let frameUrl;
  let frameLoads = 0;
  const app = await startServer({
    '/': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
      res.end(`<!doctype html><body><iframe src="${frameUrl}" allow="microphone"></iframe></body>`);
    },
    '/report': (req, res) => {
      const q = new URL(req.url, 'http://x').searchParams;
      reports[q.get('frame')] = q.get('result');
      res.writeHead(204);
      res.end();
    },
  });
  // The framed foreign page asks for the microphone the first time only; the next time it says it is there.
  const foreign = await startServer({
    '/frame.html': (req, res) => {
      frameLoads += 1;
      res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
      res.end(frameLoads === 1 ? `<!doctype html><body>${askForMicrophone('child', `${app.url}report`)}</body>`
        : `<!doctype html><script>fetch(${JSON.stringify(`${app.url}report?frame=again&result=loaded`)},
             { mode: 'no-cors' })</script>`);
    },
  }, 0, '127.0.0.2');
  frameUrl = `${foreign.url}frame.html`;
  const shell = await startShell({
    clientUrl: app.url,
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
  });
  try {
    await waitFor(() => permissionPrompt(), { what: 'the permission prompt' });
    for (const pid of rendererPids(shell)) {
      try { process.kill(pid, 'SIGKILL'); } catch {}  // ended meanwhile
    }
    // The page comes back, frame and all, and the question of the page that went is gone with it.
    await waitFor(() => reports.again, { what: 'the frame of the page brought back' });
    await waitFor(() => permissionPrompt() === null, { what: 'the prompt gone' });
    assert.equal(reports.child, undefined);
  } finally {
    await shell.stop();
    await foreign.close();
    await app.close();
  }
});

// The question box the web view opens: a visible window of the program, much smaller than the main
// window and larger than the toolkit's tiny helper windows.
function permissionPrompt() {
  let ids;
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Quillmar']).toString().trim().split('\n');
  } catch {
    return null;
  }
  for (const id of ids) {
    const out = execFileSync('xdotool', ['getwindowgeometry', '--shell', id]).toString();
    const g = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
    if (+g.WIDTH > 100 && +g.WIDTH < 800 && +g.HEIGHT > 50 && +g.HEIGHT < 600) return id;
  }
  return null;
}
