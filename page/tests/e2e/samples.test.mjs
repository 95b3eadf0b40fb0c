// The SAMPLES page in Chromium against the real quenor-cloud (temporary data folder): without an
// origin every action asks for it; then a development style is registered, a colour slot saved,
// the sample EAN previewed for stage and size, samples added and scanned, line quantities set,
// colours corrected, and the draft confirmed; sample and production codes never cross. The
// confirmed sample shipment's two CSV files are then exported from the review's card.
// The tests run in order and share one cloud, one buyer and its sample draft, as staff would.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, followSaveLink, PAGE_DIR, WAIT, text, waitText, openSignedIn } from './harness.mjs';
import { CLOUD_BINARY, startCloud, seedShipmentBuyer, cloudHas } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');

let cloud;
let browser;
let pageUrl;
let staffAuth;
/** A production barcode of the buyer (H26002 Navy S), registered by the seed. */
let productionSku;
/** The device the tests share: { context, page, calls, errors }. */
let device;
/** The sample EAN made by the first add. */
let sampleEan;
let confirmedReference;
/** Why the tests wait, when the cloud under test lacks the sample functions; else empty. */
let missing = '';

/** Waits for the SAMPLES status line to show `want` in the given tone ('ok' or 'bad'). */
async function waitStatus(page, want, tone = 'ok') {
  await waitText(page, 'sampleStatus', want);
  assert.equal(await page.getAttribute('#sampleStatus', 'class'), `status ${tone}`, String(want));
}

/** Clears the status line first, so that a wait sees the message of the next step only. */
function clearStatus(page) {
  return page.evaluate(() => { sampleStatus.textContent = ''; sampleStatus.className = 'status'; });
}

/**
 * Answers the next dialogs in turn, each [accept, prompt answer], and gives what each showed:
 * its message and, for a prompt, the answer it offered.
 */
function answerDialogs(page, answers) {
  page.expectingDialog = true;
  const shown = [];
  return new Promise((resolve) => {
    const handle = async (d) => {
      const [accept, promptText] = answers[shown.length];
      shown.push({ message: d.message(), defaultValue: d.defaultValue() });
      if (shown.length === answers.length) {
        page.off('dialog', handle);
        page.expectingDialog = false;
      }
      if (accept) await d.accept(promptText); else await d.dismiss();
      if (shown.length === answers.length) resolve(shown);
    };
    page.on('dialog', handle);
  });
}

/**
 * Runs an action that ends in a reload of the SAMPLES page and waits until that reload has brought
 * the style's colours back (a reload empties them first, and actions are not serialised: a
 * preview asked for meanwhile would find no colour).
 */
async function reloading(page, action) {
  const reloaded = page.waitForResponse((r) => r.url().endsWith('/rest/v1/rpc/quenor_shipment_colour_options_v326'), WAIT);
  await action();
  await reloaded;
  await page.waitForFunction(() => shipState.sampleColourOptions.length > 0, null, WAIT);
}

/** Calls of one database function since `from`. */
function callsOf(name, from = 0) {
  return device.calls.slice(from).filter((c) => c.name === name);
}

/** The draft table's lines as their cells' texts, and the quantity fields' values. */
function draftLines(page) {
  return page.evaluate(() => [...document.querySelectorAll('#sampleDraft tbody tr')].map((tr) => {
    const cells = [...tr.children].map((td) => td.innerText.trim());
    cells[5] = tr.querySelector('[data-sample-qty]').value;
    return cells;
  }));
}

/**
 * Opens the page as the shipment staff, signed in through a stored session, workspace loaded;
 * a dialog the test does not answer itself is a fault.
 */
function openDevice() {
  return openSignedIn(null, browser, pageUrl, staffAuth, { context: { acceptDownloads: true }, refuseDialogs: true });
}

