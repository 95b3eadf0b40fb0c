// Scanner bursts and the outcome in sight on every scan page, in Chromium: with the focus on the
// page, a burst of digits and Enter with keys 60 ms apart (a scanner on a busy PC) goes to the
// scan field of the page shown, which scans it; typing at 200 ms a key does not. After the scan,
// at 1280×800 and 390×844, the field and its status line lie on the screen between the header and
// the tab bar; so they do when the field takes the focus. No backend is needed: the burst is an
// invalid code, which each page refuses by itself in its own status line (the shipment pages are
// covered with the real cloud in scanning.test.mjs too).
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

/** A code of 13 digits whose check digit is wrong: every scan page but fabric refuses it by itself. */
const BAD_CODE = '4006381333932';
/** Twelve digits: the fabric scan refuses anything but a full 13-digit code by itself. */
const SHORT_CODE = '400638133393';
/** Gaps between keys: a scanner's on a busy PC, and a person's. */
const SCANNER_MS = 60;
const PERSON_MS = 200;
const SIZES = [[1280, 800], [390, 844]];

const PAGES = [
  // [scan page, role, tab prefix, page name, scan field, status line, code, refusal]
  ['SCAN', 'shipment_facility', 'ship', 'scanner', 'scanInput', 'scanStatus', BAD_CODE, 'Invalid Quenor Global EAN-13 barcode.'],
  ['SAMPLES', 'shipment_facility', 'ship', 'samples', 'sampleScan', 'sampleStatus', BAD_CODE, 'Invalid EAN-13 sample barcode.'],
  ['RECEIVE', 'inventory_manager', 'inv', 'receive', 'iScan', 'iScanStatus', BAD_CODE, 'Invalid Quenor Global EAN-13 barcode.'],
  ['SELL', 'sales_erp', 'sales', 'terminal', 'sScan', 'sStatus', BAD_CODE, 'Invalid Quenor Global EAN-13 barcode.'],
  ['fabric SCAN', 'inventory_manager', null, 'scan', 'fBarcode', 'fMsg', SHORT_CODE, 'Enter or scan the full 13-digit Fabric EAN.'],
];

