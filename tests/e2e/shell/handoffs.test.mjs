// How often pages may hand an address to the system's handler: once for each real press of the user
// (through the window system, as xdotool sends it) within 5 s, and once more on a page that the shell
// navigated to; the shell's own navigations and their redirects are not limited. A refusal writes one
// log line for its burst. The application is served on 127.0.0.1, the foreign site on 127.0.0.2,
// another host on 127.0.0.3; a stand-in xdg-open records what is handed to the system.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import {
  fakeXdgOpen, openPage, pageTargets, realClickOn, realClickOnFrame, sleep, startShell, startSite, waitFor, windowGeometry,
} from './harness.mjs';

const REFUSED = 'open_externally: refused without the user\'s input: ';

function html(body) {
  return (req, res, origin) => {
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(body(origin, new URL(req.url, 'http://x').searchParams));
  };
}

// Starts the sites, a stand-in xdg-open and the program on `clientPath` of the application; runs
// `body` and cleans up whatever happens.
async function withShell(appRoutes, clientPath, body) {
  const xdg = fakeXdgOpen();
  const other = await startSite('127.0.0.3', {}, () => '<!doctype html><p>elsewhere</p>');
  const foreign = await startSite('127.0.0.2', {
    // One button over the whole frame; its click makes the frame send the top document to another
    // host (/<?name=, else spam><n>) every second (or every ?every= ms) from then on. It tells its
    // parent when it is ready and when it is clicked.
    '/frame-interval': html((origin, q) => `<!doctype html>
<style>html, body, button { margin: 0; width: 100%; height: 100%; }</style>
<button id="go">go</button>
<script>
  let i = 0;
  document.getElementById('go').onclick = () => {
    parent.postMessage('clicked', '*');
    setInterval(() => { top.location = ${JSON.stringify(`${other.origin}/${q.get('name') || 'spam'}`)} + i++; },
      ${Number(q.get('every') || 1000)});
  };
  parent.postMessage('frame ready', '*');
</script>`),
  }, () => '<!doctype html><title>FOREIGN</title>');
  const app = await startSite('127.0.0.1', appRoutes(foreign, other), (origin) => `<!doctype html><title>App</title>
<script>
  window.__messages = [];
  addEventListener('message', (e) => window.__messages.push(String(e.data)));
</script>`);
  const start = `${app.origin}${clientPath}`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  const pages = [];
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');
    await body({ shell, xdg, app, foreign, other, start, pages });
  } finally {
    for (const p of pages) p.close();
    await shell.stop();
    await Promise.all([app.close(), foreign.close(), other.close()]);
    xdg.remove();
  }
}

const refusals = (shell) => shell.logLines().filter((l) => l.startsWith(REFUSED));

test('after one real click a foreign frame that keeps sending the window away hands over two addresses at most in 30 s', async () => {
  await withShell(() => ({}), '/', async ({ shell, xdg, foreign, other, start, pages }) => {
    const page = await openPage(shell, start);
    pages.push(page);
    await page.evaluate(`document.body.insertAdjacentHTML('beforeend',
      '<iframe id="frame" style="width:300px;height:120px;border:0" src="${foreign.origin}/frame-interval"></iframe>'), true`);
    await waitFor(() => page.evaluate("window.__messages.includes('frame ready')"), { what: 'the frame' });
    await realClickOnFrame(page, '#frame', () => page.evaluate("window.__messages.includes('clicked')"));
    const clicked = Date.now();
    await waitFor(() => xdg.lines().length > 0, { what: 'the first hand-off' });
    await waitFor(() => refusals(shell).length > 0, { what: 'the first refusal' });
    // The frame goes on all the while; whatever it gets in the 30 s is there by then.
    await sleep(Math.max(0, clicked + 30000 - Date.now()));
    // The click's hand-off, and the one of the page that the shell navigated to.
    assert.deepEqual(xdg.lines(), [`1 ${other.origin}/spam0`, `1 ${other.origin}/spam1`]);
    // Some 28 refusals, one burst: one line.
    assert.deepEqual(refusals(shell), [`${REFUSED}${other.origin}/spam2`]);
    assert.equal(await page.evaluate('location.href'), start);
    assert.deepEqual(other.requests, []);
  });
});

test("an application page that sends its user to a foreign page as it loads hands it over once, and not again", async () => {
  // The page tries three times, a second apart, then goes on to /after.
  const routes = (foreign) => ({
    '/signin-first': html(() => `<!doctype html><script>
  window.__tries = 0;
  const go = () => { window.__tries += 1; location.href = ${JSON.stringify(`${foreign.origin}/signin`)}; };
  go();
  setTimeout(go, 1000);
  setTimeout(go, 2000);
  setTimeout(() => { location.href = '/after'; }, 3000);
</script>`),
  });
  await withShell(routes, '/signin-first', async ({ shell, xdg, app, foreign }) => {
    // The navigation to /after comes after the page's last try, so by then all three were decided on.
    await waitFor(() => app.requests.includes('/after'), { what: 'the page going on to /after' });
    await waitFor(async () => (await pageTargets(shell)).some((t) => t.url === `${app.origin}/after`),
      { what: '/after in the window' });
    assert.deepEqual(xdg.lines(), [`1 ${foreign.origin}/signin`]);
    assert.deepEqual(refusals(shell), [`${REFUSED}${foreign.origin}/signin`]);
    assert.deepEqual(foreign.requests, []);
  });
});

