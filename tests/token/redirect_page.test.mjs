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

// A redirect page server for a token request with `state`; `said` collects what it reports of
// the page ("DELIVERED <token>", "PROVEN").
async function startProbe(state) {
  const port = await freePort();
  const probe = spawn(probePath, ['-platform', 'offscreen', '--state', state, String(port)],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  const said = [];
  let buffered = '';
  await new Promise((resolve, reject) => {
    probe.stdout.on('data', (d) => {
      buffered += String(d);
      const lines = buffered.split('\n');
      buffered = lines.pop();
      for (const line of lines) { if (line === 'READY') resolve(); else said.push(line); }
    });
    probe.on('exit', (code) => reject(new Error(`redirect server exited with ${code}`)));
  });
  return { port, probe, said, origin: `http://localhost:${port}` };
}

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let passed = 0, failed = 0;

// A context whose clipboard we can read back at `origin`, where writes are allowed or refused.
async function newContext(origin, allowWrite = true) {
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

// The page's POST never reaches the program (an extension or a proxy in the way): refused on
// the way, or answered with an error by something else.
async function blockPost(context, origin, how) {
  await context.route(`${origin}/token`, (route) => how === 'abort'
    ? route.abort('blockedbyclient') : route.fulfill({ status: 500, body: 'proxy error' }));
}

async function clipboardOf(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/read-clipboard`);
  const text = await page.evaluate(() => navigator.clipboard.readText());
  await page.close();
  return text;
}

async function setClipboard(context, origin, text) {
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

// Each check runs against a request of its own, with a state of its own (256 random bits in
// base64url, as the program makes it).
async function check(name, fn) {
  if (process.env.LUMO_ONLY && !name.includes(process.env.LUMO_ONLY)) return;
  const state = randomBytes(32).toString('base64url');
  const server = await startProbe(state);
  try { await fn({ ...server, state }); passed++; console.log(`PASS ${name}`); }
  catch (e) { failed++; console.log(`FAIL ${name}: ${e.stack || e}`); }
  finally { server.probe.kill(); }
}

const token = 'abcdefghijklmnopqrstuvwxyz0123';
// Twitch's redirect: the token, the scopes, the request's state.
const answer = (st) => `#access_token=${token}&scope=chat%3Aread+chat%3Aedit${st === undefined ? '' : `&state=${st}`}&token_type=bearer`;
const refusal = 'このアドレスは、パロリーLumo導入機が始めたOAUTHキーの取得への答えではありません。';
const refused = (page) => page.waitForFunction((text) => (document.getElementById('lumo-note') || {}).textContent?.startsWith(text), refusal);

await check('handed over with a POST, the clipboard untouched, then the tab goes', async ({ origin, state, said }) => {
  const context = await newContext(origin);
  await setClipboard(context, origin, 'untouched');
  const page = await context.newPage();
  await page.goto(`${origin}/${answer(state)}`);
  assert.ok(await waitForGone(page), 'tab still open');
  assert.deepEqual(said, [`DELIVERED ${token}`]);
  assert.equal(await clipboardOf(context, origin), 'untouched');
  await context.close();
});

await check('the page says the key was handed over, and asks for no clipboard permission', async ({ origin, state, said }) => {
  // A context without any clipboard permission: nothing is asked for.
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.close = () => {}; window.open = () => {};
    navigator.clipboard.writeText = () => { window.wrote = true; return new Promise(() => {}); };
  });
  const page = await context.newPage();
  await page.goto(`${origin}/${answer(state)}`);
  await page.waitForFunction(() => (document.getElementById('lumo-note') || {}).textContent === 'OAUTHキーをパロリーLumo導入機に渡しました。');
  assert.equal(await page.title(), 'パロリーLumo導入機');
  assert.ok(await page.isVisible('#lumo-close'));
  assert.equal(await page.evaluate(() => window.wrote), undefined);
  assert.deepEqual(said, [`DELIVERED ${token}`]);
  await context.close();
});

await check('a second POST with the right state is refused', async ({ origin, state, said }) => {
  const context = await newContext(origin);
  await setClipboard(context, origin, 'untouched');
  const first = await context.newPage();
  await first.goto(`${origin}/${answer(state)}`);
  assert.ok(await waitForGone(first), 'tab still open');
  // The same answer again (a reload, or another tab): taken once only, nothing copied.
  const again = await context.newPage();
  await again.goto(`${origin}/${answer(state)}`);
  await refused(again);
  assert.equal(await again.locator('#lumo-copy').count(), 0);
  assert.deepEqual(said, [`DELIVERED ${token}`]);
  assert.equal(await clipboardOf(context, origin), 'untouched');
  await context.close();
});

for (const [name, path] of [['no "="', '/#token-only'], ['no "&scope"', '/#access_token=abc&token_type=bearer']]) {
  await check(`${name}: nothing happens`, async ({ origin, said }) => {
    const context = await newContext(origin);
    await setClipboard(context, origin, 'untouched');
    const page = await context.newPage();
    await page.goto(origin + path);
    await page.waitForTimeout(500);
    assert.ok(!page.isClosed());
    assert.equal(new URL(page.url()).pathname, '/');
    assert.ok(await page.isVisible('#lumo-close'));
    assert.ok((await page.textContent('body')).includes('このウィンドウは閉じて下さい。'));
    assert.equal(await clipboardOf(context, origin), 'untouched');
    assert.deepEqual(said, []);
    await context.close();
  });
}

// Another page sends the browser to the redirect address with a token of its own: it does not
// know the request's state. Nothing is handed over or copied, the tab stays and says why.
const other = randomBytes(32).toString('base64url');
for (const [name, address] of [
  ['no state', (o, s) => `${o}/${answer()}`],
  ['another state', (o, s) => `${o}/${answer(other)}`],
  ['the state cut short', (o, s) => `${o}/${answer(s.slice(0, -1))}`],
  ['the state and more', (o, s) => `${o}/${answer(s + 'A')}`],
  ['the state in other case', (o, s) => `${o}/${answer(s.toUpperCase() === s ? s.toLowerCase() : s.toUpperCase())}`],
  ['an empty state', (o, s) => `${o}/${answer('')}`],
  ['"state" without a value', (o, s) => `${o}/#access_token=${token}&scope=chat%3Aread&state`],
  ['the state twice', (o, s) => `${o}/${answer(s)}&state=${other}`],
  ['the state twice, both right', (o, s) => `${o}/${answer(s)}&state=${s}`],
  ['the state percent-encoded', (o, s) => `${o}/${answer(encodeURIComponent(s).replace(/[A-Za-z]/, (c) => '%' + c.charCodeAt(0).toString(16)))}`],
  ['the state in the query only', (o, s) => `${o}/?state=${s}${answer()}`],
  ['the state under another name', (o, s) => `${o}/${answer()}&xstate=${s}`],
  ['no token before "&scope"', (o, s) => `${o}/?a&scope#x=1&state=${s}`],
  ['the right state, but the page loaded under another name for the loopback', (o, s) => `${o.replace('localhost', 'lumo-test.localhost')}/${answer(s)}`],
]) {
  // With the POST blocked the page's proof is what the server refuses: a few rows show it.
  const blockedToo = ['another state', 'no token before "&scope"', 'the state twice, both right'].includes(name) || name.includes('loopback');
  for (const how of blockedToo ? ['', 'abort'] : ['']) {
    await check(`${name}${how ? ', the POST blocked' : ''}: nothing handed over or copied`, async ({ origin, state, said }) => {
      const target = address(origin, state);
      const context = await newContext(new URL(target).origin);
      if (how) await blockPost(context, new URL(target).origin, how);
      await setClipboard(context, new URL(target).origin, 'untouched');
      const page = await context.newPage();
      await page.goto(target);
      // The script has decided once the note is there: it copies nowhere else.
      await refused(page);
      assert.ok(!page.isClosed());
      assert.ok(await page.isVisible('#lumo-close'));
      assert.equal(await page.locator('#lumo-copy').count(), 0);
      assert.equal(await clipboardOf(context, new URL(target).origin), 'untouched');
      assert.deepEqual(said, []);
      // And the right answer still comes through afterwards: the request is not spent.
      if (!target.includes('lumo-test.')) {
        const right = await context.newPage();
        await context.unrouteAll?.();
        await right.goto(`${origin}/${answer(state)}`);
        assert.ok(await waitForGone(right), 'tab still open');
        assert.deepEqual(said, [`DELIVERED ${token}`]);
      }
      await context.close();
    });
  }
}

await check('a page of another port can neither hand over a token nor prove the state', async ({ origin, state, said }) => {
  const elsewhere = await startProbe(randomBytes(32).toString('base64url'));
  try {
    const context = await newContext(origin);
    const page = await context.newPage();
    await page.goto(`${elsewhere.origin}/attacker`);
    const statuses = await page.evaluate(async ({ target, st }) => {
      const out = [];
      for (const mode of ['cors', 'no-cors']) {
        for (const [path, init] of [
          ['/token', { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: `token=attacker1&state=${st}` }],
          [`/state?state=${st}`, {}],
        ]) {
          try { const r = await fetch(target + path, { ...init, mode }); out.push(r.status); }
          catch (e) { out.push('failed'); }
        }
      }
      // A form posted across origins, as a page can without script.
      const form = document.createElement('form');
      form.method = 'POST'; form.action = `${target}/token`; form.enctype = 'application/x-www-form-urlencoded';
      for (const [k, v] of [['token', 'attacker2'], ['state', st]]) {
        const input = document.createElement('input'); input.name = k; input.value = v; form.appendChild(input);
      }
      document.body.appendChild(form);
      form.submit();
      return out;
    }, { target: origin, st: state });
    await page.waitForLoadState('load');
    await page.waitForTimeout(300);
    assert.ok(!statuses.includes(200), `answered ${statuses}`);
    assert.deepEqual(said, []);
    assert.deepEqual(elsewhere.said, []);
    // The request is not spent: the real page hands its token over.
    const right = await context.newPage();
    await right.goto(`${origin}/${answer(state)}`);
    assert.ok(await waitForGone(right), 'tab still open');
    assert.deepEqual(said, [`DELIVERED ${token}`]);
    await context.close();
  } finally {
    elsewhere.probe.kill();
  }
});

await check('an oversized POST from the page\'s own origin is refused', async ({ origin, state, said }) => {
  const context = await newContext(origin);
  const page = await context.newPage();
  await page.goto(`${origin}/own`);
  const status = await page.evaluate(async (st) => {
    try {
      const r = await fetch('/token', { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
                                        body: `token=big1&state=${st}&pad=${'a'.repeat(64 * 1024)}` });
      return r.status;
    } catch (e) { return 'failed'; }
  }, state);
  assert.notEqual(status, 200);
  assert.deepEqual(said, []);
  await context.close();
});

for (const how of ['abort', 'error']) {
  await check(`the POST ${how === 'abort' ? 'blocked' : 'answered with an error on its way'}: the state is proven, the token copied, then the tab goes`, async ({ origin, state, said }) => {
    const context = await newContext(origin);
    await blockPost(context, origin, how);
    await setClipboard(context, origin, 'untouched');
    const page = await context.newPage();
    await page.goto(`${origin}/${answer(state)}`);
    assert.ok(await waitForGone(page), 'tab still open');
    assert.deepEqual(said, ['PROVEN']);
    assert.equal(await clipboardOf(context, origin), `oauth:${token}`);
    await context.close();
  });
}

await check('the POST blocked: the closing sentence shows only once the token is copied', async ({ origin, state, said }) => {
  const context = await newContext(origin);
  await blockPost(context, origin, 'abort');
  // The write waits until the test lets it finish.
  await context.addInitScript(() => {
    const write = navigator.clipboard.writeText.bind(navigator.clipboard);
    navigator.clipboard.writeText = (text) => new Promise((resolve, reject) => {
      window.finishWrite = () => write(text).then(resolve, reject);
    });
  });
  const page = await context.newPage();
  await page.goto(`${origin}/${answer(state)}`);
  await page.waitForFunction(() => typeof window.finishWrite === 'function');
  assert.deepEqual(said, ['PROVEN']);
  assert.ok(!(await page.isVisible('#lumo-close')), 'closing sentence shown before the copy');
  assert.match(await page.textContent('#lumo-note'), /許可して下さい/);
  await page.evaluate(() => window.finishWrite());
  await page.waitForFunction(() => getComputedStyle(document.getElementById('lumo-close')).display !== 'none');
  assert.ok(await waitForGone(page), 'tab still open');
  assert.equal(await clipboardOf(context, origin), `oauth:${token}`);
  await context.close();
});

await check('the POST blocked, the write refused: the tab stays, the button copies and then the tab goes', async ({ origin, state }) => {
  const context = await newContext(origin, false);
  await blockPost(context, origin, 'abort');
  await setClipboard(context, origin, 'untouched');
  const page = await context.newPage();
  await page.goto(`${origin}/${answer(state)}`);
  const button = page.locator('#lumo-copy');
  await button.waitFor({ timeout: 5000 });
  assert.ok(!page.isClosed());
  assert.match(await page.textContent('#lumo-note'), /許可しませんでした/);
  assert.ok(!(await page.isVisible('#lumo-close')), 'closing sentence shown while refused');
  assert.equal(await clipboardOf(context, origin), 'untouched');
  await button.click();
  assert.ok(await waitForGone(page), 'tab still open after the click');
  assert.equal(await clipboardOf(context, origin), `oauth:${token}`);
  await context.close();
});

await check('the POST blocked, the write pending: the page asks for the permission and stays', async ({ origin, state }) => {
  const context = await browser.newContext();
  await blockPost(context, origin, 'abort');
  await context.addInitScript(() => { navigator.clipboard.writeText = () => new Promise(() => {}); });
  const page = await context.newPage();
  await page.goto(`${origin}/${answer(state)}`);
  await page.waitForFunction(() => /許可して下さい/.test((document.getElementById('lumo-note') || {}).textContent || ''));
  await page.waitForTimeout(300);
  assert.ok(!page.isClosed());
  assert.ok(!(await page.isVisible('#lumo-close')), 'closing sentence shown while pending');
  await context.close();
});

await check('a state that is no plain text is sent as data, never run as code', async () => {
  const hostile = `"</script><script>window.pwned=1</script>\u2028'\\ \n${String.fromCodePoint(0x1F600)}`;
  const second = await startProbe(hostile);
  try {
    const context = await newContext(second.origin);
    const page = await context.newPage();
    const loaded = await page.goto(`${second.origin}/${answer(encodeURIComponent(hostile))}`);
    assert.ok(!(await loaded.text()).includes('pwned'), 'the state is in the page');
    await refused(page);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(second.said, []);
    await context.close();
  } finally {
    second.probe.kill();
  }
});

await browser.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
