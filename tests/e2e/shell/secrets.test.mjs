// Sign-in links of odd shapes handed over by later starts of the real program: each link is
// followed with its code, and no code or user info reaches the diagnostic log.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { PROGRAM, laterStart, startServer, startShell, waitFor, waitForLoadedPage } from './harness.mjs';

const PAGE = ['text/html', '<!doctype html><title>Remote</title><p>remote application</p>'];

// Each later start: its arguments after the program path, the request that its link makes of the
// application, how the argument list reads in the log, and the duplicates that it leaves (a lone
// link that parses also reaches both deep-link listeners).
const CASES = [
  { name: 'a blank inside the link', args: ['quillmar://auth/callback?state=abc code=SECRET1'],
    request: '/auth/callback?state=abc%20code=SECRET1', logged: '"quillmar://auth/callback?state=***"', duplicates: 2 },
  { name: 'a digit before the scheme', args: ['1quillmar://auth/callback?code=SECRET2'],
    request: '/auth/callback?code=SECRET2', logged: '"1quillmar://auth/callback?code=***"', duplicates: 0 },
  { name: 'angle brackets round the code', args: ['quillmar://auth/callback?code=<SECRET4>'],
    request: '/auth/callback?code=%3CSECRET4%3E', logged: '"quillmar://auth/callback?code=***"', duplicates: 2 },
  { name: 'a parenthesis in the argument before', args: ['(', 'quillmar://auth/callback?x=1);code=SECRET3'],
    request: '/auth/callback?x=1);code=SECRET3', logged: '"(", "quillmar://auth/callback?x=***"', duplicates: 0 },
  { name: 'user info before the host', args: ['quillmar://SECRET5@auth/callback?code=SECRET6'],
    request: '/auth/callback?code=SECRET6', logged: '"quillmar://***@auth/callback?code=***"', duplicates: 2 },
];

test('oddly shaped sign-in links of later starts are followed and keep their codes and user info out of the log', async (t) => {
  const server = await startServer({ '/': PAGE, '/auth/callback': PAGE });
  const shell = await startShell({ clientUrl: server.url });
  const logFile = path.join(shell.dataHome, 'app.quillmar.desktop', 'logs', 'deep-link.log');
  const count = (prefix) => shell.logLines().filter((l) => l.startsWith(prefix)).length;
  try {
    await shell.waitForLog((l) => l.startsWith('attempt_remote_navigation: navigating -> '), 'the hand-over', 60000);
    await waitForLoadedPage(shell, server.url);
    const expected = { argv: 0, handled: 0, dropped: 0, navigated: 1 };
    for (const c of CASES) {
      await t.test(c.name, async () => {
        const handed = await laterStart(shell.runtimeDir, c.args, server.url);
        assert.equal(handed.code, 0, handed.stderr);
        // The code reaches the application: the window asks for the sign-in target with it.
        await waitFor(() => server.requests.some((r) => r.url === c.request),
          { timeout: 60000, what: `the request ${c.request}` });
        expected.argv += 1;
        expected.handled += 1;
        expected.dropped += c.duplicates;
        expected.navigated += 1;
        // Every line of this start, before the log is read for codes.
        await waitFor(() => count('single-instance: argv=') === expected.argv &&
          count('handle_incoming_urls: handling target -> ') === expected.handled &&
          count('handle_incoming_urls: dropped duplicate -> ') === expected.dropped &&
          count('focus_and_navigate: navigating live webview -> ') === expected.handled &&
          count('navigate_window: ok -> ') === expected.navigated, { timeout: 30000, what: 'the lines of the start' });
        const log = fs.readFileSync(logFile, 'utf8');
        assert.ok(!log.includes('SECRET'), log);
        assert.equal(shell.logLines().filter((l) => l.startsWith('single-instance: argv=')).at(-1),
          `single-instance: argv=["${PROGRAM}", ${c.logged}]`);
        await waitForLoadedPage(shell, c.request);
      });
    }
    // Each link led to exactly one navigation.
    for (const c of CASES) assert.equal(server.requests.filter((r) => r.url === c.request).length, 1, c.request);
  } finally {
    await shell.stop();
    await server.close();
  }
});
