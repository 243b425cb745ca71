// The files themselves: document frame, line breaks, what each page loads and calls, the one
// global of the page script, and the measures and colours of the title bar and screens. The offline
// pages open with their clock frozen: without the page-side API their retry loop would reload the
// page every 5 s, under a test that is still reading it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { setUp, openPage, openFrozenPage, settled, readStatic, STATIC_DIR } from './harness.mjs';

test('text files use CRLF line breaks only', () => {
  const textFiles = readdirSync(STATIC_DIR).filter((name) => /\.(html|js)$/.test(name));
  assert.deepEqual(textFiles.sort(), ['index.html', 'offline-windows.html', 'offline.html', 'shell-chrome.js', 'splash-windows.html', 'splash.html']);
  for (const name of textFiles) {
    const text = readStatic(name).toString('utf8');
    assert.ok(text.endsWith('\r\n'), `${name} ends with a line break`);
    assert.equal(text.replace(/\r\n/g, '').search(/[\r\n]/), -1, `${name} has a bare CR or LF`);
  }
});

// What each page is made of: viewport, the scripts it loads and the calls it makes.
const PAGES = [
  ['splash-windows.html', { viewport: true, scripts: ['shell-chrome.js', 'QuillmarShell.bindWindowsTitlebar();'], titlebar: true }],
  ['offline-windows.html', {
    viewport: true,
    scripts: ['shell-chrome.js', 'QuillmarShell.bindWindowsTitlebar(); QuillmarShell.bindOfflineRetry();'],
    titlebar: true,
  }],
  ['splash.html', { viewport: true, scripts: [], strip: 44 }],
  ['offline.html', { viewport: true, scripts: ['shell-chrome.js', 'QuillmarShell.bindOfflineRetry();'], strip: 44, appRegion: true }],
  ['index.html', { viewport: false, scripts: [], empty: true }],
];

test('document frame of every page', async (t) => {
  const { server, browser } = await setUp(t);
  for (const [file, expected] of PAGES) {
    await t.test(file, async () => {
      const { context, page, errors, url } = await openFrozenPage(browser, server, file);
      await page.goto(url);
      const facts = await page.evaluate(() => ({
        doctype: document.doctype?.name,
        lang: document.documentElement.lang,
        charset: document.characterSet,
        title: document.title,
        viewport: document.querySelector('meta[name="viewport"]')?.content ?? null,
        scripts: [...document.scripts].map((s) => s.getAttribute('src') ?? s.textContent.trim()),
        scriptsLast: [...document.scripts].every((s) => s.parentElement === document.body
          && [...document.body.children].slice(-document.scripts.length).includes(s)),
        styles: document.querySelectorAll('style').length,
        bodyChildren: document.body.children.length,
        titlebar: document.querySelectorAll('header.titlebar > .titlebar-drag + .window-controls').length,
        buttons: [...document.querySelectorAll('.window-controls > button')].map((b) => [b.id, b.type, b.className, b.getAttribute('aria-label')]),
        strip: (() => {
          const strip = document.querySelector('.shell > .titlebar-drag');
          return strip && {
            height: strip.getBoundingClientRect().height,
            drag: strip.hasAttribute('data-weft-drag-region'),
            style: strip.getAttribute('style'),
          };
        })(),
      }));
      assert.equal(facts.doctype, 'html');
      assert.equal(facts.lang, 'en');
      assert.equal(facts.charset, 'UTF-8');
      assert.equal(facts.title, 'Quillmar');
      assert.equal(facts.viewport, expected.viewport ? 'width=device-width, initial-scale=1.0' : null);
      assert.deepEqual(facts.scripts, expected.scripts);
      assert.ok(facts.scriptsLast, 'scripts stand at the end of the body');
      if (expected.empty) {
        assert.deepEqual([facts.styles, facts.bodyChildren], [0, 0]);
      }
      if (expected.titlebar) {
        assert.equal(facts.titlebar, 1);
        assert.deepEqual(facts.buttons, [
          ['win-minimize', 'button', '', 'Minimize'],
          ['win-maximize', 'button', '', 'Maximize'],
          ['win-close', 'button', 'close', 'Close'],
        ]);
      } else {
        assert.equal(facts.titlebar, 0);
      }
      if (expected.strip) {
        assert.equal(facts.strip.height, expected.strip);
        assert.equal(facts.strip.drag, true);
        assert.equal(facts.strip.style, expected.appRegion ? '-webkit-app-region: drag; app-region: drag' : null);
      } else {
        assert.equal(facts.strip, null);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

test('the page script leaves QuillmarShell as its only global', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of ['splash-windows.html', 'offline-windows.html', 'offline.html']) {
    await t.test(file, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file, { invokeValue: false });
      await page.addInitScript(() => {
        const before = Object.getOwnPropertyNames(window);
        Object.defineProperty(window, '__globalsBefore', { value: before, enumerable: false });
      });
      await page.goto(url);
      await settled(page);
      const added = await page.evaluate(() => {
        const before = new Set([...window.__globalsBefore, '__globalsBefore']);
        return Object.getOwnPropertyNames(window).filter((name) => !before.has(name));
      });
      assert.deepEqual(added, ['QuillmarShell']);
      assert.deepEqual(await page.evaluate(() => Object.keys(window.QuillmarShell).sort()),
        ['applyOfflineCopy', 'bindOfflineRetry', 'bindWindowsTitlebar']);
      await context.close();
    });
  }
});

test('the splash icon', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of ['splash-windows.html', 'splash.html']) {
    await t.test(file, async () => {
      const { context, page, url } = await openPage(browser, server, file);
      await page.goto(url);
      const icon = await page.evaluate(() => {
        const img = document.querySelector('.boot > img');
        const box = img.getBoundingClientRect();
        return {
          src: img.getAttribute('src'), alt: img.getAttribute('alt'), natural: [img.naturalWidth, img.naturalHeight],
          shown: [box.width, box.height], next: img.nextElementSibling.className,
          role: img.nextElementSibling.getAttribute('role'), label: img.nextElementSibling.getAttribute('aria-label'),
        };
      });
      assert.deepEqual(icon, {
        src: 'splash-icon.png', alt: '', natural: [128, 128], shown: [80, 80], next: 'spinner', role: 'status', label: 'Loading',
      });
      await context.close();
    });
  }
});

