// The offline texts: the page language picks one of the five sets, and the markup alone shows
// English until the script runs. The offline pages open with their clock frozen, their retry loop
// still.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, openPage, openFrozenPage } from './harness.mjs';

const TEXTS = {
  en: {
    title: 'Disconnected from Quillmar',
    body: 'The app is disconnected from the Quillmar servers. Check your internet connection.',
    reconnecting: "We're automatically trying to reconnect you",
    retry: 'Try again',
  },
  de: {
    title: 'Keine Verbindung zu Quillmar',
    body: 'Die App ist von den Quillmar-Servern getrennt. Prüf deine Internetverbindung.',
    reconnecting: 'Wir versuchen automatisch, dich wieder zu verbinden',
    retry: 'Erneut versuchen',
  },
  tr: {
    title: 'Quillmar bağlantısı kesildi',
    body: 'Uygulama Quillmar sunucularına bağlı değil. İnternet bağlantını kontrol et.',
    reconnecting: 'Seni otomatik olarak yeniden bağlamaya çalışıyoruz',
    retry: 'Tekrar dene',
  },
  pl: {
    title: 'Brak połączenia z Quillmar',
    body: 'Aplikacja jest odłączona od serwerów Quillmar. Sprawdź swoje połączenie internetowe.',
    reconnecting: 'Automatycznie próbujemy połączyć cię ponownie',
    retry: 'Spróbuj ponownie',
  },
  cz: {
    title: 'Odpojeno od Quillmar',
    body: 'Aplikace je odpojená od serverů Quillmar. Zkontroluj své připojení k internetu.',
    reconnecting: 'Automaticky se tě snažíme znovu připojit',
    retry: 'Zkusit znovu',
  },
};

const LANGUAGES = [
  ['cs-CZ', 'cz'],
  ['cz', 'cz'],
  ['CS', 'cz'],
  ['de-AT', 'de'],
  ['de', 'de'],
  ['TR', 'tr'],
  ['tr-TR', 'tr'],
  ['pl-PL', 'pl'],
  ['en-US', 'en'],
  ['en-GB', 'en'],
  ['fr-FR', 'en'],
  ['pt-BR', 'en'],
  ['', 'en'],
  // Names of Object.prototype must not be taken for language keys.
  ['constructor', 'en'],
  ['toString-x', 'en'],
];

function shownTexts(page) {
  return page.evaluate(() => ({
    title: document.getElementById('offline-title').textContent,
    body: document.getElementById('offline-body').textContent,
    reconnecting: document.getElementById('offline-reconnecting').textContent,
    retry: document.getElementById('offline-retry').textContent,
  }));
}

test('offline texts follow the browser language', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of ['offline-windows.html', 'offline.html']) {
    for (const [language, key] of LANGUAGES) {
      await t.test(`${file}, "${language}" shows ${key}`, async () => {
        const { context, page, errors, url } = await openFrozenPage(browser, server, file, { language });
        await page.goto(url);
        assert.equal(await page.evaluate(() => navigator.language), language);
        assert.deepEqual(await shownTexts(page), TEXTS[key]);
        assert.equal(await page.getAttribute('html', 'lang'), 'en', 'the root language never changes');
        assert.deepEqual(errors, []);
        await context.close();
      });
    }
  }

  await t.test('the context locale reaches the script the same way', async () => {
    const { context, page, url } = await openFrozenPage(browser, server, 'offline-windows.html', {}, { locale: 'de-AT' });
    await page.goto(url);
    assert.equal(await page.evaluate(() => navigator.language), 'de-AT');
    assert.deepEqual(await shownTexts(page), TEXTS.de);
    await context.close();
  });
});

test('before the script runs the markup shows English heading and button only', async (t) => {
  const { server, browser } = await setUp(t);
  for (const file of ['offline-windows.html', 'offline.html']) {
    await t.test(file, async () => {
      const { context, page, url } = await openPage(browser, server, file, {}, { javaScriptEnabled: false, locale: 'de-DE' });
      await page.goto(url);
      assert.equal(await page.evaluate(() => typeof window.QuillmarShell), 'undefined', 'the page script did not run');
      assert.equal(await page.textContent('#offline-title'), TEXTS.en.title);
      assert.equal(await page.textContent('#offline-retry'), TEXTS.en.retry);
      assert.equal(await page.textContent('#offline-body'), '');
      assert.equal(await page.textContent('#offline-reconnecting'), '');
      await context.close();
    });
  }
});

test('applyOfflineCopy leaves pages without offline elements alone', async (t) => {
  const { server, browser } = await setUp(t);
  const { context, page, errors, url } = await openPage(browser, server, 'splash-windows.html', { language: 'de' });
  await page.goto(url);
  const before = await page.evaluate(() => document.body.innerHTML);
  await page.evaluate(() => window.QuillmarShell.applyOfflineCopy());
  assert.equal(await page.evaluate(() => document.body.innerHTML), before);
  assert.doesNotMatch(before, /Keine Verbindung/);
  assert.deepEqual(errors, []);
  await context.close();
});
