// The shipment workspace in Chromium against the real quenor-cloud (temporary data folder, free
// port): choosing the origin, scanning into the shared draft from two devices, the style search
// and manual entry with the colour slots, and the draft's review, confirmation and deletion.
// The tests run in order and share one cloud, one buyer and its drafts, as staff would.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, PAGE_DIR, WAIT, text, waitText, openSignedIn, waitLoaded, callsOf } from './harness.mjs';
import { CLOUD_BINARY, startCloud, seedShipmentBuyer, registerSkus } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');

let cloud;
let browser;
let pageUrl;
let staffAuth;
/** Barcodes of the two registered SKUs the scanner tests use (H26002 Navy, sizes S and M). */
let skuS;
let skuM;

/**
 * Opens the page as one device of the shipment staff (its own browser context and storage),
 * signed in through a stored session, and waits until the workspace has loaded.
 * Records the database functions it calls in `calls` ({ name, args }). Closed after the test
 * `t`, or with the browser when no test is given (a device the following tests go on using).
 * Tests that expect a dialog answer it themselves; any other dialog is a fault.
 */
async function openDevice(t) {
  const { page, calls, errors } = await openSignedIn(t, browser, pageUrl, staffAuth, { refuseDialogs: true });
  return { page, calls, errors };
}


/** The setup card's counters: pieces, SKU lines, physical scans. */
async function counters(page) {
  return [await text(page, 'sumPieces'), await text(page, 'sumLines'), await text(page, 'sumScans')];
}

/** Types a code into the scan field and presses Enter, as a keyboard-wedge scanner does. */
async function scan(page, code) {
  await page.fill('#scanInput', code);
  await page.press('#scanInput', 'Enter');
}

/** Answers the next dialog (accept, or dismiss when `accept` is false) and returns its text. */
function answerDialog(page, accept = true) {
  page.expectingDialog = true;
  return new Promise((resolve) => {
    page.once('dialog', async (d) => {
      const message = d.message();
      if (accept) await d.accept(); else await d.dismiss();
      page.expectingDialog = false;
      resolve(message);
    });
  });
}


/** Saves a full-page screenshot under build/screenshots/ for review by eye. */
async function shot(page, name) {
  fs.mkdirSync(SHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SHOT_DIR, `shipment-${name}.png`), fullPage: true });
}

/** Opens a page of the shipment workspace through its tab. */
async function openTab(page, name) {
  await page.click(`[data-ship-tab="${name}"]`);
}

