// Writes the URL benchmark corpus as JSON: [[input, base-or-null], ...]. It holds every input of
// urltestdata.json (with its base) followed by generated realistic URLs. The generator is seeded,
// so the same arguments always give the same file.
//   node gen_corpus.mjs <urltestdata.json> <out.json> [count=100000] [seed=20240601]
import fs from 'node:fs';

const [testdataPath, outPath, countArg, seedArg] = process.argv.slice(2);
if (!testdataPath || !outPath) {
  console.error('usage: node gen_corpus.mjs <urltestdata.json> <out.json> [count] [seed]');
  process.exit(2);
}
const count = Number(countArg ?? 100000);
let state = Number(seedArg ?? 20240601) >>> 0;

// mulberry32: small, fast and identical on every platform.
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const chance = (p) => random() < p;
const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));

const words = ['app', 'api', 'docs', 'static', 'cdn', 'mail', 'shop', 'news', 'blog', 'user', 'account', 'login',
  'search', 'images', 'video', 'files', 'assets', 'v1', 'v2', 'dashboard', 'settings', 'profile', 'cart', 'item',
  'products', 'category', 'help', 'support', 'about', 'contact', 'terms', 'privacy', 'auth', 'callback', 'oauth',
  'index', 'home', 'feed', 'events', 'calendar', 'notes', 'projects', 'team', 'billing', 'reports', 'export'];
const tlds = ['com', 'org', 'net', 'io', 'app', 'dev', 'de', 'co.uk', 'fr', 'jp', 'example', 'test', 'info'];
const idnLabels = ['bücher', 'münchen', 'straße', 'españa', 'café', 'пример', 'испытание', '例え', '日本語',
  'δοκιμή', 'परीक्षा', 'ÖBB', 'Ä-Werk', 'fußball', 'zürich'];
const extensions = ['', '', '', '.html', '.js', '.css', '.png', '.json', '.php', '.svg', '.woff2'];
const queryKeys = ['q', 'id', 'page', 'sort', 'lang', 'utm_source', 'utm_medium', 'ref', 'token', 'limit',
  'offset', 'filter', 'redirect_uri', 'state', 'code'];
const queryValues = () => pick([
  String(int(0, 100000)), pick(words), `${pick(words)}+${pick(words)}`, `${pick(words)} ${pick(words)}`,
  'a%20b', 'ümlaut', 'https%3A%2F%2Fexample.com%2F', 'true', '', `${pick(words)}-${int(1, 99)}`]);

function host() {
  const r = random();
  if (r < 0.06) return `${int(1, 223)}.${int(0, 255)}.${int(0, 255)}.${int(1, 254)}`;
  if (r < 0.08) return pick(['[::1]', '[2001:db8::1]', '[2001:DB8:0:0:8:800:200C:417A]', '[fe80::1%25eth0]'.replace('%25eth0', '')]);
  if (r < 0.10) return pick(['localhost', '127.0.0.1', '0x7f.1', 'LOCALHOST']);
  const labels = [];
  for (let i = int(0, 2); i > 0; --i) labels.push(pick(words));
  labels.push(chance(0.07) ? pick(idnLabels) : pick(words) + (chance(0.3) ? String(int(1, 9)) : ''));
  let h = `${labels.join('.')}.${pick(tlds)}`;
  if (chance(0.05)) h = h.toUpperCase();
  return h;
}

function path() {
  const parts = [];
  for (let i = int(0, 6); i > 0; --i) {
    const r = random();
    if (r < 0.03) parts.push('..');
    else if (r < 0.05) parts.push('.');
    else if (r < 0.08) parts.push(`${pick(words)}%20${pick(words)}`);
    else if (r < 0.10) parts.push(`${pick(words)} ${pick(words)}`);
    else if (r < 0.13) parts.push(String(int(1, 1000000)));
    else parts.push(pick(words));
  }
  let p = '/' + parts.join('/');
  if (parts.length && chance(0.5)) p += pick(extensions);
  if (chance(0.1)) p += '/';
  return p;
}

function query() {
  if (!chance(0.4)) return '';
  const pairs = [];
  for (let i = int(1, 5); i > 0; --i) pairs.push(`${pick(queryKeys)}=${queryValues()}`);
  return '?' + pairs.join('&');
}

function fragment() {
  return chance(0.1) ? '#' + pick([pick(words), 'top', 'section-2', '/route/x', '']) : '';
}

function web(scheme) {
  const userinfo = chance(0.02) ? `${pick(words)}${chance(0.5) ? ':' + pick(words) : ''}@` : '';
  const port = chance(0.08) ? `:${pick([80, 443, 8080, 3000, 5173, 8443, 21])}` : '';
  const s = chance(0.03) ? scheme.toUpperCase() : scheme;
  return `${s}://${userinfo}${host()}${port}${path()}${query()}${fragment()}`;
}

function generated() {
  const r = random();
  if (r < 0.60) return web('https');
  if (r < 0.80) return web('http');
  if (r < 0.83) return web(pick(['ws', 'wss']));
  if (r < 0.85) return web('ftp');
  if (r < 0.90) return pick(['file:///', 'file:///C:/', 'file://server/share/', 'file:///home/user/']) +
      path().slice(1);
  if (r < 0.93) return `mailto:${pick(words)}@${host()}${chance(0.3) ? '?subject=' + pick(words) : ''}`;
  if (r < 0.95) return pick(['data:text/plain,hello%20world', 'data:image/png;base64,iVBORw0KGgo=',
    'data:,' + pick(words), 'data:text/html,<b>' + pick(words) + '</b>']);
  if (r < 0.97) return `quillmar://auth/callback?code=${int(1, 1e9)}&state=${pick(words)}`;
  if (r < 0.98) return `blob:https://${host()}/${int(1e6, 9e6)}-${int(1000, 9999)}`;
  return pick(['about:blank', 'tel:+1-555-0100', 'javascript:void(0)', 'urn:isbn:0451450523', 'sc://x/y?z']);
}

const testdata = JSON.parse(fs.readFileSync(testdataPath, 'utf8'));
const corpus = [];
for (const c of testdata) if (typeof c === 'object') corpus.push([c.input, c.base ?? null]);
for (let i = 0; i < count; ++i) corpus.push([generated(), null]);
fs.writeFileSync(outPath, JSON.stringify(corpus));
console.error(`wrote ${corpus.length} URLs to ${outPath}`);
