// Confirmed manifests in Chromium against the real quenor-cloud (temporary data folder, free
// port): the REVIEW picker and card, the HISTORY page, and the audited corrections (colour,
// quantity, deletion) with their dialogs accepted and declined. Receiving and closing are not
// page actions here, so the tests mark pieces received and shipments closed in the cloud's own
// database, as Canada's receiving would have left them.
import assert from 'node:assert/strict';
import { before, after, describe, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, AUTH_KEY } from './harness.mjs';
import { CLOUD_BINARY, startCloud, seedShipmentBuyer, registerSkus } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const WAIT = { timeout: 30_000 };

let cloud;
let browser;
let pageUrl;
let staffAuth;
let skuS;
let skuM;

// The shipments' totals the service keeps on their rows, counted again from their lines after a
// state written straight into the tables.
const RECOUNT_SHIPMENTS = `UPDATE shipments SET
  total_expected = (SELECT coalesce(sum(l.expected), 0) FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_received = (SELECT coalesce(sum(l.received), 0) FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_missing = (SELECT coalesce(sum(max(l.expected - l.received, 0)), 0) FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_over = (SELECT coalesce(sum(max(l.received - l.expected, 0)), 0) FROM shipment_lines l WHERE l.shipment_id = shipments.id),
  total_lines = (SELECT count(*) FROM shipment_lines l WHERE l.shipment_id = shipments.id AND (l.expected > 0 OR l.received > 0))`;

/** Runs SQL on the cloud's database file (the service keeps running). */
export function sql(cloudData, statement) {
  const out = execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(cloudData, 'quenor-cloud.db'), statement], { encoding: 'utf8' }).trim();
  if (/^\s*(UPDATE|INSERT|DELETE)\b.*\bshipment_lines\b/is.test(statement))
    execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(cloudData, 'quenor-cloud.db'), RECOUNT_SHIPMENTS]);
  return out;
}

/**
 * A shipment of the buyer signed in as `auth` with these lines ({barcode: pieces}), confirmed
 * unless `confirm` is false; gives its id and reference.
 */
async function confirmedShipment(lines, auth = staffAuth, confirm = true) {
  let id = null;
  for (const [barcode, qty] of Object.entries(lines)) {
    const added = await cloud.rpc(auth, 'quenor_shipment_draft_add_v314', {
      p_shipment_id: id, p_origin_country: 'Sri Lanka', p_barcode: barcode, p_qty: qty,
    });
    id = added.shipment_id;
  }
  if (!confirm) return { id, reference: '' };
  const sent = await cloud.rpc(auth, 'quenor_shipment_dispatch_v314', { p_shipment_id: id });
  return { id, reference: sent.reference };
}

/** The shipment's lines as the cloud answers them, by barcode: [expected, received, colour]. */
async function cloudLines(id, auth = staffAuth) {
  const detail = await cloud.rpc(auth, 'quenor_shipment_detail_v314', { p_shipment_id: id });
  return Object.fromEntries(detail.rows.map((r) => [r.barcode, [r.expected, r.received, r.colour]]));
}

/**
 * Opens the page signed in as `auth` in a browser context of its own (closed after `t`) and
 * waits for the workspace's first refresh. Dialogs are answered from `page.answers` (each
 * {accept, value}); every dialog shown is kept in `dialogs`, an unplanned one is a fault.
 */
export async function openDevice(t, auth, url) {
  const context = await browser.newContext();
  t.after(() => context.close());
  await context.addInitScript(([key, value]) => {
    if (!localStorage.getItem(key)) localStorage.setItem(key, value);
  }, [AUTH_KEY, JSON.stringify(auth)]);
  const page = await context.newPage();
  const calls = [];
  const errors = [];
  const warnings = [];
  const dialogs = [];
  page.answers = [];
  page.on('request', (r) => {
    const m = /\/rest\/v1\/rpc\/([\w]+)/.exec(r.url());
    if (m) calls.push({ name: m[1], args: r.postDataJSON() });
  });
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
  page.on('dialog', async (d) => {
    dialogs.push({ type: d.type(), message: d.message(), value: d.defaultValue() });
    const answer = page.answers.shift();
    if (!answer) { errors.push(`unexpected dialog: ${d.message()}`); await d.dismiss(); return; }
    if (answer.accept) await d.accept(answer.value); else await d.dismiss();
  });
  await page.goto(url || pageUrl);
  await waitLoaded(page);
  return { page, calls, errors, warnings, dialogs, context };
}

