// The sales and returns terminal in Chromium against the real quenor-cloud (temporary data
// folder, free port): the four modes, every refusal (the page's own and the cloud's, nothing
// moved), sales and returns that move the central stock with one call per scan, the figures and
// lists drawn from that call's answer, a return at a store that never stocked the garment, and
// the history and stock lookup pages. The tests run in order on one cloud and one sales device.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, PAGE_DIR, WAIT, shownText, waitShownText, openSignedIn, callsOf } from './harness.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';
import { seedSalesBuyer, receiveStock } from './sales-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const DAY_START = '2000-01-01T00:00:00.000Z';
const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');

let cloud;
let browser;
let seeded;
let till;


/** The sales device, signed in through a stored session, on its workspace. */
function openTill(device) {
  return openSignedIn(null, browser, device.url, seeded.sales, { context: { viewport: { width: 390, height: 844 } } });
}

/** Scans a code at the terminal with the Enter key and waits for the status line to settle. */
async function scanAtTill(page, code) {
  await page.fill('#sScan', code);
  await page.press('#sScan', 'Enter');
  await page.waitForFunction(() => !/^Confirming/.test(document.getElementById('sStatus').textContent), null, WAIT);
  return shownText(page, 'sStatus');
}

/** The cloud's figures of the working location today, as the terminal's dashboard call reads them. */
function cloudFigures(locationId) {
  return cloud.rpc(seeded.sales, 'quenor_inventory_dashboard_v299',
    { p_client_id: null, p_day_start: DAY_START, p_location_id: locationId });
}

