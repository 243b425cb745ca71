// Only the user moves the window: a new window that nobody's input started changes nothing, a page
// reaches no built-in page on its own, and a navigation the shell asked for is over once it is
// shown. The application is served on 127.0.0.1, the foreign site on 127.0.0.2, another host on
// 127.0.0.3; a stand-in xdg-open records what is handed to the system. Clicks come through the window
// system where the user's press is part of the case.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fakeXdgOpen, openPage, pageTargets, realClickOn, realClickOnFrame, sleep, startShell, startSite, waitFor } from './harness.mjs';

function html(body) {
  return (req, res, origin) => {
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(body(origin, new URL(req.url, 'http://x').searchParams));
  };
}

// The application's page keeps the messages its frames post; its #open button opens a new window on
// window.__openTarget, #hash opens one on its own fragment #x, and #page2 is a link to /page2.
const appPage = () => `<!doctype html><title>App</title>
<button id="open" style="width:200px;height:50px">open</button>
<button id="hash" style="width:200px;height:50px">hash</button>
<a id="page2" href="/page2" style="display:block;width:200px;height:50px">page 2</a>
<script>
  window.__messages = [];
  addEventListener('message', (e) => window.__messages.push(String(e.data)));
  document.getElementById('open').onclick = () => window.open(window.__openTarget);
  document.getElementById('hash').onclick = () => window.open('#x');
</script>`;

// A frame that, with no click, asks every 500 ms for a new window on the next of the ?targets=
// (comma-separated, a counter appended where one ends with "="), and posts "tick <n>" to its parent.
const openerFrame = html(() => `<!doctype html><script>
  const targets = new URL(location.href).searchParams.get('targets').split(',');
  let n = 0;
  setInterval(() => {
    const t = targets[n % targets.length];
    window.open(t.endsWith('=') ? t + n : t);
    n += 1;
    parent.postMessage('tick ' + n, '*');
  }, 500);
</script>`);

// A frame that fills its box with one button; its click tells the parent, sends the top document to
// the built-in page ?page= (by ?how=location or ?how=open, a new window) and tells the parent again.
const builtInFrame = html(() => `<!doctype html>
<style>html, body, button { margin: 0; width: 100%; height: 100%; }</style>
<button id="go">go</button>
<script>
  const q = new URL(location.href).searchParams;
  document.getElementById('go').onclick = () => {
    parent.postMessage('clicked', '*');
    const page = 'weft://localhost/' + q.get('page');
    if (q.get('how') === 'open') window.open(page); else top.location = page;
    parent.postMessage('moved', '*');
  };
  parent.postMessage('frame ready', '*');
</script>`);

// Starts the sites, a stand-in xdg-open and the program on the application's page; runs `body` once
// the hand-over has come and the page is open, and cleans up whatever happens.
async function withApplication(body) {
  const xdg = fakeXdgOpen();
  const other = await startSite('127.0.0.3', {}, () => '<!doctype html><p>elsewhere</p>');
  const foreign = await startSite('127.0.0.2', { '/frame-opener': openerFrame, '/frame-built-in': builtInFrame },
    () => '<!doctype html><title>FOREIGN</title>');
  const app = await startSite('127.0.0.1', {
    '/': html(appPage),
    // A sign-in route that sends its user to an identity provider elsewhere.
    '/login': (req, res) => {
      res.writeHead(302, { location: `${other.origin}/signin` });
      res.end();
    },
  }, () => '<!doctype html><title>App page</title>');
  const start = `${app.origin}/`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  const pages = [];
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');
    pages.push(await openPage(shell, start));
    await pages[0].evaluate('window.__stays = true');
    await body({ shell, xdg, app, foreign, other, start, page: pages[0], pages });
  } finally {
    for (const p of pages) p.close();
    await shell.stop();
    await Promise.all([app.close(), foreign.close(), other.close()]);
    xdg.remove();
  }
}

const navigations = (shell) => shell.logLines().filter((l) => l.startsWith('navigate_window'));
const frameTag = (id, src) => `document.body.insertAdjacentHTML('beforeend',
  '<iframe id="${id}" style="width:300px;height:120px;border:0" src="${src}"></iframe>'), true`;
const pageLoads = (app) => app.requests.filter((r) => r === '/').length;

