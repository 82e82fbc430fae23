// A browser on the X display of the test that starts it: Debian's chromium with a window
// (not headless, so that the page's copy reaches the X clipboard), driven by playwright-core.
//   node visit_redirect.mjs <chromium> <address>
// Loads the address with the clipboard allowed for its origin and prints "COPIED" once the page
// has handed the token over (or, its fallback, copied it) and goes to close its tab, or "REFUSED" once it says the address is no answer to the
// program's request. Keeps the browser (the clipboard's owner) open until stdin closes.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');
const [chromiumPath, address] = process.argv.slice(2);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: false,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--password-store=basic'],
});
const context = await browser.newContext();
await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(address).origin });
const page = await context.newPage();
await page.goto(address);
const outcome = await Promise.race([
  page.waitForEvent('close', { timeout: 60000 }).then(() => 'COPIED'),
  // Asked for, not necessarily loaded: the program may have stopped serving by then.
  page.waitForRequest(/\+about:blank$/, { timeout: 60000 }).then(() => 'COPIED'),
  page.waitForFunction(() => (document.getElementById('lumo-note') || {}).textContent?.includes('答えではありません'),
                       null, { timeout: 60000 }).then(() => 'REFUSED'),
]).catch((e) => `ERROR ${e}`);
console.log(outcome);
process.stdin.resume();
process.stdin.on('end', async () => { await browser.close(); process.exit(0); });
