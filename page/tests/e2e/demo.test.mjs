// The demo company as a newcomer meets it after `./run`: the real quenor-cloud seeded by its own
// `demo` command, the page signed in through its sign-in form as the owner, the inventory
// manager, the sales staff and the buyer. Each workspace opens on a living state (the owner's
// money figures and 30-day chart, the receiving list in every status, the terminal's figures and
// latest movements, the buyer's stock and incoming pieces); screenshots are saved under
// build/screenshots/demo-*.png for review.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, PAGE_DIR } from './harness.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';

const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');
const WAIT = { timeout: 30_000 };
const PASSWORD = 'Demo-company-2026';

let cloud;
let browser;
let device;

const skip = fs.existsSync(CLOUD_BINARY) ? false : 'quenor-cloud is not built (build/cloud/quenor-cloud)';

/** Signs in through the page's form and waits for the workspace's first refresh to end. */
async function signIn(t, email, width = 1280) {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(device.url);
  await dismissLoader(page);
  await page.waitForFunction(() => document.body.dataset.boot === 'done', null, WAIT);
  await page.fill('#ownerEmail', email);
  await page.fill('#ownerPassword', PASSWORD);
  await page.click('#ownerLogin');
  await page.waitForFunction(() => !document.getElementById('appView').classList.contains('hidden') &&
    /^LIVE SYNC · /.test(document.getElementById('workspaceSub').textContent), null, WAIT);
  return { page, errors };
}

const text = (page, id) => page.evaluate((i) => document.getElementById(i).innerText.trim(), id);
const shoot = (page, name) => page.screenshot({ path: path.join(SHOT_DIR, `demo-${name}.png`), fullPage: true });

/** The shipment cards of a list: reference and status tag, in the order shown. */
function shipmentCards(page, listId) {
  return page.$$eval(`#${listId} .rowcard`, (cards) => cards.map((c) =>
    [c.querySelector('b')?.textContent ?? '', c.querySelector('.tag')?.textContent ?? '']));
}

describe('the demo company in the page', { skip }, () => {
  before(async () => {
    fs.mkdirSync(SHOT_DIR, { recursive: true });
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

  test('the owner\'s OVERVIEW shows the month\'s money figures, the latest shipment and the 30-day chart', async (t) => {
    const { page, errors } = await signIn(t, 'owner@quenor.example');
    await page.waitForSelector('#oSalesChart .chart-summary', WAIT);
    const figures = await Promise.all(['oSku', 'oStock', 'oIncoming', 'oSold'].map((id) => text(page, id)));
    // 16 SKUs received or on their way; 102 received less 39 sold net; 36 + 14 pieces incoming.
    assert.deepEqual(figures, ['16', '63', '50', '39']);
    for (const id of ['oRevenue', 'oProfit', 'oInvCost']) assert.match(await text(page, id), /[1-9]/, id);
    assert.match(await text(page, 'oSalesChart'), /Last 30 days: 39 units sold, /);
    assert.deepEqual((await shipmentCards(page, 'oLatestShipment')).map(([, status]) => status), ['DISPATCHED']);
    await shoot(page, 'owner-overview');
    assert.deepEqual(errors, []);
  });

  test('the inventory manager\'s RECEIVE list holds a shipment in every confirmed status, and the alerts', async (t) => {
    const { page, errors } = await signIn(t, 'inventory@quenor.example');
    await page.click('[data-inv-tab="receive"]');
    await page.waitForFunction(() => document.querySelectorAll('#iShipmentList .rowcard').length === 4, null, WAIT);
    const cards = await shipmentCards(page, 'iShipmentList');
    assert.deepEqual(cards.map(([, status]) => status), ['DISPATCHED', 'RECEIVING', 'CLOSED', 'CLOSED']);
    for (const [reference] of cards) assert.match(reference, /^(SL|BD)-\d{4}-\d{4}$/);
    await shoot(page, 'inventory-receive');
    await page.click('[data-inv-tab="alerts"]');
    await page.waitForFunction(() => /Possible size swap/.test(document.getElementById('iNotices').textContent), null, WAIT);
    assert.match(await text(page, 'iAlertSummary'), /INCOMING\s+2\s+VARIANCE\s+1\s+LOW STOCK\s+1\s+OUT\s+0/);
    await shoot(page, 'inventory-alerts');
    assert.deepEqual(errors, []);
  });

  test('the sales staff\'s terminal opens on the warehouse\'s stock and its latest sales and returns', async (t) => {
    const { page, errors } = await signIn(t, 'sales@quenor.example');
    await page.waitForFunction(() => document.querySelectorAll('#sRecent .rowcard').length >= 10, null, WAIT);
    assert.equal(await text(page, 'sOnHand'), '45');
    const recent = await text(page, 'sRecent');
    assert.match(recent, /ONLINE SALE/);
    assert.match(recent, /ONLINE RETURN/);
    await shoot(page, 'sales-overview');
    await page.click('[data-sales-tab="terminal"]');
    await page.waitForSelector('#sScan', { state: 'visible', ...WAIT });
    await shoot(page, 'sales-terminal');
    assert.deepEqual(errors, []);
  });

  test('the buyer sees its SKUs in stock and on their way', async (t) => {
    const { page, errors } = await signIn(t, 'buyer@northline.example');
    await page.waitForFunction(() => document.querySelectorAll('#oInventoryList .rowcard').length === 16, null, WAIT);
    const tags = await page.$$eval('#oInventoryList .rowcard .tag', (t) => t.map((x) => x.textContent));
    assert.deepEqual([...new Set(tags)].sort(), ['IN', 'INCOMING']);
    await shoot(page, 'buyer-stock');
    assert.deepEqual(errors, []);
  });
});