test('a hand-over whose first request is redirected to a foreign page hands that page over once', async () => {
  const routes = (foreign) => ({
    '/login': (req, res) => {
      res.writeHead(302, { location: `${foreign.origin}/signin` });
      res.end();
    },
  });
  await withShell(routes, '/login', async ({ shell, xdg, app, foreign }) => {
    await waitFor(() => xdg.lines().length > 0, { what: 'the hand-off' });
    // Nothing marks the end of what does not happen: give a navigation asked for again the time to
    // come (on loopback it takes milliseconds).
    await sleep(3000);
    assert.deepEqual(xdg.lines(), [`1 ${foreign.origin}/signin`]);
    assert.deepEqual(app.requests.filter((r) => r === '/login'), ['/login']);
    assert.deepEqual(foreign.requests, []);
    assert.deepEqual(refusals(shell), []);
  });
});

test('two real clicks on a foreign link hand it over twice, and a script after them not at all', async () => {
  // The hand-over's page moves on to /links by itself, so the page with the link has no hand-off of
  // its own.
  const routes = (foreign, other) => ({
    '/': html(() => "<!doctype html><script>location.replace('/links')</script>"),
    '/links': html(() => `<!doctype html><title>Links</title>
<a id="away" href="${other.origin}/away" style="display:block;width:300px;height:80px;font-size:30px">away</a>`),
  });
  await withShell(routes, '/', async ({ shell, xdg, app, other, pages }) => {
    const links = `${app.origin}/links`;
    const page = await openPage(shell, links);
    pages.push(page);
    await page.evaluate('window.__stays = true');
    const away = `1 ${other.origin}/away`;
    await realClickOn(page, '#away');
    await waitFor(() => xdg.lines().length === 1, { what: 'the first click handed over' });
    await realClickOn(page, '#away');
    await waitFor(() => xdg.lines().length === 2, { what: 'the second click handed over' });
    assert.deepEqual(refusals(shell), []);
    // Both clicks have had theirs; the page's own script gets none.
    await page.evaluate(`location.href = ${JSON.stringify(`${other.origin}/away`)}; true`);
    await shell.waitForLog((l) => l.startsWith(REFUSED), "the script's refusal");
    assert.deepEqual(xdg.lines(), [away, away]);
    assert.equal(await page.evaluate('window.__stays === true && location.href'), links);
    assert.deepEqual(other.requests, []);
  });
});

test("typing into the application's text box gives a foreign frame that keeps sending the window away nothing more; Enter on a focused link still hands it over", async () => {
  await withShell(() => ({}), '/', async ({ shell, xdg, foreign, other, start, pages }) => {
    const page = await openPage(shell, start);
    pages.push(page);
    await page.evaluate(`document.body.insertAdjacentHTML('beforeend',
      '<input id="text" style="width:300px;height:40px"><a id="away" href="${other.origin}/away">away</a>' +
      '<iframe id="frame" style="width:300px;height:120px;border:0" src="${foreign.origin}/frame-interval?every=100&name=fast"></iframe>'), true`);
    await waitFor(() => page.evaluate("window.__messages.includes('frame ready')"), { what: 'the frame' });
    await realClickOnFrame(page, '#frame', () => page.evaluate("window.__messages.includes('clicked')"));
    // The click's hand-off and the one of the page that the shell navigated to, then refusals.
    await waitFor(() => xdg.lines().length === 2, { what: 'the first two hand-offs' });
    await waitFor(() => refusals(shell).length > 0, { what: 'the first refusal' });
    // Keys through the window system, into the focused text box.
    await page.evaluate("document.getElementById('text').focus(), true");
    execFileSync('xdotool', ['windowfocus', '--sync', windowGeometry().id]);
    execFileSync('xdotool', ['type', '--delay', '50', 'abcdefghijklmnopqrst']);
    await waitFor(async () => (await page.evaluate("document.getElementById('text').value")) === 'abcdefghijklmnopqrst',
      { what: 'the 20 letters typed' });
    // The frame has tried ten times more meanwhile.
    await sleep(1000);
    assert.deepEqual(xdg.lines(), [`1 ${other.origin}/fast0`, `1 ${other.origin}/fast1`]);

    // Without the frame, Enter on a focused link to another host hands that one over.
    await page.evaluate("document.getElementById('frame').remove(); document.getElementById('away').focus(), true");
    execFileSync('xdotool', ['key', 'Return']);
    await waitFor(() => xdg.lines().length === 3, { what: 'the link handed over' });
    assert.equal(xdg.lines()[2], `1 ${other.origin}/away`);
    assert.equal(await page.evaluate('location.href'), start);
    assert.deepEqual(other.requests, []);
  });
});
