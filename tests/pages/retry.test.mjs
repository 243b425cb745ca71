// The offline pages' retry: the button, the 5-second loop, and the fallback to a reload when the
// page runs outside the shell. Time is driven by Playwright's clock, frozen before the page loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, freezeClock, settled } from './harness.mjs';

const RETRY_PAGES = ['offline-windows.html', 'offline.html'];

async function openFrozen(browser, server, file, config) {
  const opened = await openPage(browser, server, file, config);
  await opened.page.addInitScript(() => {
    const count = (key) => sessionStorage.setItem(key, String(Number(sessionStorage.getItem(key) || 0) + 1));
    count('loads');
    // A reload is counted here when the page asks for it, before the old document goes, so a test
    // that reads it at once sees a reload that came too early, however late it would take effect.
    navigation.addEventListener('navigate', () => count('reloads asked'));
  });
  await freezeClock(opened.page);
  await opened.page.goto(opened.url);
  return opened;
}

function retryCalls(page) {
  return page.evaluate(() => window.__stub.log.filter((entry) => entry.startsWith('invoke')));
}

function isDisabled(page) {
  return page.evaluate(() => document.getElementById('offline-retry').disabled);
}

function loads(page) {
  return page.evaluate(() => Number(sessionStorage.getItem('loads')));
}

function reloadsAsked(page) {
  return page.evaluate(() => Number(sessionStorage.getItem('reloads asked')));
}

test('a click disables the button until its call has ended', async (t) => {
  const { server, browser } = await setUp(t);
  const outcomes = [
    ['true', { invokeValue: true }, true],
    ['false', { invokeValue: false }, true],
    ['a rejection', {}, false],
  ];
  for (const file of RETRY_PAGES) {
    for (const [name, config, ok] of outcomes) {
      await t.test(`${file}: call ends with ${name}`, async () => {
        const { context, page, errors } = await openFrozen(browser, server, file, { ...config, answers: { invoke: 'defer' } });
        assert.equal(await isDisabled(page), false, 'enabled at load');
        await page.click('#offline-retry');
        assert.equal(await isDisabled(page), true);
        assert.deepEqual(await retryCalls(page), ['invoke:retry_connect'], 'one call, without arguments');
        await settled(page);
        assert.equal(await isDisabled(page), true, 'still disabled while the call runs');
        await page.evaluate((resolve) => window.__stub.settle(0, resolve), ok);
        await settled(page);
        assert.equal(await isDisabled(page), false);
        assert.deepEqual(errors, []);
        await context.close();
      });
    }
  }
});

test('the loop calls retry_connect every 5000 ms from 5 s after binding', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of RETRY_PAGES) {
    await t.test(`${file}: ticks`, async () => {
      const { context, page, errors } = await openFrozen(browser, server, file, { invokeValue: false });
      const steps = [[4999, 0], [1, 1], [4999, 1], [1, 2], [5000, 3], [15000, 6]];
      for (const [ms, calls] of steps) {
        await page.clock.runFor(ms);
        assert.equal((await retryCalls(page)).length, calls, `after ${ms} more ms`);
      }
      assert.equal(await isDisabled(page), false, 'timer calls leave the button alone');
      assert.deepEqual(errors, []);
      await context.close();
    });

    await t.test(`${file}: rejected calls count as false and the loop goes on`, async () => {
      const { context, page, errors } = await openFrozen(browser, server, file, { answers: { invoke: 'reject' } });
      await page.clock.runFor(10000);
      assert.equal((await retryCalls(page)).length, 2);
      await page.click('#offline-retry');
      await settled(page);
      assert.equal(await isDisabled(page), false, 'enabled again after a rejection');
      await page.clock.runFor(5000);
      assert.equal((await retryCalls(page)).length, 4);
      assert.deepEqual(errors, [], 'no rejection escapes');
      await context.close();
    });

    await t.test(`${file}: calls are not serialised`, async () => {
      const { context, page } = await openFrozen(browser, server, file, { answers: { invoke: 'defer' } });
      await page.clock.runFor(5000);
      await page.click('#offline-retry');
      await page.clock.runFor(5000);
      assert.equal(await page.evaluate(() => window.__stub.pending.length), 3, 'a click and a tick do not wait for earlier calls');
      assert.equal(await isDisabled(page), true);
      await page.evaluate(() => window.__stub.settle(0, false));
      await settled(page);
      assert.equal(await isDisabled(page), true, 'the timer call ending does not enable the button');
      await page.evaluate(() => window.__stub.settle(1, true));
      await settled(page);
      assert.equal(await isDisabled(page), false);
      await context.close();
    });
  }
});

test('without the page-side API every retry reloads the page', async (t) => {
  const { server, browser } = await setUp(t);
  const cases = [
    ['no page-side API', { api: false }],
    ['no core.invoke', { corePart: false }],
  ];
  for (const file of RETRY_PAGES) {
    for (const [name, config] of cases) {
      await t.test(`${file}: ${name}`, async () => {
        const { context, page, errors } = await openFrozen(browser, server, file, config);
        assert.equal(await loads(page), 1);
        await page.clock.runFor(4999);
        assert.equal(await reloadsAsked(page), 0, 'no reload asked for before the first tick');
        assert.equal(await loads(page), 1);
        await Promise.all([page.waitForEvent('load'), page.clock.runFor(1)]);
        assert.equal(await loads(page), 2, 'the first tick reloads');
        await Promise.all([page.waitForEvent('load'), page.clock.runFor(5000)]);
        assert.equal(await loads(page), 3, 'the reloaded page goes on every 5 s');
        await Promise.all([page.waitForEvent('load'), page.click('#offline-retry')]);
        assert.equal(await loads(page), 4, 'a click reloads');
        assert.deepEqual(await retryCalls(page), []);
        assert.deepEqual(errors, []);
        await context.close();
      });
    }
  }
});

test('pages without the retry button start no loop', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of ['splash-windows.html', 'fragment.html']) {
    await t.test(file, async () => {
      const { context, page, errors } = await openPage(browser, server, file, { invokeValue: false });
      await page.route('**/fragment.html', (route) => route.fulfill({
        contentType: 'text/html',
        body: '<!DOCTYPE html><html lang="en"><body><h1 id="offline-title">x</h1>' +
          '<script src="shell-chrome.js"></script><script>QuillmarShell.bindOfflineRetry();</script></body></html>',
      }));
      await freezeClock(page);
      await page.goto(`${server.origin}/${file}`);
      await page.evaluate(() => window.QuillmarShell?.bindOfflineRetry());
      await page.clock.runFor(20000);
      assert.deepEqual(await retryCalls(page), []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
