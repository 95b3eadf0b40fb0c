// The inventory workspace in Chromium against the real quenor-cloud (temporary data folder, free
// port): a receiving scan whose first answer is cut off after the cloud recorded it, then the
// overview, activity, alerts and stock pages with that data, and stock correction and deletion
// with and without a reason. The tests run in order on one cloud and one inventory device.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import { launchBrowser, buildPageHtml, servePage, WAIT, shownText, waitShownText, openSignedIn, callsOf } from './harness.mjs';
import { CLOUD_BINARY, startCloud, seedShipmentBuyer } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const INVENTORY_STAFF = { email: 'inventory@nordwind.test', password: 'Count-floor-2026!' };

let cloud;
let browser;
let device;
let inventoryAuth;
let reference;
let skuS;

/** Opens the inventory manager's device, signed in through a stored session, and waits for the workspace. */
function openDevice() {
  return openSignedIn(null, browser, device.url, inventoryAuth);
}


/** Reloads the workspace as the cloud bar's refresh does, and waits for it. */
async function refresh(page) {
  await page.evaluate(() => refreshCurrentRole());
  assert.match(await shownText(page, 'workspaceSub'), /^LIVE SYNC/);
}

/** The stock item of the seeded garment as the cloud has it. */
async function stockOfS() {
  const page = await cloud.rpc(inventoryAuth, 'quenor_scanner_stock_page_v299', { p_search: skuS, p_limit: 200, p_offset: 0 });
  return page.rows[0];
}

