// Canada receiving in Chromium against the real quenor-cloud (temporary data folder, free port):
// a confirmed shipment rescanned on the RECEIVE page (the list and its filter, 12-digit scans,
// every refusal, an extra garment, one call per scan), two devices receiving the same shipment,
// the corrections from the receiving card refused below what was received, the export after a
// correction, a sample shipment as a tracking record, close, and the size-swap alert the closed
// result raises. The tests run in order on one cloud.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, followSaveLink, AUTH_KEY } from './harness.mjs';
import { CLOUD_BINARY, startCloud, seedShipmentBuyer, registerSkus } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const WAIT = { timeout: 30_000 };
const INVENTORY_STAFF = { email: 'receiving@nordwind.test', password: 'Count-floor-2026!' };
const OTHER_STAFF = { email: 'shipment@other.test', password: 'Other-floor-2026!' };

let cloud;
let browser;
let device;
let inventoryAuth;
let shipmentId;
let reference;
let sku;  // H26002 Navy: { S, M, L, XL, XXL }
let otherBarcode;
let sampleBarcode;
let sampleReference;

/** Text (or a field's value) of an element. */
function text(page, id) {
  return page.evaluate((i) => {
    const el = document.getElementById(i);
    return 'value' in el && el.tagName !== 'BUTTON' ? el.value : el.innerText;
  }, id);
}

/** Waits until an element's text matches `want` (a RegExp). */
async function waitText(page, id, want) {
  try {
    await page.waitForFunction(([i, source]) => {
      const el = document.getElementById(i);
      return !!el && new RegExp(source).test('value' in el && el.tagName !== 'BUTTON' ? el.value : el.innerText);
    }, [id, want.source], WAIT);
  } catch (e) {
    assert.fail(`#${id} shows ${JSON.stringify(await text(page, id))}, expected ${want}`);
  }
}

/** The four figures of the receiving card. */
function figures(page) {
  return Promise.all(['iExpected', 'iGot', 'iMissing', 'iExtra'].map((id) => text(page, id)));
}

