// The built-in title bar: its buttons reach the window, and the maximize glyph and label follow
// the window's state. The pages open with their clock frozen, so that the offline page's retry
// loop adds no call to the ones a test counts, however long the test takes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, openFrozenPage, settled } from './harness.mjs';

const TITLEBAR_PAGES = ['splash-windows.html', 'offline-windows.html'];

function log(page) {
  return page.evaluate(() => window.__stub.log.slice());
}

function clearLog(page) {
  return page.evaluate(() => { window.__stub.log.length = 0; });
}

// What the maximize button shows: which glyph is visible, and its label.
function shownState(page) {
  return page.evaluate(() => {
    const visible = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return {
      maximizeGlyph: visible('win-maximize-icon'),
      restoreGlyph: visible('win-restore-icon'),
      restoreHidden: document.getElementById('win-restore-icon').classList.contains('is-hidden'),
      maximizeHidden: document.getElementById('win-maximize-icon').classList.contains('is-hidden'),
      label: document.getElementById('win-maximize').getAttribute('aria-label'),
    };
  });
}

const NOT_MAXIMIZED = { maximizeGlyph: true, restoreGlyph: false, restoreHidden: true, maximizeHidden: false, label: 'Maximize' };
const MAXIMIZED = { maximizeGlyph: false, restoreGlyph: true, restoreHidden: false, maximizeHidden: true, label: 'Restore' };

