// The owner's dashboards and the buyer's STOCK-only view in Chromium against the real
// quenor-cloud (temporary data folder, free port), with real data: stock received at a
// warehouse and a store, a second shipment on its way, and a month of sales and returns at two
// prices made at the sales terminal's desk (then spread over the last 30 days). Each page is
// checked at desk and phone widths and saved as a screenshot under build/screenshots/ for review
// by eye. The owner only reads; the buyer reaches its overview and nothing else.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, PAGE_DIR, WAIT, shownText, waitShownText, openSignedIn } from './harness.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';
import { seedSalesBuyer, receiveStock, scanAll, addAccount, OWNER, BUYER_ACCOUNT } from './sales-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');
/** What the owner's and the buyer's pages may call: reads only. */
const READS = new Set(['quenor_inventory_portal_context_v426', 'quenor_company_session_context_v299',
  'quenor_buyer_inventory_overview_v316', 'quenor_owner_financial_dashboard_v299', 'quenor_shipments_page_v314',
  'quenor_inventory_activity_page_v299', 'quenor_inventory_alerts_v316', 'quenor_notifications_page_v316',
  'quenor_owner_daily_sales_v430', 'quenor_shipment_detail_v314']);

let cloud;
let browser;
let device;
let seeded;
let incomingRef;
let ownerAuth;
let buyerAuth;

/** A device signed in as `auth` at a viewport width, on its workspace after the first refresh. */
async function openAs(auth, width, height = 900) {
  const { context, page, calls, errors } = await openSignedIn(null, browser, device.url, auth,
    { context: { viewport: { width, height } }, consoleErrors: true });
  return { page, calls, errors, close: () => context.close() };
}

/** Saves the whole page as build/screenshots/<name>.png and checks it does not scroll sideways. */
async function shoot(page, name) {
  await page.screenshot({ path: path.join(SHOT_DIR, `${name}.png`), fullPage: true });
  const [scroll, width] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scroll <= width, `${name}: the page scrolls sideways (${scroll} > ${width})`);
}

/** The money text the page shows for an amount in CAD, in the browser's locale. */
function cad(page, amount) {
  return page.evaluate((a) => money(a, 'CAD'), amount);
}