describe('shipment workspace', { skip }, () => {
  before(async () => {
    cloud = await startCloud();
    const seeded = await seedShipmentBuyer(cloud);
    staffAuth = seeded.auth;
    [skuS, skuM] = seeded.barcodes;
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  let deviceA;

  test('choosing the origin, then scanning valid, 12-digit and invalid codes', async () => {
    deviceA = await openDevice(null);
    const { page, calls } = deviceA;
    // No shipment is listed yet (the seeded draft was emptied), so no origin is chosen.
    assert.equal(await text(page, 'referenceDisplay'), 'Choose Sri Lanka or Bangladesh');
    await scan(page, skuS);
    await waitText(page, 'scanStatus', 'Choose Sri Lanka or Bangladesh first.');
    assert.equal(await page.getAttribute('#scanStatus', 'class'), 'status bad');

    await page.click('#countrySL');
    await waitText(page, 'scanStatus', 'Ready. First scan creates shared cloud draft.');
    assert.equal(await page.evaluate(() => [countrySL.className, countryBD.className].join('|')), 'active|');
    assert.equal(await text(page, 'referenceDisplay'), 'NO OPEN CLOUD DRAFT · confirmed manifests are in REVIEW');

    const cases = [
      // [typed, status, status class, field afterwards, counters afterwards]
      ['4006381333932', 'Invalid Quenor Global EAN-13 barcode.', 'status bad', '4006381333932', ['0', '0', '0']],
      ['12345678901', 'Invalid Quenor Global EAN-13 barcode.', 'status bad', '12345678901', ['0', '0', '0']],
      [skuS, 'LIVE SCAN +1 · synced with PC', 'status ok', '', ['1', '1', '1']],
      [` ${skuS.slice(0, 6)}-${skuS.slice(6)} `, 'LIVE SCAN +1 · synced with PC', 'status ok', '', ['2', '1', '2']],
      [skuM, 'LIVE SCAN +1 · synced with PC', 'status ok', '', ['3', '2', '3']],
    ];
    for (const [typed, status, kind, field, after] of cases) {
      const before = calls.length;
      await page.evaluate(() => { scanStatus.textContent = ''; });
      await scan(page, typed);
      await waitText(page, 'scanStatus', status);
      await waitText(page, 'sumScans', after[2]);
      assert.equal(await page.getAttribute('#scanStatus', 'class'), kind, typed);
      assert.equal(await text(page, 'scanInput'), field, typed);
      assert.deepEqual(await counters(page), after, typed);
      const adds = callsOf(calls, 'quenor_shipment_draft_add_v314', before);
      assert.equal(adds.length, kind === 'status ok' ? 1 : 0, typed);
    }
    assert.equal(await text(page, 'referenceDisplay'), 'CLOUD DRAFT · reference generated on confirmation');
    const last = await page.evaluate(() => lastItem.innerText);
    assert.match(last, new RegExp(`^H26002 · Navy · M\\n${skuM}\\nGarment Qty 1 · Print Qty 4$`));

    // Twelve digits that lost their leading zero are sent as the 13-digit code; this one is no
    // SKU of the buyer, so the cloud refuses it and nothing is counted.
    const before = calls.length;
    await scan(page, '036000291452');
    await page.waitForFunction(() => scanStatus.className === 'status bad', null, WAIT);
    const [add] = callsOf(calls, 'quenor_shipment_draft_add_v314', before);
    assert.equal(add.args.p_barcode, '0036000291452');
    assert.equal(add.args.p_qty, 1);
    assert.ok(add.args.p_shipment_id, 'the open draft is named');
    assert.match(await text(page, 'scanStatus'), /0036000291452/);
    assert.deepEqual(await counters(page), ['3', '2', '3']);
    await shot(page, 'scan');
  });

  test('two devices on the same origin see each other\'s pieces after a reload', async (t) => {
    const deviceB = await openDevice(t);
    const b = deviceB.page;
    // The open draft decides the origin on entry, and both devices show the same draft.
    await waitText(b, 'sumPieces', '3');
    assert.equal(await b.evaluate(() => shipState.country), 'Sri Lanka');
    assert.equal(await b.evaluate(() => shipState.shipmentId), await deviceA.page.evaluate(() => shipState.shipmentId));
    assert.equal(await text(b, 'sumScans'), '0');
    await scan(b, skuS);
    await waitText(b, 'scanStatus', 'LIVE SCAN +1 · synced with PC');
    assert.match(await b.evaluate(() => lastItem.innerText), /Garment Qty 3 · Print Qty 6$/);
    assert.deepEqual(await counters(b), ['4', '2', '1']);

    const a = deviceA.page;
    await a.reload();
    await waitLoaded(a);
    await waitText(a, 'sumPieces', '4');
    assert.deepEqual(await counters(a), ['4', '2', '0']);
  });

  test('manual entry: registry search, colour slots, size preview and add', async (t) => {
    const { page, calls } = deviceA;
    await openTab(page, 'manual');
    // Opening the page with an empty style field lists the origin's styles at once.
    await waitText(page, 'styleSearchMeta', /^Showing \d+ of \d+ matching registered Sri Lanka styles\. Type more to narrow the list\.$/);
    const opened = callsOf(calls, 'quenor_shipment_style_search_v334').at(-1);
    assert.deepEqual(opened.args, { p_origin_country: 'Sri Lanka', p_search: null, p_limit: 30 });

    // A burst of typing searches once, no sooner than 280 ms after the last keystroke.
    let from = calls.length;
    const typedAt = await page.evaluate(() => {
      performance.clearResourceTimings();
      for (const text of ['H', 'H2', 'H26', 'H260', 'H2602']) {
        manualStyle.value = text;
        manualStyle.dispatchEvent(new Event('input', { bubbles: true }));
      }
      return performance.now();
    });
    await waitText(page, 'styleSearchMeta', /^Showing 1 of 1 /);
    const searches = callsOf(calls, 'quenor_shipment_style_search_v334', from);
    assert.deepEqual(searches.map((c) => c.args.p_search), ['H2602']);
    const sentAt = await page.evaluate(() => performance.getEntriesByType('resource')
      .filter((e) => e.name.includes('quenor_shipment_style_search_v334')).map((e) => e.startTime));
    assert.equal(sentAt.length, 1);
    assert.ok(sentAt[0] - typedAt >= 279, `searched ${sentAt[0] - typedAt} ms after the last keystroke`);
    assert.match(await page.innerText('#styleSearchResults'), /H26020[\s\S]*Oversized Hoodie[\s\S]*0 ACTIVE SKUS/);

    // An answer overtaken by a newer search is dropped: the first search's answer is held back
    // until the second one is drawn, then let through; the page notes each search that ends.
    let releaseSlow;
    const slowHeld = new Promise((r) => { releaseSlow = r; });
    await page.route('**/rest/v1/rpc/quenor_shipment_style_search_v334', async (route) => {
      if (route.request().postDataJSON().p_search === 'H2600') await slowHeld;
      await route.continue();
    });
    await page.evaluate(() => {
      window.searchesEnded = [];
      window.searchUnwrapped = searchShipmentStyles;
      window.searchShipmentStyles = async (...args) => {
        const typed = manualStyle.value.trim();
        try {
          return await window.searchUnwrapped(...args);
        } finally {
          window.searchesEnded.push(typed);
        }
      };
    });
    await page.fill('#manualStyle', 'H2600');
    await page.click('#styleSearchBtn');
    await page.fill('#manualStyle', 'H26020');
    await page.click('#styleSearchBtn');
    await waitText(page, 'styleSearchMeta', /^Showing 1 of 1 /);
    releaseSlow();
    await page.waitForFunction(() => window.searchesEnded.includes('H2600'), null, WAIT);
    await page.evaluate(() => { window.searchShipmentStyles = window.searchUnwrapped; });
    await page.unroute('**/rest/v1/rpc/quenor_shipment_style_search_v334');
    assert.match(await text(page, 'styleSearchMeta'), /^Showing 1 of 1 /);
    assert.doesNotMatch(await page.innerText('#styleSearchResults'), /H26002/);

    // Enter: a partial number chooses nothing; an exact one in another spelling chooses the style.
    await page.fill('#manualStyle', 'H260');
    await page.press('#manualStyle', 'Enter');
    await waitText(page, 'manualStatus', 'No exact registered style matches that number. Choose one of the search results.');
    assert.equal(await page.getAttribute('#manualStatus', 'class'), 'status bad');
    assert.equal(await page.isVisible('#styleSearchResults'), true);
    await page.fill('#manualStyle', 'h26-020');
    await page.press('#manualStyle', 'Enter');
    await waitText(page, 'styleSearchMeta', 'Selected H26020 · Oversized Hoodie · 0 active SKUs');
    await waitText(page, 'manualStatus', /^Registered style selected\./);
    assert.equal(await text(page, 'manualStyle'), 'H26020');
    assert.equal(await page.isVisible('#styleSearchResults'), false);
    assert.match(await page.innerText('#usedSlots'), /PRODUCTION COLOURS\s+None/);

    // Save two colours; a slot outside 01–96 is refused first.
    await page.fill('#manualColour', '  Black ');
    await page.fill('#manualSlot', '97');
    await page.click('#saveColour');
    await waitText(page, 'manualStatus', 'Choose Colour Slot 01–96.');
    await page.fill('#manualSlot', '1');
    await page.click('#saveColour');
    await waitText(page, 'colourSaved', '✓ SAVED + SYNCED · H26020 · Black · SLOT 01');
    assert.equal(await text(page, 'saveColour'), 'CHANGE COLOUR');
    assert.equal(await page.evaluate(() => [manualColour.readOnly, manualSize.disabled, manualAdd.disabled].join()), 'true,false,true');
    await page.click('#saveColour');
    assert.equal(await text(page, 'saveColour'), 'SAVE CHANGE');
    await page.fill('#manualColour', 'Navy');
    await page.fill('#manualSlot', '7');
    await page.click('#saveColour');
    await waitText(page, 'colourSaved', '✓ SAVED + SYNCED · H26020 · Navy · SLOT 07');
    await page.waitForFunction(() => /07\s*Navy/.test(usedSlots.innerText), null, WAIT);
    assert.match(await page.innerText('#usedSlots'), /01\s*Black[\s\S]*07\s*Navy/);
    assert.doesNotMatch(await page.innerText('#freeSlots'), /\b01\b|\b07\b/);

    // Choosing an existing colour in edit mode writes nothing.
    from = calls.length;
    await page.click('#saveColour');
    await page.fill('#manualColour', 'black');
    assert.equal(await text(page, 'manualSlot'), '01');
    await page.click('#saveColour');
    await waitText(page, 'colourSaved', '✓ SELECTED · H26020 · Black · SLOT 01');
    assert.equal(await text(page, 'manualStatus'), 'Existing colour selected. Size / Qty are unlocked.');
    assert.equal(calls.slice(from).filter((c) => /colour_(save|rename)/.test(c.name)).length, 0);

    // Size preview: the EAN-13 carries the slot in digits 10 and 11.
    await page.selectOption('#manualSize', 'M');
    await waitText(page, 'manualBarcode', /^\d{13}$/);
    const blackM = await text(page, 'manualBarcode');
    assert.equal(blackM.slice(9, 11), '01');
    assert.equal(await page.evaluate((b) => ean13Valid(b), blackM), true);
    assert.equal(await text(page, 'manualStatus'), `H26020 · Black · M · ${blackM}`);
    assert.equal(await page.isEnabled('#manualAdd'), true);
    await page.selectOption('#manualSize', '');
    await waitText(page, 'manualBarcode', 'CHOOSE SIZE');
    assert.equal(await page.isEnabled('#manualAdd'), false);

    // EDIT renames the slot everywhere; its EAN stays the same.
    await page.click('[data-edit-slot="1"]');
    await waitText(page, 'colourSaved', 'EDITING COLOUR · SLOT 01 · Black');
    await page.fill('#manualColour', 'White');
    from = calls.length;
    await page.click('#saveColour');
    await waitText(page, 'colourSaved', '✓ SAVED + SYNCED · H26020 · White · SLOT 01');
    assert.deepEqual(callsOf(calls, 'quenor_shipment_colour_rename_v405', from).map((c) => c.args),
      [{ p_origin_country: 'Sri Lanka', p_style_code: 'H26020', p_colour_slot: 1, p_new_colour: 'White' }]);
    await page.waitForFunction(() => /01\s*White/.test(usedSlots.innerText), null, WAIT);
    await page.selectOption('#manualSize', 'M');
    await waitText(page, 'manualStatus', `H26020 · White · M · ${blackM}`);

    // Garment Qty: 0 is refused; 12.9 adds 12.
    await page.fill('#manualQty', '0');
    await page.click('#manualAdd');
    await waitText(page, 'manualStatus', 'Choose Size and Garment Qty.');
    await page.fill('#manualQty', '12.9');
    from = calls.length;
    await page.click('#manualAdd');
    await waitText(page, 'manualStatus', 'ADDED TO CLOUD · Garment Qty 12 · Print Qty 15 · exact SKU synced across every app');
    const [manualAdd] = callsOf(calls, 'quenor_shipment_draft_manual_v322', from);
    assert.equal(manualAdd.args.p_qty, 12);
    assert.equal(await text(page, 'manualQty'), '1');
    await shot(page, 'manual');
    assert.deepEqual(await counters(page), ['16', '3', '0'], 'a manual add is no physical scan');

    // DELETE asks first: declined does nothing; accepted frees the slot; a slot in use is kept.
    from = calls.length;
    const declined = answerDialog(page, false);
    await page.click('[data-delete-slot="7"]');
    assert.equal(await declined, 'DELETE COLOUR?\n\nH26020 · Slot 07 · Navy\n\nHistorical shipment/inventory records are preserved. This clears the active colour slot so you can safely re-add it.');
    // The click's handler has run to its end once the page answers the next evaluation.
    await page.evaluate(() => true);
    assert.equal(callsOf(calls, 'quenor_shipment_colour_delete_v405', from).length, 0);
    assert.match(await page.innerText('#usedSlots'), /07\s*Navy/);
    const accepted = answerDialog(page, true);
    await page.click('[data-delete-slot="7"]');
    await accepted;
    await page.waitForFunction(() => manualStatus.className === 'status ok', null, WAIT);
    await page.waitForFunction(() => !/Navy/.test(usedSlots.innerText), null, WAIT);
    assert.match(await page.innerText('#freeSlots'), /06 · 07 · 08/);
    assert.equal(await text(page, 'saveColour'), 'SAVE COLOUR');
    assert.equal(await text(page, 'manualBarcode'), 'SAVE COLOUR FIRST');
    const inUse = answerDialog(page, true);
    await page.click('[data-delete-slot="1"]');
    await inUse;
    await page.waitForFunction(() => manualStatus.className === 'status bad', null, WAIT);
    assert.match(await page.innerText('#usedSlots'), /01\s*White/);
  });

  test('REVIEW: line quantities, confirmation, and the next scan starting a new draft', async () => {
    const { page, calls } = deviceA;
    await openTab(page, 'manifest');
    await waitText(page, 'draftManifestSummary', 'OPEN DRAFT · Sri Lanka · 16 pieces · 3 SKU lines · editable');
    assert.equal(await page.getAttribute('#draftManifestTag', 'class'), 'tag warn');
    assert.equal(await page.isVisible('#manifestTable'), false);
    await page.click('#toggleDraftManifest');
    assert.equal(await page.isVisible('#manifestTable'), true);
    assert.equal(await text(page, 'toggleDraftManifest'), 'HIDE OPEN DRAFT MANIFEST');
    assert.equal(await text(page, 'shipStatus'), 'Shared cloud draft · 16 pieces across 3 SKU lines.');

    const qtyField = `#manifestTable [data-qty-barcode="${skuS}"]`;
    const saveButton = `#manifestTable [data-save-qty="${skuS}"]`;
    assert.equal(await page.inputValue(qtyField), '3');
    let from = calls.length;
    await page.fill(qtyField, '0');
    const refused = answerDialog(page, true);
    await page.click(saveButton);
    assert.equal(await refused, 'Garment Qty must be at least 1.');
    assert.equal(callsOf(calls, 'quenor_shipment_draft_set_qty_v321', from).length, 0);
    await page.fill(qtyField, '5');
    await page.click(saveButton);
    await waitText(page, 'draftManifestSummary', 'OPEN DRAFT · Sri Lanka · 18 pieces · 3 SKU lines · editable');
    assert.deepEqual(callsOf(calls, 'quenor_shipment_draft_set_qty_v321', from).map((c) => c.args.p_qty), [5]);
    assert.equal(await text(page, 'sumPieces'), '18');

    const draftId = await page.evaluate(() => shipState.shipmentId);
    const question = answerDialog(page, true);
    await page.click('#confirmShip');
    assert.equal(await question, 'CONFIRM LIVE SHIPMENT?\n\nSri Lanka\n18 pieces\n3 SKU lines\n\nThis locks the SAME draft visible on PC.');
    await waitText(page, 'draftManifestTag', 'CONFIRMED');
    const reference = await page.evaluate(() => shipState.shipmentRef);
    assert.ok(reference, 'the confirmed draft has its reference');
    assert.equal(await text(page, 'draftManifestSummary'), `${reference} · Sri Lanka · 18 pieces · 3 SKU lines · confirmed`);
    assert.equal(await page.getAttribute('#draftManifestTag', 'class'), 'tag dispatched');
    assert.equal(await text(page, 'referenceDisplay'), reference);
    assert.equal(await page.getAttribute('#shipStatus', 'class'), 'status ok');
    assert.equal(await page.isEnabled('#confirmShip'), false);
    assert.equal(await page.isVisible('#deleteDraftShipment'), false);
    assert.equal(await page.locator('#manifestTable [data-save-qty]').count(), 0, 'a confirmed draft is read-only');
    await shot(page, 'review-confirmed');

    // The next garment starts a new draft: no draft id is sent.
    await openTab(page, 'scanner');
    from = calls.length;
    await scan(page, skuS);
    await waitText(page, 'scanStatus', 'LIVE SCAN +1 · synced with PC');
    assert.equal(callsOf(calls, 'quenor_shipment_draft_add_v314', from)[0].args.p_shipment_id, null);
    assert.notEqual(await page.evaluate(() => shipState.shipmentId), draftId);
    assert.equal(await text(page, 'referenceDisplay'), 'CLOUD DRAFT · reference generated on confirmation');
    assert.equal(await text(page, 'sumPieces'), '1');
  });

  test('DELETE OPEN DRAFT removes only the pieces this device loaded; a piece added meanwhile remains', async (t) => {
    const { page, calls } = deviceA;
    await scan(page, skuM);
    await waitText(page, 'sumLines', '2');
    const draftId = await page.evaluate(() => shipState.shipmentId);
    // Opening REVIEW reloads the lists and then the draft's lines; the draft's answer is its last call.
    const reviewed = page.waitForResponse((r) => r.url().endsWith('/rest/v1/rpc/quenor_shipment_detail_v314'));
    await openTab(page, 'manifest');
    await reviewed;
    await waitText(page, 'draftManifestSummary', 'OPEN DRAFT · Sri Lanka · 2 pieces · 2 SKU lines · editable');
    // Declined, the deletion sends nothing and shows nothing.
    const statusBefore = await text(page, 'scanStatus');
    let from = calls.length;
    const declined = answerDialog(page, false);
    await page.click('#deleteDraftShipment');
    await declined;
    // The click's handler has run to its end once the page answers the next evaluation.
    await page.evaluate(() => true);
    assert.equal(calls.length, from);
    assert.equal(await text(page, 'scanStatus'), statusBefore);

    // Another device adds a piece to a line this device loaded; this device does not see it yet.
    const other = await openDevice(t);
    await waitText(other.page, 'sumPieces', '2');
    assert.equal(await other.page.evaluate(() => shipState.shipmentId), draftId);
    await scan(other.page, skuS);
    await waitText(other.page, 'scanStatus', 'LIVE SCAN +1 · synced with PC');
    assert.equal(await text(page, 'draftManifestSummary'), 'OPEN DRAFT · Sri Lanka · 2 pieces · 2 SKU lines · editable');

    from = calls.length;
    const question = answerDialog(page, true);
    await page.click('#deleteDraftShipment');
    assert.equal(await question, 'DELETE OPEN DRAFT?\n\nSri Lanka\n2 pieces · 2 SKU lines\n\nThis removes this accidental draft only. Confirmed/received shipments are not touched.');
    await waitText(page, 'scanStatus', 'Draft deletion stopped before completion. 1 piece(s) remain. Refresh before trying again.');
    assert.equal(await page.getAttribute('#scanStatus', 'class'), 'status bad');
    const removals = callsOf(calls, 'quenor_shipment_colour_save_v326', from);
    assert.deepEqual(removals.map((c) => c.args.p_colour).sort(), [
      `@QUENOR_MANIFEST_REMOVE@${draftId}|${skuM}|1`, `@QUENOR_MANIFEST_REMOVE@${draftId}|${skuS}|1`,
    ].sort());
    assert.deepEqual(removals.map((c) => [c.args.p_origin_country, c.args.p_style_code, c.args.p_colour_slot]),
      [['Sri Lanka', 'H26002', 7], ['Sri Lanka', 'H26002', 7]]);
    assert.equal(callsOf(calls, 'quenor_shipment_draft_set_qty_v321', from).length, 0, 'no line is set to an absolute 0');
    const kept = await cloud.rpc(staffAuth, 'quenor_shipment_detail_v314', { p_shipment_id: draftId });
    assert.deepEqual((kept.rows || []).filter((r) => r.expected > 0).map((r) => [r.barcode, r.expected]), [[skuS, 1]]);

    // Opening REVIEW again reads the selected draft again: the remaining piece shows.
    await openTab(page, 'scanner');
    await openTab(page, 'manifest');
    await waitText(page, 'draftManifestSummary', 'OPEN DRAFT · Sri Lanka · 1 pieces · 1 SKU lines · editable');
    assert.deepEqual((await counters(page)).slice(0, 2), ['1', '1']);

    from = calls.length;
    const again = answerDialog(page, true);
    await page.click('#deleteDraftShipment');
    await again;
    await waitText(page, 'scanStatus', 'OPEN DRAFT DELETED · 1 pieces removed.');
    assert.deepEqual(callsOf(calls, 'quenor_shipment_colour_save_v326', from).map((c) => c.args.p_colour),
      [`@QUENOR_MANIFEST_REMOVE@${draftId}|${skuS}|1`]);
    assert.equal(await page.getAttribute('#scanStatus', 'class'), 'status ok');
    assert.deepEqual(await counters(page), ['0', '0', '0']);
    assert.equal(await text(page, 'referenceDisplay'), 'NO OPEN CLOUD DRAFT · confirmed manifests are in REVIEW');
    assert.equal(await text(page, 'draftManifestTag'), 'NO DRAFT');
    const left = await cloud.rpc(staffAuth, 'quenor_shipment_detail_v314', { p_shipment_id: draftId });
    assert.equal((left.rows || []).reduce((n, r) => n + (r.expected || 0), 0), 0);
  });

  test('START / FIND NEXT DRAFT finds a draft opened on another device', async (t) => {
    const other = await openDevice(t);
    // The device opens on Sri Lanka already ready: cleared, the line shows the choice's own answer.
    await other.page.evaluate(() => { scanStatus.textContent = ''; });
    await other.page.click('#countrySL');
    await waitText(other.page, 'scanStatus', 'Ready. First scan creates shared cloud draft.');
    await scan(other.page, skuS);
    await waitText(other.page, 'scanStatus', 'LIVE SCAN +1 · synced with PC');
    const otherDraft = await other.page.evaluate(() => shipState.shipmentId);

    const { page } = deviceA;
    await page.click('#newShipment');
    await page.waitForFunction((id) => shipState.shipmentId === id, otherDraft, WAIT);
    await waitText(page, 'sumPieces', '1');
    assert.equal(await page.getAttribute('[data-ship-page="scanner"]', 'class'), 'role-page active');
    await page.waitForFunction(() => document.activeElement === scanInput, null, WAIT);
    assert.deepEqual(await counters(page), ['1', '1', '0']);
    assert.deepEqual(deviceA.errors, []);
  });

  test('a scan right after choosing the origin waits for the origin\'s drafts, then counts', async (t) => {
    // Bangladesh has no open draft. Its shipment list, read at the click, is answered only after
    // the scan was typed, as on a slow line: the scan must not start a draft that list misses.
    const [skuBD] = await registerSkus(cloud, staffAuth, 'H26002', 'Navy', 7, ['L'], 'Bangladesh');
    const { page, calls, errors } = await openDevice(t);
    let releaseList;
    const listHeld = new Promise((r) => { releaseList = r; });
    let listRead;
    const listAsked = new Promise((r) => { listRead = r; });
    await page.route('**/rest/v1/rpc/quenor_shipments_page_v314', async (route) => {
      const answer = await route.fetch();
      listRead();
      await listHeld;
      await route.fulfill({ response: answer });
    });
    const from = calls.length;
    await page.click('#countryBD');
    await listAsked;
    await scan(page, skuBD);
    await waitText(page, 'scanStatus', 'Loading Bangladesh… the scan follows.');
    assert.equal(await text(page, 'scanInput'), '', 'the scan took the code');
    assert.equal(callsOf(calls, 'quenor_shipment_draft_add_v314', from).length, 0, 'nothing is added before the origin has loaded');

    releaseList();
    await waitText(page, 'scanStatus', 'LIVE SCAN +1 · synced with PC');
    const adds = callsOf(calls, 'quenor_shipment_draft_add_v314', from);
    assert.deepEqual(adds.map((c) => [c.args.p_origin_country, c.args.p_barcode]), [['Bangladesh', skuBD]]);
    assert.deepEqual(await counters(page), ['1', '1', '1']);
    assert.equal(await text(page, 'referenceDisplay'), 'CLOUD DRAFT · reference generated on confirmation');
    // The draft the page shows is the one the cloud holds the piece in.
    const shown = await page.evaluate(() => shipState.shipmentId);
    const detail = await cloud.rpc(staffAuth, 'quenor_shipment_detail_v314', { p_shipment_id: shown });
    assert.deepEqual((detail.rows || []).filter((r) => r.expected > 0).map((r) => [r.barcode, r.expected]), [[skuBD, 1]]);
    await page.unroute('**/rest/v1/rpc/quenor_shipments_page_v314');
    assert.deepEqual(errors, []);
  });
});