test('title bar buttons and maximize state', async (t) => {
  const { server, browser } = await setUp(t);

  for (const file of TITLEBAR_PAGES) {
    await t.test(`${file}: at load, before binding, the maximize glyph shows`, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file, { api: false });
      await page.goto(url);
      assert.deepEqual(await shownState(page), NOT_MAXIMIZED);
      await context.close();
    });

    for (const [button, call] of [['#win-minimize', 'minimize'], ['#win-maximize', 'toggleMaximize'], ['#win-close', 'close']]) {
      await t.test(`${file}: a click on ${button} calls ${call}`, async () => {
        const { context, page, errors, url } = await openFrozenPage(browser, server, file);
        await page.goto(url);
        assert.deepEqual(await log(page), ['isMaximized', 'onResized'], 'binding asks for the state and listens for resizes');
        await clearLog(page);
        await page.click(button);
        await settled(page);
        const expected = call === 'toggleMaximize' ? ['toggleMaximize', 'isMaximized'] : [call];
        assert.deepEqual(await log(page), expected);
        assert.deepEqual(errors, []);
        await context.close();
      });
    }

    for (const [name, how] of [['minimize', 'reject'], ['close', 'reject'], ['onResized', 'reject']]) {
      await t.test(`${file}: a failed ${name} is ignored`, async () => {
        const { context, page, errors, url } = await openFrozenPage(browser, server, file, { answers: { [name]: how } });
        await page.goto(url);
        await page.click('#win-minimize');
        await page.click('#win-close');
        await settled(page);
        assert.deepEqual(await log(page), ['isMaximized', 'onResized', 'minimize', 'close']);
        assert.deepEqual(errors, [], 'no unhandled rejection reaches the page');
        await context.close();
      });
    }

    await t.test(`${file}: binding shows the window's state at once`, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file, { maximized: true });
      await page.goto(url);
      await settled(page);
      assert.deepEqual(await shownState(page), MAXIMIZED);
      await context.close();
    });

    await t.test(`${file}: a successful toggle switches glyph and label both ways`, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file);
      await page.goto(url);
      await settled(page);
      assert.deepEqual(await shownState(page), NOT_MAXIMIZED);
      await page.click('#win-maximize');
      await settled(page);
      assert.deepEqual(await shownState(page), MAXIMIZED);
      await page.click('#win-maximize');
      await settled(page);
      assert.deepEqual(await shownState(page), NOT_MAXIMIZED);
      await context.close();
    });

    await t.test(`${file}: the glyph waits for the toggle to complete`, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file, { answers: { toggleMaximize: 'defer' } });
      await page.goto(url);
      await settled(page);
      await page.click('#win-maximize');
      await settled(page);
      assert.deepEqual(await shownState(page), NOT_MAXIMIZED, 'nothing changes while the toggle runs');
      assert.deepEqual(await log(page), ['isMaximized', 'onResized', 'toggleMaximize']);
      await page.evaluate(() => window.__stub.settle(0, true));
      await settled(page);
      assert.deepEqual(await shownState(page), MAXIMIZED);
      await context.close();
    });

    await t.test(`${file}: every resize event shows the current state`, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file);
      await page.goto(url);
      await settled(page);
      for (const maximized of [true, true, false, true, false]) {
        await page.evaluate((m) => window.__stub.resize(m), maximized);
        await settled(page);
        assert.deepEqual(await shownState(page), maximized ? MAXIMIZED : NOT_MAXIMIZED);
      }
      await context.close();
    });

    await t.test(`${file}: a failed state query shows "not maximized"`, async () => {
      const { context, page, errors, url } = await openFrozenPage(browser, server, file, { maximized: true });
      await page.goto(url);
      await settled(page);
      assert.deepEqual(await shownState(page), MAXIMIZED);
      await page.evaluate(() => { window.__stub.answers.isMaximized = 'reject'; });
      await page.evaluate(() => window.__stub.resize(true));
      await settled(page);
      assert.deepEqual(await shownState(page), NOT_MAXIMIZED);
      assert.deepEqual(errors, []);
      await context.close();
    });

    await t.test(`${file}: a failed toggle leaves the glyph until the next resize`, async () => {
      const { context, page, errors, url } = await openFrozenPage(browser, server, file, { answers: { toggleMaximize: 'reject' } });
      await page.goto(url);
      await settled(page);
      // The window became maximized by other means but its resize event has not come yet.
      await page.evaluate(() => { window.__stub.state.maximized = true; });
      await page.click('#win-maximize');
      await settled(page);
      assert.deepEqual(await log(page), ['isMaximized', 'onResized', 'toggleMaximize'], 'no refresh after a failed toggle');
      assert.deepEqual(await shownState(page), NOT_MAXIMIZED);
      await page.evaluate(() => window.__stub.resize(true));
      await settled(page);
      assert.deepEqual(await shownState(page), MAXIMIZED);
      assert.deepEqual(errors, []);
      await context.close();
    });

    await t.test(`${file}: a window without onResized is bound all the same`, async () => {
      const { context, page, errors, url } = await openFrozenPage(browser, server, file, { omit: ['onResized'] });
      await page.goto(url);
      await page.click('#win-maximize');
      await settled(page);
      assert.deepEqual(await shownState(page), MAXIMIZED);
      assert.deepEqual(errors, []);
      await context.close();
    });

    await t.test(`${file}: the drag strip is left to the platform`, async () => {
      const { context, page, errors, url } = await openFrozenPage(browser, server, file);
      await page.goto(url);
      await settled(page);
      const strip = page.locator('.titlebar-drag');
      assert.equal(await strip.getAttribute('data-weft-drag-region'), '');
      assert.equal(await strip.getAttribute('aria-hidden'), 'true');
      const box = await strip.boundingBox();
      // 40 px bar less its 1 px bottom border; three 46 px buttons at the right of 1280 px.
      assert.deepEqual(box, { x: 0, y: 0, width: 1280 - 3 * 46, height: 39 });
      await page.mouse.move(box.x + 100, box.y + 20);
      await page.mouse.down();
      await page.mouse.move(box.x + 300, box.y + 30, { steps: 5 });
      await page.mouse.up();
      await strip.dblclick();
      await settled(page);
      assert.deepEqual(await log(page), ['isMaximized', 'onResized'], 'the script adds no dragging or maximizing of its own');
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

test('the title bar stays unbound without the page-side window API', async (t) => {
  const { server, browser } = await setUp(t);
  const cases = [
    ['no page-side API', { api: false }],
    ['no window part', { windowPart: false }],
  ];
  for (const [name, config] of cases) {
    await t.test(name, async () => {
      const { context, page, errors, url } = await openPage(browser, server, 'splash-windows.html', config);
      await page.goto(url);
      for (const button of ['#win-minimize', '#win-maximize', '#win-close']) await page.click(button);
      await settled(page);
      assert.deepEqual(await log(page), []);
      assert.deepEqual(await shownState(page), NOT_MAXIMIZED);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

// Pages that lack some of the title bar's elements: the rest is bound, nothing throws.
const FRAGMENTS = [
  {
    name: 'only the close button',
    markup: '<button type="button" id="win-close">x</button>',
    clicks: ['#win-close'],
    calls: ['isMaximized', 'onResized', 'close'],
  },
  {
    name: 'maximize button without glyph spans',
    markup: '<button type="button" id="win-maximize" aria-label="Maximize">m</button>',
    clicks: ['#win-maximize'],
    calls: ['isMaximized', 'onResized', 'toggleMaximize', 'isMaximized'],
    label: 'Maximize',
  },
  {
    name: 'maximize button with only one glyph span',
    markup: '<button type="button" id="win-maximize" aria-label="Maximize"><span id="win-maximize-icon"></span></button>',
    clicks: ['#win-maximize'],
    calls: ['isMaximized', 'onResized', 'toggleMaximize', 'isMaximized'],
    label: 'Maximize',
    hidden: { 'win-maximize-icon': false },
  },
  {
    name: 'glyph spans without their button',
    markup: '<span id="win-maximize-icon"></span><span id="win-restore-icon" class="is-hidden"></span><button type="button" id="win-minimize">_</button>',
    clicks: ['#win-minimize'],
    calls: ['isMaximized', 'onResized', 'minimize'],
    maximized: true,
    hidden: { 'win-maximize-icon': true, 'win-restore-icon': false },
  },
  {
    name: 'no title bar at all',
    markup: '<p>nothing to bind</p>',
    clicks: [],
    calls: ['isMaximized', 'onResized'],
  },
];

test('missing title bar elements are skipped', async (t) => {
  const { server, browser } = await setUp(t);
  for (const fragment of FRAGMENTS) {
    await t.test(fragment.name, async () => {
      const { context, page, errors } = await openPage(browser, server, 'fragment.html', { maximized: fragment.maximized });
      await page.route('**/fragment.html', (route) => route.fulfill({
        contentType: 'text/html',
        body: `<!DOCTYPE html><html lang="en"><body>${fragment.markup}` +
          '<script src="shell-chrome.js"></script><script>QuillmarShell.bindWindowsTitlebar();</script></body></html>',
      }));
      await page.goto(`${server.origin}/fragment.html`);
      for (const click of fragment.clicks) await page.click(click);
      await settled(page);
      assert.deepEqual(await log(page), fragment.calls);
      if (fragment.label) assert.equal(await page.getAttribute('#win-maximize', 'aria-label'), fragment.label);
      for (const [id, hidden] of Object.entries(fragment.hidden || {})) {
        assert.equal(await page.evaluate((i) => document.getElementById(i).classList.contains('is-hidden'), id), hidden, id);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