/** An inventory manager's device, signed in through a stored session, on the RECEIVE page. */
async function openDevice() {
  const context = await browser.newContext();
  await context.addInitScript(([key, value]) => {
    if (!localStorage.getItem(key)) localStorage.setItem(key, value);
  }, [AUTH_KEY, JSON.stringify(inventoryAuth)]);
  const page = await context.newPage();
  const calls = [];
  const errors = [];
  page.on('request', (r) => {
    const m = /\/rest\/v1\/rpc\/([\w]+)/.exec(r.url());
    if (m) calls.push({ name: m[1], args: r.postDataJSON() });
  });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(device.url);
  await page.waitForFunction(() => document.body.dataset.boot === 'done' &&
    /^(LIVE SYNC|SYNC ERROR)/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
  assert.match(await text(page, 'workspaceSub'), /^LIVE SYNC/);
  await dismissLoader(page);
  await page.click('[data-inv-tab="receive"]');
  return { context, page, calls, errors };
}

/** The calls of one function made since `from`. */
function callsOf(calls, name, from = 0) {
  return calls.slice(from).filter((c) => c.name === name);
}

/** Chooses the receiving list's shipment with this reference and waits for its card. */
async function chooseShipment(page, ref) {
  await page.click(`#iShipmentList .rowcard:has-text("${ref}") [data-view-ship]`);
  await waitText(page, 'iRef', new RegExp(`^${ref}$`));
}

/** Types a code into the scan field, presses Enter and waits for the status line to settle. */
async function scan(page, code) {
  await page.fill('#iScan', code);
  await page.evaluate(() => { document.getElementById('iScanStatus').textContent = ''; });
  await page.press('#iScan', 'Enter');
  await page.waitForFunction(() => /^(RECEIVED|Invalid|Barcode|Shipment|Sample)/.test(document.getElementById('iScanStatus').textContent), null, WAIT);
  return text(page, 'iScanStatus');
}

/** The receiving card's line of a size, as drawn. */
function lineText(page, size) {
  return page.evaluate((s) => {
    const card = [...document.querySelectorAll('#iDetail [data-inv-line]')].find((c) => c.querySelector('b').textContent.endsWith(` · ${s}`));
    return card ? card.innerText : '';
  }, size);
}

/**
 * Answers the next dialogs in turn (a prompt's text, true to accept, false to dismiss); gives
 * what each showed once all are answered. Registered before the click, since a dialog nobody
 * listens for is dismissed at once.
 * @returns {Promise<{type: string, message: string, value: string}[]>}
 */
function answerDialogs(page, answers) {
  const left = [...answers];
  const shown = [];
  return new Promise((resolve) => {
    const handle = async (d) => {
      const answer = left.shift();
      shown.push({ type: d.type(), message: d.message(), value: d.defaultValue() });
      if (!left.length) page.off('dialog', handle);
      if (answer === false) await d.dismiss();
      else await d.accept(typeof answer === 'string' ? answer : undefined);
      if (!left.length) resolve(shown);
    };
    page.on('dialog', handle);
  });
}

describe('Canada receiving', { skip }, () => {
  let a;
  let b;

  before(async () => {
    cloud = await startCloud();
    const seeded = await seedShipmentBuyer(cloud, { sizes: ['S', 'M', 'L', 'XL', 'XXL'] });
    const [s, m, l, xl, xxl] = seeded.barcodes;
    sku = { S: s, M: m, L: l, XL: xl, XXL: xxl };
    cloud.cli(['user', 'add', '--email', INVENTORY_STAFF.email, '--role', 'inventory_manager', '--buyer', 'NORD',
      '--data', cloud.data], INVENTORY_STAFF.password + '\n');
    // Another buyer's garment, registered by that buyer's own staff.
    cloud.cli(['user', 'add', '--email', OTHER_STAFF.email, '--role', 'shipment_facility', '--buyer', 'OTHR',
      '--data', cloud.data], OTHER_STAFF.password + '\n');
    const csv = `${cloud.data}/other.csv`;
    fs.writeFileSync(csv, 'origin,style_code,name,department,year,po_number,unit_price,unit_cost\nSri Lanka,OT100,Other Tee,Knit,2026,PO-1,10.00,4.00\n');
    cloud.cli(['styles', 'import', csv, '--buyer', 'OTHR', '--data', cloud.data]);
    const otherAuth = await cloud.signIn(OTHER_STAFF.email, OTHER_STAFF.password);
    [otherBarcode] = await registerSkus(cloud, otherAuth, 'OT100', 'Red', 1, ['M']);
    // A confirmed sample shipment of the buyer (tracking only) and its sample barcode.
    const sample = await cloud.rpc(seeded.auth, 'quenor_sample_shipment_draft_add_v417', {
      p_sample_shipment_id: null, p_origin_country: 'Sri Lanka', p_style_code: 'H26002', p_colour_slot: 7,
      p_sample_stage: 'fit', p_size: 'M', p_qty: 2,
    });
    sampleBarcode = sample.barcode;
    sampleReference = (await cloud.rpc(seeded.auth, 'quenor_sample_shipment_confirm_v347',
      { p_sample_shipment_id: sample.sample_shipment_id, p_client_request_id: null })).reference;
    // The production shipment: S x2, M x3, L x1.
    for (const [barcode, qty] of [[s, 2], [m, 3], [l, 1]]) {
      shipmentId = (await cloud.rpc(seeded.auth, 'quenor_shipment_draft_add_v314',
        { p_shipment_id: null, p_origin_country: 'Sri Lanka', p_barcode: barcode, p_qty: qty })).shipment_id;
    }
    reference = (await cloud.rpc(seeded.auth, 'quenor_shipment_dispatch_v314', { p_shipment_id: shipmentId })).reference;
    inventoryAuth = await cloud.signIn(INVENTORY_STAFF.email, INVENTORY_STAFF.password);
    browser = await launchBrowser();
    device = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
    a = await openDevice();
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('the receiving list: production and sample shipments, the country filter, an empty country', async () => {
    const { page } = a;
    await waitText(page, 'iShipmentList', new RegExp(reference));
    const list = await text(page, 'iShipmentList');
    assert.match(list, new RegExp(`${reference}[\\s\\S]*DISPATCHED[\\s\\S]*VIEW MANIFEST`));
    assert.match(list, new RegExp(`${sampleReference}[\\s\\S]*SAMPLE[\\s\\S]*Sri Lanka · 2 samples · 1 lines`));
    assert.equal(await page.evaluate(() => document.getElementById('iReceiveCard').classList.contains('hidden')), true);
    await page.click('[data-inv-country="Bangladesh"]');
    await waitText(page, 'iShipmentList', /^No Bangladesh shipments\.$/);
    assert.deepEqual(await page.$$eval('[data-inv-country].active', (els) => els.map((e) => e.textContent)), ['BANGLADESH']);
    await page.click('[data-inv-country="all"]');
    await waitText(page, 'iShipmentList', new RegExp(reference));
  });

  test('a sample shipment is a tracking record: no figures, no scanning, no closing, no workbook', async () => {
    const { page, calls } = a;
    await page.click(`#iShipmentList [data-view-sample]`);
    await waitText(page, 'iRef', new RegExp(`^${sampleReference}$`));
    assert.equal(await text(page, 'iShipMeta'), 'Sri Lanka · Sample Shipment · colour-editable tracking record');
    assert.deepEqual(await figures(page), ['2', '—', '—', '—']);
    assert.equal(await page.isDisabled('#iScan'), true);
    assert.equal(await page.isDisabled('#iClose'), true);
    assert.equal(await page.isHidden('#iExportXlsx'), true);
    assert.equal(await page.textContent('#iExportLabel'), 'Download Sample Manifest');
    assert.equal(await text(page, 'iScanStatus'),
      'Sample shipment · tracking only. Colour corrections sync everywhere; sample stock remains non-sellable.');
    assert.match(await text(page, 'iDetail'), /Colour Slot 07 · Sample Qty 2 · Does not create sellable stock/);
    const before = calls.length;
    await page.evaluate(() => closeInvReceiving());
    assert.equal(await text(page, 'iScanStatus'), 'Sample shipments are tracking-only and are not closed into stock.');
    assert.equal(callsOf(calls, 'quenor_shipment_close_v314', before).length, 0);
  });

  test('rescanning: 12-digit scans, refusals, a received piece drawn from the scan answer alone, an extra', async () => {
    const { page, calls } = a;
    await chooseShipment(page, reference);
    assert.equal(await text(page, 'iShipMeta'), 'Sri Lanka · Main Inventory receiving');
    assert.equal(await text(page, 'iShipTag'), 'DISPATCHED');
    assert.deepEqual(await figures(page), ['6', '0', '6', '0']);
    assert.match(await lineText(page, 'M'), /MISSING 3[\s\S]*Expected 3 · Received 0 · Extra 0[\s\S]*EDIT COLOUR[\s\S]*REMOVE \/ FIX QTY/);

    // Refusals: shown as sent by the check or the cloud; nothing counted.
    const before = calls.length;
    const cases = [
      // [typed, status line, sent to the cloud as]
      [sku.S.slice(1), 'Invalid Quenor Global EAN-13 barcode.', null],
      ['012345678905', 'Barcode 0012345678905 is not a registered SKU for this Buyer.', '0012345678905'],
      [otherBarcode, `Barcode ${otherBarcode} is not a registered SKU for this Buyer.`, otherBarcode],
      [sampleBarcode, `Barcode ${sampleBarcode} is a sample barcode. Samples are not received into stock.`, sampleBarcode],
    ];
    for (const [typed, message, sent] of cases) {
      assert.equal(await scan(page, typed), message);
      assert.equal(await page.getAttribute('#iScanStatus', 'class'), 'status bad');
      if (sent) assert.equal(callsOf(calls, 'quenor_scanner_scan_batch').at(-1).args.p_events[0].barcode, sent);
      // An invalid code stays in the field; one the cloud refuses had left it for the next scan.
      assert.equal(await text(page, 'iScan'), sent ? '' : typed);
    }
    assert.equal(callsOf(calls, 'quenor_scanner_scan_batch', before).length, 3, 'the invalid code never reached the cloud');
    assert.deepEqual(await figures(page), ['6', '0', '6', '0']);

    // One call per scan: the line and the figures come from the scan's answer.
    const scanned = calls.length;
    assert.equal(await scan(page, sku.M), 'RECEIVED +1 · H26002 · Navy · M');
    await waitText(page, 'iGot', /^1$/);
    assert.deepEqual(callsOf(calls, 'quenor_shipment_detail_v314', scanned), []);
    assert.deepEqual(calls.slice(scanned).map((c) => c.name), ['quenor_scanner_scan_batch']);
    assert.equal(await text(page, 'iShipTag'), 'RECEIVING');
    assert.deepEqual(await figures(page), ['6', '1', '5', '0']);
    assert.match(await lineText(page, 'M'), /MISSING 2[\s\S]*Expected 3 · Received 1 · Extra 0/);
    assert.equal(await page.getAttribute('#iScanStatus', 'class'), 'status ok');

    // An extra garment: a known SKU of the buyer not on the manifest gets a line of its own.
    assert.equal(await scan(page, sku.XL), 'RECEIVED +1 · H26002 · Navy · XL');
    await waitText(page, 'iExtra', /^1$/);
    assert.match(await lineText(page, 'XL'), /COMPLETE[\s\S]*Expected 0 · Received 1 · Extra 1/);
    assert.deepEqual(await figures(page), ['6', '2', '5', '1']);
  });

  test('two devices receiving one shipment each see the other\'s pieces after their next scan, one call per scan', async () => {
    b = await openDevice();
    await chooseShipment(b.page, reference);
    await waitText(b.page, 'iGot', /^2$/);
    await b.page.evaluate(() => ensureScannerSession());  // held from then on, as after a device's first scan
    const fromA = a.calls.length;
    const fromB = b.calls.length;
    // Both scan M; B's answer carries A's piece on M too.
    assert.equal(await scan(a.page, sku.M), 'RECEIVED +1 · H26002 · Navy · M');
    assert.equal(await scan(b.page, sku.M), 'RECEIVED +1 · H26002 · Navy · M');
    await waitText(b.page, 'iGot', /^4$/);
    assert.match(await lineText(b.page, 'M'), /COMPLETE[\s\S]*Expected 3 · Received 3 · Extra 0/);
    // A scans S: its answer carries B's piece on M, drawn with no reload.
    assert.equal(await scan(a.page, sku.S), 'RECEIVED +1 · H26002 · Navy · S');
    await waitText(a.page, 'iGot', /^5$/);
    assert.deepEqual(await figures(a.page), ['6', '5', '2', '1']);
    assert.match(await lineText(a.page, 'M'), /COMPLETE[\s\S]*Expected 3 · Received 3 · Extra 0/);
    // Exactly one request per scan left each page, each asking for the changes since its last answer.
    assert.deepEqual(a.calls.slice(fromA).map((c) => c.name), ['quenor_scanner_scan_batch', 'quenor_scanner_scan_batch']);
    assert.deepEqual(b.calls.slice(fromB).map((c) => c.name), ['quenor_scanner_scan_batch']);
    for (const c of [...a.calls.slice(fromA), ...b.calls.slice(fromB)])
      assert.match(c.args.p_events[0].receiving_read_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    // A's card is what a full read of the shipment draws.
    const drawn = () => a.page.evaluate(() => document.getElementById('iDetail').innerText);
    const shown = await drawn();
    await a.page.evaluate(() => reloadInvDetail());
    assert.equal(await drawn(), shown);
    const detail = await cloud.rpc(inventoryAuth, 'quenor_shipment_detail_v314', { p_shipment_id: shipmentId });
    assert.equal(detail.rows.reduce((n, r) => n + r.received, 0), 5);
    assert.deepEqual(b.errors, []);
  });

  test('a gap the cloud cannot bridge falls back to one reload of the detail, drawing the same card', async () => {
    const { page, calls } = b;
    // B last read before A's piece on S; give it a read time the cloud cannot place (ahead of its clock).
    await page.evaluate(() => { invState.invDetail.read_at = '2999-01-01T00:00:00.000Z'; });
    assert.equal(await text(page, 'iGot'), '4');
    const from = calls.length;
    assert.equal(await scan(page, sku.XXL), 'RECEIVED +1 · H26002 · Navy · XXL');
    await waitText(page, 'iGot', /^6$/);
    assert.deepEqual(calls.slice(from).map((c) => c.name), ['quenor_scanner_scan_batch', 'quenor_shipment_detail_v314']);
    assert.deepEqual(await figures(page), ['6', '6', '2', '2']);
    assert.match(await lineText(page, 'S'), /MISSING 1[\s\S]*Expected 2 · Received 1 · Extra 0/);
    assert.match(await lineText(page, 'XXL'), /COMPLETE[\s\S]*Expected 0 · Received 1 · Extra 1/);
    assert.match(await page.evaluate(() => invState.invDetail.read_at), /^20\d\d-/, 'the reload brings a read time the cloud gave');
  });

  test('a quantity correction offers only unreceived pieces, refuses more, and the export uses the corrected manifest', async () => {
    const { page, calls, context } = a;
    assert.doesNotMatch(await lineText(page, 'M'), /REMOVE \/ FIX QTY/, 'a fully received line offers no removal');
    // S: 2 expected, 1 received: at most 1, the prompt starts at 1.
    const before = calls.length;
    const refused = answerDialogs(page, ['2']);
    await page.click('#iDetail [data-inv-line]:has-text(" · S") [data-inv-fix-manifest-qty]');
    const [asked] = await refused;
    assert.equal(asked.type, 'prompt');
    assert.equal(asked.message, 'REMOVE DUPLICATE / WRONG MANIFEST QTY\n\nH26002 · Navy · S\nExpected: 2 · Received: 1\n\nYou can remove up to 1 unreceived piece(s).');
    assert.equal(asked.value, '1');
    await waitText(page, 'iScanStatus', /^Enter a removal quantity from 1 to 1\.$/);
    assert.equal(callsOf(calls, 'quenor_shipment_colour_save_v326', before).length, 0);

    // The cloud refuses below received even when a stale card offers it.
    const stale = await cloud.rpc(inventoryAuth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: 'Sri Lanka', p_style_code: 'H26002', p_colour_slot: 7,
      p_colour: `@QUENOR_MANIFEST_REMOVE@${shipmentId}|${sku.M}|1`,
    }).catch((e) => e.message);
    assert.match(String(stale), new RegExp(`Only 0 unreceived piece\\(s\\) of ${sku.M} can be removed from ${reference}\\.`));

    const applied = answerDialogs(page, [' 1.9 ', true]);
    await page.click('#iDetail [data-inv-line]:has-text(" · S") [data-inv-fix-manifest-qty]');
    const [, confirmText] = await applied;
    assert.equal(confirmText.message, 'APPLY AUDITED MANIFEST CORRECTION?\n\nH26002 · Navy · S\n2 expected → 1\n\nAlready received pieces and live stock are preserved.');
    await waitText(page, 'iScanStatus', / · Exports now use the corrected live manifest\.$/);
    assert.deepEqual(await figures(page), ['5', '6', '1', '2']);
    const sent = callsOf(calls, 'quenor_shipment_colour_save_v326', before);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].args.p_colour, `@QUENOR_MANIFEST_REMOVE@${shipmentId}|${sku.S}|1`);

    await page.evaluate(() => document.getElementById('vantleExportReadyV370')?.remove());
    await page.click('#iExportManifestCsv');
    await page.waitForSelector('#vantleExportReadyV370 a', WAIT);
    const file = await followSaveLink(context, page);
    const csv = file.bytes.toString('utf8').replace(/^\uFEFF/, '').trim().split(/\r?\n/);
    assert.equal(csv[0], 'Shipment Reference,Origin,Status,Style,Colour,Size,SKU / Barcode,Garment Qty,Print Qty (+3),Received,Missing,Extra');
    assert.ok(csv.includes(`${reference},Sri Lanka,RECEIVING,H26-002,Navy,S,${sku.S},1,4,1,0,0`), csv.join('\n'));
    assert.ok(csv.includes(`${reference},Sri Lanka,RECEIVING,H26-002,Navy,XL,${sku.XL},0,3,1,0,1`), csv.join('\n'));
    await page.evaluate(() => document.getElementById('vantleExportReadyV370')?.remove());
  });

  test('a colour correction renames the slot on every line and keeps the quantities', async () => {
    const { page } = a;
    const shown = answerDialogs(page, ['  Deep   Navy ', true]);
    await page.click('#iDetail [data-inv-line]:has-text(" · M") [data-inv-edit-shipped-colour]');
    const [prompted, confirmed] = await shown;
    assert.match(prompted.message, /^CORRECT SHIPPED COLOUR\n\nH26002 · Slot 07 · M\nCurrent: Navy\n\n/);
    assert.equal(prompted.value, 'Navy');
    assert.equal(confirmed.message, 'SAVE COLOUR CORRECTION?\n\nH26002\nNavy → Deep Navy\nSlot 07\n\nReceiving quantities, stock movements and EAN barcodes are preserved.');
    await waitText(page, 'iScanStatus', / · Website and receiving manifest refreshed\.$/);
    assert.match(await lineText(page, 'M'), /H26002 · Deep Navy · M[\s\S]*Expected 3 · Received 3/);
    assert.deepEqual(await figures(page), ['5', '6', '1', '2']);
  });

  test('close: confirmation, the frozen result, a locked card, and the size-swap alert', async () => {
    const { page, calls } = a;
    let before = calls.length;
    const declined = answerDialogs(page, [false]);
    await page.click('#iClose');
    assert.equal((await declined)[0].message, 'CLOSE RECEIVING?\n\nThis locks the receiving result and preserves any missing/extra variance.');
    assert.equal(callsOf(calls, 'quenor_shipment_close_v314', before).length, 0);

    before = calls.length;
    const accepted = answerDialogs(page, [true]);
    await page.click('#iClose');
    await accepted;
    await waitText(page, 'iScanStatus', /^Receiving closed\. Final variance saved\.$/);
    assert.equal(await text(page, 'iShipTag'), 'CLOSED');
    assert.equal(await page.getAttribute('#iShipTag', 'class'), 'tag closed');
    assert.deepEqual(await figures(page), ['5', '6', '1', '2']);
    for (const id of ['iScan', 'iScanBtn', 'iClose']) assert.equal(await page.isDisabled(`#${id}`), true, id);
    assert.doesNotMatch(await text(page, 'iDetail'), /REMOVE \/ FIX QTY/);
    assert.match(await text(page, 'iDetail'), /EDIT COLOUR/);
    assert.equal(callsOf(calls, 'quenor_shipment_close_v314', before)[0].args.p_shipment_id, shipmentId);

    // The second device, still showing the open card, is refused by the cloud.
    assert.equal(await scan(b.page, sku.L), `Shipment ${reference} is closed. Receiving is locked.`);

    // L is one short and XL one over: a possible size swap, on the alerts page and the owner's too.
    await page.click('[data-inv-tab="alerts"]');
    await waitText(page, 'iNotices', /Possible size swap: H26002 Deep Navy L −1 \/ XL \+1\./);
    assert.match(await text(page, 'iNotices'), new RegExp(`Receiving closed ${reference}`));
    assert.match(await text(page, 'iAlertSummary'), /VARIANCE\s+1/i);
    assert.deepEqual(a.errors, []);
  });
});
