// The navigation policy of the real program: links to other hosts, mailto links and Ctrl-clicks go
// to the system's handler (a stand-in xdg-open first on PATH records what it is given), the window
// stays on the application, window.open moves the main window, and nothing else is opened.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  click, clickOn, fakeXdgOpen, openPage, pageTargets, realClickOn, startShell, startSite, waitFor, windowGeometry,
} from './harness.mjs';

// The application page: links of every kind, and a record of the page commands it sends with
// their answers.
function appPage(origin, other) {
  return `<!doctype html><title>App</title>
<style>a { display: block; margin: 12px; font-size: 20px; }</style>
<a id="other" href="${other}/elsewhere">another host</a>
<a id="mail" href="mailto:help@quillmar.test?subject=Hi">mail</a>
<a id="mail2" href="mailto:after-ftp@quillmar.test">mail after ftp</a>
<a id="inapp" href="${origin}/next">in-app</a>
<a id="ftp" href="ftp://127.0.0.3/file.txt">ftp</a>
<script>
  window.__calls = [];
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url) {
    const call = { url: decodeURIComponent(String(url)), reply: null };
    window.__calls.push(call);
    this.addEventListener('loadend', () => { call.reply = this.responseText; });
    return open.apply(this, arguments);
  };
</script>`;
}

// Runs `body(page)` on a DevTools session of the page whose URL is exactly `url`, once it has loaded.
async function onPage(shell, url, body) {
  const page = await openPage(shell, url);
  try {
    return await body(page);
  } finally {
    page.close();
  }
}

const CTRL = 2;

test('links and new windows on an admitted application page', async () => {
  const xdg = fakeXdgOpen();
  const elsewhere = await startSite('127.0.0.3', {}, () => '<!doctype html><p>elsewhere</p>');
  const app = await startSite('127.0.0.1', {}, (origin) => appPage(origin, elsewhere.origin));
  const start = `${app.origin}/`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  const recorded = (what) => waitFor(() => xdg.lines().find((l) => l === `1 ${what}`), { what: `xdg-open ${what}` });
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');

    await onPage(shell, start, async (page) => {
      await page.evaluate('window.__stays = true');
      // A plain click on a link to another host: the navigation is refused and handed over. Each
      // hand-off of a link needs the user's own click, through the window system.
      await realClickOn(page, '#other');
      await recorded(`${elsewhere.origin}/elsewhere`);
      // A mailto link likewise.
      await realClickOn(page, '#mail');
      await recorded('mailto:help@quillmar.test?subject=Hi');
      // A Ctrl-click on an in-app link is intercepted in the page and sent to the system.
      await clickOn(page, '#inapp', CTRL);
      await recorded(`${app.origin}/next`);
      const calls = await waitFor(async () => {
        const c = await page.evaluate('window.__calls');
        return c.length === 1 && c[0].reply !== null ? c : null;
      }, { what: 'the answer to open_url' });
      assert.equal(calls[0].url, `weft://ipc/plugin:opener|open_url?${JSON.stringify({ url: `${app.origin}/next` })}`);
      assert.deepEqual(JSON.parse(calls[0].reply), { ok: true, value: null });
      // An ftp link goes nowhere. The mailto click after it comes the same way, so once it is
      // recorded the ftp link has been decided on.
      await realClickOn(page, '#ftp');
      await realClickOn(page, '#mail2');
      await recorded('mailto:after-ftp@quillmar.test');
      assert.equal(await page.evaluate('window.__stays === true && location.href'), start);
    });
    assert.deepEqual(xdg.lines(), [`1 ${elsewhere.origin}/elsewhere`, '1 mailto:help@quillmar.test?subject=Hi',
      `1 ${app.origin}/next`, '1 mailto:after-ftp@quillmar.test']);
    assert.deepEqual(elsewhere.requests, []);
    assert.ok(!app.requests.includes('/next'), app.requests.join(' '));

    // window.open of an in-app URL on the user's click (through the window system, on an empty
    // spot of the page) moves the main window; no second window opens.
    await onPage(shell, start, async (page) => {
      await page.evaluate("window.__pressed = false; addEventListener('mousedown', () => { window.__pressed = true; }), true");
      const g = windowGeometry();
      click(g.x + 700, g.y + 500);
      await waitFor(() => page.evaluate('window.__pressed'), { what: 'the click on the page' });
      return page.evaluate("window.open('/popup'), true");
    });
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${app.origin}/popup`, 'the new-window navigation');
    await onPage(shell, `${app.origin}/popup`, async () => {});
    const pages = (await pageTargets(shell)).map((t) => t.url);
    assert.deepEqual(pages, [`${app.origin}/popup`]);
    assert.equal(shell.logLines().filter((l) => l.startsWith('navigate_window: ok -> ')).length, 2);
    assert.equal(xdg.lines().length, 4);
  } finally {
    await shell.stop();
    await app.close();
    await elsewhere.close();
    xdg.remove();
  }
});

test('on a page the permission set does not admit, a Ctrl-click on a link does nothing at all', async () => {
  const xdg = fakeXdgOpen();
  const foreign = await startSite('127.0.0.2', {}, (origin) => appPage(origin, 'http://127.0.0.3:9'));
  const start = `${foreign.origin}/`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');
    await onPage(shell, start, async (page) => {
      await page.evaluate('window.__stays = true');
      await clickOn(page, '#inapp', CTRL);
      // The click was taken from the page and the command refused.
      const calls = await waitFor(async () => {
        const c = await page.evaluate('window.__calls');
        return c.length === 1 && c[0].reply !== null ? c : null;
      }, { what: 'the answer to open_url' });
      assert.ok(calls[0].url.startsWith('weft://ipc/plugin:opener|open_url?'), calls[0].url);
      assert.equal(JSON.parse(calls[0].reply).ok, false);
      assert.equal(await page.evaluate('window.__stays === true && location.href'), start);
    });
    assert.deepEqual(xdg.lines(), []);
    assert.ok(!foreign.requests.includes('/next'), foreign.requests.join(' '));
    assert.deepEqual((await pageTargets(shell)).map((t) => t.url), [start]);
  } finally {
    await shell.stop();
    await foreign.close();
    xdg.remove();
  }
});
