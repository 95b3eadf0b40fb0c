// Manifest files in Chromium against the real quenor-cloud: a confirmed production shipment is
// exported from the confirmed manifest card's buttons (the card's content is set the way the
// review sets it), each file travels the delivery chain through the cloud's download hand-off,
// and the downloaded bytes are compared with the file the shipment must give. The Excel button
// fetches the workbook the cloud builds, renewing a refused token once, and is given back.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, followSaveLink, AUTH_KEY } from './harness.mjs';
import { CLOUD_BINARY, startCloud, seedShipmentBuyer, cloudHas } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const WAIT = { timeout: 30_000 };
const ORIGIN = 'Sri Lanka';
const BOM = '\uFEFF';

let cloud;
let browser;
let pageUrl;
let staffAuth;
/** The confirmed shipment: id, reference and its lines by "colour|size". */
let shipment;
/** Why the tests wait, when the cloud under test lacks the export functions; else empty. */
let missing = '';

/**
 * Puts one garment line into the origin's open draft (its colour slot saved first). A colour
 * typed like a formula is refused where colours are named now; one stored before that rule is
 * written straight into the slot, as such a record would be.
 */
async function addLine(draftId, style, colour, slot, size, qty) {
  const storedBefore = /^[=+\-@]/.test(colour);
  await cloud.rpc(staffAuth, 'quenor_shipment_colour_save_v326', {
    p_origin_country: ORIGIN, p_style_code: style, p_colour: storedBefore ? `Stored ${slot}` : colour, p_colour_slot: slot,
  });
  if (storedBefore) {
    const quoted = (text) => `'${text.replace(/'/g, "''")}'`;
    execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(cloud.data, 'quenor-cloud.db'),
      `UPDATE colour_slots SET colour = ${quoted(colour)}, colour_key = ${quoted(colour.toLowerCase())} WHERE active = 1 ` +
      `AND slot = ${slot} AND style_id IN (SELECT id FROM styles WHERE style_key = ${quoted(style)} AND origin_country = ${quoted(ORIGIN)})`]);
  }
  const added = await cloud.rpc(staffAuth, 'quenor_shipment_draft_manual_v322', {
    p_shipment_id: draftId, p_origin_country: ORIGIN, p_style_code: style, p_colour: colour,
    p_colour_slot: slot, p_size: size, p_qty: qty,
  });
  return added.shipment_id;
}

/** Opens the workspace as the shipment staff (stored session) and waits until it has loaded. */
async function openWorkspace(t) {
  const context = await browser.newContext({ acceptDownloads: true });
  t.after(() => context.close());
  await context.addInitScript(([key, value]) => {
    if (!localStorage.getItem(key)) localStorage.setItem(key, value);
  }, [AUTH_KEY, JSON.stringify(staffAuth)]);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.boot === 'done' &&
    /^LIVE SYNC/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
  await dismissLoader(page);
  return { context, page, errors };
}

/** Shows the confirmed shipment on the review's card, as choosing it in the picker does. */
function reviewShipment(page, id) {
  return page.evaluate(async (shipmentId) => {
    shipState.confirmedViewKind = 'production';
    shipState.confirmedShipmentId = shipmentId;
    shipState.confirmedDetail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: shipmentId });
  }, id);
}

/** Clicks a button of the card (the card itself is drawn by the review) and waits for the panel's link. */
async function exportFromCard(context, page, buttonId) {
  await page.evaluate(() => document.getElementById('vantleExportReadyV370')?.remove());
  await page.evaluate((id) => document.getElementById(id).click(), buttonId);
  await page.waitForSelector('#vantleExportReadyV370 a', WAIT);
  return followSaveLink(context, page);
}