/** Waits until the workspace has (re)loaded and removes the opening animation. */
export async function waitLoaded(page) {
  await page.waitForFunction(() => document.body.dataset.boot === 'done' &&
    /^(LIVE SYNC|SYNC ERROR)/.test(document.getElementById('workspaceSub').textContent), null, WAIT);
  await dismissLoader(page);
}

/** Waits until an element's text equals `want` (or matches it, a RegExp); fails naming what it shows. */
async function waitText(page, id, want) {
  const pattern = want instanceof RegExp ? { source: want.source } : { exact: want };
  try {
    await page.waitForFunction(([i, p]) => {
      const v = document.getElementById(i).textContent;
      return p.exact !== undefined ? v === p.exact : new RegExp(p.source).test(v);
    }, [id, pattern], WAIT);
  } catch (e) {
    assert.fail(`#${id} shows ${JSON.stringify(await page.textContent('#' + id))}, expected ${want}`);
  }
}

/** The status line's text and class. */
async function status(page, id) {
  return page.evaluate((i) => [document.getElementById(i).textContent, document.getElementById(i).className], id);
}

/** Colour commands a step sent. */
function commands(calls, from) {
  return calls.slice(from).filter((c) => c.name === 'quenor_shipment_colour_save_v326').map((c) => c.args.p_colour);
}

/** Opens a shipment's manifest card from the REVIEW picker. */
async function openFromPicker(page, id) {
  await page.click('[data-ship-tab="manifest"]');
  await page.click(`#confirmedManifestPicker [data-view-ship="${id}"]`);
  await page.waitForFunction((i) => !confirmedManifestCard.classList.contains('hidden') &&
    shipState.confirmedShipmentId === i && shipState.confirmedDetail, id, WAIT);
}

/** The card's line cards as their texts, and whether each has a REMOVE / FIX QTY button. */
function cardLines(page) {
  return page.evaluate(() => Array.from(confirmedManifestTable.children).map((el) => [el.innerText.split('\n')[0],
    Boolean(el.querySelector('[data-fix-qty]'))]));
}

/** The position in the card of the line with this barcode. */
function linePosition(page, barcode) {
  return page.evaluate((b) => shipState.confirmedDetail.rows.findIndex((r) => r.barcode === b), barcode);
}

