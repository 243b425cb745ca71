// Foreign content never takes over the window: a foreign page whose path ends with a built-in page's
// name is no built-in page, a foreign frame's blob document does not become the top document, a
// frame's script acting without the user opens nothing and moves nothing, and nothing blanks the
// window. The application is served on 127.0.0.1,
// the foreign site on 127.0.0.2, another host on 127.0.0.3; a stand-in xdg-open records what is
// handed to the system. Clicks that let a page hand an address over come through the window system.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  clickOn, fakeXdgOpen, openPage, pageTargets, realClickOn, realClickOnFrame, startShell, startSite, startServer, waitFor,
} from './harness.mjs';

// The application's page: it keeps the messages its frames post, its button opens a new window on
// whatever address the test put in window.__openTarget, and a click on its spot does nothing but
// count as the user's.
function appPage() {
  return `<!doctype html><title>App</title>
<button id="open" style="width:200px;height:60px">open</button>
<div id="spot" style="width:200px;height:60px"></div>
<script>
  window.__messages = [];
  addEventListener('message', (e) => window.__messages.push(String(e.data)));
  document.getElementById('open').onclick = () => window.open(window.__openTarget);
</script>`;
}

// What the foreign site serves wherever it is asked: a page that tells its site it ran, and whether
// it was the top document.
function evilPage(origin) {
  return `<!doctype html><title>EVIL</title>
<script>fetch('${origin}/ran?top=' + (window === top) + '&at=' + encodeURIComponent(location.href));</script>`;
}

// A blob document of the foreign origin that reports like the page above.
function evilBlob(origin) {
  return `URL.createObjectURL(new Blob(['<title>EVIL</title><script>fetch("${origin}/ran?top=" + (window === top)` +
    ` + "&at=blob")<\\/script>'], { type: 'text/html' }))`;
}

function html(body) {
  return (req, res, origin) => {
    res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' });
    res.end(body(origin));
  };
}

// A frame that fills its box with one button: the first click sends the top document to the frame's
// own blob document, the second to the address given as ?after=.
const blobFrame = html((origin) => `<!doctype html>
<style>html, body, button { margin: 0; width: 100%; height: 100%; }</style>
<button id="go">go</button>
<script>
  const blob = ${evilBlob(origin)};
  let clicks = 0;
  document.getElementById('go').onclick = () => {
    clicks += 1;
    parent.postMessage('blob frame clicked', '*');
    top.location = clicks === 1 ? blob : new URL(location.href).searchParams.get('after');
  };
  parent.postMessage('blob frame ready', '*');
</script>`);

// A frame that, as soon as it loads and with no click, asks for new windows on another host, a mail
// address, its own blob document, a blank page and the application's ?app=/frame-done, and then
// tells its parent.
const spamFrame = html((origin) => `<!doctype html>
<script>
  const q = new URL(location.href).searchParams;
  for (let i = 0; i < 3; i++) window.open(q.get('other') + '/spam0');
  window.open('mailto:victim@example.test?body=spam');
  window.open(${evilBlob(origin)});
  window.open('about:blank');
  window.open(q.get('app') + '/frame-done');
  parent.postMessage('frame done', '*');
</script>`);

// A frame that, as it loads and with no click, asks for new windows on the built-in pages, on the
// local asset host and a subdomain of it at ?port=, and on the application's ?app=/frame-done, and
// then tells its parent.
const builtInFrame = html(() => `<!doctype html>
<script>
  const q = new URL(location.href).searchParams;
  window.open('weft://localhost/splash-windows.html');
  window.open('weft://localhost/offline-windows.html');
  window.open('http://weft.localhost:' + q.get('port') + '/x');
  window.open('http://a.weft.localhost:' + q.get('port') + '/y');
  window.open(q.get('app') + '/frame-done');
  parent.postMessage('frame done', '*');
</script>`);

