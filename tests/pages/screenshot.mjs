// Writes 1280 x 800 screenshots of the two pages the shell opens, as Chromium shows them
// outside the shell (no page-side API, so the title bar stays unbound):
//   node screenshot.mjs OUTPUT_DIR
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startServer, launchBrowser } from './harness.mjs';

const PAGES = [
  ['splash-windows.html', 'splash-windows.png', {}],
  ['offline-windows.html', 'offline-windows.png', {}],
  ['offline-windows.html', 'offline-windows-hover.png', { hover: '#win-close' }],
  ['offline-windows.html', 'offline-windows-de-reduced.png', { locale: 'de-DE', reducedMotion: 'reduce' }],
];

const output = process.argv[2];
if (!output) {
  console.error('usage: node screenshot.mjs OUTPUT_DIR');
  process.exit(2);
}
mkdirSync(output, { recursive: true });

const server = await startServer();
const browser = await launchBrowser();
try {
  for (const [file, name, options] of PAGES) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: options.locale ?? 'en-US' });
    const page = await context.newPage();
    await page.emulateMedia({ reducedMotion: options.reducedMotion ?? 'no-preference' });
    await page.goto(`${server.origin}/${file}`);
    if (options.hover) await page.hover(options.hover);
    // Let the pulses get going, so that all three rings are in flight.
    await page.waitForTimeout(1800);
    const path = resolve(join(output, name));
    await page.screenshot({ path });
    console.log(`wrote ${path}`);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