// [page, selector, hover?, computed property, value]. "rule:" reads the style sheet's own rule
// instead, where Chromium's computed value differs: it snaps the rings' 1.5 px border to 1 px.
const STYLES = [
  ['splash-windows.html', 'body', false, 'background-color', 'rgb(250, 251, 252)'],
  ['splash-windows.html', 'body', false, 'font-family', 'system-ui, sans-serif'],
  ['splash-windows.html', '.boot-area', false, 'background-color', 'rgb(250, 251, 252)'],
  ['splash-windows.html', '.titlebar', false, 'background-color', 'rgb(250, 251, 252)'],
  ['splash-windows.html', '.titlebar', false, 'border-bottom', '1px solid rgb(226, 230, 235)'],
  ['splash-windows.html', '.titlebar', false, 'height', '40px'],
  ['splash-windows.html', '#win-minimize', false, 'color', 'rgb(74, 85, 103)'],
  ['splash-windows.html', '#win-minimize', false, 'width', '46px'],
  ['splash-windows.html', '#win-minimize', false, 'height', '39px'],
  ['splash-windows.html', '#win-minimize', false, 'cursor', 'pointer'],
  ['splash-windows.html', '#win-minimize', false, 'background-color', 'rgba(0, 0, 0, 0)'],
  ['splash-windows.html', '#win-minimize svg', false, 'width', '16px'],
  ['splash-windows.html', '#win-minimize', true, 'background-color', 'rgba(10, 22, 40, 0.06)'],
  ['splash-windows.html', '#win-minimize', true, 'color', 'rgb(10, 22, 40)'],
  ['splash-windows.html', '#win-close', true, 'background-color', 'rgb(232, 17, 35)'],
  ['splash-windows.html', '#win-close', true, 'color', 'rgb(255, 255, 255)'],
  ['splash-windows.html', '.boot', false, 'row-gap', '24px'],
  ['splash-windows.html', '.spinner', false, 'border-top-color', 'rgb(51, 255, 181)'],
  ['splash-windows.html', '.spinner', false, 'border-right', '3px solid rgba(10, 22, 40, 0.12)'],
  ['splash-windows.html', '.spinner', false, 'width', '32px'],
  ['offline-windows.html', 'body', false, 'background-image', 'radial-gradient(circle at 50% 36%, rgba(51, 255, 181, 0.09), rgba(0, 0, 0, 0) 55%), none'],
  ['offline-windows.html', 'body', false, 'background-color', 'rgb(10, 22, 40)'],
  ['offline-windows.html', 'body', false, 'color', 'rgb(255, 255, 255)'],
  ['offline-windows.html', '.titlebar', false, 'background-color', 'rgba(0, 0, 0, 0)'],
  ['offline-windows.html', '.titlebar', false, 'border-bottom', '1px solid rgba(255, 255, 255, 0.08)'],
  ['offline-windows.html', '#win-maximize', false, 'color', 'rgba(255, 255, 255, 0.65)'],
  ['offline-windows.html', '#win-maximize', true, 'background-color', 'rgba(255, 255, 255, 0.08)'],
  ['offline-windows.html', '#win-maximize', true, 'color', 'rgb(255, 255, 255)'],
  ['offline-windows.html', '#win-close', true, 'background-color', 'rgb(232, 17, 35)'],
  ['offline-windows.html', '.offline', false, 'max-width', '400px'],
  ['offline-windows.html', '.offline', false, 'row-gap', '14px'],
  ['offline-windows.html', '.signal', false, 'width', '132px'],
  ['offline-windows.html', '.ring', false, 'rule:border', '1.5px solid rgba(51, 255, 181, 0.45)'],
  ['offline-windows.html', '.icon', false, 'background-color', 'rgba(51, 255, 181, 0.12)'],
  ['offline-windows.html', '.icon', false, 'width', '60px'],
  ['offline-windows.html', '.icon svg', false, 'width', '30px'],
  ['offline-windows.html', '#offline-title', false, 'font', '600 23px / 28.75px system-ui, sans-serif'],
  ['offline-windows.html', '#offline-title', false, 'letter-spacing', '-0.23px'],
  ['offline-windows.html', '#offline-body', false, 'color', 'rgb(200, 208, 220)'],
  ['offline-windows.html', '#offline-body', false, 'line-height', '23.25px'],
  ['offline-windows.html', '.reconnecting', false, 'color', 'rgb(139, 151, 166)'],
  ['offline-windows.html', '.reconnecting', false, 'font-size', '13px'],
  ['offline-windows.html', '.dots i', false, 'background-color', 'rgb(51, 255, 181)'],
  ['offline-windows.html', '.dots i', false, 'width', '5px'],
  ['offline-windows.html', '#offline-retry', false, 'background-color', 'rgb(51, 255, 181)'],
  ['offline-windows.html', '#offline-retry', false, 'color', 'rgb(10, 22, 40)'],
  ['offline-windows.html', '#offline-retry', false, 'padding', '12px 22px'],
  ['offline-windows.html', '#offline-retry', false, 'border-radius', '8px'],
  ['offline-windows.html', '#offline-retry', true, 'background-color', 'rgb(0, 230, 154)'],
  ['offline.html', '#offline-retry', true, 'background-color', 'rgb(0, 230, 154)'],
  ['offline.html', '.ring', false, 'rule:border', '1.5px solid rgba(51, 255, 181, 0.45)'],
  ['splash.html', '.spinner', false, 'border-top-color', 'rgb(51, 255, 181)'],
];

