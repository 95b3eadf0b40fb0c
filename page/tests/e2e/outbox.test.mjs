// Every scan counted exactly once, in Chromium against the real quenor-cloud: for each kind of
// scan, the cloud commits it and its answer is cut before it reaches the page, and the page sends
// the same event id again and the piece is counted once; the cloud stopped during a burst of
// scans and started again, each scan counted once (none twice) and the indicator OFFLINE
// meanwhile; a scan whose every answer is lost waits as not yet confirmed, survives a reload and
// ends counted once when the cloud answers again.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import { launchBrowser, buildPageHtml, servePage, WAIT, waitText, openSignedIn, callsOf } from './harness.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';
import { seedSalesBuyer, receiveStock, addAccount } from './sales-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const LIVE_SCAN = 'LIVE SCAN +1 · synced with PC';
const FABRIC_STAFF = { email: 'rolls@nordwind.test', password: 'Roll-floor-2026!' };
const OUTBOX_KEY = 'quenorglobal_inventory_v426_outbox';

let cloud;
let browser;
let pageUrl;
let seeded;
/** The reference of a dispatched shipment holding the tee in S, being received. */
let reference;

/** Pieces of a barcode on the buyer's open production draft. */
async function draftPieces(barcode) {
  const page = await cloud.rpc(seeded.ship, 'quenor_shipments_page_v314', { p_limit: 50, p_offset: 0 });
  const draft = page.rows.find((r) => r.status === 'building' && r.origin === 'Sri Lanka');
  if (!draft) return 0;
  const detail = await cloud.rpc(seeded.ship, 'quenor_shipment_detail_v314', { p_shipment_id: draft.id });
  return detail.rows.filter((r) => r.barcode === barcode).reduce((n, r) => n + r.expected, 0);
}

/** Pieces of the open sample draft, all lines. */
async function samplePieces() {
  const page = await cloud.rpc(seeded.ship, 'quenor_sample_shipments_page_v347', { p_limit: 50, p_offset: 0 });
  const draft = page.rows.find((r) => r.status === 'building');
  return draft ? draft.piece_count : 0;
}

/** Pieces of the tee in S on hand at the default warehouse. */
async function teeOnHand() {
  const stock = await cloud.rpc(seeded.inventory, 'quenor_scanner_stock_page_v299', { p_search: seeded.teeS, p_limit: 10, p_offset: 0 });
  return stock.rows.filter((r) => r.location_id === seeded.warehouseId).reduce((n, r) => n + r.current_qty, 0);
}

/**
 * Cuts the answer of the next call of `fn` after the cloud has run it: the request reaches the
 * cloud, which commits and answers, and the page's request then fails as a dropped connection.
 * Later calls pass. Gives the number of calls cut so far.
 */
async function cutNextAnswer(page, fn, times = 1) {
  let cut = 0;
  await page.route(`**${fn}`, async (route) => {
    if (route.request().method() !== 'POST' || cut >= times) return route.continue();
    cut += 1;
    const answered = await route.fetch();
    assert.equal(answered.status(), 200, `${fn} was refused: ${await answered.text()}`);
    await route.abort('connectionreset');
  });
  return () => cut;
}

/** Every request of the page to the cloud, with its JSON body (preflights aside). */
function recordRequests(page) {
  const sent = [];
  page.on('request', (r) => {
    if (r.method() !== 'POST') return;
    let body = null;
    try { body = r.postDataJSON(); } catch (e) { body = null; }
    sent.push({ path: new URL(r.url()).pathname, body });
  });
  return sent;
}