describe('manifest files', { skip }, () => {
  before(async () => {
    cloud = await startCloud();
    ({ auth: staffAuth } = await seedShipmentBuyer(cloud, { sizes: [] }));
    for (const fn of ['quenor-vantle-manifest-export-v343', 'quenor-vantle-download-bridge-v367']) {
      if (!missing && !(await cloudHas(cloud, staffAuth, `/functions/v1/${fn}`))) missing = `the cloud under test has no ${fn} yet`;
    }
    if (missing) return;
    let id = null;
    id = await addLine(id, 'H26002', 'Navy, Deep', 8, 'XL', 2);
    id = await addLine(id, 'H26002', 'Navy, Deep', 8, 'S', 5);
    id = await addLine(id, 'H26002', '=HYPERLINK("x")', 3, 'M', 1);
    id = await addLine(id, 'MC010', 'Red', 1, 'M', 4);
    const dispatched = await cloud.rpc(staffAuth, 'quenor_shipment_dispatch_v314', { p_shipment_id: id });
    const detail = await cloud.rpc(staffAuth, 'quenor_shipment_detail_v314', { p_shipment_id: id });
    const lines = new Map(detail.rows.map((r) => [`${r.colour}|${r.size}`, r]));
    shipment = { id, reference: dispatched.reference || detail.reference, lines };
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('MANIFEST CSV and SHOPIFY CSV of the card arrive byte-exact through the hand-off', async (t) => {
    if (missing) return t.skip(missing);
    const { context, page, errors } = await openWorkspace(t);
    await reviewShipment(page, shipment.id);
    const date = await page.evaluate(() => quenorglobalExportDate());
    const ref = shipment.reference;
    assert.match(ref, /^SL-\d{4}-\d{4}$/);
    const code = (colour, size) => shipment.lines.get(`${colour}|${size}`).barcode;

    const manifest = await exportFromCard(context, page, 'exportConfirmedManifestCsv');
    assert.equal(manifest.name, `Quenor-Global-Inventory-${date}.csv`);
    assert.equal(manifest.bytes.toString('utf8'), BOM + [
      'Shipment Reference,Origin,Status,Style,Colour,Size,SKU / Barcode,Garment Qty,Print Qty (+3),Received,Missing,Extra',
      `${ref},Sri Lanka,DISPATCHED,H26-002,"=HYPERLINK(""x"")",M,${code('=HYPERLINK("x")', 'M')},1,4,0,1,0`,
      `${ref},Sri Lanka,DISPATCHED,H26-002,"Navy, Deep",S,${code('Navy, Deep', 'S')},5,8,0,5,0`,
      `${ref},Sri Lanka,DISPATCHED,H26-002,"Navy, Deep",XL,${code('Navy, Deep', 'XL')},2,5,0,2,0`,
      `${ref},Sri Lanka,DISPATCHED,MC010,Red,M,${code('Red', 'M')},4,7,0,4,0`,
    ].join('\n'));
    assert.equal(await page.textContent('#shipStatus'), `Downloaded ${manifest.name} · operational shipment manifest.`);
    assert.equal(await page.getAttribute('#shipStatus', 'class'), 'status ok');

    const shopify = await exportFromCard(context, page, 'exportConfirmedShopify');
    assert.equal(shopify.name, `Quenor-Global-Inventory-${date}-Shopify.csv`);
    const rows = shopify.bytes.toString('utf8').slice(1).split('\n');
    const tail = 'true,shopify,deny,true,manual';
    assert.deepEqual(rows.slice(1), [
      `Nordwind Apparel H26-002,nordwind-apparel-h26-002,Nordwind Apparel H26-002. Imported from Quenor Global shipment ${ref}.,` +
        `Nordwind Apparel,,"Nordwind Apparel,Quenor-Global,Sri-Lanka,${ref}",false,draft,${code('=HYPERLINK("x")', 'M')},` +
        `${code('=HYPERLINK("x")', 'M')},Color,"=HYPERLINK(""x"")",Size,M,,${tail},Nordwind Apparel`,
      `,nordwind-apparel-h26-002,,,,,false,draft,${code('Navy, Deep', 'S')},${code('Navy, Deep', 'S')},Color,"Navy, Deep",Size,S,,${tail},`,
      `,nordwind-apparel-h26-002,,,,,false,draft,${code('Navy, Deep', 'XL')},${code('Navy, Deep', 'XL')},Color,"Navy, Deep",Size,XL,,${tail},`,
      `Nordwind Apparel MC010,nordwind-apparel-mc010,Nordwind Apparel MC010. Imported from Quenor Global shipment ${ref}.,` +
        `Nordwind Apparel,,"Nordwind Apparel,Quenor-Global,Sri-Lanka,${ref}",false,draft,${code('Red', 'M')},${code('Red', 'M')},` +
        `Color,Red,Size,M,,${tail},Nordwind Apparel`,
    ]);
    assert.match(await page.textContent('#shipStatus'), /^Downloaded Quenor-Global-Inventory-\d{4}-\d{2}-\d{2}-Shopify\.csv\. Shopify product CSV omits/);
    assert.deepEqual(errors, []);
  });

  test('EXCEL .XLSX fetches the workbook built by the cloud, renewing a refused token once, and gives the button back', async (t) => {
    if (missing) return t.skip(missing);
    const { context, page, errors } = await openWorkspace(t);
    await reviewShipment(page, shipment.id);
    const requests = [];
    page.on('request', (r) => {
      if (/\/functions\/v1\/quenor-vantle-manifest-export-v343$/.test(r.url()) && r.method() === 'POST') {
        requests.push({ authorization: r.headers().authorization, body: r.postDataJSON() });
      }
    });
    // A token the cloud refuses (as an expired one) while the page still believes it fresh.
    const good = await page.evaluate(() => signinState.auth.access_token);
    await page.evaluate(() => { signinState.auth.access_token = 'refused.by.cloud'; });
    // The button while the workbook is on its way (the cloud's answer is held until it is seen).
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/functions/v1/quenor-vantle-manifest-export-v343', async (route) => { await held; await route.continue(); });
    await page.evaluate(() => { document.getElementById('exportConfirmedXlsx').click(); });
    await page.waitForFunction(() => document.getElementById('exportConfirmedXlsx').disabled, null, WAIT);
    assert.equal(await page.textContent('#exportConfirmedXlsx'), 'BUILDING EXCEL…');
    assert.equal(await page.textContent('#shipStatus'), 'Building the Excel manifest securely from the live cloud shipment…');
    assert.equal(await page.getAttribute('#shipStatus', 'class'), 'status warn');
    release();
    await page.waitForSelector('#vantleExportReadyV370 a', WAIT);
    assert.deepEqual(requests.map((r) => r.authorization === 'Bearer refused.by.cloud'), [true, false]);
    assert.deepEqual(requests.map((r) => r.body), [{ shipment_id: shipment.id }, { shipment_id: shipment.id }]);
    assert.notEqual(await page.evaluate(() => signinState.auth.access_token), good, 'the session was renewed');
    const date = await page.evaluate(() => quenorglobalExportDate());
    const workbook = await followSaveLink(context, page);
    assert.equal(workbook.name, `Quenor-Global-Inventory-${date}.xlsx`);
    assert.equal(workbook.bytes.subarray(0, 2).toString('latin1'), 'PK', 'an Office Open XML (zip) file');
    assert.equal(await page.textContent('#shipStatus'), `Downloaded ${workbook.name} · Summary + Manifest + Shopify Preview sheets.`);
    assert.equal(await page.getAttribute('#shipStatus', 'class'), 'status ok');
    assert.deepEqual(await page.evaluate(() => [exportConfirmedXlsx.disabled, exportConfirmedXlsx.textContent]), [false, 'EXCEL .XLSX']);

    // Another buyer's or an unknown shipment: the cloud's sentence, in the bad style.
    await page.evaluate(() => { shipState.confirmedShipmentId = '00000000-0000-4000-8000-000000000000'; });
    await page.unroute('**/functions/v1/quenor-vantle-manifest-export-v343');
    await page.evaluate(() => { document.getElementById('exportConfirmedXlsx').click(); });
    await page.waitForFunction(() => shipStatus.className === 'status bad', null, WAIT);
    assert.notEqual(await page.textContent('#shipStatus'), 'Excel export failed.', 'the cloud names the refusal');
    assert.deepEqual(await page.evaluate(() => [exportConfirmedXlsx.disabled, exportConfirmedXlsx.textContent]), [false, 'EXCEL .XLSX']);
    assert.deepEqual(errors, []);
  });
  // Last: it corrects the shared shipment.
  test('a confirmed-manifest correction shows in the next MANIFEST CSV of the card', async (t) => {
    if (missing) return t.skip(missing);
    const { context, page, errors } = await openWorkspace(t);
    const red = shipment.lines.get('Red|M').barcode;
    // The audited removal REMOVE / FIX QTY sends: 1 of the 4 unreceived pieces of the Red line.
    await cloud.rpc(staffAuth, 'quenor_shipment_colour_save_v326', {
      p_origin_country: 'Sri Lanka', p_style_code: 'MC010', p_colour_slot: 1,
      p_colour: `@QUENOR_MANIFEST_REMOVE@${shipment.id}|${red}|1`,
    });
    await reviewShipment(page, shipment.id);
    const manifest = await exportFromCard(context, page, 'exportConfirmedManifestCsv');
    const line = manifest.bytes.toString('utf8').split('\n').find((row) => row.includes(red));
    assert.equal(line, `${shipment.reference},Sri Lanka,DISPATCHED,MC010,Red,M,${red},3,6,0,3,0`);
    assert.deepEqual(errors, []);
  });
});