test("a foreign frame's click-less new windows, to a redirecting route and to the application itself, hand nothing over and reload nothing", async () => {
  await withApplication(async ({ shell, xdg, app, foreign, other, start, page }) => {
    const targets = [`${app.origin}/login`, `${app.origin}/?n=`, `${app.origin}/#/route-`, `${app.origin}/other/path-`];
    await page.evaluate(frameTag('opener', `${foreign.origin}/frame-opener?targets=${encodeURIComponent(targets.join(','))}`));
    // Each target three times over.
    await waitFor(() => page.evaluate("window.__messages.includes('tick 12')"), { what: "the frame's twelfth new window" });
    // The page that asked the twelfth is the page that was there from the start.
    assert.equal(await page.evaluate('window.__stays === true && location.href'), start);
    assert.deepEqual(xdg.lines(), []);
    assert.deepEqual(other.requests, []);
    assert.deepEqual(app.requests.filter((r) => r !== '/favicon.ico'), ['/']);
    assert.equal(pageLoads(app), 1);
    assert.deepEqual(navigations(shell), [`navigate_window: ok -> ${start}`]);
    assert.deepEqual((await pageTargets(shell)).map((t) => t.url), [start]);
  });
});

test('after a real click in a foreign frame, neither its location nor its new window takes the window to a built-in page', async (t) => {
  await withApplication(async ({ xdg, app, foreign, other, start, page }) => {
    let step = 0;
    for (const name of ['splash.html', 'splash-windows.html', 'offline.html', 'offline-windows.html']) {
      for (const how of ['location', 'open']) {
        await t.test(`${how}: ${name}`, async () => {
          step += 1;
          await page.evaluate("window.__messages.length = 0; document.getElementById('built-in')?.remove(); true");
          await page.evaluate(frameTag('built-in', `${foreign.origin}/frame-built-in?page=${name}&how=${how}`));
          await waitFor(() => page.evaluate("window.__messages.includes('frame ready')"), { what: 'the frame' });
          await realClickOnFrame(page, '#built-in', () => page.evaluate("window.__messages.includes('clicked')"));
          await waitFor(() => page.evaluate("window.__messages.includes('moved')"), { what: "the frame's move" });
          // A click of the application's own after it: its new window to another host reaches the
          // system's handler once what the frame asked for has been decided on.
          const after = `${other.origin}/after-${step}`;
          await page.evaluate(`window.__openTarget = ${JSON.stringify(after)}; true`);
          await realClickOn(page, '#open');
          await waitFor(() => xdg.lines().includes(`1 ${after}`), { what: `xdg-open of ${after}` });
          assert.equal(await page.evaluate('window.__stays === true && location.href'), start);
          assert.equal(pageLoads(app), 1);
        });
      }
    }
    assert.equal(xdg.lines().length, 8);
  });
});

test("the user's new window on the application's own fragment, then a move to /page2: the window stays on /page2", async (t) => {
  await withApplication(async ({ shell, app, start, pages }) => {
    const hashed = `${start}#x`;
    const showsOnly = async (url) => assert.deepEqual((await pageTargets(shell)).map((p) => p.url), [url]);
    for (const [path, how] of [['/page2', 'a click on a link'], ['/page3', "the page's own script"]]) {
      await t.test(how, async () => {
        const session = pages.at(-1);
        const loads = pageLoads(app);
        await realClickOn(session, '#hash');
        // The log masks a fragment.
        await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}#***`, 'the new window on #x');
        await waitFor(async () => (await session.evaluate('location.href')) === hashed, { what: `${hashed} shown` });
        if (how === 'a click on a link') {
          await realClickOn(session, '#page2');
        } else {
          await session.evaluate(`location.href = ${JSON.stringify(path)}; true`);
        }
        const target = `${app.origin}${path}`;
        pages.push(await openPage(shell, target));
        // Nothing marks the end of what does not happen: give a navigation asked for again the time
        // to come (on loopback it takes milliseconds).
        await sleep(3000);
        await showsOnly(target);
        assert.equal(pageLoads(app), loads, 'the application page was loaded again');
        // Back to the application's page for the next round.
        await pages.at(-1).evaluate(`location.href = ${JSON.stringify(start)}; true`);
        pages.push(await openPage(shell, start));
      });
    }
  });
});
