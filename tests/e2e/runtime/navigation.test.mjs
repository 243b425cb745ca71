// A navigation asked for while the window is busy with another one is never lost: whatever the
// earlier load is doing when the new one is asked for, the window ends on the last one asked for,
// and navigate() says "navigated" only for a navigation that the engine took.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { heldRoute, startHarness, startServer } from './lib.mjs';

// A remote page that says it is there once its document runs.
const arrival = (name) => `<!doctype html><title>${name}</title><p>${name}</p>
  <script>window.__WEFT__.core.invoke('harness_report', { what: 'arrived', name: '${name}', href: location.href });</script>`;

// Where the page of the window is now, asked of the page itself.
const WHERE = `eval window.__WEFT__.core.invoke('harness_report', { what: 'where', href: location.href })`;

// Each moment: how the earlier navigation (to the held route) is brought there, and how the later
// one is asked for. `held` is the earlier target's route, `later` the later target's address.
const MOMENTS = [
  {
    name: 'the built-in first page is still on its way',
    args: ({ later }) => ['--page', 'probe.html', '--navigate-at-start', later],
    reach: async () => {},
    ask: () => {},
  },
  {
    name: 'the earlier navigation was asked for in the same turn, before its request',
    args: () => [],
    reach: async () => {},
    ask: (h, { earlier, later }) => h.send(`navigate ${earlier} ${later}`),
  },
  {
    name: 'the earlier request has reached the server, no answer yet',
    args: () => [],
    reach: async (h, { earlier, held }) => {
      h.send(`navigate ${earlier}`);
      await held.requested();
    },
    ask: (h, { later }) => h.send(`navigate ${later}`),
  },
  {
    name: 'the earlier answer has begun: headers sent, the body held',
    args: () => [],
    reach: async (h, { earlier, held }) => {
      h.send(`navigate ${earlier}`);
      await held.requested();
      held.headers();
      await h.line(`page-load started ${earlier}`, 'the earlier load started');
    },
    ask: (h, { later }) => h.send(`navigate ${later}`),
  },
  {
    name: 'the earlier document has committed and runs, the rest of it held',
    args: () => [],
    reach: async (h, { earlier, held }) => {
      h.send(`navigate ${earlier}`);
      await held.requested();
      held.headers();
      await held.part(arrival('earlier'));
      await h.report((r) => r.args.what === 'arrived' && r.args.name === 'earlier', 'the earlier document runs');
    },
    ask: (h, { later }) => h.send(`navigate ${later}`),
  },
];

for (const moment of MOMENTS) {
  test(`a navigation asked for while ${moment.name} is the one the window ends on`, { timeout: 90000 }, async () => {
    const held = heldRoute();
    const server = await startServer({
      '/start.html': ['text/html', arrival('start')],
      '/earlier.html': held.route,
      '/later.html': ['text/html', arrival('later')],
    });
    const targets = { held, earlier: `${server.url}earlier.html`, later: `${server.url}later.html` };
    const own = moment.args(targets);
    const h = startHarness({ args: own.length ? own : ['--url', `${server.url}start.html`] });
    try {
      if (!own.length) await h.line(`page-load finished ${server.url}start.html`, 'the first page');
      await moment.reach(h, targets);
      moment.ask(h, targets);
      await h.line(`navigated ${targets.later}`, 'navigate() of the later one');
      // The earlier answer ends, if the engine is still waiting for it.
      if (held.requests()) await held.end('</body></html>');
      await h.report((r) => r.args.what === 'arrived' && r.args.name === 'later', `the later page\n${h.lines.join('\n')}`);
      // Its navigation completes under the id it was announced with.
      const starting = await h.line((l) => l.startsWith('navigation-starting') && l.endsWith(` ${targets.later}`), 'its start');
      const id = starting.split(' ')[1];
      await h.line(`navigation-completed ${id} 1 0 ${targets.later}`, `its completion\n${h.lines.join('\n')}`);
      h.send(WHERE);
      const where = await h.report((r) => r.args.what === 'where', 'where the window is');
      assert.equal(where.args.href, targets.later, h.lines.join('\n'));
      assert.ok(!h.lines.some((l) => l.startsWith('error ')), h.lines.join('\n'));
    } finally {
      await h.stop();
      h.cleanup();
      await server.close();
    }
  });
}
