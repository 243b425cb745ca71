// Addresses the web engine cannot load itself (mailto:, tel:, ...) leave the program only through
// the window's navigation decision; a child frame's link to one is not a way around it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { recordingOpener, startHarness, startServer, waitFor, windowId, xdotool } from './lib.mjs';

const TITLE = 'Weft Harness';

// A frame reports once its document has run, so that the test knows it is there to be clicked.
const reporting = (what) =>
  `<script>window.__WEFT__.core.invoke('harness_report', { what: '${what}' });</script>`;
const LINK = 'display:block;position:fixed;left:0;top:0;width:100%;height:100%;font-size:40px';

test('a click on a mailto or tel link in a child frame opens nothing; the same link in the top document goes through the decision', async () => {
  const opener = recordingOpener();
  const server = await startServer({
    '/': ['text/html', `<!doctype html><html><body style="margin:0">
      <iframe src="/mail.html" style="position:fixed;left:0;top:0;width:300px;height:300px;border:0"></iframe>
      <iframe src="/tel.html" style="position:fixed;left:320px;top:0;width:300px;height:300px;border:0"></iframe>
      <a href="mailto:top@quillmar.test" style="position:fixed;left:640px;top:0;width:300px;height:300px;display:block">top</a>
      ${reporting('top')}</body></html>`],
    '/mail.html': ['text/html', `<!doctype html><a href="mailto:frame@quillmar.test" style="${LINK}">frame mail</a>${reporting('mail')}`],
    '/tel.html': ['text/html', `<!doctype html><a href="tel:+15550100" style="${LINK}">frame tel</a>${reporting('tel')}`],
  });
  const h = startHarness({ args: ['--url', server.url], env: opener.env });
  try {
    for (const what of ['top', 'mail', 'tel']) await h.report((r) => r.args.what === what, what);
    await h.line(`page-load finished ${server.url}`, 'the page loaded');
    const id = windowId(TITLE);
    // Real clicks (user gestures): the child frames' links first, then the top document's.
    xdotool('mousemove', '--window', id, 150, 150, 'click', 1);
    xdotool('mousemove', '--window', id, 470, 150, 'click', 1);
    xdotool('mousemove', '--window', id, 790, 150, 'click', 1);
    // The top document's link, asked about and let through, is handed to the system. The clicks
    // before it were dealt with in order, so once it is there the frames' links have been decided on.
    await waitFor(() => opener.opened().includes('mailto:top@quillmar.test'),
      `the top document's link opened\n${h.lines.join('\n')}\n${opener.opened().join('\n')}`);
    await h.line('decide-navigation mailto:top@quillmar.test', "the decision on the top document's link");
    assert.deepEqual(opener.opened(), ['mailto:top@quillmar.test']);
    // The decision is about the top-level document; the frames' links never came to it.
    assert.ok(!h.lines.some((l) => l.includes('frame@quillmar.test') || l.includes('tel:')), h.lines.join('\n'));
  } finally {
    await h.stop();
    h.cleanup();
    await server.close();
    opener.remove();
  }
});
