// Every document, in every frame, sees the bootstrap values before its own scripts run.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startServer, startShell, waitFor } from './harness.mjs';

const REPORT = `<script>
  (function () {
    var report = { native: window.__QUILLMAR_NATIVE__ || null,
                   dataset: document.documentElement ? document.documentElement.dataset.nativeDesktop || null : null };
    fetch('/report?frame=' + encodeURIComponent(FRAME) + '&data=' + encodeURIComponent(JSON.stringify(report)));
  })();
</script>`;

const page = (frame, body) =>
  `<!doctype html><html><head><script>var FRAME = '${frame}';</script>${REPORT}</head><body>${body}</body></html>`;

test('the main frame and a child frame both get window.__QUILLMAR_NATIVE__ and the dataset key before their own scripts', async () => {
  const reports = {};
  const server = await startServer({
    '/': ['text/html', page('main', '<iframe src="/child.html"></iframe>')],
    '/child.html': ['text/html', page('child', 'child')],
    '/report': (req, res) => {
      const q = new URL(req.url, 'http://x').searchParams;
      reports[q.get('frame')] = JSON.parse(q.get('data'));
      res.writeHead(204);
      res.end();
    },
  });
  const shell = await startShell({ clientUrl: server.url });
  try {
    await waitFor(() => reports.main && reports.child, { what: 'both reports' });
    const expected = {
      native: { platform: 'desktop', os: 'windows', distribution: 'direct', version: '1.1.3' },
      // The engine runs document-creation scripts once the root element exists, so the key is set.
      dataset: 'windows',
    };
    assert.deepEqual(reports.main, expected);
    assert.deepEqual(reports.child, expected);
  } finally {
    await shell.stop();
    await server.close();
  }
});