describe('inventory workspace', { skip }, () => {
  let inv;

  before(async () => {
    cloud = await startCloud();
    const seeded = await seedShipmentBuyer(cloud);
    [skuS] = seeded.barcodes;
    cloud.cli(['user', 'add', '--email', INVENTORY_STAFF.email, '--role', 'inventory_manager', '--buyer', 'NORD',
      '--data', cloud.data], INVENTORY_STAFF.password + '\n');
    for (const barcode of [skuS, skuS, seeded.barcodes[1]]) {
      await cloud.rpc(seeded.auth, 'quenor_shipment_draft_add_v314',
        { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: barcode, p_qty: 1 });
    }
    const page = await cloud.rpc(seeded.auth, 'quenor_shipments_page_v314', { p_limit: 10, p_offset: 0 });
    const draft = page.rows.find((r) => r.status === 'building');
    reference = (await cloud.rpc(seeded.auth, 'quenor_shipment_dispatch_v314', { p_shipment_id: draft.id })).reference;
    inventoryAuth = await cloud.signIn(INVENTORY_STAFF.email, INVENTORY_STAFF.password);
    browser = await launchBrowser();
    device = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
    inv = await openDevice();
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('the overview before any scan: figures, the incoming shipment and its notification', async () => {
    const { page } = inv;
    assert.deepEqual(await Promise.all(['iOnHand', 'iReceived', 'iIncoming', 'iUnread'].map((id) => shownText(page, id))),
      ['0', '0', '1', '1']);
    const latest = await shownText(page, 'iLatest');
    assert.match(latest, new RegExp(`^\\s*${reference}\\s*[^\\n]*?\\s*DISPATCHED`));
    assert.match(latest, /VIEW MANIFEST/);
    await page.click('[data-inv-tab="alerts"]');
    assert.match(await shownText(page, 'iNotices'), new RegExp(`Incoming shipment ${reference}\\.`));
    assert.equal(await page.getAttribute('#iNotices .notice', 'class'), 'notice unread');
  });

  test('a receiving scan whose answer is cut off after the cloud recorded it is resent with the same event id and counted once', async () => {
    const { page, calls } = inv;
    let cut = 0;
    await page.route('**/rest/v1/rpc/quenor_scanner_scan_batch', async (route) => {
      if (cut++ === 0) {
        const recorded = await route.fetch();  // the cloud commits the movement ...
        assert.equal(recorded.status(), 200);
        await route.abort('connectionreset');  // ... and its answer never reaches the page
      } else {
        await route.continue();
      }
    });
    const before = calls.length;
    const record = await page.evaluate(([code, ref]) => scanMovement(code, 'receive_shipment', ref), [skuS, reference]);
    await page.unroute('**/rest/v1/rpc/quenor_scanner_scan_batch');
    const sent = callsOf(calls, 'quenor_scanner_scan_batch', before).map((c) => c.args.p_events[0]);
    assert.equal(sent.length, 2, 'sent once, resent once');
    assert.equal(sent[1].event_id, sent[0].event_id);
    assert.deepEqual([record.style_code, record.colour, record.size, record.quantity_after], ['H26002', 'Navy', 'S', 1]);
    const item = await stockOfS();
    assert.equal(item.current_qty, 1, 'one piece, not two');
    assert.equal(item.received, 1);
  });

  test('overview, activity, alerts and stock pages show the received piece', async () => {
    const { page } = inv;
    await refresh(page);
    assert.deepEqual(await Promise.all(['iOnHand', 'iReceived', 'iIncoming'].map((id) => shownText(page, id))), ['1', '1', '1']);
    assert.match(await shownText(page, 'iLatest'), new RegExp(`^\\s*${reference}\\s*[^\\n]*?\\s*RECEIVING`));
    assert.match(await shownText(page, 'iAlertSummary'), /INCOMING\s+1\s+VARIANCE\s+0\s+LOW STOCK\s+1\s+OUT\s+0/i);

    await page.click('[data-inv-tab="activity"]');
    await waitShownText(page, 'iActivity', /RECEIVE SHIPMENT/);
    const activity = await shownText(page, 'iActivity');
    assert.match(activity, new RegExp(`RECEIVE SHIPMENT\\n.* · ${reference}\\n\\+1\\nH26002 · Navy · S · ${skuS}\\nOn hand after 1 · `));
    assert.equal((activity.match(/RECEIVE SHIPMENT/g) || []).length, 1);

    await page.click('[data-inv-tab="stock"]');
    await waitShownText(page, 'iStockList', /MANAGE STOCK/);
    const stock = await shownText(page, 'iStockList');
    assert.match(stock, new RegExp(`^H26002 · Navy · S\\n${skuS}\\nIN STOCK`));
    assert.match(stock, /ON HAND\s+1\s+RECEIVED\s+1\s+RETAIL SOLD\s+0\s+ONLINE SOLD\s+0/i);
    await page.fill('#iStockSearch', 'no-such-garment');
    await page.press('#iStockSearch', 'Enter');
    await waitShownText(page, 'iStockList', /^No received stock matches\.$/);
    await page.fill('#iStockSearch', '');
    await page.click('#iStockRefresh');
    await waitShownText(page, 'iStockList', /MANAGE STOCK/);
  });

  test('a stock correction needs a valid quantity and a reason, then is audited in the activity', async () => {
    const { page, calls } = inv;
    await page.click('[data-manage-stock]');
    await waitShownText(page, 'modalTitle', /^Manage Stock$/);
    assert.equal(await shownText(page, 'modalSub'), 'H26002 · Navy · S');
    assert.equal(await shownText(page, 'mStatus'), 'Changes are audited in the central ledger.');
    const before = calls.length;
    for (const [qty, reason] of [['5', 'ab'], ['-1', 'recount'], ['', 'recount']]) {
      await page.fill('#mQty', qty);
      await page.fill('#mReason', reason);
      await page.evaluate(() => { mStatus.textContent = ''; });
      await page.click('#mSave');
      await waitShownText(page, 'mStatus', /^Enter a valid quantity and reason\.$/);
    }
    assert.equal(callsOf(calls, 'quenor_inventory_adjust_item_v299', before).length, 0, 'nothing sent');
    await page.fill('#mQty', '5.7');
    await page.fill('#mReason', '  cycle count  ');
    await page.click('#mSave');
    await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'), null, WAIT);
    await waitShownText(page, 'iStockList', /ON HAND\s+5/i);
    const [adjust] = callsOf(calls, 'quenor_inventory_adjust_item_v299', before);
    assert.equal(adjust.args.p_new_qty, 5);
    assert.equal(adjust.args.p_reason, 'cycle count');
    await page.click('[data-inv-tab="activity"]');
    await waitShownText(page, 'iActivity', /^STOCK ADJUSTMENT\n.* · cycle count\n\+4\n/);
  });

  test('deleting a stock record asks for a reason, then a confirmation, and leaves the stock list', async () => {
    const { page, calls } = inv;
    await page.click('[data-inv-tab="stock"]');
    await waitShownText(page, 'iStockList', /MANAGE STOCK/);
    await page.click('[data-manage-stock]');
    const before = calls.length;
    await page.fill('#mReason', ' x ');
    await page.click('#mDelete');
    await waitShownText(page, 'mStatus', /^Enter a reason first\.$/);
    await page.fill('#mReason', 'label misprint');
    const declined = new Promise((resolve) => page.once('dialog', async (d) => { resolve(d.message()); await d.dismiss(); }));
    await page.click('#mDelete');
    assert.equal(await declined, 'Delete this inventory SKU record?');
    assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('hidden')), false);
    assert.equal(callsOf(calls, 'quenor_inventory_delete_item_v299', before).length, 0);
    page.once('dialog', (d) => d.accept());
    await page.click('#mDelete');
    await waitShownText(page, 'iStockList', /^No received stock matches\.$/);
    assert.equal(callsOf(calls, 'quenor_inventory_delete_item_v299', before).length, 1);
    await page.click('[data-inv-tab="activity"]');
    await waitShownText(page, 'iActivity', /^STOCK DELETE\n.* · label misprint\n-5\n/);
    assert.deepEqual(inv.errors, []);
  });
});
