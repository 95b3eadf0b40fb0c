// Accessibility in Chromium against the real quenor-cloud seeded with the demo company:
//   - every page of every workspace (and the details sheet, the label dialog, an open receiving,
//     a fabric roll), as the account that sees it, checked by axe-core at 1280 and 390 px: in the
//     default look no violation but the known low-contrast labels, and with the contrast
//     preference not one colour-contrast violation;
//   - the keyboard alone: signing in, scanning a garment, selling one, opening and closing the
//     details sheet (the focus moves in, stays in, comes back) and exporting a manifest.
// One browser for the file; one context per account, whose width and contrast preference change
// between checks.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, AUTH_KEY, PAGE_DIR, WAIT, DELIVERY_PANEL } from './harness.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';

const AXE_SOURCE = fs.readFileSync(path.join(PAGE_DIR, '..', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const PASSWORD = 'Demo-company-2026';
const ACCOUNTS = {
  owner: 'owner@quenor.example',
  shipment: 'shipment@quenor.example',
  inventory: 'inventory@quenor.example',
  sales: 'sales@quenor.example',
  group: 'group@quenor.example',
  buyer: 'buyer@northline.example',
};
const WIDTHS = [1280, 390];
const HEIGHT = 900;

// Violations the default look keeps on purpose, with the reason.
const KEPT_IN_DEFAULT_LOOK = {
  // The brand's small grey labels; the contrast layer raises them for whoever asks.
  'color-contrast': 'the default look',
  // The document's viewport turns pinch zoom off (scanning phones), as the page was specified.
  'meta-viewport': 'the document viewport',
};
const KEPT_WITH_MORE_CONTRAST = { 'meta-viewport': KEPT_IN_DEFAULT_LOOK['meta-viewport'] };

let cloud;
let browser;
let device;

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;

/**
 * A context for one account at 1280 px (signed in through a stored session unless `email` is
 * null), its page loaded and axe injected; fetches in flight are counted in window.__inFlight.
 */
async function openAs(t, email) {
  const context = await browser.newContext({ viewport: { width: WIDTHS[0], height: HEIGHT } });
  t.after(() => context.close());
  await context.addInitScript(() => {
    window.__inFlight = 0;
    const send = window.fetch.bind(window);
    window.fetch = (...args) => {
      window.__inFlight += 1;
      return send(...args).finally(() => { window.__inFlight -= 1; });
    };
  });
  if (email) {
    const auth = await cloud.signIn(email, PASSWORD);
    await context.addInitScript(([key, value]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value);
    }, [AUTH_KEY, JSON.stringify(auth)]);
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(device.url);
  await page.waitForFunction(() => document.body.dataset.boot === 'done', null, WAIT);
  await dismissLoader(page);
  await page.addScriptTag({ content: AXE_SOURCE });
  return { context, page, errors };
}

/** Waits until every listed element exists and the page has no call in flight. */
async function settled(page, ...selectors) {
  for (const selector of selectors) await page.waitForSelector(selector, { state: 'attached', ...WAIT });
  await page.waitForFunction(() => window.__inFlight === 0, null, WAIT);
}

/** Opens a page of a workspace with its tab and waits for what it loads. */
async function openTab(page, short, name, ...ready) {
  await page.click(`[data-${short}-tab="${name}"]`);
  await settled(page, `[data-${short}-page="${name}"].active`, ...ready);
}

/**
 * axe's violations of the page as it stands, as "rule (impact) ×n: first targets", leaving out
 * the rules in `kept`; `only` limits the run to those rules.
 */
async function violations(page, kept, only) {
  const options = { resultTypes: ['violations'], ...(only ? { runOnly: only } : {}) };
  const result = await page.evaluate((o) => window.axe.run(document, o), options);
  return result.violations
    .filter((v) => !(v.id in kept))
    .map((v) => `${v.id} (${v.impact}) ×${v.nodes.length}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
}

/**
 * Checks the page as it stands at every width, in the default look (every rule) and with the
 * contrast preference (colour contrast; the other rules do not read colours), and adds what fails
 * to `faults`, named by `label`. Leaves the page at 1280 px in the default look.
 */
async function check(page, label, faults) {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: HEIGHT });
    await page.emulateMedia({ contrast: 'no-preference' });
    for (const v of await violations(page, KEPT_IN_DEFAULT_LOOK)) faults.push(`${label} @${width}: ${v}`);
    await page.emulateMedia({ contrast: 'more' });
    for (const v of await violations(page, KEPT_WITH_MORE_CONTRAST, ['color-contrast'])) faults.push(`${label} @${width}, more contrast: ${v}`);
  }
  await page.emulateMedia({ contrast: 'no-preference' });
  await page.setViewportSize({ width: WIDTHS[0], height: HEIGHT });
}

/** Opens the details sheet with a click on `opener` and waits for its body. */
async function openSheet(page, opener, ready) {
  await page.click(opener);
  await settled(page, '#modal:not(.hidden)', ready);
}

before(async () => {
  if (skip) return;
  process.env.QUENOR_CLOUD_PASSWORD_HASHING = 'min';
  process.env.QUENOR_DEMO_PASSWORD = PASSWORD;
  cloud = await startCloud();
  cloud.cli(['demo', '--data', cloud.data]);
  browser = await launchBrowser();
  device = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
});
after(async () => {
  await browser?.close();
  await device?.close();
  await cloud?.stop();
});

describe('axe-core on every page of every workspace', { skip }, () => {

  test('signed out: the sign-in view, and with a refusal in its status line', async (t) => {
    const { page, errors } = await openAs(t, null);
    const faults = [];
    await check(page, 'sign-in', faults);
    await page.click('#ownerLogin');
    await page.waitForSelector('#loginStatus.bad', WAIT);
    await check(page, 'sign-in refused', faults);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
  });

  test('the owner: every dashboard page and a shipment\'s details sheet', async (t) => {
    const { page, errors } = await openAs(t, ACCOUNTS.owner);
    const faults = [];
    await settled(page, '#oSalesChart .chart-summary', '#oLatestShipment .rowcard');
    await check(page, 'owner OVERVIEW', faults);
    await openTab(page, 'owner', 'inventory', '#oInventoryList .rowcard');
    await check(page, 'owner STOCK', faults);
    await openTab(page, 'owner', 'shipments', '#oShipments .rowcard');
    await check(page, 'owner SHIP', faults);
    await openSheet(page, '#oShipments [data-view-ship]', '#modalBody .rowcard');
    await check(page, 'owner shipment sheet', faults);
    await page.click('#modalClose');
    await openTab(page, 'owner', 'activity', '#oActivity .rowcard');
    await check(page, 'owner ACTIVITY', faults);
    await openTab(page, 'owner', 'alerts', '#oNotices .notice');
    await check(page, 'owner ALERTS', faults);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
  });

  test('the buyer: its STOCK page', async (t) => {
    const { page, errors } = await openAs(t, ACCOUNTS.buyer);
    const faults = [];
    await settled(page, '#oInventoryList .rowcard');
    await check(page, 'buyer STOCK', faults);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
  });

  test('the shipment staff: scanning, manual entry with a style, the draft and a confirmed manifest, the label dialog, samples, history', async (t) => {
    const { page, errors } = await openAs(t, ACCOUNTS.shipment);
    const faults = [];
    await page.click('#countrySL');
    await page.waitForFunction(() => shipState.country === 'Sri Lanka' && !shipState.originLoad, null, WAIT);
    await settled(page);
    await check(page, 'shipment SCAN', faults);
    await openTab(page, 'ship', 'manual');
    await page.fill('#manualStyle', 'H26');
    await settled(page, '#styleSearchResults .style-result');
    await check(page, 'shipment MANUAL results', faults);
    await page.click('#styleSearchResults .style-result');
    await settled(page, '#usedSlots .colour-manage-row');
    await check(page, 'shipment MANUAL style', faults);
    await openTab(page, 'ship', 'manifest', '#confirmedManifestPicker [data-view-ship]');
    await page.click('#toggleDraftManifest');
    await page.click('#confirmedManifestPicker [data-view-ship]');
    await settled(page, '#manifestTable:not(.hidden) table', '#confirmedManifestCard:not(.hidden)', '#confirmedExportActions:not(.hidden)');
    await check(page, 'shipment REVIEW', faults);
    await openSheet(page, '#printConfirmedLabels', '[data-label-layout]');
    await check(page, 'label dialog', faults);
    await page.click('#modalClose');
    await openTab(page, 'ship', 'samples');
    await check(page, 'shipment SAMPLES', faults);
    await openTab(page, 'ship', 'history', '#historyList .rowcard');
    await check(page, 'shipment HISTORY', faults);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
  });

  test('the inventory manager: overview, receiving a shipment, stock with its manage sheet, activity, alerts', async (t) => {
    const { page, errors } = await openAs(t, ACCOUNTS.inventory);
    const faults = [];
    await settled(page, '#iLatest .rowcard');
    await check(page, 'inventory OVERVIEW', faults);
    await openTab(page, 'inv', 'receive', '#iShipmentList .rowcard');
    await check(page, 'inventory RECEIVE list', faults);
    await page.click('#iShipmentList .rowcard:has(.tag.receiving) [data-view-ship]');
    await settled(page, '#iReceiveCard:not(.hidden)', '#iDetail .rowcard');
    await check(page, 'inventory RECEIVE shipment', faults);
    await openTab(page, 'inv', 'stock', '#iStockList [data-manage-stock]');
    await check(page, 'inventory STOCK', faults);
    await openSheet(page, '#iStockList [data-manage-stock]', '#mSave');
    await check(page, 'manage stock sheet', faults);
    await page.click('#modalClose');
    await openTab(page, 'inv', 'activity', '#iActivity .rowcard');
    await check(page, 'inventory ACTIVITY', faults);
    await openTab(page, 'inv', 'alerts', '#iNotices .notice');
    await check(page, 'inventory ALERTS', faults);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
  });

  test('the sales staff: overview, the till, stock lookup, history', async (t) => {
    const { page, errors } = await openAs(t, ACCOUNTS.sales);
    const faults = [];
    await settled(page, '#sRecent .rowcard');
    await check(page, 'sales OVERVIEW', faults);
    await openTab(page, 'sales', 'terminal');
    await check(page, 'sales SELL', faults);
    await openTab(page, 'sales', 'stock');
    await page.click('#sStockRefresh');
    await settled(page, '#sStockList .rowcard');
    await check(page, 'sales STOCK', faults);
    await openTab(page, 'sales', 'activity', '#sActivity .rowcard');
    await check(page, 'sales HISTORY', faults);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
  });

  test('group staff: the buyer chooser, and the fabric workspace\'s three panels with a roll open', async (t) => {
    const { page, errors } = await openAs(t, ACCOUNTS.group);
    const faults = [];
    await settled(page, '#accessView:not(.hidden)');
    await check(page, 'buyer chooser', faults);
    await page.click('#openFabricWorkspace');
    await page.waitForFunction(() => document.getElementById('fPage').textContent !== '—' && !fabricState.ledgerBusy, null, WAIT);
    await settled(page, '#fRollCards .fabric-roll-card');
    await check(page, 'fabric BROWSE', faults);
    await page.click('#fRollCards .fabric-open-btn');
    await settled(page, '#fScanPanel:not(.hidden)', '#fDetail .fabric-detail-card');
    await check(page, 'fabric SCAN with a roll', faults);
    await page.click('#fTabReceive');
    await settled(page, '#fReceivePanel:not(.hidden)');
    await check(page, 'fabric RECEIVE', faults);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
  });
});

/** The id of the focused element, or its tag when it has none. */
function focused(page) {
  return page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName || '');
}

/** Presses Tab (Shift+Tab with `back`) until the focus is on an element matching `selector`. */
async function tabTo(page, selector, { back = false, max = 60 } = {}) {
  for (let i = 0; i < max; i++) {
    if (await page.evaluate((s) => Boolean(document.activeElement?.matches(s)), selector)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  assert.fail(`${selector} was not reached with ${back ? 'Shift+Tab' : 'Tab'} (the focus is on ${await focused(page)})`);
}

/** The focus ring of the focused element: outline style, width and colour, and whether it shows (:focus-visible). */
function ring(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const s = getComputedStyle(el);
    return { style: s.outlineStyle, width: s.outlineWidth, colour: s.outlineColor, visible: el.matches(':focus-visible') };
  });
}
const NAVY_RING = { style: 'solid', width: '2px', colour: 'rgb(7, 16, 68)', visible: true };
const WHITE_RING = { style: 'solid', width: '2px', colour: 'rgb(255, 255, 255)', visible: true };

/** A context at 1280 px on the page, signed in through a stored session when `email` is given. */
async function keyboardPage(t, email) {
  const { page, errors } = await openAs(t, email);
  if (email) await page.waitForFunction(() => /^LIVE SYNC/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
  return { page, errors };
}

describe('the keyboard alone', { skip }, () => {
  test('signing in lands on the scan field; the origin is chosen and a garment scanned with keys only', async (t) => {
    const { page, errors } = await keyboardPage(t, null);
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'ownerEmail');
    await page.keyboard.type(ACCOUNTS.shipment);
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'ownerPassword');
    await page.keyboard.type(PASSWORD);
    await tabTo(page, '#ownerLogin');
    // The dark SIGN IN button shows the navy ring on the white card around it.
    assert.deepEqual(await ring(page), NAVY_RING);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /^LIVE SYNC/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
    assert.equal(await focused(page), 'scanInput');
    assert.equal(await page.evaluate(() => document.querySelector('main h1').textContent), 'Quenor Global Inventory · SHIPMENT · Northline Apparel');

    const catalogue = await cloud.rpc(await cloud.signIn(ACCOUNTS.shipment, PASSWORD), 'quenor_sku_catalogue_v314',
      { p_origin_country: 'Sri Lanka', p_search: null, p_limit: 10, p_client_id: null });
    const barcode = catalogue.rows[0].barcode;
    await tabTo(page, '#countrySL', { back: true });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => shipState.country === 'Sri Lanka' && !shipState.originLoad, null, WAIT);
    assert.deepEqual(await page.evaluate(() => ['countrySL', 'countryBD'].map((id) => document.getElementById(id).getAttribute('aria-pressed'))), ['true', 'false']);
    await tabTo(page, '#scanInput');
    // The scan block is dark: its field takes the white ring.
    assert.deepEqual(await ring(page), WHITE_RING);
    await page.keyboard.type(barcode);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('scanStatus').className === 'status ok', null, WAIT);
    assert.equal(await page.textContent('#scanStatus'), 'LIVE SCAN +1 · synced with PC');
    assert.equal(await page.getAttribute('#scanStatus', 'role'), 'status');
    assert.equal(await focused(page), 'scanInput');
    assert.deepEqual(errors, []);
  });

  test('the till: the arrow keys reach SELL, the modes say which is pressed, and a garment is sold', async (t) => {
    const { page, errors } = await keyboardPage(t, ACCOUNTS.sales);
    const selected = () => page.evaluate(() => [...document.querySelectorAll('[data-sales-tab]')]
      .map((b) => [b.getAttribute('data-sales-tab'), b.getAttribute('aria-selected'), b.tabIndex]));
    assert.equal(await focused(page), 'salesTabOverview');
    assert.deepEqual(await selected(), [['overview', 'true', 0], ['terminal', 'false', -1], ['stock', 'false', -1], ['activity', 'false', -1]]);
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(page), 'salesTabTerminal');
    assert.equal(await page.getAttribute('[data-sales-page="terminal"]', 'class'), 'role-page', 'an arrow key alone opens no page');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.id === 'sScan', null, WAIT);
    assert.deepEqual((await selected())[1], ['terminal', 'true', 0]);
    assert.equal(await page.getAttribute('#salesPageTerminal', 'aria-labelledby'), 'salesTabTerminal');

    const modes = () => page.$$eval('[data-sale-op]', (b) => b.map((x) => x.getAttribute('aria-pressed')));
    assert.deepEqual(await modes(), ['true', 'false', 'false', 'false']);
    await tabTo(page, '[data-sale-op="online_sale"]', { back: true });
    await page.keyboard.press('Enter');
    assert.deepEqual(await modes(), ['false', 'true', 'false', 'false']);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await modes(), ['true', 'false', 'false', 'false']);
    // Under forced colours the chosen mode keeps a look of its own (the system's highlight).
    await page.emulateMedia({ forcedColors: 'active' });
    const faces = await page.$$eval('[data-sale-op]', (b) => b.map((x) => getComputedStyle(x).backgroundColor));
    assert.notEqual(faces[0], faces[1]);
    assert.equal(new Set(faces.slice(1)).size, 1);
    await page.emulateMedia({ forcedColors: 'none' });

    const location = await page.evaluate(() => signinState.selectedLocation);
    const stock = await cloud.rpc(await cloud.signIn(ACCOUNTS.sales, PASSWORD), 'quenor_scanner_stock_page_v299',
      { p_search: '', p_limit: 50, p_offset: 0, p_client_id: null, p_location_id: location });
    const item = stock.rows.find((r) => Number(r.current_qty) > 0);
    await tabTo(page, '#sScan');
    await page.keyboard.type(item.barcode);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('sStatus').className === 'status ok', null, WAIT);
    assert.equal(await page.textContent('#sStatus'), 'SOLD ✓ · INVENTORY −1');
    assert.equal(await page.getAttribute('#sStatus', 'role'), 'status');
    assert.deepEqual(errors, []);
  });

  test('the details sheet takes the focus, keeps it, and gives it back to its opener, also after a saved change', async (t) => {
    const { page, errors } = await keyboardPage(t, ACCOUNTS.inventory);
    assert.equal(await focused(page), 'invTabOverview');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(page), 'invTabStock');
    await page.keyboard.press('Enter');
    await settled(page, '#iStockList [data-manage-stock]');
    // The dark location select shows the navy ring on the white card.
    await tabTo(page, '#locationSelect', { back: true });
    assert.deepEqual(await ring(page), NAVY_RING);
    await tabTo(page, '#iStockList [data-manage-stock]');
    const opener = await page.evaluate(() => {
      window.__opener = document.activeElement;
      return document.activeElement.getAttribute('data-manage-stock');
    });
    await page.keyboard.press('Enter');
    await page.waitForSelector('#modal:not(.hidden)', WAIT);
    assert.equal(await page.getByRole('dialog', { name: 'Manage Stock' }).count(), 1);
    assert.equal(await page.getAttribute('#modalSheet', 'aria-modal'), 'true');
    assert.equal(await focused(page), 'modalClose');

    // Tab and Shift+Tab go round the sheet's six controls and never leave it.
    const seen = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Tab');
      seen.push(await page.evaluate(() => document.getElementById('modalSheet').contains(document.activeElement) && document.activeElement.id));
    }
    assert.deepEqual(seen, ['mCurrent', 'mQty', 'mReason', 'mSave', 'mDelete', 'modalClose', 'mCurrent', 'mQty']);
    await tabTo(page, '#modalClose', { back: true });
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'mDelete');
    // Escape does not close it: Close and a click beside the sheet do.
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#modal'), true);
    await tabTo(page, '#modalClose');
    await page.keyboard.press('Enter');
    assert.equal(await page.isVisible('#modal'), false);
    assert.equal(await page.evaluate(() => document.activeElement === window.__opener), true);

    // Saved through the sheet: the list is drawn again, and the focus is on the same item's button.
    await page.keyboard.press('Enter');
    await page.waitForSelector('#modal:not(.hidden)', WAIT);
    await tabTo(page, '#mQty');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('7');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Counted by keyboard');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'mSave');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#modal.hidden', { state: 'attached', ...WAIT });
    await page.waitForFunction((id) => document.activeElement?.getAttribute('data-manage-stock') === id &&
      document.activeElement !== window.__opener, opener, WAIT);
    assert.deepEqual(errors, []);
  });

  test('a confirmed manifest is exported and saved with keys only', async (t) => {
    const { page, errors } = await keyboardPage(t, ACCOUNTS.shipment);
    assert.equal(await focused(page), 'scanInput');
    await tabTo(page, '#shipTabScanner');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(page), 'shipTabManifest');
    await page.keyboard.press('Enter');
    await settled(page, '#confirmedManifestPicker [data-view-ship]');
    await tabTo(page, '#confirmedManifestPicker [data-view-ship]');
    const reference = await page.evaluate(() => document.activeElement.closest('.rowcard').querySelector('b').textContent);
    await page.keyboard.press('Enter');
    await settled(page, '#confirmedExportActions:not(.hidden)');
    await tabTo(page, '#exportConfirmedManifestCsv');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`#${DELIVERY_PANEL} a`, WAIT);
    assert.equal(await page.getAttribute(`#${DELIVERY_PANEL}`, 'role'), 'status');
    await tabTo(page, `#${DELIVERY_PANEL} a`);
    // The delivery panel is dark: its link takes the white ring.
    assert.deepEqual(await ring(page), WHITE_RING);
    const download = new Promise((resolve) => {
      page.on('download', resolve);
      page.context().on('page', (p) => p.on('download', resolve));
    });
    await page.keyboard.press('Enter');
    const file = await download;
    assert.match(file.suggestedFilename(), /\.csv$/);
    const lines = fs.readFileSync(await file.path(), 'utf8').replace(/^\uFEFF/, '').trim().split(/\r?\n/);
    assert.match(lines[0], /^Shipment Reference,Origin,Status,Style,/);
    assert.ok(lines.length > 1 && lines.slice(1).every((l) => l.startsWith(reference + ',')), `every line is of ${reference}`);

    // PRINT LABELS opens its layout dialog on the first layout; Close gives the focus back.
    await tabTo(page, '#printConfirmedLabels', { back: true });
    await page.keyboard.press('Enter');
    await page.waitForSelector('#modal:not(.hidden)', WAIT);
    assert.equal(await page.getByRole('dialog', { name: 'Print Labels' }).count(), 1);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-label-layout')), 'a4');
    await tabTo(page, '#modalClose');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'printConfirmedLabels');
    assert.deepEqual(errors, []);
  });
});
