// Motion: the offline signal stands still when the user prefers reduced motion; the splash
// spinner turns regardless. The offline pages open with their clock frozen, their retry loop still;
// the frozen clock holds the page's timers only, not its CSS animations.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, openFrozenPage } from './harness.mjs';

function animations(page, selector) {
  return page.evaluate((s) => [...document.querySelectorAll(s)].map((element) => {
    const style = getComputedStyle(element);
    return {
      name: style.animationName,
      delay: style.animationDelay,
      opacity: style.opacity,
      running: element.getAnimations().some((a) => a.playState === 'running'),
    };
  }), selector);
}

test('reduced motion stills the offline signal', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of ['offline-windows.html', 'offline.html']) {
    await t.test(`${file}: no preference`, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file);
      await page.emulateMedia({ reducedMotion: 'no-preference' });
      await page.goto(url);
      const rings = await animations(page, '.signal .ring');
      assert.deepEqual(rings.map((r) => [r.name, r.delay, r.running]),
        [['ringPulse', '0s', true], ['ringPulse', '0.85s', true], ['ringPulse', '1.7s', true]]);
      assert.deepEqual((await animations(page, '.signal .icon')).map((r) => [r.name, r.running]), [['iconPulse', true]]);
      assert.deepEqual((await animations(page, '.dots i')).map((r) => [r.name, r.delay, r.running]),
        [['dotBlink', '0s', true], ['dotBlink', '0.2s', true], ['dotBlink', '0.4s', true]]);
      await context.close();
    });

    await t.test(`${file}: reduce`, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.goto(url);
      const rings = await animations(page, '.signal .ring');
      assert.equal(rings.length, 3);
      for (const ring of rings) assert.deepEqual([ring.name, ring.opacity, ring.running], ['none', '0.25', false]);
      for (const selector of ['.signal .icon', '.dots i']) {
        for (const still of await animations(page, selector)) assert.deepEqual([still.name, still.running], ['none', false], selector);
      }
      await context.close();
    });
  }

  for (const file of ['splash-windows.html', 'splash.html']) {
    for (const reducedMotion of ['no-preference', 'reduce']) {
      await t.test(`${file}: the spinner turns with ${reducedMotion}`, async () => {
        const { context, page, url } = await openPage(browser, server, file);
        await page.emulateMedia({ reducedMotion });
        await page.goto(url);
        const spinner = await page.evaluate(() => {
          const element = document.querySelector('.spinner');
          const style = getComputedStyle(element);
          const [animation] = element.getAnimations();
          return {
            name: style.animationName,
            duration: style.animationDuration,
            timing: style.animationTimingFunction,
            iterations: style.animationIterationCount,
            running: animation?.playState,
            to: animation?.effect.getKeyframes().at(-1).transform,
          };
        });
        assert.deepEqual(spinner, {
          name: 'spin', duration: '0.8s', timing: 'linear', iterations: 'infinite', running: 'running', to: 'rotate(360deg)',
        });
        await context.close();
      });
    }
  }
});