describe('every scan counted exactly once', { skip }, () => {
  before(async () => {
    cloud = await startCloud();
    seeded = await seedSalesBuyer(cloud);
    // Stock to sell, and a dispatched shipment with pieces still to receive.
    await receiveStock(cloud, seeded, [[seeded.teeS, 4, null]]);
    await cloud.rpc(seeded.ship, 'quenor_shipment_draft_add_v314', { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: seeded.teeS, p_qty: 5 });
    const list = await cloud.rpc(seeded.ship, 'quenor_shipments_page_v314', { p_limit: 50, p_offset: 0 });
    const draft = list.rows.find((r) => r.status === 'building');
    reference = (await cloud.rpc(seeded.ship, 'quenor_shipment_dispatch_v314', { p_shipment_id: draft.id })).reference;
    // A sample SKU on an open sample draft, and the production draft open again for the scans.
    await cloud.rpc(seeded.ship, 'quenor_shipment_draft_add_v314', { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: seeded.teeM, p_qty: 1 });
    await cloud.rpc(seeded.ship, 'quenor_sample_shipment_draft_add_v417', {
      p_origin_country: 'Sri Lanka', p_style_code: 'H26002', p_colour_slot: 7, p_sample_stage: 'fit', p_size: 'M', p_qty: 1,
    });
    // A fabric store and a lot of one roll, made under the fabric session of the inventory desk.
    cloud.cli(['location', 'add', '--name', 'Central Fabric Store', '--type', 'fabric_store', '--default', '--data', cloud.data]);
    addAccount(cloud, FABRIC_STAFF, 'inventory_manager', 'NORD');
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('each kind of scan: its answer cut after the cloud committed, the same event id is sent again and the piece counted once', async (t) => {
    const kinds = [
      {
        name: 'production scan', auth: () => seeded.ship, fn: 'quenor_shipment_draft_add_v314', idOf: (b) => b.p_event_id,
        count: () => draftPieces(seeded.teeS), added: 1,
        scan: async (page) => {
          await page.fill('#scanInput', seeded.teeS);
          await page.press('#scanInput', 'Enter');
          await waitText(page, 'scanStatus', LIVE_SCAN);
        },
      },
      {
        name: 'manual add', auth: () => seeded.ship, fn: 'quenor_shipment_draft_manual_v322', idOf: (b) => b.p_event_id,
        count: () => draftPieces(seeded.teeS), added: 3,
        scan: async (page) => {
          await page.evaluate(() => {
            shipState.savedColour = { style: 'H26002', colour: 'Navy', slot: 7 };
            document.getElementById('manualSize').value = 'S';
            document.getElementById('manualQty').value = '3';
            addManual();
          });
          await waitText(page, 'manualStatus', /^ADDED TO CLOUD · /);
        },
      },
      {
        name: 'sample scan', auth: () => seeded.ship, fn: 'quenor_sample_shipment_scan_v417', idOf: (b) => b.p_event_id,
        count: samplePieces, added: 1,
        scan: async (page) => {
          await page.click('[data-ship-tab="samples"]');
          await page.waitForFunction(() => shipState.sampleDraftRows.length > 0, null, WAIT);
          const code = await page.evaluate(() => shipState.sampleDraftRows[0].sample_sku);
          await page.fill('#sampleScan', code);
          await page.press('#sampleScan', 'Enter');
          await waitText(page, 'sampleStatus', /^SAMPLE SCANNED · /);
        },
      },
      {
        name: 'sample add', auth: () => seeded.ship, fn: 'quenor_sample_shipment_draft_add_v417', idOf: (b) => b.p_event_id,
        count: samplePieces, added: 2,
        scan: async (page) => {
          await page.click('[data-ship-tab="samples"]');
          await page.fill('#sampleStyle', 'H26002');
          await page.evaluate(() => sampleLoadColours(false));
          await page.fill('#sampleColourSlot', '07');
          await page.selectOption('#sampleStage', 'fit');
          await page.selectOption('#sampleSize', 'L');
          await page.fill('#sampleQty', '2');
          await page.click('#sampleAdd');
          await waitText(page, 'sampleStatus', /^SAMPLE ADDED · /);
        },
      },
      {
        name: 'receive', auth: () => seeded.inventory, fn: 'quenor_scanner_scan_batch', idOf: (b) => b.p_events[0].event_id,
        count: teeOnHand, added: 1,
        scan: async (page) => {
          await page.click('[data-inv-tab="receive"]');
          await page.click(`#iShipmentList .rowcard:has-text("${reference}") [data-view-ship]`);
          await waitText(page, 'iRef', reference);
          await page.fill('#iScan', seeded.teeS);
          await page.press('#iScan', 'Enter');
          await waitText(page, 'iScanStatus', /^RECEIVED \+1 · /);
        },
      },
      ...[['retail_sale', -1, /^SOLD ✓/], ['retail_return', 1, /^RETURNED ✓/]].map(([mode, added, done]) => ({
        name: mode, auth: () => seeded.sales, fn: 'quenor_scanner_scan_batch', idOf: (b) => b.p_events[0].event_id,
        count: teeOnHand, added,
        scan: async (page) => {
          await page.click('[data-sales-tab="terminal"]');
          await page.click(`[data-sale-op="${mode}"]`);
          await page.evaluate((id) => { signinState.selectedLocation = id; }, seeded.warehouseId);
          await page.fill('#sScan', seeded.teeS);
          await page.press('#sScan', 'Enter');
          await waitText(page, 'sStatus', done);
        },
      })),
    ];
    for (const kind of kinds) {
      const device = await openSignedIn(t, browser, pageUrl, kind.auth());
      const { page } = device;
      const sent = recordRequests(page);
      const before = await kind.count();
      const cut = await cutNextAnswer(page, kind.fn);
      await kind.scan(page);
      assert.equal(cut(), 1, `${kind.name}: the first answer was cut`);
      const carried = sent.filter((r) => r.path.endsWith(kind.fn)).map((r) => kind.idOf(r.body));
      assert.equal(carried.length, 2, `${kind.name}: sent, then sent again`);
      assert.ok(carried[0], `${kind.name}: the scan carries an event id`);
      assert.equal(carried[1], carried[0], `${kind.name}: the same event id`);
      assert.equal(await kind.count(), before + kind.added, `${kind.name}: counted once`);
      assert.deepEqual(device.errors, [], kind.name);
    }
  });

  test('the fabric roll scan: its answer cut, it is sent again and the roll opens', async (t) => {
    let roll;
    const fabric = await (async () => {
      const main = await cloud.signIn(FABRIC_STAFF.email, FABRIC_STAFF.password);
      const handoff = await fetch(`${cloud.url}/functions/v1/quenor-vantle-staff-one-click`, {
        method: 'POST', headers: { apikey: cloud.key, Authorization: `Bearer ${main.access_token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ workspace: 'inventory_manager' }),
      });
      const { token_hash: tokenHash } = await handoff.json();
      const verified = await fetch(`${cloud.url}/auth/v1/verify`, {
        method: 'POST', headers: { apikey: cloud.key, 'Content-Type': 'application/json' },
        body: JSON.stringify({ type: 'email', token_hash: tokenHash }),
      });
      return { main, session: await verified.json() };
    })();
    const lot = await cloud.rpc(fabric.session, 'quenor_fabric_create_lot_v353', {
      p_fabric_name: 'Twill', p_origin_country: 'Bangladesh', p_roll_quantities: [12], p_stock_unit: 'yd',
    });
    roll = lot.rolls[0].barcode;
    const { page, errors } = await openSignedIn(t, browser, pageUrl, fabric.main);
    const sent = recordRequests(page);
    await page.click('#fabricLoginBtn');
    await page.waitForSelector('#fabricView:not(.hidden)');
    await page.click('#fTabScan');
    const cut = await cutNextAnswer(page, 'quenor_fabric_scan_v353');
    await page.fill('#fBarcode', roll);
    await page.press('#fBarcode', 'Enter');
    await waitText(page, 'fMsg', 'Fabric roll loaded.');
    assert.equal(cut(), 1);
    const scans = sent.filter((r) => r.path.endsWith('quenor_fabric_scan_v353'));
    assert.equal(scans.length, 2, 'sent, then sent again');
    assert.deepEqual(scans[1].body, scans[0].body);
    assert.deepEqual(errors, []);
  });

  test('the cloud stopped for a while during a burst of scans: each counted once, none twice, OFFLINE meanwhile', async (t) => {
    const device = await openSignedIn(t, browser, pageUrl, seeded.ship);
    const { page } = device;
    const sent = recordRequests(page);
    // What the indicator showed, every change of it.
    await page.evaluate(() => {
      window.__net = [];
      new MutationObserver(() => window.__net.push(document.getElementById('netText').textContent))
        .observe(document.getElementById('netText'), { childList: true, characterData: true, subtree: true });
    });
    const before = await draftPieces(seeded.teeM);
    const scanOnce = async () => {
      await page.fill('#scanInput', seeded.teeM);
      await page.press('#scanInput', 'Enter');
    };
    const ids = () => [...new Set(sent.filter((r) => r.path.endsWith('quenor_shipment_draft_add_v314')).map((r) => r.body.p_event_id))];
    /** Waits until the requests sent satisfy `done`. */
    const waitSent = async (done) => {
      while (!done()) await page.waitForEvent('request', { predicate: () => done(), timeout: WAIT.timeout });
    };
    const BURST = 12;
    for (let i = 0; i < 4; i++) await scanOnce();
    await waitSent(() => ids().length >= 4);
    await cloud.halt();
    try {
      for (let i = 4; i < 8; i++) await scanOnce();
      await waitSent(() => ids().length >= 8);
      await page.waitForFunction(() => document.getElementById('netText').textContent === 'OFFLINE', null, WAIT);
      // The outage lasts until the first scan made during it has been sent again three times
      // (after pauses of 0.5, 1 and 1.5 s): about three seconds.
      const firstDuring = ids()[4];
      await waitSent(() => sent.filter((r) => r.body?.p_event_id === firstDuring).length >= 4);
    } finally {
      await cloud.resume();
    }
    for (let i = 8; i < BURST; i++) await scanOnce();
    // Every scan settles: counted (its piece on the draft) or waiting in the outbox until confirmed.
    await page.waitForFunction((n) => shipState.scanCount >= n && !(coreState.outbox && coreState.outbox.waiting.length),
      BURST, { timeout: 60_000 });
    assert.equal(ids().length, BURST, 'one event id per scan');
    assert.equal(await draftPieces(seeded.teeM), before + BURST, 'every scan counted once, none twice');
    assert.ok((await page.evaluate(() => window.__net)).includes('OFFLINE'), 'the indicator showed OFFLINE');
    assert.equal(await page.textContent('#netText'), 'ONLINE');
    assert.deepEqual(device.errors, []);
  });

  test('a scan whose every answer is lost waits as not yet confirmed, survives a reload and ends counted once', async (t) => {
    const device = await openSignedIn(t, browser, pageUrl, seeded.ship);
    const { page, calls } = device;
    const before = await draftPieces(seeded.teeS);
    const from = calls.length;
    await cutNextAnswer(page, 'quenor_shipment_draft_add_v314', 5);
    await page.fill('#scanInput', seeded.teeS);
    await page.press('#scanInput', 'Enter');
    await waitText(page, 'scanStatus', new RegExp(`^NOT YET CONFIRMED · ${seeded.teeS} · .* 1 scan waiting: do not scan this garment again`));
    assert.equal(await page.getAttribute('#scanStatus', 'class'), 'status warn');
    await waitText(page, 'outboxNote', new RegExp(`^1 SCAN NOT YET CONFIRMED · ${seeded.teeS} · Do not scan these garments again`));
    const sentIds = callsOf(calls, 'quenor_shipment_draft_add_v314', from).map((c) => c.args.p_event_id);
    assert.equal(sentIds.length, 5);
    assert.equal(new Set(sentIds).size, 1);
    assert.equal(await draftPieces(seeded.teeS), before + 1, 'the cloud counted it, once');

    await page.unroute('**quenor_shipment_draft_add_v314');
    const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), OUTBOX_KEY));
    assert.deepEqual(stored.map((e) => e.id), [sentIds[0]]);
    const reloadFrom = calls.length;
    await page.reload();
    // Signed in again from the stored session: the waiting scan goes out with its id and is confirmed.
    await waitText(page, 'outboxNote', `CONFIRMED · ${seeded.teeS} counted once`);
    await waitText(page, 'scanStatus', `CONFIRMED · ${seeded.teeS} counted once`);
    assert.deepEqual(callsOf(calls, 'quenor_shipment_draft_add_v314', reloadFrom).map((c) => c.args.p_event_id), [sentIds[0]]);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), OUTBOX_KEY), null);
    assert.equal(await draftPieces(seeded.teeS), before + 1, 'still once');
    await page.waitForFunction((want) => shipState.shipmentRows.find((r) => r.barcode === want.code)?.expected === want.n,
      { code: seeded.teeS, n: before + 1 }, WAIT);
    assert.deepEqual(device.errors, []);
  });
});