/** Opens the page on a scan page as it is while it can take a scan, and a way to send keys. */
async function openScanPage(t, [, role, prefix, pageName, field], [width, height]) {
  const context = await browser.newContext({ viewport: { width, height } });
  t.after(() => context.close());
  await context.route((u) => u.pathname !== '/', (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.waitForSelector('body[data-boot="done"]');
  await page.evaluate(() => document.getElementById('quenorAppLoader')?.remove());
  await page.evaluate(([r, p, n, f]) => {
    signinState.context = { client_name: 'Northwind Apparel', locations: [] };
    signinState.role = r;
    if (!p) {
      fabricShowView();
      fabricTabs(n);
      return;
    }
    signinShowView('appView');
    showRole();
    showRolePage(p, n);
    if (r === 'shipment_facility') shipState.country = 'Sri Lanka';
    // The field as it is while a shipment (receiving) or location (sales) is ready for scanning.
    if (r === 'inventory_manager') {
      invState.invSelected = { id: 's1', reference: 'SL-2026-0001', status: 'dispatched', origin: 'Sri Lanka' };
      invState.invDetail = { reference: 'SL-2026-0001', status: 'dispatched', origin: 'Sri Lanka', rows: [] };
      document.getElementById('iReceiveCard').classList.remove('hidden');
    }
    /** @type {HTMLInputElement} */ (document.getElementById(f)).disabled = false;
  }, [role, prefix, pageName, field]);
  // The fabric SCAN panel puts the focus into its field a moment after it opens.
  if (!prefix) await page.waitForFunction((f) => document.activeElement?.id === f, field);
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
  return { page, keys, errors };
}

/**
 * The boxes of a scan field and its status line against the free part of the screen: below the
 * header (or the fabric workspace's bars) and above the tab bar and the window's bottom.
 */
function boxes(page, field, status) {
  return page.evaluate(([f, s]) => {
    const shown = (el) => el && el.getClientRects().length > 0;
    const bottoms = [...document.querySelectorAll('.top, .fabric-top, .fabric-toolbar')].filter(shown).map((b) => b.getBoundingClientRect().bottom);
    const tabs = [...document.querySelectorAll('.tabs')].filter(shown).map((b) => b.getBoundingClientRect().top);
    const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; };
    const statusEl = document.getElementById(s);
    return {
      free: { top: Math.max(0, ...bottoms), bottom: Math.min(window.innerHeight, ...tabs) },
      field: box(f),
      // The fabric status line sits in its sticky toolbar: in sight by itself.
      status: statusEl.closest('.fabric-toolbar') ? null : box(s),
    };
  }, [field, status]);
}

/** Fails unless the field and status line lie in the free part of the screen. */
async function assertInSight(page, field, status, what) {
  const b = await boxes(page, field, status);
  for (const [name, box] of [['field', b.field], ['status line', b.status]]) {
    if (!box) continue;
    assert.ok(box.top >= b.free.top - 0.5 && box.bottom <= b.free.bottom + 0.5,
      `${what}: the ${name} (${box.top}–${box.bottom}) lies between ${b.free.top} and ${b.free.bottom}`);
  }
}

/** Scrolls the page (and the fabric view) back to the top, the focus on the page. */
function resetPage(page, field, status) {
  return page.evaluate(([f, s]) => {
    document.getElementById(s).textContent = '';
    /** @type {HTMLInputElement} */ (document.getElementById(f)).value = '';
    /** @type {HTMLElement|null} */ (document.activeElement)?.blur();
    window.scrollTo(0, 0);
    const fabric = document.getElementById('fabricView');
    if (fabric) fabric.scrollTop = 0;
  }, [field, status]);
}

for (const spec of PAGES) {
  const [name, , , , field, status, code, refusal] = spec;
  test(`${name}: a burst at ${SCANNER_MS} ms a key with the focus on the page is scanned in ${field}; ${PERSON_MS} ms a key is not`, async (t) => {
    const { page, keys, errors } = await openScanPage(t, spec, SIZES[0]);
    await resetPage(page, field, status);
    await keys(code, PERSON_MS);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    assert.equal(await page.textContent(`#${status}`), '', 'slow typing is left alone');
    assert.equal(await page.inputValue(`#${field}`), '');

    await resetPage(page, field, status);
    await keys(code, SCANNER_MS);
    await page.waitForFunction((s) => document.getElementById(s).textContent !== '', status, { timeout: 10_000 });
    assert.equal(await page.textContent(`#${status}`), refusal);
    assert.equal(await page.inputValue(`#${field}`), code, 'the burst went into the scan field, which keeps a refused code');
    assert.equal(await page.evaluate(() => document.activeElement?.id), field);

    // The next burst replaces the refused code rather than being glued onto it.
    await page.evaluate((s) => { document.getElementById(s).textContent = ''; }, status);
    await keys(code, SCANNER_MS);
    await page.waitForFunction((s) => document.getElementById(s).textContent !== '', status, { timeout: 10_000 });
    assert.equal(await page.inputValue(`#${field}`), code);
    assert.deepEqual(errors, []);
  });

  test(`${name}: after a scan and when ${field} takes the focus, the field and its status line are in sight at every width`, async (t) => {
    for (const size of SIZES) {
      const { page, keys, errors } = await openScanPage(t, spec, size);
      await resetPage(page, field, status);
      await keys(code, 10);
      await page.waitForFunction((s) => document.getElementById(s).textContent !== '', status, { timeout: 10_000 });
      await assertInSight(page, field, status, `after a scan at ${size.join('×')}`);
      await resetPage(page, field, status);
      await page.focus(`#${field}`);
      await assertInSight(page, field, status, `on focus at ${size.join('×')}`);
      assert.deepEqual(errors, []);
    }
  });
}