test('measures and colours', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of [...new Set(STYLES.map(([f]) => f))]) {
    await t.test(file, async () => {
      const { context, page, url } = await openFrozenPage(browser, server, file, { api: false });
      await page.goto(url);
      // Transitions off, so that a hovered element shows its end state at once.
      await page.addStyleTag({ content: '* { transition: none !important; }' });
      for (const [, selector, hover, property, value] of STYLES.filter(([f]) => f === file)) {
        if (hover) await page.hover(selector); else await page.mouse.move(640, 700);
        const actual = property.startsWith('rule:')
          ? await page.evaluate(([sel, p]) => [...document.styleSheets[0].cssRules]
            .find((rule) => rule.selectorText === sel).style.getPropertyValue(p), [selector, property.slice(5)])
          : await page.$eval(selector, (element, p) => getComputedStyle(element).getPropertyValue(p), property);
        assert.equal(actual, value, `${selector}${hover ? ':hover' : ''} ${property}`);
      }
      await context.close();
    });
  }

  await t.test('a disabled retry button waits', async () => {
    const { context, page, url } = await openFrozenPage(browser, server, 'offline-windows.html', { answers: { invoke: 'defer' } });
    await page.goto(url);
    await page.click('#offline-retry');
    const style = await page.$eval('#offline-retry', (b) => [getComputedStyle(b).opacity, getComputedStyle(b).cursor]);
    assert.deepEqual(style, ['0.7', 'wait']);
    await context.close();
  });
});
