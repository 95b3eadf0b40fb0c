// Scanner bursts on every scan page, in Chromium: with the focus on the page, a burst of digits
// and Enter goes to the scan field of the page shown (receiving and the sales terminal here; the
// shipment pages are covered with the real cloud in scanning.test.mjs). No backend is needed:
// the burst is an invalid code, which each page refuses by itself in its own status line.
// Key timing is exact: keys are sent through the DevTools protocol with their own time stamps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, buildPageHtml, servePage } from './harness.mjs';

let browser;
let server;

before(async () => {
  browser = await launchBrowser(null);
  server = await servePage(null, buildPageHtml({ backendUrl: 'http://127.0.0.1:9' }));
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** A code of 13 digits whose check digit is wrong: every scan page refuses it by itself. */
const BAD_CODE = '4006381333932';

const PAGES = [
  // [scan page, role, tab prefix, page name, scan field, status line]
  ['RECEIVE', 'inventory_manager', 'inv', 'receive', 'iScan', 'iScanStatus'],
  ['SELL', 'sales_erp', 'sales', 'terminal', 'sScan', 'sStatus'],
];

for (const [name, role, prefix, pageName, field, status] of PAGES) {
  test(`${name}: a burst with the focus on the page is scanned in ${field}; slow typing is not`, async (t) => {
    const context = await browser.newContext();
    t.after(() => context.close());
    await context.route((u) => u.pathname !== '/', (route) => route.abort());
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('body[data-boot="done"]');
    await page.evaluate(() => document.getElementById('quenorAppLoader')?.remove());
    await page.evaluate(([r, p, n, f]) => {
      signinState.context = { client_name: 'Northwind Apparel', locations: [] };
      signinState.role = r;
      signinShowView('appView');
      showRole();
      showRolePage(p, n);
      // The field as it is while a shipment (receiving) or location (sales) is ready for scanning.
      if (r === 'inventory_manager') {
        invState.invSelected = { id: 's1', reference: 'SL-2026-0001', status: 'dispatched', origin: 'Sri Lanka' };
        invState.invDetail = { reference: 'SL-2026-0001', status: 'dispatched', origin: 'Sri Lanka', rows: [] };
        document.getElementById('iReceiveCard').classList.remove('hidden');
      }
      /** @type {HTMLInputElement} */ (document.getElementById(f)).disabled = false;
    }, [role, prefix, pageName, field]);
    const cdp = await context.newCDPSession(page);
    let clock = Date.now() / 1000 + 1;
    const keys = async (text, gap) => {
      for (const ch of [...text, '\r']) {
        const k = ch === '\r'
          ? { key: 'Enter', code: 'Enter', text: '\r', windowsVirtualKeyCode: 13 }
          : { key: ch, code: `Digit${ch}`, text: ch, windowsVirtualKeyCode: ch.charCodeAt(0) };
        clock += gap / 1000;
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', timestamp: clock, ...k });
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', timestamp: clock + 0.001, key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode });
      }
    };
    const reset = () => page.evaluate(([f, s]) => {
      document.getElementById(s).textContent = '';
      /** @type {HTMLInputElement} */ (document.getElementById(f)).value = '';
      /** @type {HTMLElement|null} */ (document.activeElement)?.blur();
    }, [field, status]);

    await reset();
    await keys(BAD_CODE, 140);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    assert.equal(await page.textContent(`#${status}`), '', 'slow typing is left alone');
    assert.equal(await page.inputValue(`#${field}`), '');

    await reset();
    await keys(BAD_CODE, 8);
    await page.waitForFunction((s) => document.getElementById(s).textContent !== '', status, { timeout: 10_000 });
    assert.equal(await page.textContent(`#${status}`), 'Invalid Quenor Global EAN-13 barcode.');
    assert.equal(await page.inputValue(`#${field}`), BAD_CODE, 'the burst went into the scan field, which keeps a refused code');
    assert.equal(await page.evaluate(() => document.activeElement?.id), field);
  });
}
