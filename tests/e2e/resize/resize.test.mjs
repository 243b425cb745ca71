// The frameless main window resizes at its edges and corners through the window manager.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { click, evaluate, freePort, startShell, waitFor, windowGeometry } from '../shell/harness.mjs';

const OFFLINE = { urlPart: 'offline-windows.html' };
const MIN = { width: 800, height: 600 };

const xdotool = (...args) => execFileSync('xdotool', args.map(String));

// The shell with nothing listening at the application's address: the offline page fills the window.
async function offlineShell() {
  const port = await freePort();
  const shell = await startShell({ clientUrl: `http://127.0.0.1:${port}/` });
  await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: offline'), 'offline');
  await evaluate(shell, 'document.readyState', OFFLINE);
  // From now on the page notes every press and click that reaches it, in page coordinates.
  await evaluate(shell, `(() => {
    window.__presses = [];
    for (const kind of ['mousedown', 'mouseup', 'click'])
      window.addEventListener(kind, (e) => window.__presses.push([kind, e.clientX, e.clientY]), true);
    return true; })()`, OFFLINE);
  const g = await waitFor(() => { try { return windowGeometry(); } catch { return null; } }, { what: 'the window' });
  return { shell, g };
}

const presses = (shell) => evaluate(shell, 'window.__presses', OFFLINE);

// Presses at (x, y), moves the pointer to (x + dx, y + dy) and holds it there until `done` says the
// window has followed (the window manager takes the pointer over a moment after the press), then
// releases it. With `lateFor` (the program), the program is stopped from before the press until the
// pointer has reached its target, as on a busy machine where it reads the press only then.
async function drag(x, y, dx, dy, done, what, { lateFor } = {}) {
  xdotool('mousemove', x, y);
  if (lateFor) process.kill(lateFor.child.pid, 'SIGSTOP');
  try {
    xdotool('mousedown', 1);
    xdotool('mousemove', x + dx, y + dy);
  } finally {
    if (lateFor) process.kill(lateFor.child.pid, 'SIGCONT');
  }
  try {
    await waitFor(async () => {
      // Nudge, so every round sends a motion event to whoever has the pointer by now.
      xdotool('mousemove', x + dx - Math.sign(dx), y + dy - Math.sign(dy));
      xdotool('mousemove', x + dx, y + dy);
      return done();
    }, { timeout: 15000, interval: 200, what });
  } finally {
    xdotool('mouseup', 1);
  }
}

const geometry = () => { try { return windowGeometry(); } catch { return null; } };

test('the right edge dragged 100 px outwards makes the window 100 px wider; the page gets no press', async () => {
  const { shell, g } = await offlineShell();
  try {
    assert.deepEqual([g.width, g.height], [1280, 800]);
    const y = g.y + Math.round(g.height / 2);
    await drag(g.x + g.width - 2, y, 100, 0, () => geometry()?.width === g.width + 100, 'a window 1380 px wide');
    const after = windowGeometry();
    assert.deepEqual([after.x, after.width, after.height], [g.x, g.width + 100, g.height]);

    // A click just inside the border is the page's, and the press on the border never reached it.
    await waitFor(async () => (await evaluate(shell, 'innerWidth', OFFLINE)) === after.width,
      { what: 'the page at the new width', timeout: 10000 });
    const inside = after.width - 1 - 5;
    click(after.x + inside, y);
    const seen = await waitFor(async () => {
      const p = await presses(shell);
      return p.some(([kind]) => kind === 'click') ? p : null;
    }, { what: 'the click on the page', timeout: 10000 });
    assert.deepEqual(seen.map(([kind, px]) => [kind, px]), [['mousedown', inside], ['mouseup', inside], ['click', inside]]);
  } finally {
    await shell.stop();
  }
});

test('the bottom-right corner dragged inwards stops at the minimum size of 800 x 600', async () => {
  const { shell, g } = await offlineShell();
  try {
    // Further inwards than the minimum allows, in both directions at once.
    await drag(g.x + g.width - 1, g.y + g.height - 1, -(g.width - MIN.width + 150), -(g.height - MIN.height + 150),
      () => { const n = geometry(); return n && n.width === MIN.width && n.height === MIN.height; },
      'a window of 800 x 600');
    const after = windowGeometry();
    assert.deepEqual([after.x, after.y, after.width, after.height], [g.x, g.y, MIN.width, MIN.height]);
  } finally {
    await shell.stop();
  }
});

test('a corner press that the program reads only once the pointer has moved on resizes from the press', async () => {
  const { shell, g } = await offlineShell();
  try {
    const dx = -200;
    const dy = -100;
    await drag(g.x + g.width - 1, g.y + g.height - 1, dx, dy,
      () => { const n = geometry(); return n && n.width === g.width + dx && n.height === g.height + dy; },
      `a window of ${g.width + dx} x ${g.height + dy}`, { lateFor: shell });
    const after = windowGeometry();
    assert.deepEqual([after.x, after.y, after.width, after.height], [g.x, g.y, g.width + dx, g.height + dy]);
  } finally {
    await shell.stop();
  }
});

test('a maximized window has no resize border: the same press reaches the page', async () => {
  const { shell, g } = await offlineShell();
  try {
    const box = JSON.parse(await evaluate(shell,
      "JSON.stringify(document.getElementById('win-maximize').getBoundingClientRect())", OFFLINE));
    click(g.x + Math.round(box.x + box.width / 2), g.y + Math.round(box.y + box.height / 2));
    const max = await waitFor(() => { const n = geometry(); return n && n.width > g.width && n.height > g.height ? n : null; },
      { what: 'the maximized window', timeout: 10000 });
    await waitFor(async () => (await evaluate(shell, 'innerWidth', OFFLINE)) === max.width,
      { what: 'the page at the maximized width', timeout: 10000 });
    await evaluate(shell, 'window.__presses.length = 0', OFFLINE);

    const x = max.x + max.width - 2;
    const y = max.y + Math.round(max.height / 2);
    xdotool('mousemove', x, y, 'mousedown', 1);
    xdotool('mousemove', x - 100, y);
    xdotool('mouseup', 1);
    const seen = await waitFor(async () => {
      const p = await presses(shell);
      return p.some(([kind]) => kind === 'mouseup') ? p : null;
    }, { what: 'the press on the page', timeout: 10000 });
    assert.deepEqual(seen[0], ['mousedown', max.width - 2, y - max.y]);
    assert.deepEqual(windowGeometry(), max);
  } finally {
    await shell.stop();
  }
});
