// The built-in title bar reaches the real window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { click, evaluate, freePort, sleep, startShell, waitFor, windowGeometry } from './harness.mjs';

async function offlineShell() {
  const port = await freePort();
  const shell = await startShell({ clientUrl: `http://127.0.0.1:${port}/` });
  await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: offline'), 'offline');
  await evaluate(shell, 'document.readyState', { urlPart: 'offline-windows.html' });
  await sleep(500);
  return shell;
}

test('the window is frameless, 1280 x 800', async () => {
  const shell = await offlineShell();
  try {
    const g = await waitFor(() => { try { return windowGeometry(); } catch { return null; } }, { what: 'the window' });
    assert.equal(g.width, 1280);
    assert.equal(g.height, 800);
  } finally {
    await shell.stop();
  }
});

test('maximize toggles the glyph and the label', async () => {
  const shell = await offlineShell();
  try {
    const label = () => evaluate(shell, "document.getElementById('win-maximize').getAttribute('aria-label')",
      { urlPart: 'offline-windows.html' });
    assert.equal(await label(), 'Maximize');
    const g = windowGeometry();
    const box = await evaluate(shell,
      "JSON.stringify(document.getElementById('win-maximize').getBoundingClientRect())",
      { urlPart: 'offline-windows.html' });
    const r = JSON.parse(box);
    click(g.x + Math.round(r.x + r.width / 2), g.y + Math.round(r.y + r.height / 2));
    await waitFor(async () => (await label()) === 'Restore', { what: 'the Restore label', timeout: 10000 });
    const hidden = await evaluate(shell,
      "[document.getElementById('win-maximize-icon').classList.contains('is-hidden'), document.getElementById('win-restore-icon').classList.contains('is-hidden')]",
      { urlPart: 'offline-windows.html' });
    assert.deepEqual(hidden, [true, false]);
  } finally {
    await shell.stop();
  }
});

test('a press on the drag strip calls start_dragging', async () => {
  const shell = await offlineShell();
  try {
    // Record the page command requests the page makes from now on.
    await evaluate(shell, `(() => {
      window.__calls = [];
      const open = XMLHttpRequest.prototype.open;
      XMLHttpRequest.prototype.open = function (m, u) { window.__calls.push(String(u)); return open.apply(this, arguments); };
      return true; })()`, { urlPart: 'offline-windows.html' });
    const g = windowGeometry();
    execFileSync('xdotool', ['mousemove', String(g.x + 200), String(g.y + 20), 'mousedown', '1']);
    await sleep(300);
    execFileSync('xdotool', ['mouseup', '1']);
    const calls = await waitFor(async () => {
      const c = await evaluate(shell, 'window.__calls', { urlPart: 'offline-windows.html' });
      return c && c.some((u) => decodeURIComponent(u).includes('plugin:window|start_dragging')) ? c : null;
    }, { what: 'a start_dragging call', timeout: 10000 });
    assert.ok(calls.length >= 1);
  } finally {
    await shell.stop();
  }
});

test('the close button ends the program with exit code 0', async () => {
  const shell = await offlineShell();
  const g = windowGeometry();
  const box = JSON.parse(await evaluate(shell,
    "JSON.stringify(document.getElementById('win-close').getBoundingClientRect())", { urlPart: 'offline-windows.html' }));
  click(g.x + Math.round(box.x + box.width / 2), g.y + Math.round(box.y + box.height / 2));
  const result = await Promise.race([shell.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
  await shell.stop();
  assert.equal(result.code, 0);
});
