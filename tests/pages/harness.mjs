// Shared pieces of the page tests: a loopback server for static/, Debian's Chromium, and a
// stand-in for Weft's page-side API that records every call and answers as a test asks.
import { createServer } from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const STATIC_DIR = fileURLToPath(new URL('../../static/', import.meta.url));

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
};

// Serves the files of static/ by their bare names, like the shell's local origin does. Only names
// that exist in the folder are answered, so a request path never reaches anything else on disk.
// `host` is a loopback address (127.0.0.2 for a foreign origin).
export async function startServer(host = '127.0.0.1') {
  const files = new Map(readdirSync(STATIC_DIR).map((name) => [`/${name}`, join(STATIC_DIR, name)]));
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const file = files.get(path);
    if (request.method !== 'GET' || !file) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    response
      .writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' })
      .end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const { port } = server.address();
  return {
    origin: `http://${host}:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

// Starts server and browser once per test file; `t.after` closes both.
export async function setUp(t) {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await server.close();
  });
  return { server, browser };
}

// Runs in the page before any of its scripts. `config`:
//   api: false              no window.__WEFT__ at all
//   windowPart: false       __WEFT__ without its window part
//   corePart: false         __WEFT__ without core.invoke
//   omit: [names]           window operations the current window does not offer
//   maximized: bool         the window's state at load
//   answers: {op: how}      how each operation answers: 'resolve' (default), 'reject' or 'defer'
//                           (kept in __stub.pending until the test settles it)
//   invokeValue: value      what a resolved invoke gives
//   language: text          navigator.language
// window.__stub.log lists the calls in order; a property of the current window that is not one
// of its operations is logged as 'unexpected:<name>'.
export function weftStub(config) {
  const log = [];
  const pending = [];
  const state = { maximized: Boolean(config.maximized) };
  const answers = { ...(config.answers || {}) };
  const resizeHandlers = [];

  if (config.language !== undefined) {
    Object.defineProperty(Navigator.prototype, 'language', { configurable: true, get: () => config.language });
  }

  function respond(name, value) {
    const how = answers[name] || 'resolve';
    if (how === 'reject') return Promise.reject(new Error(`${name} refused`));
    if (how === 'defer') {
      return new Promise((resolve, reject) => pending.push({ name, resolve: () => resolve(value()), reject }));
    }
    return Promise.resolve(value());
  }

  const operations = {
    minimize: () => { log.push('minimize'); return respond('minimize', () => undefined); },
    toggleMaximize: () => {
      log.push('toggleMaximize');
      return respond('toggleMaximize', () => { state.maximized = !state.maximized; });
    },
    close: () => { log.push('close'); return respond('close', () => undefined); },
    isMaximized: () => { log.push('isMaximized'); return respond('isMaximized', () => state.maximized); },
    onResized: (handler) => {
      log.push('onResized');
      resizeHandlers.push(handler);
      return respond('onResized', () => () => {});
    },
  };
  for (const name of config.omit || []) delete operations[name];

  const currentWindow = new Proxy(operations, {
    get(target, property) {
      if (typeof property === 'string' && !(property in target)) log.push(`unexpected:${property}`);
      return target[property];
    },
  });

  const api = {};
  if (config.windowPart !== false) api.window = { getCurrentWindow: () => currentWindow };
  api.core = config.corePart === false ? {} : {
    invoke: (command, args) => {
      log.push(args === undefined ? `invoke:${command}` : `invoke:${command}:${JSON.stringify(args)}`);
      return respond('invoke', () => config.invokeValue);
    },
  };

  window.__stub = {
    log,
    pending,
    state,
    answers,
    settle(index, ok) {
      const call = pending[index];
      if (ok) call.resolve(); else call.reject(new Error(`${call.name} failed`));
    },
    // What Weft does when the window was resized, maximized or restored by any means.
    resize(maximized) {
      state.maximized = maximized;
      for (const handler of resizeHandlers) handler({ event: 'weft://resize', payload: {} });
    },
  };
  if (config.api !== false) window.__WEFT__ = api;
}

// A fresh context and page with the stand-in API installed.
export async function openPage(browser, server, file, config = {}, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...contextOptions });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.addInitScript(weftStub, config);
  return { context, page, errors, url: `${server.origin}/${file}` };
}

// Playwright's clock as the tests freeze it: installed at CLOCK_START, then paused at CLOCK_PAUSE.
// The installed clock runs in real time until the pause, and a pause that lies behind the clock
// fails ("Cannot fast-forward to the past"), so the pause stands a day ahead: no machine, however
// loaded, takes that long between the two calls. Paused, the page's timers run only when a test
// moves the clock (clock.runFor), so a test measures page time from the pause, never real time.
export const CLOCK_START = new Date('2030-01-01T00:00:00Z');
export const CLOCK_PAUSE = new Date(CLOCK_START.getTime() + 24 * 60 * 60 * 1000);

// Freezes the clock of the page's context, for the document there is and every one loaded later.
export async function freezeClock(page) {
  await page.clock.install({ time: CLOCK_START });
  await page.clock.pauseAt(CLOCK_PAUSE);
}

// openPage with the clock frozen before the page loads. The offline pages' retry loop (a call or,
// without the page-side API, a reload every 5 s) then stays still, however long a test takes.
export async function openFrozenPage(browser, server, file, config = {}, contextOptions = {}) {
  const opened = await openPage(browser, server, file, config, contextOptions);
  await freezeClock(opened.page);
  return opened;
}

// Lets the page's pending promise callbacks run. The stand-in answers without timers, so draining
// microtasks is enough, and it also works while the page's clock is frozen.
export function settled(page) {
  return page.evaluate(async () => {
    for (let i = 0; i < 50; i += 1) await Promise.resolve();
  });
}

export function readStatic(name) {
  return readFileSync(join(STATIC_DIR, name));
}