describe('owner and buyer dashboards', { skip }, () => {
  before(async () => {
    fs.mkdirSync(SHOT_DIR, { recursive: true });
    cloud = await startCloud();
    seeded = await seedSalesBuyer(cloud);
    await receiveStock(cloud, seeded, [[seeded.teeS, 20, seeded.warehouseId], [seeded.teeM, 8, seeded.storeId],
      [seeded.shirtM, 12, seeded.storeId]]);
    // Tee $24.00 (cost $9.50), shirt $39.00 (cost $14.00): 15 tees and 6 shirts sold net.
    const sales = [
      ...Array(9).fill([seeded.teeS, 'retail_sale', '', seeded.warehouseId]),
      ...Array(4).fill([seeded.teeS, 'online_sale', 'WEB-2201', seeded.warehouseId]),
      ...Array(3).fill([seeded.teeM, 'retail_sale', '', seeded.storeId]),
      ...Array(7).fill([seeded.shirtM, 'retail_sale', 'RCPT-5', seeded.storeId]),
      [seeded.shirtM, 'retail_return', 'RCPT-5', seeded.storeId],
      [seeded.teeS, 'online_return', 'WEB-2201', seeded.warehouseId],
    ];
    await scanAll(cloud, seeded.sales, sales);
    // Spread the sales and returns over the last 30 days, as a month of trading would leave them.
    execFileSync('sqlite3', [path.join(cloud.data, 'quenor-cloud.db'),
      "UPDATE stock_movements SET scanned_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (((seq * 5) % 11) * 2) || ' days')" +
      " WHERE operation <> 'receive_shipment';" +
      // The sales the service keeps per day and quarter hour, counted again from the moved movements.
      ' DELETE FROM sales_days; DELETE FROM sales_quarters;' +
      ' INSERT INTO sales_days(client_id, day, location_id, units, revenue_cents, cost_cents)' +
      ' SELECT client_id, substr(scanned_at, 1, 10), location_id, sum(-quantity_change),' +
      ' sum(-quantity_change * coalesce(unit_price_cents, 0)), sum(-quantity_change * coalesce(unit_cost_cents, 0))' +
      " FROM stock_movements WHERE operation <> 'receive_shipment' GROUP BY 1, 2, 3;" +
      ' INSERT INTO sales_quarters(client_id, quarter, location_id, units, revenue_cents, cost_cents)' +
      " SELECT client_id, substr(scanned_at, 1, 14) || printf('%02d', (CAST(substr(scanned_at, 15, 2) AS INTEGER) / 15) * 15)," +
      ' location_id, sum(-quantity_change), sum(-quantity_change * coalesce(unit_price_cents, 0)),' +
      " sum(-quantity_change * coalesce(unit_cost_cents, 0)) FROM stock_movements WHERE operation <> 'receive_shipment' GROUP BY 1, 2, 3"]);
    // A second shipment on its way: 2 tees M and a shirt, nothing received yet.
    for (const barcode of [seeded.teeM, seeded.teeM, seeded.shirtM]) {
      await cloud.rpc(seeded.ship, 'quenor_shipment_draft_add_v314',
        { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: barcode, p_qty: 1 });
    }
    const page = await cloud.rpc(seeded.ship, 'quenor_shipments_page_v314', { p_limit: 10, p_offset: 0 });
    const draft = page.rows.find((r) => r.status === 'building');
    incomingRef = (await cloud.rpc(seeded.ship, 'quenor_shipment_dispatch_v314', { p_shipment_id: draft.id })).reference;
    addAccount(cloud, OWNER, 'owner');
    addAccount(cloud, BUYER_ACCOUNT, 'buyer', 'NORD');
    ownerAuth = await cloud.signIn(OWNER.email, OWNER.password);
    buyerAuth = await cloud.signIn(BUYER_ACCOUNT.email, BUYER_ACCOUNT.password);
    browser = await launchBrowser();
    device = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('the owner\'s overview at 1280 px: six loads side by side, the figures, the latest shipment and the last 30 days', async () => {
    const owner = await openAs(ownerAuth, 1280);
    const { page, calls } = owner;
    const refresh = calls.filter((c) => !['quenor_inventory_portal_context_v426', 'quenor_company_session_context_v299'].includes(c.name));
    assert.deepEqual(refresh.map((c) => c.name).sort(), ['quenor_buyer_inventory_overview_v316', 'quenor_inventory_activity_page_v299',
      'quenor_inventory_alerts_v316', 'quenor_notifications_page_v316', 'quenor_owner_daily_sales_v430',
      'quenor_owner_financial_dashboard_v299', 'quenor_shipments_page_v314']);
    const args = Object.fromEntries(refresh.map((c) => [c.name, c.args]));
    assert.deepEqual(args.quenor_owner_financial_dashboard_v299, { p_start: null, p_end: null, p_location_id: null });
    assert.deepEqual(args.quenor_buyer_inventory_overview_v316, { p_search: null, p_limit: 100, p_offset: 0 });
    assert.equal(args.quenor_inventory_activity_page_v299.p_location_id, null);
    assert.equal(args.quenor_owner_daily_sales_v430.p_day_starts.length, 31);

    const figures = await Promise.all(['oSku', 'oStock', 'oIncoming', 'oUnread', 'oSold'].map((id) => shownText(page, id)));
    assert.deepEqual(figures, ['3', '19', '3', '2', '21']);
    assert.equal(await shownText(page, 'oRevenue'), await cad(page, 594));
    assert.equal(await shownText(page, 'oProfit'), await cad(page, 367.5));
    assert.equal(await shownText(page, 'oInvCost'), await cad(page, 207.5));
    assert.match(await shownText(page, 'oLatestShipment'), new RegExp(`^${incomingRef}\\nSri Lanka · .*\\nDISPATCHED\\n`));

    // The chart agrees with the figures: every sale of the month, by day.
    assert.equal(await page.$$eval('#oSalesChart rect.chart-bar', (r) => r.length), 30);
    assert.ok(await page.$$eval('#oSalesChart rect.chart-bar', (r) => r.filter((x) => Number(x.getAttribute('height')) > 1).length) >= 5);
    const summary = await page.$eval('#oSalesChart .chart-summary', (p) => p.textContent);
    assert.ok(summary.startsWith(`Last 30 days: 21 units sold, ${await cad(page, 594)} revenue. Busiest day `), summary);
    assert.equal(await page.getAttribute('#oSalesChart svg', 'aria-label'), summary);
    await page.click('#oSalesChart summary');
    assert.equal(await page.$$eval('#oSalesChart tbody tr', (r) => r.length), 30);
    await shoot(page, 'owner-overview-1280');

    await page.click('#oLatestShipment [data-view-ship]');
    await page.waitForFunction(() => !document.getElementById('modal').classList.contains('hidden'), null, WAIT);
    assert.equal(await shownText(page, 'modalTitle'), incomingRef);
    assert.match(await shownText(page, 'modal'), /Expected\s+3\s+Received\s+0\s+Missing\s+3\s+Extra\s+0/i);
    await page.evaluate(() => hideModal());

    for (const c of calls) assert.ok(READS.has(c.name), `the owner's page called ${c.name}`);
    assert.deepEqual(owner.errors, []);
    await owner.close();
  });

  test('the owner\'s STOCK, SHIP, ACTIVITY and ALERTS pages at 1280 px', async () => {
    const owner = await openAs(ownerAuth, 1280);
    const { page, calls } = owner;
    await page.click('[data-owner-tab="inventory"]');
    await waitShownText(page, 'oInventoryList', /H26003/);
    const stock = await shownText(page, 'oInventoryList');
    assert.deepEqual(stock.match(/^H2600\d · \w+ · \w+$/gm), ['H26002 · Navy · S', 'H26002 · Navy · M', 'H26003 · White · M']);
    assert.match(stock, new RegExp(`H26002 · Navy · M\\n${seeded.teeM}\\nIN\\nCURRENT\\s+5\\s+INCOMING\\s+2\\s+AVAILABLE\\s+5\\s+ORIGIN\\s+Sri Lanka`, 'i'));
    await shoot(page, 'owner-stock-1280');
    const before = calls.length;
    await page.fill('#oInvSearch', '  white ');
    await page.press('#oInvSearch', 'Enter');
    await waitShownText(page, 'oInventoryList', /^H26003 · White · M\n/);
    assert.equal(calls[before].args.p_search, 'white');
    await page.fill('#oInvSearch', 'no-such-garment');
    await page.click('#oInvRefresh');
    await waitShownText(page, 'oInventoryList', /^No matching approved SKUs\.$/);
    assert.equal(await shownText(page, 'oSku'), '3', 'a search leaves the overview figures');

    await page.click('[data-owner-tab="shipments"]');
    await waitShownText(page, 'oShipments', new RegExp(incomingRef));
    assert.equal(await page.$$eval('#oShipments [data-view-ship]', (b) => b.length), 2);
    assert.match(await shownText(page, 'oShipments'), /RECEIVING\nEXPECTED\s+3\s+RECEIVED\s+40\s+MISSING\s+0\s+EXTRA\s+37/i);
    await shoot(page, 'owner-ship-1280');

    await page.click('[data-owner-tab="activity"]');
    await waitShownText(page, 'oActivity', /ONLINE RETURN/);
    const activity = await shownText(page, 'oActivity');
    assert.match(activity, /RETAIL SALE\n.* · RCPT-5\n-1\nH26003 · White · M · \d{13}\nOn hand after \d+ · /);
    assert.equal(await page.$$eval('#oActivity .rowcard', (c) => c.length), 50, 'the latest 50 movements of every location');
    await shoot(page, 'owner-activity-1280');

    await page.click('[data-owner-tab="alerts"]');
    assert.match(await shownText(page, 'oAlertSummary'), /INCOMING\s+2\s+VARIANCE\s+0\s+LOW STOCK\s+0\s+OUT\s+0/i);
    assert.match(await shownText(page, 'oNotices'), new RegExp(`Incoming shipment ${incomingRef}\\.`));
    await shoot(page, 'owner-alerts-1280');
    for (const c of calls) assert.ok(READS.has(c.name), `the owner's page called ${c.name}`);
    assert.deepEqual(owner.errors, []);
    await owner.close();
  });

  test('the owner\'s pages at 390 px: nothing scrolls sideways and the chart stays legible', async () => {
    const owner = await openAs(ownerAuth, 390, 844);
    const { page } = owner;
    await shoot(page, 'owner-overview-390');
    const plot = await page.$eval('#oSalesChart svg', (s) => s.getBoundingClientRect().toJSON());
    const card = await page.$eval('#oSalesChart', (c) => c.getBoundingClientRect().toJSON());
    assert.ok(plot.width > 250 && plot.right <= card.right + 0.5, `the plot fits its card (${plot.width} px)`);
    const smallest = await page.$$eval('#oSalesChart .chart-legend, #oSalesChart .chart-axis, #oSalesChart .chart-summary',
      (els) => Math.min(...els.map((e) => parseFloat(getComputedStyle(e).fontSize))));
    assert.ok(smallest >= 10, `chart text is at least 10 px (${smallest})`);
    for (const tab of ['inventory', 'shipments', 'activity', 'alerts']) {
      await page.click(`[data-owner-tab="${tab}"]`);
      await page.waitForFunction((t) => document.querySelector(`[data-owner-page="${t}"]`).classList.contains('active'), tab);
      if (tab === 'inventory') await waitShownText(page, 'oInventoryList', /H26003/);
      await shoot(page, `owner-${tab}-390`);
    }
    assert.deepEqual(owner.errors, []);
    await owner.close();
  });

  test('a buyer sees its STOCK page only, loaded with one call, and reaches no other function', async () => {
    const buyer = await openAs(buyerAuth, 390, 844);
    const { page, calls } = buyer;
    assert.deepEqual(calls.map((c) => c.name), ['quenor_inventory_portal_context_v426', 'quenor_buyer_inventory_overview_v316']);
    const tabs = await page.$$eval('[data-owner-tab]', (t) => t.filter((x) => x.offsetParent !== null).map((x) => x.getAttribute('data-owner-tab')));
    assert.deepEqual(tabs, ['inventory']);
    const active = await page.$$eval('[data-owner-page].active', (p) => p.map((x) => x.getAttribute('data-owner-page')));
    assert.deepEqual(active, ['inventory']);
    assert.equal(await page.isVisible('#oRevenue'), false, 'no money figures');
    const stock = await shownText(page, 'oInventoryList');
    assert.deepEqual(stock.match(/^H2600\d · \w+ · \w+$/gm), ['H26002 · Navy · S', 'H26002 · Navy · M', 'H26003 · White · M']);
    assert.ok(!stock.includes(seeded.otherS), 'another buyer\'s garment shows');
    await shoot(page, 'buyer-stock-390');
    await page.fill('#oInvSearch', seeded.teeS);
    await page.press('#oInvSearch', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#oInventoryList .rowcard').length === 1, null, WAIT);
    assert.match(await shownText(page, 'oInventoryList'), /^H26002 · Navy · S\n/);
    for (const c of calls) assert.equal(c.name === 'quenor_inventory_portal_context_v426' || c.name === 'quenor_buyer_inventory_overview_v316', true, c.name);
    for (const name of ['quenor_owner_financial_dashboard_v299', 'quenor_owner_daily_sales_v430', 'quenor_inventory_activity_page_v299',
      'quenor_shipments_page_v314', 'quenor_scanner_start_session']) {
      await assert.rejects(cloud.rpc(buyerAuth, name, {}), new RegExp(`${name}: Not permitted for this account\\.`));
    }
    assert.deepEqual(buyer.errors, []);
    await buyer.close();
  });
});
