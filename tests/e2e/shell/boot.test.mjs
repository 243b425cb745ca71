// Start-up hand-over of the real program: to the remote application, or to the offline page that
// retries until the application answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { evaluate, freePort, startServer, startShell, waitFor } from './harness.mjs';

const PAGE = ['text/html', '<!doctype html><title>Remote</title><p id="remote">remote application</p>'];

test('a reachable remote application is navigated to and logged', async () => {
  const server = await startServer({ '/': PAGE });
  const shell = await startShell({ clientUrl: server.url });
  try {
    await shell.waitForLog((l) => l === `attempt_remote_navigation: navigating -> ${server.url}`, 'navigating');
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${server.url}`, 'ok');
    await waitFor(() => server.requests.some((r) => r.url === '/'), { what: 'the page request' });
    const lines = shell.logLines();
    assert.ok(lines.indexOf(`attempt_remote_navigation: navigating -> ${server.url}`) <
              lines.indexOf(`navigate_window: ok -> ${server.url}`));
  } finally {
    await shell.stop();
    await server.close();
  }
});

test('with nothing listening the offline page shows, and its retry reaches the application once it is up', async () => {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  const shell = await startShell({ clientUrl: url });
  let server;
  try {
    await shell.waitForLog(
      (l) => l === `attempt_remote_navigation: offline, showing bundled screen (intended ${url})`, 'offline');
    const href = await evaluate(shell, 'location.href', { urlPart: 'offline-windows.html' });
    assert.equal(href, 'weft://localhost/offline-windows.html');
    assert.equal(shell.logLines().filter((l) => l.startsWith('navigate_window: ok -> ')).length, 0);

    server = await startServer({ '/': PAGE }, port);
    // The page retries every 5 seconds.
    await waitFor(() => server.requests.some((r) => r.url === '/'), { timeout: 20000, what: 'the retried request' });
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${url}`, 'ok');
    await new Promise((r) => setTimeout(r, 6000));  // a further tick of the retry timer would log again
    assert.equal(shell.logLines().filter((l) => l.startsWith('navigate_window: ok -> ')).length, 1);
  } finally {
    await shell.stop();
    await server?.close();
  }
});