describe('sales and returns terminal', { skip }, () => {
  before(async () => {
    cloud = await startCloud();
    seeded = await seedSalesBuyer(cloud);
    await receiveStock(cloud, seeded, [[seeded.teeS, 3, null]]);
    browser = await launchBrowser();
    const device = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
    till = await openTill(device);
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('the overview before any sale: stock on hand, nothing sold, no transactions', async () => {
    const { page } = till;
    assert.deepEqual(await Promise.all(['sOnHand', 'sRetail', 'sOnline', 'sReturns'].map((id) => shownText(page, id))),
      ['3', '0', '0', '0']);
    assert.equal(await shownText(page, 'sRecent'), 'No sales or returns yet.');
  });

  test('the modes: retail sale first, then each mode sets the placeholders and the button', async () => {
    const { page } = till;
    await page.click('[data-sales-tab="terminal"]');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'sScan', null, WAIT);
    assert.equal(await page.getAttribute('#sReference', 'placeholder'), 'Optional receipt / transaction reference');
    assert.equal(await page.getAttribute('#sScan', 'placeholder'), 'SCAN ITEM TO SELL');
    assert.equal(await shownText(page, 'sScanBtn'), 'CONFIRM SALE');
    assert.equal(await shownText(page, 'sStatus'), 'Ready.');
    assert.equal(await shownText(page, 'sLast'), 'No transaction yet.');
    await page.click('[data-sale-op="online_return"]');
    assert.equal(await page.getAttribute('#sReference', 'placeholder'), 'Required: online order / fulfilment reference');
    assert.equal(await page.getAttribute('#sScan', 'placeholder'), 'SCAN RETURNED ITEM');
    assert.equal(await shownText(page, 'sScanBtn'), 'CONFIRM RETURN / REFUND');
    assert.deepEqual(await page.$$eval('[data-sale-op].active', (b) => b.map((x) => x.getAttribute('data-sale-op'))), ['online_return']);
    await page.click('[data-sale-op="retail_sale"]');
  });

  test('every refusal: the page refuses before any call, the cloud refuses and moves nothing', async () => {
    const { page, calls } = till;
    const before = calls.length;
    await page.click('[data-sale-op="online_sale"]');
    await page.fill('#sReference', '   ');
    assert.equal(await scanAtTill(page, seeded.teeS), 'Online transactions require an order / fulfilment reference.');
    assert.equal(await shownText(page, 'sScan'), seeded.teeS, 'the scan field keeps its text');
    await page.click('[data-sale-op="retail_sale"]');
    assert.equal(await scanAtTill(page, '12345'), 'Invalid Quenor Global EAN-13 barcode.');
    assert.equal(await shownText(page, 'sScan'), '12345');
    assert.equal(callsOf(calls, 'quenor_scanner_scan_batch', before).length, 0, 'nothing sent');
    assert.equal(await page.getAttribute('#sStatus', 'class'), 'status bad');

    // The cloud's refusals, in its words: no stock, unknown, another buyer's garment.
    const cases = [
      ['retail_sale', seeded.teeM, `No stock on hand for ${seeded.teeM} at Toronto Warehouse.`],
      ['retail_sale', '4006381333931', 'Barcode 4006381333931 is not a registered SKU for this Buyer.'],
      ['retail_return', '4006381333931', 'Barcode 4006381333931 is not a registered SKU for this Buyer.'],
      ['retail_return', seeded.otherS, `Barcode ${seeded.otherS} is not a registered SKU for this Buyer.`],
    ];
    await page.fill('#sReference', '');
    for (const [mode, code, message] of cases) {
      await page.click(`[data-sale-op="${mode}"]`);
      assert.equal(await scanAtTill(page, code), message, `${mode} ${code}`);
      assert.equal(await shownText(page, 'sScan'), '', 'the scan field is cleared once sent');
    }
    assert.equal(callsOf(calls, 'quenor_scanner_scan_batch', before).length, cases.length);
    assert.deepEqual(await cloudFigures(null), { on_hand: 3, received: 3, retail_sold: 0, online_sold: 0, returns: 0 });
    await page.click('[data-sale-op="retail_sale"]');
  });

  test('a retail sale is one call: the figures and lists come with its answer', async () => {
    const { page, calls } = till;
    const before = calls.length;
    assert.equal(await scanAtTill(page, seeded.teeS), 'SOLD ✓ · INVENTORY −1');
    assert.equal(await page.getAttribute('#sStatus', 'class'), 'status ok');
    assert.equal(await shownText(page, 'sLast'), `H26002 · Navy · S\n${seeded.teeS}\nOn hand after: 2`);
    const sent = calls.slice(before);
    assert.deepEqual(sent.map((c) => c.name), ['quenor_scanner_scan_batch'], 'one call per scan');
    const [event] = sent[0].args.p_events;
    assert.deepEqual([event.operation, event.delta, event.reference, event.location_id],
      ['retail_sale', -1, '', seeded.warehouseId]);
    assert.deepEqual(Object.keys(sent[0].args).sort(), ['p_device_id', 'p_events', 'p_session_id'], 'the arguments of the call as specified');
    assert.match(event.terminal_day_start, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/, 'the day of the figures, in the event');
    assert.deepEqual(await Promise.all(['sOnHand', 'sRetail', 'sOnline', 'sReturns'].map((id) => shownText(page, id))),
      ['2', '1', '0', '0']);
    await page.click('[data-sales-tab="overview"]');
    assert.match(await shownText(page, 'sRecent'), new RegExp(`^RETAIL SALE\\s+-1\\nH26002 · Navy · S\\n.* · Ref — · Stock after 2$`));
    assert.equal(calls.length, before + 1, 'the overview tab loads nothing');
    await page.click('[data-sales-tab="terminal"]');
  });

  test('an online sale keeps its reference for the next item, and an online return takes one back', async () => {
    const { page } = till;
    await page.click('[data-sale-op="online_sale"]');
    await page.fill('#sReference', '  WEB-1001 ');
    assert.equal(await scanAtTill(page, seeded.teeS), 'SOLD ✓ · INVENTORY −1');
    assert.equal(await shownText(page, 'sReference'), '  WEB-1001 ', 'the reference stays for the next item');
    await page.click('[data-sale-op="online_return"]');
    assert.equal(await scanAtTill(page, seeded.teeS), 'RETURNED ✓ · INVENTORY +1');
    assert.match(await shownText(page, 'sLast'), /On hand after: 2$/);
    fs.mkdirSync(SHOT_DIR, { recursive: true });
    await page.screenshot({ path: path.join(SHOT_DIR, 'sales-terminal-390.png'), fullPage: true });
    assert.deepEqual(await Promise.all(['sOnHand', 'sRetail', 'sOnline', 'sReturns'].map((id) => shownText(page, id))),
      ['2', '1', '1', '1']);
    await page.click('[data-sales-tab="overview"]');
    const recent = await shownText(page, 'sRecent');
    await page.screenshot({ path: path.join(SHOT_DIR, 'sales-overview-390.png'), fullPage: true });
    assert.match(recent, /^ONLINE RETURN\s+\+1\n.*\n.* · Ref WEB-1001 · Stock after 2\nONLINE SALE\s+-1\n/);
    const figures = await cloudFigures(seeded.warehouseId);
    assert.deepEqual(figures, { on_hand: 2, received: 3, retail_sold: 1, online_sold: 1, returns: 1 });
    await page.click('[data-sales-tab="terminal"]');
  });

  test('a return at a store that never stocked the garment makes its stock there', async () => {
    const { page } = till;
    await page.selectOption('#locationSelect', seeded.storeId);
    await page.waitForFunction(() => /^(LIVE SYNC|SYNC ERROR)/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
    assert.match(await shownText(page, 'workspaceSub'), /^LIVE SYNC/);
    assert.equal(await shownText(page, 'sRecent'), 'No sales or returns yet.', 'the store has none');
    await page.click('[data-sales-tab="terminal"]');
    await page.click('[data-sale-op="retail_return"]');
    await page.fill('#sReference', 'RCPT-77');
    assert.equal(await scanAtTill(page, seeded.shirtM), 'RETURNED ✓ · INVENTORY +1');
    assert.equal(await shownText(page, 'sLast'), `H26003 · White · M\n${seeded.shirtM}\nOn hand after: 1`);
    assert.deepEqual(await Promise.all(['sOnHand', 'sReturns'].map((id) => shownText(page, id))), ['1', '1']);
    await page.click('[data-sale-op="retail_sale"]');
    await page.fill('#sReference', '');
    assert.equal(await scanAtTill(page, seeded.teeS), `No stock on hand for ${seeded.teeS} at Queen St Store.`);
  });

  test('history shows only sales and returns; the stock lookup searches the location\'s stock', async () => {
    const { page, errors } = till;
    await page.selectOption('#locationSelect', seeded.warehouseId);
    await page.waitForFunction(() => /^LIVE SYNC/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
    await page.click('[data-sales-tab="activity"]');
    await waitShownText(page, 'sActivity', /ONLINE RETURN/);
    const history = await shownText(page, 'sActivity');
    assert.deepEqual(history.match(/^(RETAIL|ONLINE|RECEIVE) [A-Z]+$/gm), ['ONLINE RETURN', 'ONLINE SALE', 'RETAIL SALE']);
    assert.match(history, /ONLINE SALE\n.* · WEB-1001\n-1\nH26002 · Navy · S · \d{13}\nOn hand after 1 · /);

    await page.click('[data-sales-tab="stock"]');
    await waitShownText(page, 'sStockList', /IN STOCK/);
    assert.match(await shownText(page, 'sStockList'), /^H26002 · Navy · S\n\d{13}\nIN STOCK\n[\s\S]*ON HAND\s+2\s+RECEIVED\s+3\s+RETAIL SOLD\s+1\s+ONLINE SOLD\s+1/i);
    assert.equal(await page.$$eval('#sStockList [data-manage-stock]', (b) => b.length), 0, 'no manage buttons here');
    await page.fill('#sStockSearch', 'white');
    await page.press('#sStockSearch', 'Enter');
    await waitShownText(page, 'sStockList', /^No received stock matches\.$/);
    await page.fill('#sStockSearch', 'navy');
    await page.click('#sStockRefresh');
    await waitShownText(page, 'sStockList', /H26002 · Navy · S/);
    assert.deepEqual(errors, []);
  });
});