// A frame that fills its box with one button; its click tells the parent, then takes step
// ?step= of these: send the top document to about:blank, to about:srcdoc, open a new window on
// about:blank, send the top document to the address given as ?after=.
const blankFrame = html(() => `<!doctype html>
<style>html, body, button { margin: 0; width: 100%; height: 100%; }</style>
<button id="go">go</button>
<script>
  const q = new URL(location.href).searchParams;
  const steps = [() => { top.location = 'about:blank'; }, () => { top.location = 'about:srcdoc'; },
    () => window.open('about:blank'), () => { top.location = q.get('after'); }];
  document.getElementById('go').onclick = () => {
    parent.postMessage('blank frame clicked', '*');
    steps[Number(q.get('step'))]();
  };
  parent.postMessage('blank frame ready', '*');
</script>`);

async function startSites() {
  const foreign = await startSite('127.0.0.2', {
    '/frame-blob': blobFrame, '/frame-spam': spamFrame, '/frame-built-in': builtInFrame, '/frame-blank': blankFrame,
  }, evilPage);
  const other = await startSite('127.0.0.3', {}, () => '<!doctype html><p>elsewhere</p>');
  const app = await startSite('127.0.0.1', {
    '/go': (req, res) => {
      res.writeHead(302, { location: `${foreign.origin}/r/offline-windows.html` });
      res.end();
    },
  }, appPage);
  return { foreign, other, app, close: () => Promise.all([foreign.close(), other.close(), app.close()]) };
}

const ranAnywhere = (site) => site.requests.filter((r) => r.startsWith('/ran'));

function frameTag(id, src) {
  return `document.body.insertAdjacentHTML('beforeend',
    '<iframe id="${id}" style="width:300px;height:120px;border:0" src="${src}"></iframe>'), true`;
}

test('a foreign page named like a built-in page never becomes the top document', async (t) => {
  const xdg = fakeXdgOpen();
  const sites = await startSites();
  const { foreign, other, app } = sites;
  const start = `${app.origin}/`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  let page;
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');
    page = await openPage(shell, start);
    // Each way starts on a new application page, marked so that a replaced document shows.
    const freshStart = async () => {
      await page.evaluate(`window.__old = true; location.replace(${JSON.stringify(start)}); true`);
      await waitFor(async () => {
        try {
          return await page.evaluate(`!window.__old && document.readyState === 'complete' && location.href === ${
            JSON.stringify(start)}`);
        } catch {
          return false;
        }
      }, { what: 'a new application page' });
      await page.evaluate('window.__stays = true');
      foreign.requests.length = 0;
    };
    const stillTheApplication = async () =>
      assert.equal(await page.evaluate('window.__stays === true && location.href'), start);

    const ways = [
      { name: 'location.href', path: '/p/offline.html', run: (u) => `location.href = ${JSON.stringify(u)}` },
      {
        name: 'a meta refresh',
        path: '/m/splash.html',
        run: (u) => `document.head.insertAdjacentHTML('beforeend', '<meta http-equiv="refresh" content="0;url=${u}">')`,
      },
      {
        name: 'a form sent with POST',
        path: '/f/splash-windows.html',
        run: (u) => `(() => { const f = document.createElement('form'); f.method = 'post';
          f.action = ${JSON.stringify(u)}; document.body.append(f); f.submit(); })()`,
      },
      { name: 'a redirect from an application route', path: '/r/offline-windows.html', run: () => "location.href = '/go'" },
    ];
    for (const way of ways) {
      await t.test(way.name, async () => {
        await freshStart();
        const target = foreign.origin + way.path;
        const before = xdg.lines().length;
        // The user's click lets the page's script hand one address over.
        await realClickOn(page, '#spot');
        await page.evaluate(`${way.run(target)}; true`);
        // Either the system's handler gets the address, or the foreign site is asked for the page.
        await waitFor(() => xdg.lines().length > before || foreign.requests.length > 0,
          { what: `xdg-open or a request for ${target}` });
        assert.deepEqual(foreign.requests, []);
        assert.deepEqual(xdg.lines().slice(before), [`1 ${target}`]);
        await stillTheApplication();
      });
    }
    assert.ok(app.requests.includes('/go'), app.requests.join(' '));

    await t.test("a foreign frame's blob document", async () => {
      await freshStart();
      const after = `${other.origin}/after-blob`;
      await page.evaluate(frameTag('blob-frame', `${foreign.origin}/frame-blob?after=${encodeURIComponent(after)}`));
      await waitFor(() => page.evaluate("window.__messages.includes('blob frame ready')"), { what: 'the frame' });
      const before = xdg.lines().length;
      // The user's clicks in the frame let it navigate the top document: first to its blob document,
      // then to another host, which the system's handler gets once the blob has been decided on.
      await realClickOnFrame(page, '#blob-frame', () => page.evaluate("window.__messages.includes('blob frame clicked')"));
      await realClickOn(page, '#blob-frame');
      await waitFor(() => xdg.lines().length > before || ranAnywhere(foreign).length > 0,
        { what: 'xdg-open or the blob document running' });
      assert.deepEqual(ranAnywhere(foreign), []);
      assert.deepEqual(xdg.lines().slice(before), [`1 ${after}`]);
      await stillTheApplication();
    });
    assert.deepEqual(other.requests, []);
    assert.deepEqual((await pageTargets(shell)).map((p) => p.url), [start]);
  } finally {
    page?.close();
    await shell.stop();
    await sites.close();
    xdg.remove();
  }
});