describe('sample shipments', { skip }, () => {
  before(async () => {
    cloud = await startCloud();
    const seeded = await seedShipmentBuyer(cloud, { sizes: ['S'] });
    staffAuth = seeded.auth;
    [productionSku] = seeded.barcodes;
    for (const path of ['/rest/v1/rpc/quenor_sample_sku_preview_v417', '/functions/v1/quenor-vantle-download-bridge-v367']) {
      if (!missing && !(await cloudHas(cloud, staffAuth, path))) missing = `the cloud under test has no ${path.split('/').pop()} yet`;
    }
    if (missing) return;
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
    device = await openDevice();
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('without an origin the page shows the empty draft and every action asks for the origin first', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = device;
    await page.click('[data-ship-tab="samples"]');
    assert.equal(await text(page, 'sampleStatus'),
      'Choose Sri Lanka or Bangladesh above, then select/register the development style and colour.');
    assert.equal(await page.innerText('#sampleDraft'), 'No sample draft.');
    assert.equal(await page.isDisabled('#sampleConfirm'), true);
    assert.deepEqual(await page.evaluate(() => [sampleStage.value, sampleSize.value, sampleQty.value,
      [...sampleStage.options].map((o) => o.textContent).join('|'), [...sampleSize.options].map((o) => o.value).join(' ')]),
    ['development', 'M', '1', 'Development Sample|Fit Sample|Pre Production Sample', 'XXS XS S M L XL XXL XXXL XXXXL XXXXXL']);
    const from = device.calls.length;
    const cases = [
      ['#sampleRegister', 'Choose Sri Lanka or Bangladesh first.'],
      ['#sampleSaveColour', 'Choose country first.'],
      ['#samplePreview', 'Choose country first.'],
      ['#sampleAdd', 'Choose country first.'],
      ['#sampleScanAdd', 'Choose country first.'],
    ];
    await page.fill('#sampleStyle', 'H26025M');
    for (const [button, message] of cases) {
      await clearStatus(page);
      await page.click(button);
      await waitStatus(page, message, 'bad');
    }
    await clearStatus(page);
    await page.click('#sampleConfirm', { force: true });
    assert.equal(await text(page, 'sampleStatus'), '', 'a disabled confirmation does nothing');
    assert.deepEqual(device.calls.slice(from).map((c) => c.name).filter((n) => n !== 'quenor_shipment_colour_options_v326'), []);
  });

  test('register a development style, save its first colour, and preview the sample EAN by stage and size', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = device;
    await page.fill('#sampleStyle', '');
    await page.click('#countrySL');
    // The open SAMPLES page loads the origin's sample draft and style suggestions (typing meanwhile
    // would race that load: actions are not serialised).
    await page.waitForFunction(() => [...sampleStyleOptions.options].some((o) => o.value === 'H26002'), null, WAIT);
    await page.fill('#sampleStyle', ' h26025m ');
    await page.fill('#sampleStyleName', 'Boxy Dev Tee');
    await clearStatus(page);
    await page.click('#sampleRegister');
    await waitStatus(page, /^NEW STYLE REGISTERED · H26025M · .* · synced to Style Tracking\.$/);
    const [register] = callsOf('quenor_sample_style_register_v347');
    assert.deepEqual(register.args, { p_origin_country: 'Sri Lanka', p_style_code: 'h26025m', p_style_name: 'Boxy Dev Tee' });
    assert.equal(await text(page, 'sampleStyle'), 'H26025M');
    await page.waitForFunction(() => [...sampleStyleOptions.options].some((o) => o.value === 'H26025M'), null, WAIT);
    await clearStatus(page);
    await page.click('#sampleRegister');
    await waitStatus(page, /^STYLE ALREADY REGISTERED · H26025M · /);

    // The style has no colours yet: leaving the style field says what to do.
    await clearStatus(page);
    await page.focus('#sampleStyle');
    await page.focus('#sampleColour');
    await waitStatus(page, 'No colours yet. Type a colour, choose Slot 01–96, then SAVE / SYNC COLOUR.');

    const refusals = [
      ['', '', 'Enter the sample colour.'],
      ['Sky Blue', '', 'Choose Colour Slot 01–96.'],
      ['Sky Blue', '0', 'Choose Colour Slot 01–96.'],
      ['Sky Blue', '97', 'Choose Colour Slot 01–96.'],
      ['Sky Blue', 'x', 'Choose Colour Slot 01–96.'],
    ];
    for (const [colour, slot, message] of refusals) {
      await page.fill('#sampleColour', colour);
      await page.fill('#sampleColourSlot', slot);
      await clearStatus(page);
      await page.click('#sampleSaveColour');
      await waitStatus(page, message, 'bad');
    }
    await clearStatus(page);
    await page.click('#samplePreview');
    await waitStatus(page, 'Select or save a valid sample colour first.', 'bad');

    await page.fill('#sampleColour', '  Sky   Blue ');
    await page.fill('#sampleColourSlot', '4');
    await clearStatus(page);
    await page.click('#sampleSaveColour');
    await waitStatus(page, /^H26025M · Sky Blue · Development Sample · M · EAN-13 \d{13}$/);
    const [save] = callsOf('quenor_shipment_colour_save_v326');
    assert.deepEqual(save.args, { p_origin_country: 'Sri Lanka', p_style_code: 'H26025M', p_colour: 'Sky Blue', p_colour_slot: 4 });
    assert.equal(await text(page, 'sampleColourSlot'), '04');
    const development = await text(page, 'sampleBarcodePreview');
    assert.ok(await page.evaluate((c) => ean13Valid(c), development), development);
    assert.notEqual(development, productionSku);

    // A change of stage or size recomputes the EAN at once.
    await page.selectOption('#sampleStage', 'fit');
    await waitStatus(page, /^H26025M · Sky Blue · Fit Sample · M · EAN-13 \d{13}$/);
    const fit = await text(page, 'sampleBarcodePreview');
    await page.selectOption('#sampleSize', 'L');
    await waitStatus(page, /^H26025M · Sky Blue · Fit Sample · L · EAN-13 \d{13}$/);
    const fitL = await text(page, 'sampleBarcodePreview');
    assert.equal(new Set([development, fit, fitL]).size, 3, 'stage and size each make their own EAN');
    await page.selectOption('#sampleSize', 'M');
    await waitStatus(page, /· Fit Sample · M · EAN-13 /);
    assert.equal(await text(page, 'sampleBarcodePreview'), fit, 'the same choice gives the same EAN');

    // Two changes in a row, answered out of order: the older preview's answer (size XL) is held
    // back until the newer one (M) is drawn, then let through; the page notes each preview that ends.
    let releaseXL;
    const xlHeld = new Promise((r) => { releaseXL = r; });
    await page.route('**/rest/v1/rpc/quenor_sample_sku_preview_v417', async (route) => {
      if (route.request().postDataJSON().p_size !== 'XL') return route.continue();
      const answer = await route.fetch();
      await xlHeld;
      return route.fulfill({ response: answer });
    });
    await page.evaluate(() => {
      window.previewsEnded = [];
      window.previewUnwrapped = samplePreview;
      window.samplePreview = async (...args) => {
        const size = sampleSize.value;
        try {
          return await window.previewUnwrapped(...args);
        } finally {
          window.previewsEnded.push(size);
        }
      };
    });
    await page.selectOption('#sampleSize', 'XL');
    await page.selectOption('#sampleSize', 'M');
    await page.waitForFunction(() => window.previewsEnded.includes('M'), null, WAIT);
    releaseXL();
    await page.waitForFunction(() => window.previewsEnded.includes('XL'), null, WAIT);
    await page.evaluate(() => { window.samplePreview = window.previewUnwrapped; });
    await page.unroute('**/rest/v1/rpc/quenor_sample_sku_preview_v417');
    assert.match(await text(page, 'sampleStatus'), /^H26025M · Sky Blue · Fit Sample · M · EAN-13 \d{13}$/);
    assert.equal(await text(page, 'sampleBarcodePreview'), fit, 'the preview is the size chosen last');
    // Typing in the slot field drops the preview.
    await page.fill('#sampleColourSlot', '4');
    assert.equal(await text(page, 'sampleBarcodePreview'), '');
    assert.equal(await page.evaluate(() => shipState.sampleSavedColour), null);
  });

  test('adding and scanning samples into the shared draft, and setting line quantities', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = device;
    await page.fill('#sampleQty', '2.7');
    await clearStatus(page);
    await page.click('#sampleAdd');
    await waitStatus(page, /^SAMPLE ADDED · H26025M · Sky Blue · Fit Sample · M · Qty 2 · \d{13}$/);
    const [add] = callsOf('quenor_sample_shipment_draft_add_v417');
    assert.deepEqual({ ...add.args, p_colour_slot: Number(add.args.p_colour_slot) }, {
      p_sample_shipment_id: null, p_origin_country: 'Sri Lanka', p_style_code: 'H26025M', p_colour_slot: 4,
      p_sample_stage: 'fit', p_size: 'M', p_qty: 2, p_since_revision: null, p_event_id: add.args.p_event_id,
    });
    assert.match(add.args.p_event_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/, 'an event id made for the add');
    sampleEan = (await text(page, 'sampleStatus')).split(' · ').pop();
    await page.waitForFunction(() => document.querySelectorAll('#sampleDraft tbody tr').length === 1, null, WAIT);
    assert.deepEqual(await draftLines(page), [['H26025M', 'Sky Blue\nSlot 04', 'Fit Sample', 'M', sampleEan, '2', 'EDIT COLOUR']]);
    assert.equal(await page.isDisabled('#sampleConfirm'), false);
    const draftId = await page.evaluate(() => shipState.sampleDraftId);
    assert.ok(draftId);

    // Scans: a wrong code stays in the field; a production code is refused by the cloud; the sample's
    // own code adds one to its line.
    const scans = [
      ['12345', 'Invalid EAN-13 sample barcode.', 'bad', '12345', 0],
      [productionSku, /./, 'bad', productionSku, 1],
      [sampleEan, `SAMPLE SCANNED · H26025M · Sky Blue · ${sampleEan}`, 'ok', '', 1],
    ];
    for (const [code, message, tone, field, sent] of scans) {
      const from = device.calls.length;
      await clearStatus(page);
      await page.fill('#sampleScan', code);
      await page.press('#sampleScan', 'Enter');
      await waitStatus(page, message, tone);
      assert.equal(await text(page, 'sampleScan'), field, code);
      const sentScans = callsOf('quenor_sample_shipment_scan_v417', from);
      assert.equal(sentScans.length, sent, code);
      // The scan sends the revision of the draft the page shows, and is the only call it makes.
      const revision = await page.evaluate(() => shipState.sampleDraftRevision);
      if (sent) {
        assert.deepEqual(sentScans[0].args, {
          p_sample_shipment_id: draftId, p_origin_country: 'Sri Lanka', p_code: code, p_qty: 1,
          p_since_revision: sentScans[0].args.p_since_revision, p_event_id: sentScans[0].args.p_event_id,
        });
        assert.equal(typeof sentScans[0].args.p_event_id, 'string');
        assert.equal(typeof sentScans[0].args.p_since_revision, 'number');
        if (tone === 'ok') assert.ok(revision > sentScans[0].args.p_since_revision, 'the answer\'s revision is drawn');
      }
      assert.equal(device.calls.length - from, sent, `${code}: calls`);
    }
    await page.waitForFunction(() => document.querySelector('[data-sample-qty]')?.value === '3', null, WAIT);

    // A second line (development, size S), then quantities: 5 is kept; blank sends 0 (the line goes).
    await page.selectOption('#sampleStage', 'development');
    await page.selectOption('#sampleSize', 'S');
    await waitStatus(page, /· Development Sample · S · EAN-13 /);
    await page.fill('#sampleQty', '');
    const beforeAdd = device.calls.length;
    await page.click('#sampleAdd');
    await waitStatus(page, /^SAMPLE ADDED · .* · Qty 1 · /);
    assert.deepEqual(device.calls.slice(beforeAdd).map((c) => c.name), ['quenor_sample_shipment_draft_add_v417']);
    await page.waitForFunction(() => document.querySelectorAll('#sampleDraft tbody tr').length === 2, null, WAIT);
    const skus = await page.evaluate(() => shipState.sampleDraftRows.map((r) => [r.sample_sku, r.barcode, r.size]));
    const fitSku = skus.find((s) => s[2] === 'M')[0];
    const devSku = skus.find((s) => s[2] === 'S')[0];
    for (const [sku, typed, sent] of [[fitSku, '5', 5], [devSku, '', 0]]) {
      const from = device.calls.length;
      await page.fill(`[data-sample-qty="${sku}"]`, typed);
      await reloading(page, () => page.click(`[data-save-sample-qty="${sku}"]`));
      // The line as re-read from the cloud and drawn again (the typed field alone proves nothing).
      await page.waitForFunction(([s, q]) => {
        const row = shipState.sampleDraftRows.find((r) => r.sample_sku === s);
        const field = document.querySelector(`[data-sample-qty="${s}"]`);
        return q === 0 ? !row && !field : row && Number(row.quantity) === q && field && field.value === String(q);
      }, [sku, sent], WAIT);
      const [set] = callsOf('quenor_sample_shipment_set_qty_v347', from);
      assert.deepEqual(set.args, { p_sample_shipment_id: draftId, p_sample_sku: sku, p_qty: sent });
    }
    assert.deepEqual((await draftLines(page)).map((l) => [l[2], l[3], l[5]]), [['Fit Sample', 'M', '5']]);
  });

  test('sample and production codes never cross: a sample EAN is refused in the production draft', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = device;
    await page.click('[data-ship-tab="scanner"]');
    const counters = () => page.evaluate(() => [sumPieces.textContent, sumLines.textContent]);
    const before = await counters();
    await page.fill('#scanInput', sampleEan);
    await page.press('#scanInput', 'Enter');
    await page.waitForFunction(() => scanStatus.className === 'status bad', null, WAIT);
    assert.notEqual(await text(page, 'scanStatus'), 'Invalid Quenor Global EAN-13 barcode.', 'the cloud refuses it, not the check digit');
    assert.deepEqual(await counters(), before);
    await reloading(page, () => page.click('[data-ship-tab="samples"]'));
    await page.waitForFunction(() => document.querySelectorAll('#sampleDraft tbody tr').length === 1, null, WAIT);
  });

  test('colour corrections: the same colour writes nothing, a declined rename changes nothing, EDIT COLOUR renames the slot', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = device;
    // The same colour in any case and spacing: no write, and the preview is made again.
    await page.fill('#sampleColour', 'sky  BLUE');
    await page.fill('#sampleColourSlot', '04');
    let from = device.calls.length;
    await clearStatus(page);
    await page.click('#sampleSaveColour');
    await waitStatus(page, /^H26025M · Sky Blue · Development Sample · S · EAN-13 \d{13}$/);
    assert.deepEqual([...callsOf('quenor_shipment_colour_save_v326', from), ...callsOf('quenor_shipment_colour_rename_v405', from)], []);

    // Another colour on the occupied slot asks first; declining leaves everything as it was.
    await page.fill('#sampleColour', 'Ocean');
    await page.fill('#sampleColourSlot', '04');
    await clearStatus(page);
    from = device.calls.length;
    const asked = answerDialogs(page, [[false]]);
    await page.click('#sampleSaveColour');
    assert.equal((await asked)[0].message, 'RENAME COLOUR SLOT 04?\n\nH26025M\nSky Blue → Ocean\n\nThis changes the colour ' +
      'everywhere for this style: samples, manifests, inventory, Style Tracking, Purchase Orders and Tech Packs. Existing EANs stay the same.');
    assert.equal(await text(page, 'sampleStatus'), '');
    assert.deepEqual(callsOf('quenor_shipment_colour_rename_v405', from), []);

    // EDIT COLOUR on the line: prompt, confirmation, rename; the EAN stays.
    const dialogs = answerDialogs(page, [[true, '  ocean   Blue '], [true]]);
    await clearStatus(page);
    await page.click('[data-edit-sample-colour="0"]');
    const [prompted, confirmed] = await dialogs;
    assert.equal(prompted.message, 'CORRECT SAMPLE COLOUR\n\nH26025M · Slot 04\nCurrent: Sky Blue\n\nEnter the corrected colour. ' +
      'This renames the slot everywhere and preserves all existing EANs.');
    assert.equal(prompted.defaultValue, 'Sky Blue');
    assert.equal(confirmed.message, 'Sky Blue → ocean Blue\n\nSync this correction through samples, manifests, inventory, ' +
      'Style Tracking, Purchase Orders and Tech Packs?');
    await waitStatus(page, 'Colour corrected and synchronized everywhere. Existing EANs were preserved.');
    const [rename] = callsOf('quenor_shipment_colour_rename_v405', from);
    assert.deepEqual({ ...rename.args, p_colour_slot: Number(rename.args.p_colour_slot) },
      { p_origin_country: 'Sri Lanka', p_style_code: 'H26025M', p_colour_slot: 4, p_new_colour: 'ocean Blue' });
    await page.waitForFunction(() => /ocean Blue/.test(document.querySelector('#sampleDraft tbody tr').innerText), null, WAIT);
    assert.equal((await draftLines(page))[0][4], sampleEan, 'the EAN stays the same');
  });

  test('confirming the sample draft: asked first, then buyer-visible with its reference, and the draft is gone', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = device;
    const declined = answerDialogs(page, [[false]]);
    await clearStatus(page);
    await page.click('#sampleConfirm');
    assert.equal((await declined)[0].message, 'Confirm this SAMPLE shipment? It will become buyer-visible and will NOT create sellable stock.');
    assert.equal(await text(page, 'sampleStatus'), '');
    const accepted = answerDialogs(page, [[true]]);
    await page.click('#sampleConfirm');
    await accepted;
    await waitStatus(page, /^SAMPLE SHIPMENT CONFIRMED · SMP-SL-\d{4}-\d{4} · Buyer notified\/visible\.$/);
    confirmedReference = (await text(page, 'sampleStatus')).split(' · ')[1];
    const [confirm] = callsOf('quenor_sample_shipment_confirm_v347');
    assert.equal(confirm.args.p_client_request_id, null);
    await page.waitForFunction(() => sampleDraft.innerText === 'No sample draft.' && document.getElementById('sampleConfirm').disabled, null, WAIT);
    assert.equal(await page.evaluate(() => shipState.sampleDraftId), '');
    const listed = await page.evaluate(() => shipState.sampleShipments.map((s) => [s.reference, s.status]));
    assert.ok(listed.some(([ref, status]) => ref === confirmedReference && status !== 'building'));
    fs.mkdirSync(SHOT_DIR, { recursive: true });
    await page.screenshot({ path: path.join(SHOT_DIR, 'shipment-samples.png'), fullPage: true });
    await clearStatus(page);
    await page.click('#sampleConfirm', { force: true });
    assert.equal(await text(page, 'sampleStatus'), '');
  });

  test('the confirmed sample shipment exports its manifest and Shopify CSVs from the review\'s card', async (t) => {
    if (missing) return t.skip(missing);
    const { context, page } = device;
    const id = await page.evaluate((ref) => shipState.sampleShipments.find((s) => s.reference === ref).id, confirmedReference);
    await page.evaluate(async (sampleId) => {
      shipState.confirmedViewKind = 'sample';
      shipState.confirmedSampleId = sampleId;
      shipState.confirmedSampleDetail = await rpc('quenor_sample_shipment_detail_v417', { p_sample_shipment_id: sampleId });
    }, id);
    const date = await page.evaluate(() => quenorglobalExportDate());
    const files = [];
    for (const button of ['exportConfirmedManifestCsv', 'exportConfirmedShopify']) {
      await page.evaluate(() => document.getElementById('vantleExportReadyV370')?.remove());
      await page.evaluate((b) => document.getElementById(b).click(), button);
      await page.waitForSelector('#vantleExportReadyV370 a', WAIT);
      files.push(await followSaveLink(context, page));
    }
    assert.equal(files[0].name, `Quenor-Global-Inventory-${date}-Sample.csv`);
    const manifest = files[0].bytes.toString('utf8');
    assert.equal(manifest, '\uFEFF' + [
      'Shipment Reference,Origin,Type,Status,Style,Colour,Colour Slot,Sample Stage,Stage Code,Size,SKU / Barcode,Sample Qty',
      `${confirmedReference},Sri Lanka,SAMPLE,DISPATCHED,H26-025M,ocean Blue,4,Fit Sample,${manifest.split('\n')[1].split(',')[8]},M,${sampleEan},5`,
    ].join('\n'));
    assert.equal(files[1].name, `Quenor-Global-Inventory-${date}-Sample-Shopify.csv`);
    assert.deepEqual(files[1].bytes.toString('utf8').slice(1).split('\n')[1].split(',').slice(0, 3), [
      'Nordwind Apparel H26-025M SAMPLE', 'nordwind-apparel-h26-025m-sample', 'Nordwind Apparel H26-025M sample record. Imported from ' +
      `Quenor Global sample shipment ${confirmedReference}. Not sellable inventory.`]);
    // Sample downloads report in the receiving page's status line.
    assert.equal(await text(page, 'iScanStatus'), `Downloaded ${files[1].name} · Shopify status DRAFT · inventory quantity omitted.`);
    // The Excel button does nothing for a sample shipment.
    const from = device.calls.length;
    await page.evaluate(() => { shipStatus.textContent = 'before'; exportConfirmedXlsx.click(); });
    assert.equal(await text(page, 'shipStatus'), 'before');
    assert.equal(device.calls.length, from);
    assert.deepEqual(device.errors, []);
  });
  test('EDIT COLOUR on a confirmed Bangladesh sample opened from HISTORY renames Bangladesh\'s slot, not the chosen country\'s, and reports on REVIEW', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = device;
    assert.equal(await page.evaluate(() => shipState.country), 'Sri Lanka');
    // H26-031 holds Stone in slot 01 in both countries; Bangladesh has a confirmed sample of it.
    const sampleId = await page.evaluate(async () => {
      for (const origin of ['Sri Lanka', 'Bangladesh']) {
        await rpc('quenor_sample_style_register_v347', { p_origin_country: origin, p_style_code: 'H26-031', p_style_name: null });
        await rpc('quenor_shipment_colour_save_v326', { p_origin_country: origin, p_style_code: 'H26-031', p_colour: 'Stone', p_colour_slot: 1 });
      }
      const added = await rpc('quenor_sample_shipment_draft_add_v417', {
        p_sample_shipment_id: null, p_origin_country: 'Bangladesh', p_style_code: 'H26-031', p_colour_slot: 1,
        p_sample_stage: 'fit', p_size: 'M', p_qty: 2, p_since_revision: null,
      });
      await rpc('quenor_sample_shipment_confirm_v347', { p_sample_shipment_id: added.sample_shipment_id, p_client_request_id: null });
      return added.sample_shipment_id;
    });
    const slotColour = (origin) => page.evaluate(async (o) => {
      const options = await rpc('quenor_shipment_colour_options_v326', { p_origin_country: o, p_style_code: 'H26-031' });
      return options.rows.find((r) => r.colour_slot === 1).colour;
    }, origin);

    await page.click('[data-ship-tab="history"]');
    await page.click(`#historyList [data-view-sample="${sampleId}"]`);
    await page.waitForSelector('#confirmedManifestTable [data-edit-sample-colour="0"]', WAIT);
    assert.equal(await page.evaluate(() => document.querySelector('[data-ship-page="manifest"]').classList.contains('active')), true);
    await page.evaluate(() => { shipStatus.textContent = ''; });
    const dialogs = answerDialogs(page, [[true, 'Slate'], [true]]);
    await page.click('#confirmedManifestTable [data-edit-sample-colour="0"]');
    assert.match((await dialogs)[0].message, /^CORRECT SAMPLE COLOUR\n\nH26031 · Slot 01\nCurrent: Stone\n/);
    await waitText(page, 'shipStatus', 'Colour corrected and synchronized everywhere. Existing EANs were preserved.');
    assert.equal(await page.getAttribute('#shipStatus', 'class'), 'status ok');
    assert.equal(callsOf('quenor_shipment_colour_rename_v405').at(-1).args.p_origin_country, 'Bangladesh');
    assert.equal(await slotColour('Bangladesh'), 'Slate');
    assert.equal(await slotColour('Sri Lanka'), 'Stone', 'the chosen country\'s slot is untouched');
    await page.waitForFunction(() => /Slate/.test(confirmedManifestTable.innerText), null, WAIT);

    // The sample CSV started here reports here too, not only on the hidden receiving page.
    await page.evaluate(() => document.getElementById('vantleExportReadyV370')?.remove());
    await page.click('#exportConfirmedManifestCsv');
    await waitText(page, 'shipStatus', /^Downloaded Quenor-Global-Inventory-[\d-]+-Sample\.csv · SAMPLE tracking only\.$/);
    assert.equal(await text(page, 'iScanStatus'), await text(page, 'shipStatus'));
    assert.deepEqual(device.errors, []);
  });
});
