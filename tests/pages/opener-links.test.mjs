// The URL-opening plug-in's link interception (weft/js/opener-links.js) in Chromium: which clicks it
// takes from the page and hands to plugin:opener|open_url, and which it leaves alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './harness.mjs';

const SCRIPT = readFileSync(fileURLToPath(new URL('../../weft/js/opener-links.js', import.meta.url)), 'utf8');
const ORIGIN = 'http://127.0.0.1:9';

// Every request is answered here; nothing goes to the network.
const PAGE = `<!doctype html><title>links</title>
<style>a, span, x-host { display: block; margin: 4px; font-size: 18px; }</style>
<a id="blank" href="https://example.com/blank" target="_blank">blank</a>
<a id="plain" href="https://example.com/plain">plain</a>
<a id="prevented" href="https://example.com/prevented" target="_blank" data-prevent>prevented</a>
<a id="mail" href="mailto:help@example.com" target="_blank">mail</a>
<a id="tel" href="tel:+4930123" target="_blank">tel</a>
<a id="ftp" href="ftp://127.0.0.3/file" target="_blank">ftp</a>
<a id="js" href="javascript:void 0" target="_blank">js</a>
<a id="nohref" target="_blank">no address</a>
<a id="relative" href="/next">relative</a>
<a href="http://127.0.0.3/inner" target="_blank"><span id="inner">inside a link</span></a>
<x-host id="shadow"></x-host>
<svg width="200" height="30"><a href="https://svg.example/" target="_blank"><rect id="svg" width="200" height="30"/></a></svg>
<script>
  const root = document.getElementById('shadow').attachShadow({ mode: 'open' });
  root.innerHTML = '<a href="https://shadow.example/" target="_blank"><span id="deep">in a shadow tree</span></a>';
  window.__shadowSpan = root.getElementById('deep');
  // The page's own handler runs before the interception, on the document.
  document.addEventListener('click', (e) => { if (e.target.closest && e.target.closest('[data-prevent]')) e.preventDefault(); });
  // After the interception on the window: records the outcome and keeps the page where it is.
  window.addEventListener('click', (e) => { window.__outcomes.push(e.defaultPrevented); e.preventDefault(); });
</script>`;

function stub() {
  window.__calls = [];
  window.__outcomes = [];
  window.__WEFT_INTERNALS__ = {
    invoke: (cmd, args) => {
      window.__calls.push([cmd, args]);
      return Promise.reject(new Error('refused'));  // the click stays cancelled either way
    },
  };
}

// selector, click options, URL handed over (null: left alone), whether the page prevented it itself.
const CASES = [
  ['#blank', {}, 'https://example.com/blank'],
  ['#plain', {}, null],
  ['#plain', { modifiers: ['Control'] }, 'https://example.com/plain'],
  ['#plain', { modifiers: ['Shift'] }, 'https://example.com/plain'],
  ['#blank', { modifiers: ['Meta'] }, null],
  ['#blank', { modifiers: ['Alt'] }, null],
  ['#plain', { modifiers: ['Control', 'Alt'] }, null],
  ['#prevented', {}, null, true],
  ['#mail', {}, 'mailto:help@example.com'],
  ['#tel', {}, 'tel:+4930123'],
  ['#ftp', {}, null],
  ['#js', {}, null],
  ['#nohref', {}, null],
  ['#relative', { modifiers: ['Control'] }, `${ORIGIN}/next`],
  ['#inner', {}, 'http://127.0.0.3/inner'],
  ['#svg', {}, 'https://svg.example/'],
];

test('link clicks', async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await browser.newContext({ viewport: { width: 800, height: 800 } });
  await context.route('**/*', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: PAGE }));
  const page = await context.newPage();
  await page.addInitScript(stub);
  await page.addInitScript({ content: SCRIPT });
  await page.goto(`${ORIGIN}/app.html`);

  const clickAndRead = async (click) => {
    await page.evaluate(() => { window.__calls = []; window.__outcomes = []; });
    await click();
    return page.evaluate(() => ({ calls: window.__calls, outcomes: window.__outcomes }));
  };

  for (const [selector, options, handedOver, pagePrevented = false] of CASES) {
    await t.test(`${selector} ${JSON.stringify(options)}`, async () => {
      const seen = await clickAndRead(() => page.click(selector, options));
      assert.deepEqual(seen.calls, handedOver ? [['plugin:opener|open_url', { url: handedOver }]] : []);
      assert.deepEqual(seen.outcomes, [Boolean(handedOver) || pagePrevented]);
    });
  }

  await t.test('a click in a shadow tree is found on the composed path', async () => {
    const box = await page.evaluate(() => {
      const r = window.__shadowSpan.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    const seen = await clickAndRead(() => page.mouse.click(box.x, box.y));
    assert.deepEqual(seen.calls, [['plugin:opener|open_url', { url: 'https://shadow.example/' }]]);
  });

  await t.test('the middle button is left alone', async () => {
    const seen = await clickAndRead(() => page.click('#blank', { button: 'middle' }));
    assert.deepEqual(seen.calls, []);
  });

  await t.test('without the command call it leaves clicks alone', async () => {
    await page.evaluate(() => { delete window.__WEFT_INTERNALS__.invoke; });
    const seen = await clickAndRead(() => page.click('#blank'));
    assert.deepEqual(seen, { calls: [], outcomes: [false] });
  });
});
