// The redirect page's script in a real browser: Debian's chromium, headless, driven by
// playwright-core, against the real redirect page server.
//   node redirect_page.test.mjs <lumo_redirect_probe> <chromium>
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:net';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { existsSync } from 'node:fs';

// CTest's skip code, with the reason: scripts/test installs both, so on CI this never happens.
function skip(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(77);
}

const require = createRequire(import.meta.url);
const [probePath, chromiumPath] = process.argv.slice(2);
if (!chromiumPath || !existsSync(chromiumPath)) skip('chromium is not installed');
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci --prefix tests/browser)');
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// A redirect page server for a token request with `state`.
async function startProbe(state) {
  const port = await freePort();
  const probe = spawn(probePath, ['-platform', 'offscreen', '--state', state, String(port)],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    probe.stdout.on('data', (d) => { if (String(d).includes('READY')) resolve(); });
    probe.on('exit', (code) => reject(new Error(`redirect server exited with ${code}`)));
  });
  return { port, probe };
}

// As the program makes it: 256 random bits in base64url.
const state = randomBytes(32).toString('base64url');
const { port, probe } = await startProbe(state);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const origin = `http://localhost:${port}`;
let passed = 0, failed = 0;

// A context whose clipboard we can read back, and where writes are allowed or refused.
async function newContext(allowWrite) {
  const context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  if (!allowWrite) {
    // The user refuses the permission prompt: writes without a click fail, as the browser
    // reports them; a write from a click goes through.
    await context.addInitScript(() => {
      const write = navigator.clipboard.writeText.bind(navigator.clipboard);
      navigator.clipboard.writeText = (text) => navigator.userActivation.isActive
        ? write(text) : Promise.reject(new DOMException('denied', 'NotAllowedError'));
    });
  }
  return context;
}

async function clipboardOf(context) {
  const page = await context.newPage();
  await page.goto(`${origin}/read-clipboard`);
  const text = await page.evaluate(() => navigator.clipboard.readText());
  await page.close();
  return text;
}

async function setClipboard(context, text) {
  const page = await context.newPage();
  await page.goto(`${origin}/set-clipboard`);
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.close();
}