describe('confirmed manifests', { skip }, () => {
  let partly; // S×3 unreceived, M×10 with 4 received
  let closed; // S×2, closed

  before(async () => {
    cloud = await startCloud();
    const seeded = await seedShipmentBuyer(cloud);
    staffAuth = seeded.auth;
    [skuS, skuM] = seeded.barcodes;
    partly = await confirmedShipment({ [skuS]: 3, [skuM]: 10 });
    sql(cloud.data, `UPDATE shipment_lines SET received = 4 WHERE shipment_id = '${partly.id}' AND barcode = '${skuM}'`);
    closed = await confirmedShipment({ [skuS]: 2 });
    sql(cloud.data, `UPDATE shipments SET status = 'closed', closed_at = dispatched_at WHERE id = '${closed.id}'`);
    browser = await launchBrowser();
    pageUrl = (await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }))).url;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  test('picker, card and history: newest first, delete blocked for received and closed, history chips', async (t) => {
    const { page, errors } = await openDevice(t, staffAuth);
    await page.click('[data-ship-tab="manifest"]');
    const picker = await page.evaluate(() => Array.from(confirmedManifestPicker.querySelectorAll('.rowcard b')).map((b) => b.textContent));
    assert.deepEqual(picker, [closed.reference, partly.reference]);
    assert.ok(await page.evaluate(() => confirmedManifestCard.classList.contains('hidden')));

    await openFromPicker(page, partly.id);
    assert.equal(await page.textContent('#deleteConfirmedManifest'), 'DELETE BLOCKED · RECEIVED STOCK');
    assert.ok(await page.isDisabled('#deleteConfirmedManifest'));
    assert.equal(await page.textContent('#confirmedManifestTag'), 'DISPATCHED');
    assert.match(await page.textContent('#confirmedManifestMeta'), new RegExp(`^${partly.reference} · Sri Lanka · live cloud manifest`));
    assert.deepEqual(await cardLines(page), [['H26002 · Navy · S', true], ['H26002 · Navy · M', true]]);
    assert.match(await page.evaluate(() => confirmedManifestTable.innerText), /Expected 10 · Received 4 · Missing 6 · Extra 0/);
    assert.ok(await page.isVisible('#confirmedExportActions'));

    await openFromPicker(page, closed.id);
    assert.equal(await page.textContent('#deleteConfirmedManifest'), 'DELETE BLOCKED · CLOSED');
    assert.ok(await page.isDisabled('#deleteConfirmedManifest'));
    assert.deepEqual(await cardLines(page), [['H26002 · Navy · S', false]]);

    await page.click('#hideConfirmedManifest');
    assert.ok(await page.evaluate(() => confirmedManifestCard.classList.contains('hidden')));

    await page.click('[data-ship-tab="history"]');
    const history = () => page.evaluate(() => Array.from(historyList.querySelectorAll('.rowcard')).map((c) => c.querySelector('b').textContent));
    await page.waitForFunction(() => historyList.querySelectorAll('.rowcard').length === 2, null, WAIT);
    assert.deepEqual(await history(), [closed.reference, partly.reference]);
    await page.click('[data-history-filter="Bangladesh"]');
    assert.equal(await page.textContent('#historyList'), 'No confirmed production or sample shipments.');
    assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll('[data-history-filter].active')).map((c) => c.textContent).join()), 'BANGLADESH');
    await page.click('[data-history-filter="Sri Lanka"]');
    assert.deepEqual(await history(), [closed.reference, partly.reference]);

    // VIEW MANIFEST in the history opens the card on REVIEW; the REVIEW tab then folds it.
    await page.click(`#historyList [data-view-ship="${partly.id}"]`);
    await page.waitForFunction(() => document.querySelector('[data-ship-page="manifest"]').classList.contains('active') &&
      !confirmedManifestCard.classList.contains('hidden'), null, WAIT);
    assert.match(await page.textContent('#confirmedManifestMeta'), new RegExp(`^${partly.reference}`));
    await page.click('[data-ship-tab="manifest"]');
    assert.ok(await page.evaluate(() => confirmedManifestCard.classList.contains('hidden')));

    // The shared details sheet: figures summed over the lines, then each line; a failed load opens nothing.
    await page.evaluate((id) => viewShipmentModal(id), partly.id);
    assert.equal(await page.textContent('#modalTitle'), partly.reference);
    assert.equal(await page.textContent('#modalSub'), 'Sri Lanka · DISPATCHED');
    const sheet = await page.evaluate(() => modalBody.innerText);
    assert.match(sheet, /Expected\s+13\s+Received\s+4\s+Missing\s+9\s+Extra\s+0/i);
    assert.match(sheet, new RegExp(`H26002 · Navy · M\\n${skuM}\\nExpected 10 · Received 4 · Missing 6 · Extra 0`));
    await page.click('#modalClose');
    const failed = await page.evaluate(() => viewShipmentModal('00000000-0000-4000-8000-000000000000').then(() => 'opened', (e) => e.message));
    assert.equal(failed, 'Shipment not found.');
    assert.ok(await page.evaluate(() => document.getElementById('modal').classList.contains('hidden')));
    assert.deepEqual(errors, []);
  });

  test('REMOVE / FIX QTY: declined, out of range, accepted, and never below the received pieces', async (t) => {
    const { page, calls, errors, dialogs } = await openDevice(t, staffAuth);
    await openFromPicker(page, partly.id);
    const m = await linePosition(page, skuM);
    const fix = () => page.click(`[data-fix-qty="${m}"]`);

    // Cancelled prompt and declined confirmation: nothing sent, nothing shown.
    let from = calls.length;
    const before = await status(page, 'scanStatus');
    page.answers.push({ accept: false });
    await fix();
    await assertSettled(page, () => dialogs.length === 1);
    page.answers.push({ accept: true, value: ' 2.9 ' }, { accept: false });
    await fix();
    await assertSettled(page, () => dialogs.length === 3);
    assert.deepEqual(await status(page, 'scanStatus'), before);
    assert.deepEqual(commands(calls, from), []);
    assert.equal(dialogs[0].type, 'prompt');
    assert.equal(dialogs[0].value, '1');
    assert.equal(dialogs[0].message, `REMOVE DUPLICATE / WRONG MANIFEST QTY\n\nH26002 · Navy · M\nBarcode: ${skuM}\n` +
      'Expected: 10 · Received: 4\n\nYou can remove up to 6 unreceived piece(s).\nEnter quantity to remove:');
    assert.equal(dialogs[2].message, 'REDUCE MANIFEST QUANTITY?\n\nH26002 · Navy · M\n10 expected → 8\n\n' +
      'This is an audited correction for a duplicate/wrong entry. Already received stock is never removed.');

    // Out of range or not a number: refused before anything is sent.
    for (const typed of ['7', '0', 'two', '']) {
      page.answers.push({ accept: true, value: typed });
      await page.evaluate(() => { scanStatus.textContent = ''; });
      await fix();
      await waitText(page, 'scanStatus', 'Enter a removal quantity from 1 to 6.');
      assert.equal((await status(page, 'scanStatus'))[1], 'status bad', typed);
    }
    assert.deepEqual(commands(calls, from), []);

    // 2.9 removes 2.
    page.answers.push({ accept: true, value: '2.9' }, { accept: true });
    await fix();
    await waitText(page, 'scanStatus', /· CSV, Excel and Shopify exports will use the corrected live manifest\.$/);
    assert.equal((await status(page, 'scanStatus'))[1], 'status ok');
    assert.deepEqual(commands(calls, from), [`@QUENOR_MANIFEST_REMOVE@${partly.id}|${skuM}|2`]);
    assert.deepEqual((await cloudLines(partly.id))[skuM].slice(0, 2), [8, 4]);
    assert.match(await page.evaluate(() => confirmedManifestTable.innerText), /Expected 8 · Received 4 · Missing 4/);

    // Canada received 4 more meanwhile; the card still offers 4, the cloud refuses and nothing changes.
    sql(cloud.data, `UPDATE shipment_lines SET received = 8 WHERE shipment_id = '${partly.id}' AND barcode = '${skuM}'`);
    from = calls.length;
    page.answers.push({ accept: true, value: '4' }, { accept: true });
    await fix();
    await waitText(page, 'scanStatus', `Only 0 unreceived piece(s) of ${skuM} can be removed from ${partly.reference}.`);
    assert.equal((await status(page, 'scanStatus'))[1], 'status bad');
    assert.deepEqual((await cloudLines(partly.id))[skuM].slice(0, 2), [8, 8]);

    // Once reloaded, the fully received line offers no removal at all.
    await page.click('[data-ship-tab="manifest"]');
    await openFromPicker(page, partly.id);
    assert.deepEqual(await cardLines(page), [['H26002 · Navy · S', true], ['H26002 · Navy · M', false]]);
    await page.evaluate((i) => correctConfirmedManifestQty(i), m);
    await waitText(page, 'scanStatus', 'Nothing can be removed from this line because the expected quantity is already fully received.');
    assert.deepEqual(errors, []);
  });

  test('EDIT COLOUR: the same name does nothing, a declined confirmation sends nothing, a rename reaches every shipment', async (t) => {
    const { page, calls, errors, dialogs } = await openDevice(t, staffAuth);
    await openFromPicker(page, partly.id);
    const s = await linePosition(page, skuS);
    const from = calls.length;
    const before = await status(page, 'shipStatus');
    page.answers.push({ accept: true, value: '  NAVY ' });
    await page.click(`[data-edit-colour="${s}"]`);
    await assertSettled(page, () => dialogs.length === 1);
    assert.equal(dialogs[0].value, 'Navy');
    assert.equal(dialogs[0].message, 'CORRECT SHIPPED COLOUR\n\nH26002 · Slot 07 · S\nCurrent: Navy\n\nEnter the corrected colour name. ' +
      'This renames Slot 07 everywhere: Inventory, shipment history, Style Tracking, Purchase Order and Tech Pack. The EAN barcodes stay exactly the same.');
    page.answers.push({ accept: true, value: ' Deep   Navy ' }, { accept: false });
    await page.click(`[data-edit-colour="${s}"]`);
    await assertSettled(page, () => dialogs.length === 3);
    assert.equal(dialogs[2].message, 'SAVE COLOUR CORRECTION?\n\nH26002\nNavy → Deep Navy\nSlot 07\n\n' +
      'This synchronizes Mobile, Windows, website Style Tracking, PO, Tech Pack and manifest history. EAN barcodes and quantities are preserved.');
    assert.deepEqual(commands(calls, from), []);
    assert.deepEqual(await status(page, 'shipStatus'), before);

    page.answers.push({ accept: true, value: ' Deep   Navy ' }, { accept: true });
    await page.click(`[data-edit-colour="${s}"]`);
    await waitText(page, 'shipStatus', /· Website documents and manifest refreshed\.$/);
    assert.equal((await status(page, 'shipStatus'))[1], 'status ok');
    assert.deepEqual(commands(calls, from), ['@QUENOR_RENAME@Deep Navy']);
    assert.deepEqual((await cardLines(page)).map(([line]) => line), ['H26002 · Deep Navy · S', 'H26002 · Deep Navy · M']);
    // The slot is renamed for the whole style: the closed shipment's line too; barcodes and figures stay.
    assert.deepEqual(await cloudLines(closed.id), { [skuS]: [2, 0, 'Deep Navy'] });
    assert.deepEqual(Object.keys(await cloudLines(partly.id)).sort(), [skuS, skuM].sort());
    assert.deepEqual(errors, []);
  });

  test('DELETE MANIFEST: refused for received and closed shipments, declined, then every unreceived line removed', async (t) => {
    const fresh = await confirmedShipment({ [skuS]: 2, [skuM]: 1 });
    const { page, calls, errors, dialogs } = await openDevice(t, staffAuth);
    let from = calls.length;
    for (const [shipment, message] of [[partly, 'Delete blocked: this shipment already has received stock.'],
      [closed, 'Closed shipment history cannot be deleted.']]) {
      await openFromPicker(page, shipment.id);
      // The button is disabled; the action checks again by itself.
      await page.evaluate(() => deleteConfirmedManifestNow());
      await waitText(page, 'scanStatus', message);
      assert.equal((await status(page, 'scanStatus'))[1], 'status bad');
    }
    assert.deepEqual(commands(calls, from), []);
    assert.equal(dialogs.length, 0);

    await openFromPicker(page, fresh.id);
    assert.equal(await page.textContent('#deleteConfirmedManifest'), 'DELETE MANIFEST');
    page.answers.push({ accept: false });
    await page.click('#deleteConfirmedManifest');
    await assertSettled(page, () => dialogs.length === 1);
    assert.equal(dialogs[0].message, `DELETE SHIPMENT MANIFEST?\n\n${fresh.reference}\n3 pieces · 2 SKU lines\n\n` +
      'Every UNRECEIVED line will be removed so it no longer affects Incoming Stock. Received stock can never be deleted. An audit trail is retained.');
    assert.deepEqual(commands(calls, from), []);

    from = calls.length;
    page.answers.push({ accept: true });
    await page.click('#deleteConfirmedManifest');
    await waitText(page, 'scanStatus', 'MANIFEST DELETED · 3 unreceived pieces removed across 2 lines. Existing received shipments were untouched.');
    assert.equal(commands(calls, from).length, 2);
    assert.deepEqual(await cloudLines(fresh.id), {});
    assert.ok(await page.evaluate(() => confirmedManifestCard.classList.contains('hidden')));
    const listed = await page.evaluate((id) => Boolean(document.querySelector(`[data-view-ship="${id}"]`)), fresh.id);
    assert.equal(listed, false);
    const audit = sql(cloud.data, `SELECT barcode || ':' || expected_before || '>' || expected_after FROM manifest_corrections` +
      ` WHERE shipment_id = '${fresh.id}' AND user_id IS NOT NULL ORDER BY id`);
    assert.deepEqual(audit.split('\n').sort(), [`${skuS}:2>0`, `${skuM}:1>0`].sort());
    assert.deepEqual(errors, []);
  });

  /**
   * A buyer of its own for one repair case: H26018 (slot 03 Wine, and 05 Maroon when asked) and
   * H26002 registered in Sri Lanka, an older confirmed H26018 shipment of S×2 and M×1 made on
   * 2026-09-17, and a newest one made by `newest` (by default the same lines, confirmed,
   * created on the repair day). `older` is false to leave the older one as the open draft.
   */
  async function repairFixture(code, { maroon = false, newest = {}, older = true } = {}) {
    const d = ['--data', cloud.data];
    const email = `ship-${code.toLowerCase()}@repair.test`;
    cloud.cli(['buyer', 'add', '--code', code, '--name', `Repair ${code}`, ...d]);
    cloud.cli(['location', 'add', '--name', `${code} Warehouse`, '--type', 'warehouse', '--buyer', code, '--default', ...d]);
    cloud.cli(['user', 'add', '--email', email, '--role', 'shipment_facility', '--buyer', code, ...d], 'Repair-floor-2026!\n');
    const csv = path.join(cloud.data, `registry-${code}.csv`);
    fs.writeFileSync(csv, 'origin,style_code,name,department,year,po_number,unit_price,unit_cost\n' +
      'Sri Lanka,H26-018,Wrap Dress,Wovens,2026,PO-9018,49.00,18.00\nSri Lanka,H26002,Ribbed Tee,Knitwear,2026,PO-9002,24.00,9.50\n');
    cloud.cli(['styles', 'import', csv, '--buyer', code, ...d]);
    const auth = await cloud.signIn(email, 'Repair-floor-2026!');
    const [s, m] = await registerSkus(cloud, auth, 'H26018', 'Wine', 3, ['S', 'M']);
    const [other] = await registerSkus(cloud, auth, 'H26002', 'Navy', 7, ['S']);
    if (maroon) {
      await cloud.rpc(auth, 'quenor_shipment_colour_save_v326', { p_origin_country: 'Sri Lanka', p_style_code: 'H26018', p_colour: 'Maroon', p_colour_slot: 5 });
    }
    const lines = { s, m, other };
    const pick = (spec) => Object.fromEntries(Object.entries(spec).map(([k, q]) => [lines[k], q]));
    const newestSpec = { lines: { s: 2, m: 1 }, day: '2026-09-18', confirm: true, ...newest };
    // With the older one left open, the newest is made first (one open draft per origin).
    let olderShip;
    if (older) olderShip = await confirmedShipment(pick({ s: 2, m: 1 }), auth);
    const newestShip = await confirmedShipment(pick(newestSpec.lines), auth, newestSpec.confirm);
    if (!older) olderShip = await confirmedShipment(pick({ s: 2, m: 1 }), auth, false);
    sql(cloud.data, `UPDATE shipments SET created_at = '2026-09-17T08:00:00.000Z',
      confirmed_at = CASE WHEN status = 'building' THEN NULL ELSE '2026-09-17T09:00:00.000Z' END,
      dispatched_at = CASE WHEN status = 'building' THEN NULL ELSE '2026-09-17T09:00:00.000Z' END WHERE id = '${olderShip.id}'`);
    sql(cloud.data, `UPDATE shipments SET created_at = '${newestSpec.day}T08:00:00.000Z',
      confirmed_at = CASE WHEN status = 'building' THEN NULL ELSE '${newestSpec.day}T09:00:00.000Z' END,
      dispatched_at = CASE WHEN status = 'building' THEN NULL ELSE '${newestSpec.day}T09:00:00.000Z' END WHERE id = '${newestShip.id}'`);
    if (newestSpec.received) sql(cloud.data, `UPDATE shipment_lines SET received = 1 WHERE shipment_id = '${newestShip.id}' AND barcode = '${s}'`);
    if (newestSpec.closed) sql(cloud.data, `UPDATE shipments SET status = 'closed', closed_at = dispatched_at WHERE id = '${newestShip.id}'`);
    return { auth, newest: newestShip.id, older: olderShip.id };
  }

  /** The colour names of H26018's slots for the buyer of `auth`, by slot. */
  async function h26018Colours(auth) {
    const options = await cloud.rpc(auth, 'quenor_shipment_colour_options_v326', { p_origin_country: 'Sri Lanka', p_style_code: 'H26018' });
    return Object.fromEntries(options.rows.map((o) => [o.colour_slot, o.colour]));
  }

  const FLAG = 'vantle_v419_h26018_repair_done';
  const PROTECTED = 'H26018 auto-repair protected the newest manifest: it was not an exact same-day unreceived duplicate of an older confirmed H26018 shipment';

  test('one-time repair: an exact same-day unreceived duplicate is emptied once, Wine becomes Maroon, the flag is set', async (t) => {
    const fixture = await repairFixture('RPOK');
    const olderBefore = await cloudLines(fixture.older, fixture.auth);
    const { page, calls, errors, warnings, context } = await openDevice(t, fixture.auth);
    await waitText(page, 'shipStatus', 'H26018 REPAIR · H26018 Wine restored to Maroon everywhere · exact duplicate H26018 manifest removed (3 pieces)');
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), FLAG), 'done');
    assert.deepEqual(await cloudLines(fixture.newest, fixture.auth), {});
    assert.deepEqual(await cloudLines(fixture.older, fixture.auth), Object.fromEntries(Object.entries(olderBefore)
      .map(([b, [e, r]]) => [b, [e, r, 'Maroon']])));
    assert.deepEqual(await h26018Colours(fixture.auth), { 3: 'Maroon' });
    assert.deepEqual(warnings, []);
    assert.equal(await page.evaluate((id) => Boolean(document.querySelector(`[data-view-ship="${id}"]`)), fixture.newest), false);

    // The next start on this device (same storage) makes none of the repair's calls.
    const from = calls.length;
    const second = await context.newPage();
    const secondCalls = [];
    second.on('request', (r) => { const m = /\/rest\/v1\/rpc\/([\w]+)/.exec(r.url()); if (m) secondCalls.push(m[1]); });
    await second.goto(pageUrl);
    await waitLoaded(second);
    assert.equal(secondCalls.filter((n) => n === 'quenor_shipment_colour_options_v326').length, 0);
    assert.equal(secondCalls.filter((n) => n === 'quenor_shipments_page_v314').length, 1);
    assert.equal(await second.evaluate(() => runH26018RepairOnce()), false);
    assert.equal(calls.length, from);
    assert.deepEqual(errors, []);
  });

  test('one-time repair: a newest manifest missing any one condition is left untouched, with a console warning', async (t) => {
    const cases = [
      // [buyer code, what is missing, fixture options]
      ['RPDAY', 'made on another day', { newest: { day: '2026-09-19' }, maroon: true }],
      ['RPQTY', 'one quantity differs', { newest: { lines: { s: 2, m: 2 } } }],
      ['RPSTY', 'a line of another style', { newest: { lines: { s: 2, m: 1, other: 1 } } }],
      ['RPREC', 'one piece received', { newest: { received: true } }],
      ['RPCLO', 'the newest is closed', { newest: { closed: true } }],
      ['RPOPN', 'the older one is not confirmed', { older: false }],
    ];
    for (const [code, missing, options] of cases) {
      const fixture = await repairFixture(code, options);
      const before = await cloudLines(fixture.newest, fixture.auth);
      const { page, calls, errors, warnings } = await openDevice(t, fixture.auth);
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), FLAG), 'done', missing);
      assert.deepEqual(warnings, [PROTECTED], missing);
      const removals = calls.filter((c) => c.name === 'quenor_shipment_colour_save_v326' && c.args.p_colour.startsWith('@QUENOR_MANIFEST_REMOVE@'));
      assert.deepEqual(removals, [], missing);
      const after = await cloudLines(fixture.newest, fixture.auth);
      assert.deepEqual(Object.fromEntries(Object.entries(after).map(([b, [e, r]]) => [b, [e, r]])),
        Object.fromEntries(Object.entries(before).map(([b, [e, r]]) => [b, [e, r]])), missing);
      // Slots 03 Wine and 05 Maroon both present: no rename; otherwise Wine became Maroon.
      assert.deepEqual(await h26018Colours(fixture.auth), options.maroon ? { 3: 'Wine', 5: 'Maroon' } : { 3: 'Maroon' }, missing);
      assert.deepEqual(errors, [], missing);
    }
  });

  test('one-time repair: a failed list load leaves the flag unset and the next refresh completes it', async (t) => {
    const fixture = await repairFixture('RPNET', { newest: { day: '2026-09-20' } });
    const context = await browser.newContext();
    t.after(() => context.close());
    await context.addInitScript(([key, value]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, value);
    }, [AUTH_KEY, JSON.stringify(fixture.auth)]);
    // The workspace's own list load passes; the repair's list load (the second) fails once.
    let lists = 0;
    await context.route('**/rest/v1/rpc/quenor_shipments_page_v314', (route) => (++lists === 2 ? route.abort() : route.continue()));
    const page = await context.newPage();
    const warnings = [];
    page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
    await page.goto(pageUrl);
    await waitLoaded(page);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), FLAG), null);
    assert.equal(warnings.length, 1);
    assert.match(warnings[0], /^H26018 duplicate repair /);
    await page.evaluate(() => refreshCurrentRole());
    await page.waitForFunction((k) => localStorage.getItem(k) === 'done', FLAG, WAIT);
    assert.deepEqual(warnings.slice(1), [PROTECTED]);
  });
});

/** Waits until `done` holds in the test process while the page answers (dialog handlers run meanwhile). */
async function assertSettled(page, done) {
  const deadline = Date.now() + WAIT.timeout;
  while (!done()) {
    if (Date.now() > deadline) assert.fail('the dialogs did not come');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
  }
}