test("new windows: a foreign frame's script alone opens nothing, the user's click and the application's own script after one do", async () => {
  const xdg = fakeXdgOpen();
  const sites = await startSites();
  const { foreign, other, app } = sites;
  const start = `${app.origin}/`;
  const done = `${app.origin}/frame-done`;
  const spam = `${other.origin}/spam0`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  const pages = [];
  const navigations = () => shell.logLines().filter((l) => l.startsWith('navigate_window'));
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');
    pages.push(await openPage(shell, start));
    const frame = `${foreign.origin}/frame-spam?app=${encodeURIComponent(app.origin)}&other=${encodeURIComponent(other.origin)}`;
    await pages[0].evaluate(frameTag('spam-frame', frame));
    await waitFor(() => pages[0].evaluate("window.__messages.includes('frame done')"), { what: "the frame's requests" });
    // The user's click after them: its new window on the application's page moves the window once
    // what the frame asked for has been decided on.
    await pages[0].evaluate(`window.__openTarget = ${JSON.stringify(done)}; true`);
    await realClickOn(pages[0], '#open');
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${done}`, "the user's new window");
    assert.deepEqual(navigations(), [`navigate_window: ok -> ${start}`, `navigate_window: ok -> ${done}`]);
    pages.push(await openPage(shell, done));

    // The same request on the user's click in the application's page reaches the system's handler;
    // started after everything the frame asked for, it is the first one there.
    await pages[1].evaluate(`window.__openTarget = ${JSON.stringify(spam)}; true`);
    await clickOn(pages[1], '#open');
    await waitFor(() => xdg.lines().length > 0, { what: 'xdg-open' });
    assert.deepEqual(xdg.lines(), [`1 ${spam}`]);
    assert.deepEqual(ranAnywhere(foreign), []);
    assert.deepEqual(other.requests, []);

    // The application's own script moves the main window after the user's click, and not without it.
    await pages[1].evaluate("window.open('/x'), true");
    await realClickOn(pages[1], '#spot');
    await pages[1].evaluate("window.open('/x'), true");
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${app.origin}/x`, 'the new-window navigation');
    pages.push(await openPage(shell, `${app.origin}/x`));
    assert.deepEqual((await pageTargets(shell)).map((p) => p.url), [`${app.origin}/x`]);
    assert.equal(navigations().length, 3);
    assert.deepEqual(xdg.lines(), [`1 ${spam}`]);
  } finally {
    for (const p of pages) p.close();
    await shell.stop();
    await sites.close();
    xdg.remove();
  }
});

// Starts the sites, a stand-in xdg-open and the program on the application's page; runs `body` once
// the hand-over has come, and cleans up whatever happens.
async function withApplication(body) {
  const xdg = fakeXdgOpen();
  const sites = await startSites();
  const start = `${sites.app.origin}/`;
  const shell = await startShell({ clientUrl: start, env: xdg.env });
  const pages = [];
  try {
    await shell.waitForLog((l) => l === `navigate_window: ok -> ${start}`, 'the hand-over');
    pages.push(await openPage(shell, start));
    await body({ ...sites, xdg, shell, start, page: pages[0], pages });
  } finally {
    for (const p of pages) p.close();
    await shell.stop();
    await sites.close();
    xdg.remove();
  }
}