// The tab closes, or (when the browser refuses to close it) shows /+about:blank.
async function waitForGone(page) {
  for (let i = 0; i < 50; i++) {
    if (page.isClosed() || page.url().endsWith('/+about:blank')) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

async function check(name, fn) {
  try { await fn(); passed++; console.log(`PASS ${name}`); }
  catch (e) { failed++; console.log(`FAIL ${name}: ${e.stack || e}`); }
}

const token = 'abcdefghijklmnopqrstuvwxyz0123';
// Twitch's redirect: the token, the scopes, the request's state.
const answer = (st) => `#access_token=${token}&scope=chat%3Aread+chat%3Aedit${st === undefined ? '' : `&state=${st}`}&token_type=bearer`;
const twitchRedirect = `${origin}/${answer(state)}`;
const refusal = 'このアドレスは、パロリーLumo導入機が始めたOAUTHキーの取得への答えではありません。';

await check('token copied, then the tab goes', async () => {
  const context = await newContext(true);
  const page = await context.newPage();
  await page.goto(twitchRedirect);
  assert.ok(await waitForGone(page), 'tab still open');
  assert.equal(await clipboardOf(context), `oauth:${token}`);
  await context.close();
});

await check('the closing sentence shows only once the token is copied; the page has a title', async () => {
  const context = await newContext(true);
  // The write waits until the test lets it finish.
  await context.addInitScript(() => {
    const write = navigator.clipboard.writeText.bind(navigator.clipboard);
    navigator.clipboard.writeText = (text) => new Promise((resolve, reject) => {
      window.finishWrite = () => write(text).then(resolve, reject);
    });
  });
  const page = await context.newPage();
  await page.goto(twitchRedirect);
  assert.equal(await page.title(), 'パロリーLumo導入機');
  await page.waitForFunction(() => typeof window.finishWrite === 'function');
  assert.ok(!(await page.isVisible('#lumo-close')), 'closing sentence shown before the copy');
  assert.match(await page.textContent('#lumo-note'), /許可して下さい/);
  await page.evaluate(() => window.finishWrite());
  await page.waitForFunction(() => getComputedStyle(document.getElementById('lumo-close')).display !== 'none');
  assert.ok(await waitForGone(page), 'tab still open');
  assert.equal(await clipboardOf(context), `oauth:${token}`);
  await context.close();
});

for (const [name, path] of [['no "="', '/#token-only'], ['no "&scope"', '/#access_token=abc&token_type=bearer']]) {
  await check(`${name}: nothing happens`, async () => {
    const context = await newContext(true);
    await setClipboard(context, 'untouched');
    const page = await context.newPage();
    await page.goto(origin + path);
    await page.waitForTimeout(500);
    assert.ok(!page.isClosed());
    assert.equal(new URL(page.url()).pathname, '/');
    assert.ok(await page.isVisible('#lumo-close'));
    assert.ok((await page.textContent('body')).includes('このウィンドウは閉じて下さい。'));
    assert.equal(await clipboardOf(context), 'untouched');
    await context.close();
  });
}

await check('"&scope" before the first "=": "oauth:" alone, then the tab goes', async () => {
  const context = await newContext(true);
  const page = await context.newPage();
  await page.goto(`${origin}/?a&scope#x=1&state=${state}`);
  assert.ok(await waitForGone(page), 'tab still open');
  assert.equal(await clipboardOf(context), 'oauth:');
  await context.close();
});

// Another page sends the browser to the redirect address with a token of its own: it does not
// know the request's state. Nothing is copied, the tab stays and says why.
const other = randomBytes(32).toString('base64url');
for (const [name, address] of [
  ['no state', `${origin}/${answer()}`],
  ['another state', `${origin}/${answer(other)}`],
  ['the state cut short', `${origin}/${answer(state.slice(0, -1))}`],
  ['the state and more', `${origin}/${answer(state + 'A')}`],
  ['the state in other case', `${origin}/${answer(state.toUpperCase() === state ? state.toLowerCase() : state.toUpperCase())}`],
  ['an empty state', `${origin}/${answer('')}`],
  ['"state" without a value', `${origin}/#access_token=${token}&scope=chat%3Aread&state`],
  ['the state twice', `${origin}/${answer(state)}&state=${other}`],
  ['the state twice, both right', `${origin}/${answer(state)}&state=${state}`],
  ['the state percent-encoded', `${origin}/${answer(encodeURIComponent(state).replace(/[A-Za-z]/, (c) => '%' + c.charCodeAt(0).toString(16)))}`],
  ['the state in the query only', `${origin}/?state=${state}${answer()}`],
  ['the state under another name', `${origin}/${answer()}&xstate=${state}`],
  ['the right state, but the page loaded under another name for the loopback', `http://lumo-test.localhost:${port}/${answer(state)}`],
]) {
  await check(`${name}: nothing copied`, async () => {
    const context = await newContext(true);
    await setClipboard(context, 'untouched');
    const page = await context.newPage();
    await page.goto(address);
    // The script has decided once the note is there: it copies nowhere else.
    await page.waitForFunction((text) => (document.getElementById('lumo-note') || {}).textContent?.startsWith(text), refusal);
    assert.ok(!page.isClosed());
    assert.ok(await page.isVisible('#lumo-close'));
    assert.equal(await page.locator('#lumo-copy').count(), 0);
    assert.equal(await clipboardOf(context), 'untouched');
    await context.close();
  });
}

await check('a state that is no plain text is embedded as a literal, never as markup or code', async () => {
  const hostile = `"</script><script>window.pwned=1</script>\u2028'\\ \n${String.fromCodePoint(0x1F600)}`;
  const second = await startProbe(hostile);
  try {
    const context = await newContext(true);
    const page = await context.newPage();
    await page.goto(`http://localhost:${second.port}/${answer(encodeURIComponent(hostile))}`);
    await page.waitForFunction(() => document.getElementById('lumo-note'));
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await page.evaluate(() => expected), hostile);
    assert.match(await page.textContent('#lumo-note'), /答えではありません/);
    await context.close();
  } finally {
    second.probe.kill();
  }
});

await check('write refused: the tab stays, the button copies and then the tab goes', async () => {
  const context = await newContext(false);
  await setClipboard(context, 'untouched');
  const page = await context.newPage();
  await page.goto(twitchRedirect);
  const button = page.locator('#lumo-copy');
  await button.waitFor({ timeout: 5000 });
  assert.ok(!page.isClosed());
  assert.match(await page.textContent('#lumo-note'), /許可しませんでした/);
  assert.ok(!(await page.isVisible('#lumo-close')), 'closing sentence shown while refused');
  assert.equal(await clipboardOf(context), 'untouched');
  await button.click();
  assert.ok(await waitForGone(page), 'tab still open after the click');
  assert.equal(await clipboardOf(context), `oauth:${token}`);
  await context.close();
});

await check('write pending: the page asks for the permission and stays', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => { navigator.clipboard.writeText = () => new Promise(() => {}); });
  const page = await context.newPage();
  await page.goto(twitchRedirect);
  await page.waitForTimeout(500);
  assert.ok(!page.isClosed());
  assert.match(await page.textContent('#lumo-note'), /許可して下さい/);
  assert.ok(!(await page.isVisible('#lumo-close')), 'closing sentence shown while pending');
  await context.close();
});

await browser.close();
probe.kill();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