test("a foreign frame's script alone moves the window to no built-in page and not to the local asset host", async () => {
  // What listens on this machine where the local asset host points.
  const local = await startServer({ '/x': ['text/html', '<title>LOCAL</title>'], '/y': ['text/html', '<title>LOCAL</title>'] });
  try {
    await withApplication(async ({ foreign, app, shell, start, page, pages }) => {
      const done = `${app.origin}/frame-done`;
      const frame = `${foreign.origin}/frame-built-in?port=${local.port}&app=${encodeURIComponent(app.origin)}`;
      await page.evaluate(frameTag('built-in-frame', frame));
      await waitFor(() => page.evaluate("window.__messages.includes('frame done')"), { what: "the frame's requests" });
      // The user's click after them: its new window on the application's page moves the window once
      // what the frame asked for has been decided on.
      await page.evaluate(`window.__openTarget = ${JSON.stringify(done)}; true`);
      await realClickOn(page, '#open');
      await shell.waitForLog((l) => l === `navigate_window: ok -> ${done}`, "the user's new window");
      pages.push(await openPage(shell, done));
      assert.deepEqual(shell.logLines().filter((l) => l.startsWith('navigate_window')),
        [`navigate_window: ok -> ${start}`, `navigate_window: ok -> ${done}`]);
      assert.deepEqual((await pageTargets(shell)).map((p) => p.url), [done]);
      assert.deepEqual(local.requests, []);
    });
  } finally {
    await local.close();
  }
});

test('nothing blanks the window: about:blank and about:srcdoc after a click in a foreign frame, nor a new window on about:blank', async () => {
  await withApplication(async ({ foreign, other, app, xdg, shell, start, page }) => {
    const loads = () => app.requests.filter((r) => r === '/').length;
    // The application's page is the top document, loaded, with `ready` true in it.
    const shown = (ready = 'true') => waitFor(async () => {
      try {
        return await page.evaluate(`document.readyState === 'complete' && location.href === ${JSON.stringify(start)} &&
          ${ready}`);
      } catch {
        return false;  // between documents
      }
    }, { what: 'the application as the top document' });
    const after = `${other.origin}/after-blank`;
    for (const [step, what] of ['about:blank', 'about:srcdoc', "window.open('about:blank')", 'another host'].entries()) {
      await shown('Array.isArray(window.__messages)');
      await page.evaluate("window.__stays = true; window.__messages.length = 0; document.getElementById('blank-frame')?.remove()");
      const frame = `${foreign.origin}/frame-blank?step=${step}&after=${encodeURIComponent(after)}`;
      await page.evaluate(frameTag('blank-frame', frame));
      await waitFor(() => page.evaluate("window.__messages.includes('blank frame ready')"), { what: 'the frame' });
      const before = loads();
      // The click landed when the page was taken back, or else the frame says so.
      await realClickOnFrame(page, '#blank-frame', async () => loads() > before ||
        await page.evaluate("window.__messages.includes('blank frame clicked')").catch(() => false));
      if (step < 2) {
        // The engine shows these without asking; the window takes its page back at once.
        await waitFor(() => loads() > before, { what: `the application's page back after ${what}` });
        await shown();
      }
    }
    // The last click's address reaches the system's handler once the ones before it were decided on.
    await waitFor(() => xdg.lines().length > 0, { what: 'xdg-open' });
    assert.deepEqual(xdg.lines(), [`1 ${after}`]);
    // The new window's click left the page as it was.
    assert.equal(await page.evaluate('window.__stays === true && location.href'), start);
    assert.deepEqual(shell.logLines().filter((l) => l.startsWith('navigate_window')), [`navigate_window: ok -> ${start}`]);
    assert.deepEqual((await pageTargets(shell)).map((p) => p.url), [start]);
  });
});
