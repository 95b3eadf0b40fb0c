// The fabric workspace in Chromium against the real quenor-cloud: entering it from the buyer
// chooser and from the session card under a fabric session of its own, receiving a lot (one
// EAN-13 per roll), scanning a roll, its actions with their refusals (the page's own and the
// cloud's), the ledger's filters, search and paging, the full CSV read in pages of 500 and
// delivered under the fabric session, leaving (the main session intact and still renewing), and
// the look at 1280 and 430 px (screenshots under build/screenshots/ for review by eye).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, after, test } from 'node:test';
import { launchBrowser, buildPageHtml, servePage, dismissLoader, followSaveLink, AUTH_KEY, PAGE_DIR, DELIVERY_PANEL } from './harness.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';

const skip = fs.existsSync(CLOUD_BINARY) ? false : `quenor-cloud is not built (${CLOUD_BINARY})`;
const SHOT_DIR = path.join(PAGE_DIR, '..', 'build', 'screenshots');
const PASSWORD = 'Fabric-floor-2026!';
const ONE_CLICK_PATH = '/functions/v1/quenor-vantle-staff-one-click';
const BRIDGE_PATH = '/functions/v1/quenor-vantle-download-bridge-v367';
const RPC = '/rest/v1/rpc/';
const LONG_STORE = 'Katunayake Export Processing Zone Fabric Store North Annex';
const ACCOUNTS = {
  group: ['ops@quenor.test', 'group', 'NW'],
  inventory: ['inventory@quenor.test', 'inventory_manager', 'NW'],
  buyer: ['buyer@northwind.test', 'buyer', 'NW'],
};

let cloud;
let browser;
let pageUrl;
let server;
/** Why the fabric tests cannot run against this cloud (it serves no one-click sign-in), or null. */
let missing = null;

before(async () => {
  if (skip) return;
  cloud = await startCloud();
  const d = ['--data', cloud.data];
  cloud.cli(['buyer', 'add', '--code', 'NW', '--name', 'Northwind', '--email', 'buyer@northwind.test', ...d]);
  cloud.cli(['location', 'add', '--name', 'Colombo Facility', '--type', 'shipping_facility', '--buyer', 'NW', '--origin', 'Sri Lanka', ...d]);
  cloud.cli(['location', 'add', '--name', 'Northwind Warehouse', '--type', 'warehouse', '--buyer', 'NW', '--default', ...d]);
  cloud.cli(['location', 'add', '--name', 'Central Fabric Store', '--type', 'fabric_store', '--default', ...d]);
  cloud.cli(['location', 'add', '--name', 'Overflow Fabric Store', '--type', 'fabric_store', ...d]);
  cloud.cli(['location', 'add', '--name', LONG_STORE, '--type', 'fabric_store', ...d]);
  for (const [email, role, ...buyers] of Object.values(ACCOUNTS)) {
    cloud.cli(['user', 'add', '--email', email, '--role', role, ...buyers.flatMap((b) => ['--buyer', b]), ...d], PASSWORD + '\n');
  }
  missing = await fabricMissing();
  browser = await launchBrowser();
  server = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key }));
  pageUrl = server.url;
  fs.mkdirSync(SHOT_DIR, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
  await cloud?.stop();
});

/* ---- Cloud helpers (called as the page calls them) ---- */

/** A fabric session for a signed-in account: the one-click hand-off, then its verification. */
async function fabricSessionOf(email) {
  const main = await cloud.signIn(email, PASSWORD);
  const handoff = await fetch(cloud.url + ONE_CLICK_PATH, {
    method: 'POST',
    headers: { apikey: cloud.key, Authorization: `Bearer ${main.access_token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ workspace: 'inventory_manager' }),
  });
  const { token_hash: tokenHash } = await handoff.json();
  const verified = await fetch(cloud.url + '/auth/v1/verify', {
    method: 'POST',
    headers: { apikey: cloud.key, 'Content-Type': 'application/json' },
    body: JSON.stringify({ type: 'email', token_hash: tokenHash }),
  });
  assert.equal(verified.status, 200);
  return verified.json();
}

/** Why this cloud cannot serve the fabric workspace (no fabric sign-in or functions), or null. */
async function fabricMissing() {
  try {
    await cloud.rpc(await fabricSessionOf(ACCOUNTS.inventory[0]), 'quenor_fabric_dashboard_v353', {});
    return null;
  } catch (e) {
    return `this quenor-cloud has no fabric workspace yet (${e.message})`;
  }
}

/** A lot of `count` rolls of one fabric, created under a fabric session. */
function createLot(fabric, name, count, qty = 10) {
  return cloud.rpc(fabric, 'quenor_fabric_create_lot_v353', {
    p_fabric_name: name, p_origin_country: 'Bangladesh', p_roll_quantities: Array(count).fill(qty), p_stock_unit: 'yd',
  });
}

/** Whether 13 digits carry a valid EAN-13 check digit. */
function validEan13(code) {
  if (!/^\d{13}$/.test(code)) return false;
  const sum = [...code.slice(0, 12)].reduce((s, d, i) => s + Number(d) * (i % 2 ? 3 : 1), 0);
  return (10 - (sum % 10)) % 10 === Number(code[12]);
}

/* ---- Page helpers ---- */

/** A fresh browser context on the page, started, with the opening animation gone. */
async function startPage(t, { width = 1280, height = 900 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const calls = [];
  page.on('request', (r) => {
    if (r.method() === 'POST') calls.push({ path: new URL(r.url()).pathname + new URL(r.url()).search, auth: r.headers().authorization, body: r.postData() });
  });
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.boot === 'done');
  await dismissLoader(page);
  return { context, page, errors, calls };
}

/** Signs in through the sign-in view. */
async function signIn(page, email) {
  await page.fill('#ownerEmail', email);
  await page.fill('#ownerPassword', PASSWORD);
  await page.click('#ownerLogin');
}

/** Waits until the workspace message line reads `text` (a string or a pattern). */
function fabricMessage(page, text, kind) {
  const pattern = text instanceof RegExp ? text.source : null;
  return page.waitForFunction(([want, re, k]) => {
    const line = document.getElementById('fMsg');
    const hit = re ? new RegExp(re).test(line.textContent) : line.textContent === want;
    return hit && (!k || line.className === 'fabric-msg ' + k);
  }, [pattern ? null : text, pattern, kind]);
}

/** Opens the fabric workspace with an entry control and waits for the first ledger page. */
async function enterFabric(page, control) {
  await page.click(control);
  await page.waitForSelector('#fabricView:not(.hidden)');
  await page.waitForFunction(() => document.getElementById('fPage').textContent !== '—' && !fabricState.ledgerBusy);
}

/** What the frame shows: which top views are visible and the body class. */
function views(page) {
  return page.evaluate(() => ({
    shown: ['loginView', 'accessView', 'appView', 'fabricView'].filter((id) => !document.getElementById(id).classList.contains('hidden')),
    header: getComputedStyle(document.querySelector('body > .top')).display,
    open: document.body.classList.contains('fabric-open'),
  }));
}

/** The rolls shown in the ledger: code line and barcode of each card. */
function ledgerCards(page) {
  return page.$$eval('#fRollCards .fabric-roll-card', (cards) => cards.map((c) => ({
    code: c.querySelector('.fabric-roll-code').textContent,
    barcode: c.querySelector('.fabric-ean').textContent,
  })));
}

/** The database functions the page called since `from` (index into `calls`). */
function rpcNames(calls, from = 0) {
  return calls.slice(from).filter((c) => c.path.startsWith(RPC)).map((c) => c.path.slice(RPC.length));
}

/**
 * Loads a roll in the SCAN panel by typing `typed` (its barcode unless given) and pressing Enter,
 * and waits until the roll is open and the dashboard has reported after it.
 */
async function openRoll(page, barcode, typed = barcode) {
  await page.click('#fTabScan');
  await page.evaluate(() => { document.getElementById('fMsg').textContent = ''; });
  await page.fill('#fBarcode', typed);
  await page.press('#fBarcode', 'Enter');
  await page.waitForFunction((b) => fabricState.current?.barcode === b && document.getElementById('fMsg').textContent === 'Fabric Inventory synced with live cloud.', barcode);
}

/** Runs `action` and waits for the ledger load it starts; gives the pager's range text. */
async function ledgerAfter(page, action) {
  const answered = page.waitForResponse((r) => r.url().endsWith('/quenor_fabric_inventory_page_v353'));
  await action();
  await answered;
  await page.waitForFunction(() => !fabricState.ledgerBusy);
  return page.textContent('#fPage');
}

/** Opens the five action groups of the SCAN panel (all closed at first), as a user would. */
async function openActionGroups(page) {
  for (const summary of await page.$$('#fScanPanel summary')) await summary.click();
  assert.equal(await page.$$eval('#fScanPanel details', (all) => all.every((d) => d.open)), true);
}

/** Presses an action button and waits until the action, its reload and the dashboard are done. */
async function act(page, button) {
  await page.evaluate(() => { document.getElementById('fMsg').textContent = ''; });
  await page.click(button);
  await page.waitForFunction(() => {
    const line = document.getElementById('fMsg');
    return line.className === 'fabric-msg bad' || line.textContent === 'Fabric Inventory synced with live cloud.';
  });
  return page.evaluate(() => [document.getElementById('fMsg').textContent, document.getElementById('fMsg').className]);
}

/** Saves a screenshot of the fabric view at the page's width: its top, at most 1600 px of it. */
async function shoot(page, name) {
  const width = page.viewportSize().width;
  const height = await page.evaluate(() => document.getElementById('fabricView').scrollHeight);
  await page.setViewportSize({ width, height: Math.min(1600, Math.max(900, height)) });
  await page.screenshot({ path: path.join(SHOT_DIR, `${name}-${width}.png`) });
  await page.setViewportSize({ width, height: 900 });
}

test('group staff enter from the chooser, receive a lot, scan and work a roll, leave, and the main session is intact and still renews', { skip }, async (t) => {
  if (missing) return t.skip(missing);
  const { context, page, errors, calls } = await startPage(t);
  await signIn(page, ACCOUNTS.group[0]);
  await page.waitForSelector('#accessView:not(.hidden)');
  const mainBefore = await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY);

  await enterFabric(page, '#openFabricWorkspace');
  assert.deepEqual(await views(page), { shown: ['fabricView'], header: 'none', open: true });
  const oneClick = calls.find((c) => c.path === ONE_CLICK_PATH);
  assert.equal(oneClick.auth, 'Bearer ' + JSON.parse(mainBefore).access_token);
  assert.deepEqual(JSON.parse(oneClick.body), { workspace: 'inventory_manager' });
  const fabricAuth = await page.evaluate(() => fabricState.auth);
  assert.notEqual(fabricAuth.access_token, JSON.parse(mainBefore).access_token);
  assert.ok(fabricAuth.expires_at >= Math.floor(Date.now() / 1000) + fabricAuth.expires_in - 5);
  // Every fabric call goes out under the fabric session; the stored main session is untouched.
  for (const c of calls.filter((x) => x.path.startsWith(RPC))) {
    if (c.path.includes('fabric') || c.path.endsWith('company_session_context_v299')) assert.equal(c.auth, 'Bearer ' + fabricAuth.access_token, c.path);
  }
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY), mainBefore);
  assert.equal(await page.textContent('#fLedgerCount'), '0 rolls');
  assert.equal(await page.textContent('#fPage'), '0–0 of 0');
  assert.equal(await page.textContent('#fRollCards'), 'No fabric rolls match these filters yet.');
  assert.deepEqual(await page.$$eval('#fPrev, #fNext', (b) => b.map((x) => x.disabled)), [true, true]);
  // Pickers: fabric locations only; the default fabric store preselected in both.
  const pickers = await page.evaluate(() => ['fMoveLoc', 'fReceiveLoc'].map((id) => {
    const s = document.getElementById(id);
    return { options: [...s.options].map((o) => o.textContent), picked: s.options[s.selectedIndex]?.textContent };
  }));
  assert.equal(pickers[0].options.includes('Colombo Facility'), false);
  assert.ok(pickers[0].options.includes('Central Fabric Store') && pickers[0].options.includes('Overflow Fabric Store'));
  assert.deepEqual(pickers[1].options, ['Use default location', ...pickers[0].options]);
  assert.deepEqual([pickers[0].picked, pickers[1].picked], ['Central Fabric Store', 'Central Fabric Store']);

  // RECEIVE: a lot of three rolls, one EAN-13 each.
  await page.click('#fTabReceive');
  await page.fill('#fName', 'Cotton Twill');
  await page.fill('#fColour', ' Navy  Blue ');
  await page.fill('#fGsm', '0');
  await page.fill('#fRollQty', '52.4\n49.8, 51.2');
  await page.click('#fCreateLot');
  await page.waitForFunction(() => / is live\. Use BROWSE to view all rolls or scan any generated EAN\.$/.test(document.getElementById('fReceiveMsg').textContent));
  const lotCall = JSON.parse(calls.find((c) => c.path.endsWith('quenor_fabric_create_lot_v353')).body);
  assert.deepEqual([lotCall.p_roll_quantities, lotCall.p_colour, lotCall.p_gsm, lotCall.p_location_id, lotCall.p_width_unit, lotCall.p_stock_unit],
    [[52.4, 49.8, 51.2], 'Navy  Blue', null, (await page.inputValue('#fReceiveLoc')), 'in', 'm']);
  const created = await page.$$eval('#fCreatedRolls .fabric-created-row', (rows) => rows.map((r) => [r.children[0].textContent, r.children[1].textContent]));
  assert.deepEqual(created.map(([left]) => left), ['Roll 1 · 52.4 m', 'Roll 2 · 49.8 m', 'Roll 3 · 51.2 m']);
  const eans = created.map(([, code]) => code);
  assert.equal(new Set(eans).size, 3);
  for (const ean of eans) assert.ok(validEan13(ean) && ean.startsWith('29'), ean);
  assert.equal(await page.inputValue('#fRollQty'), '', 'the quantities are emptied');
  assert.equal(await page.inputValue('#fName'), 'Cotton Twill', 'the rest stays for the next lot');
  const lotCode = (await page.textContent('#fReceiveMsg')).split(' ')[0];
  assert.match(lotCode, /^FAB-\d{4}-\d{4}$/);
  assert.equal(await page.textContent('#fTotal'), '3');

  // PRINT ROLL LABELS: the lot's labels, built under the fabric session, reach the delivery panel.
  await page.click('#fCreatedRolls [data-print-lot]');
  await page.click('#modal:not(.hidden) [data-label-layout="50x30"]');
  await page.waitForSelector(`#${DELIVERY_PANEL} a`);
  const labels = await followSaveLink(context, page);
  assert.match(labels.name, new RegExp(`^Quenor-Global-Inventory-\\d{4}-\\d{2}-\\d{2}-Labels-${lotCode}-50x30\\.pdf$`));
  assert.equal(labels.bytes.subarray(0, 5).toString('latin1'), '%PDF-');
  const labelCall = calls.find((c) => c.path === '/functions/v1/quenor-vantle-fabric-labels-v431');
  assert.equal(labelCall.auth, 'Bearer ' + fabricAuth.access_token);
  assert.deepEqual(Object.keys(JSON.parse(labelCall.body)), ['lot_id', 'layout']);
  assert.equal(await page.textContent('#fReceiveMsg'), `Downloaded ${labels.name} · single 50 × 30 mm labels.`);
  await page.evaluate((id) => document.getElementById(id).remove(), DELIVERY_PANEL);

  // BROWSE shows the lot; OPEN ROLL opens the first roll in SCAN.
  await page.click('#fTabLedger');
  await page.waitForFunction(() => document.getElementById('fPage').textContent === '1–3 of 3');
  assert.equal(await page.textContent('#fLedgerCount'), '3 rolls');
  assert.deepEqual((await ledgerCards(page)).map((c) => c.barcode).sort(), [...eans].sort());
  await page.click(`[data-fopen="${eans[0]}"]`);
  await page.waitForFunction((b) => fabricState.current?.barcode === b && document.getElementById('fMsg').textContent === 'Fabric Inventory synced with live cloud.', eans[0]);
  assert.equal(await page.isVisible('#fScanPanel'), true);
  assert.equal(await page.inputValue('#fBarcode'), eans[0]);
  assert.match(await page.textContent('#fDetail h3'), new RegExp(`^${lotCode} · Cotton Twill$`));
  assert.equal(await page.textContent('.fabric-hero-qty strong'), '52.4 m');
  assert.equal(await page.textContent('#fHistory .fabric-history-item b'), 'LOT RECEIVED');
  assert.equal(await page.inputValue('#fCorrect'), '52.4');
  await openActionGroups(page);

  // An action: usage, then the roll reloaded with its history.
  await page.fill('#fUseQty', '10.5');
  await page.fill('#fUseRef', 'Cut ticket 7');
  assert.deepEqual(await act(page, '#fUse'), ['Fabric Inventory synced with live cloud.', 'fabric-msg ok']);
  assert.equal(await page.textContent('.fabric-hero-qty strong'), '41.9 m');
  assert.match(await page.textContent('#fDetail .fabric-status'), /^PART USED$/);
  assert.match(await page.textContent('#fHistory .fabric-history-item'), /^USAGE · 52\.4 → 41\.9 · Cut ticket 7/);
  const use = JSON.parse(calls.filter((c) => c.path.endsWith('quenor_fabric_use_v353')).pop().body);
  assert.deepEqual(use, { p_barcode: eans[0], p_qty: 10.5, p_reference: 'Cut ticket 7', p_reason: 'Cut ticket 7' });

  // A token renewal during a fabric call renews the fabric session only.
  const skew = (fabricAuth.expires_in - 80) * 1000;
  await page.evaluate((ms) => { const real = Date.now; Date.now = () => real() + ms; }, skew);
  const from = calls.length;
  // The line already reads "synced" after the action: cleared, so the wait is for this refresh.
  await page.evaluate(() => { document.getElementById('fMsg').textContent = ''; });
  await page.click('#fRefresh');
  await fabricMessage(page, 'Fabric Inventory synced with live cloud.', 'ok');
  const renewal = calls.slice(from).find((c) => c.path === '/auth/v1/token?grant_type=refresh_token');
  assert.equal(JSON.parse(renewal.body).refresh_token, fabricAuth.refresh_token, 'renewed with the fabric refresh token');
  const renewed = await page.evaluate(() => fabricState.auth);
  // (The access token may read the same when minted within the same second; the pair rotates.)
  assert.notEqual(renewed.refresh_token, fabricAuth.refresh_token, 'the fabric pair was replaced');
  assert.equal(calls.slice(from).find((c) => c.path.endsWith('quenor_fabric_dashboard_v353')).auth, 'Bearer ' + renewed.access_token);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY), mainBefore, 'the stored main session is untouched');
  assert.equal(await page.evaluate(() => JSON.stringify(signinState.auth)), mainBefore, 'and so is the one in memory');

  // Leaving reloads the page, which resumes the main session in the chooser.
  const reloaded = page.waitForEvent('framenavigated');
  const sent = calls.length;
  await page.click('#fabricExit');
  await reloaded;
  await page.waitForFunction(() => document.body.dataset.boot === 'done');
  assert.equal(calls.slice(sent).filter((c) => c.path.includes('fabric') || c.path === ONE_CLICK_PATH).length, 0, 'nothing fabric is sent on leaving');
  assert.deepEqual((await views(page)).shown, ['accessView']);
  assert.equal(await page.evaluate(() => fabricState.auth), null);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY), mainBefore);
  // ... and it still renews: with fewer than 90 seconds left, the next call renews the main session.
  const main = JSON.parse(mainBefore);
  await page.evaluate((ms) => { const real = Date.now; Date.now = () => real() + ms; }, (main.expires_in - 80) * 1000);
  const beforeRenewal = calls.length;
  await page.click('#openInventoryWorkspace');
  await page.waitForFunction(() => /^LIVE SYNC · /.test(document.getElementById('workspaceSub').textContent));
  const mainRenewal = calls.slice(beforeRenewal).find((c) => c.path === '/auth/v1/token?grant_type=refresh_token');
  assert.equal(JSON.parse(mainRenewal.body).refresh_token, main.refresh_token);
  const stored = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY));
  assert.notEqual(stored.refresh_token, main.refresh_token, 'the renewed main pair is stored');
  assert.equal(await page.isVisible('#fabricLoginBtn'), false, 'group staff enter from the chooser, not the session card');
  assert.deepEqual(errors, []);
});

test('roll refusals: the page\'s own checks send nothing, the cloud\'s leave the roll as it was', { skip }, async (t) => {
  if (missing) return t.skip(missing);
  const fabric = await fabricSessionOf(ACCOUNTS.inventory[0]);
  const lot = await createLot(fabric, 'Refusal Rib', 2, 20);
  const [first, second] = lot.rolls.map((r) => r.barcode);
  const { page, errors, calls } = await startPage(t);
  await signIn(page, ACCOUNTS.inventory[0]);
  await page.waitForSelector('#fabricLoginBtn:not(.hidden)');
  await enterFabric(page, '#fabricLoginBtn');

  // Before any roll is open, and codes of the wrong length.
  const local = async (setup, button, text, arg = null) => {
    await page.evaluate(setup, arg);
    await page.evaluate(() => { document.getElementById('fMsg').textContent = ''; });
    const from = calls.length;
    await page.click(button);
    await fabricMessage(page, text, 'bad');
    assert.deepEqual(rpcNames(calls, from), [], `${text}: nothing is sent`);
  };
  await page.click('#fTabScan');
  await openActionGroups(page);
  await local(() => {}, '#fReserve', 'Open a fabric roll first.');
  for (const code of ['290000000001', '29000000000160', '']) {
    await local((c) => { document.getElementById('fBarcode').value = c; }, '#fScan', 'Enter or scan the full 13-digit Fabric EAN.', code);
  }

  // Blanks and dashes between the digits are dropped before the 13-digit check.
  await openRoll(page, first, `${first.slice(0, 4)} ${first.slice(4, 8)}-${first.slice(8)}`);
  const ownChecks = [
    [() => { document.getElementById('fUseQty').value = ''; }, '#fUse', 'Enter a fabric usage quantity greater than zero.'],
    [() => { document.getElementById('fUseQty').value = '-2'; }, '#fUse', 'Enter a fabric usage quantity greater than zero.'],
    [() => { document.getElementById('fUseQty').value = '0'; }, '#fUse', 'Enter a fabric usage quantity greater than zero.'],
    [() => { document.getElementById('fCorrect').value = '-1'; document.getElementById('fCorrectReason').value = 'Count'; }, '#fAdjust', 'Enter a valid remaining quantity.'],
    [() => { document.getElementById('fCorrect').value = '5'; document.getElementById('fCorrectReason').value = '  '; }, '#fAdjust', 'Correction reason is required.'],
    [() => { document.getElementById('fMoveLoc').selectedIndex = -1; }, '#fMove', 'Choose a location first.'],
  ];
  for (const [setup, button, text] of ownChecks) await local(setup, button, text);

  // A failed load of another code leaves the open roll; an action still applies to it.
  await page.fill('#fBarcode', '2999999999999');
  await page.evaluate(() => { document.getElementById('fMsg').textContent = ''; });
  await page.click('#fScan');
  await fabricMessage(page, /\S/, 'bad');
  assert.equal(await page.evaluate(() => fabricState.current.barcode), first);

  // The cloud's refusals, by the roll's status: nothing changes, the message is the cloud's.
  const detailOf = () => page.evaluate(() => [fabricState.current.status, fabricState.current.remaining_qty, document.getElementById('fDetail').innerHTML]);
  const refusals = [
    ['in stock: RELEASE', '#fRelease'],
    ['quarantined: usage', '#fUse', '#fQuarantine'],
    ['quarantined: QUARANTINE again', '#fQuarantine'],
    ['quarantined: RESERVE', '#fReserve'],
  ];
  await page.fill('#fUseQty', '1');
  for (const [name, button, before] of refusals) {
    if (before) assert.deepEqual(await act(page, before), ['Fabric Inventory synced with live cloud.', 'fabric-msg ok'], name);
    const was = await detailOf();
    const [text, kind] = await act(page, button);
    assert.equal(kind, 'fabric-msg bad', name);
    assert.match(text, /\S/, name);
    assert.doesNotMatch(text, /^Cloud error/, `${name}: a sentence from the cloud`);
    assert.deepEqual(await detailOf(), was, `${name}: the roll is as it was`);
  }
  // RELEASE lifts the hold; a correction to an empty box with a reason sets 0 (used up).
  assert.deepEqual(await act(page, '#fRelease'), ['Fabric Inventory synced with live cloud.', 'fabric-msg ok']);
  assert.match(await page.textContent('#fDetail .fabric-status'), /^IN STOCK$/);
  await page.fill('#fCorrect', '');
  await page.fill('#fCorrectReason', 'Roll damaged in transit');
  assert.deepEqual(await act(page, '#fAdjust'), ['Fabric Inventory synced with live cloud.', 'fabric-msg ok']);
  assert.match(await page.textContent('#fDetail .fabric-status'), /^USED UP$/);
  assert.equal(JSON.parse(calls.filter((c) => c.path.endsWith('quenor_fabric_adjust_v353')).pop().body).p_new_remaining, 0);

  // Style: set (as typed, trimmed), then blank unassigns; move to another store with rack and bin.
  await openRoll(page, second);
  await page.fill('#fStyle', '  h26-025m ');
  assert.deepEqual(await act(page, '#fAssign'), ['Fabric Inventory synced with live cloud.', 'fabric-msg ok']);
  assert.equal(await page.evaluate(() => fabricState.current.assigned_style), 'h26-025m');
  await page.fill('#fStyle', ' ');
  await act(page, '#fAssign');
  assert.equal(JSON.parse(calls.filter((c) => c.path.endsWith('quenor_fabric_assign_style_v353')).pop().body).p_style_code, null);
  assert.equal(await page.evaluate(() => fabricState.current.assigned_style ?? ''), '');
  await page.selectOption('#fMoveLoc', { label: 'Overflow Fabric Store' });
  await page.fill('#fRack', ' A-03 ');
  await page.fill('#fBin', '');
  await act(page, '#fMove');
  assert.deepEqual(await page.$$eval('#fDetail .fabric-metric strong', (s) => s.map((x) => x.textContent).slice(3, 5)), ['Overflow Fabric Store', 'A-03 / —']);

  // The lot form's own checks go to both message lines and send nothing.
  await page.click('#fTabReceive');
  const lotChecks = [
    ['', '52', 'Fabric Name / Construction is required.'],
    ['Twill', ' ', 'Add at least one roll quantity.'],
    ['Twill', '0, -3, abc, x', 'Every roll quantity must be a number greater than zero. Check: 0, -3, abc'],
    ['Twill', Array(1000).fill('1').join('\n'), 'Maximum 999 rolls per lot.'],
  ];
  for (const [name, qty, text] of lotChecks) {
    await page.fill('#fName', name);
    await page.fill('#fRollQty', qty);
    const from = calls.length;
    await page.click('#fCreateLot');
    assert.deepEqual(await page.evaluate(() => ['fReceiveMsg', 'fMsg'].map((id) => [document.getElementById(id).textContent, document.getElementById(id).className])),
      [[text, 'fabric-receive-msg bad'], [text, 'fabric-msg bad']]);
    assert.deepEqual(rpcNames(calls, from), [], text);
  }
  assert.deepEqual(errors, []);
});

test('the ledger: 85 rolls in pages of 40, filters and search start again at the first page', { skip }, async (t) => {
  if (missing) return t.skip(missing);
  const fabric = await fabricSessionOf(ACCOUNTS.inventory[0]);
  const lot = await createLot(fabric, 'Pager Poplin', 85, 30);
  const barcodes = lot.rolls.map((r) => r.barcode);
  await cloud.rpc(fabric, 'quenor_fabric_set_status_v353', { p_barcode: barcodes[4], p_status: 'quarantine', p_reason: 'Test hold' });
  for (const b of barcodes.slice(0, 2)) await cloud.rpc(fabric, 'quenor_fabric_assign_style_v353', { p_barcode: b, p_style_code: 'H26-030' });

  const { page, errors, calls } = await startPage(t);
  await signIn(page, ACCOUNTS.group[0]);
  await page.waitForSelector('#accessView:not(.hidden)');
  await enterFabric(page, '#openFabricWorkspace');
  const pageCall = () => JSON.parse(calls.filter((c) => c.path.endsWith('quenor_fabric_inventory_page_v353')).pop().body);

  await page.fill('#fSearch', '  Pager Poplin ');
  assert.equal(await ledgerAfter(page, () => page.press('#fSearch', 'Enter')), '1–40 of 85');
  assert.equal(pageCall().p_search, 'Pager Poplin');
  assert.equal(await page.textContent('#fMsg'), 'Showing 1–40 of 85 fabric roll(s).');
  assert.equal(await page.textContent('#fLedgerCount'), '85 rolls');
  assert.equal((await ledgerCards(page)).length, 40);
  assert.ok((await ledgerCards(page)).every((c) => / · Roll \d+ · Bangladesh$/.test(c.code)));
  assert.deepEqual(await page.$$eval('#fPrev, #fNext', (b) => b.map((x) => x.disabled)), [true, false]);
  assert.equal(await ledgerAfter(page, () => page.click('#fNext')), '41–80 of 85');
  assert.equal(await ledgerAfter(page, () => page.click('#fNext')), '81–85 of 85');
  assert.equal((await ledgerCards(page)).length, 5);
  assert.deepEqual(await page.$$eval('#fPrev, #fNext', (b) => b.map((x) => x.disabled)), [false, true]);
  // Switching panels and back reloads the same page, not the first.
  await page.click('#fTabScan');
  assert.equal(await ledgerAfter(page, () => page.click('#fTabLedger')), '81–85 of 85');
  assert.equal(pageCall().p_offset, 80);
  assert.equal(await ledgerAfter(page, () => page.click('#fPrev')), '41–80 of 85');
  assert.equal(await ledgerAfter(page, () => page.click('#fNext')), '81–85 of 85');

  // A filter change on the third page starts again at the first page.
  assert.equal(await ledgerAfter(page, () => page.selectOption('#fStatus', 'quarantine')), '1–1 of 1');
  assert.deepEqual((await ledgerCards(page)).map((c) => c.barcode), [barcodes[4]]);
  assert.match(await page.textContent('#fRollCards .fabric-status'), /^QUARANTINE$/);
  await ledgerAfter(page, () => page.selectOption('#fStatus', ''));
  assert.equal(await ledgerAfter(page, () => page.selectOption('#fAssignment', 'assigned')), '1–2 of 2');
  assert.deepEqual((await ledgerCards(page)).map((c) => c.barcode).sort(), barcodes.slice(0, 2).sort());
  assert.equal(await ledgerAfter(page, () => page.selectOption('#fAssignment', 'unassigned')), '1–40 of 83');
  // A search by EAN, and a search of only blanks is sent as null.
  await ledgerAfter(page, () => page.selectOption('#fAssignment', 'all'));
  await page.fill('#fSearch', barcodes[70]);
  assert.equal(await ledgerAfter(page, () => page.click('#fSearchBtn')), '1–1 of 1');
  await page.fill('#fSearch', '   ');
  await ledgerAfter(page, () => page.click('#fSearchBtn'));
  const last = pageCall();
  assert.deepEqual([last.p_search, last.p_status, last.p_assignment, last.p_limit, last.p_offset], [null, null, 'all', 40, 0]);
  assert.deepEqual(errors, []);
});

test('EXPORT CSV reads every roll in pages of 500 whatever the filters show and delivers it under the fabric session', { skip }, async (t) => {
  if (missing) return t.skip(missing);
  const fabric = await fabricSessionOf(ACCOUNTS.inventory[0]);
  // 1,234 rolls in all: three reads of 500, 500 and 234.
  const dashboard = await cloud.rpc(fabric, 'quenor_fabric_dashboard_v353', {});
  let toAdd = 1234 - dashboard.total_rolls;
  assert.ok(toAdd > 0);
  while (toAdd > 0) {
    const n = Math.min(999, toAdd);
    await createLot(fabric, 'Export "Voile", fine', n, 12.5);
    toAdd -= n;
  }
  const { context, page, errors, calls } = await startPage(t);
  await signIn(page, ACCOUNTS.inventory[0]);
  await page.waitForSelector('#fabricLoginBtn:not(.hidden)');
  await enterFabric(page, '#fabricLoginBtn');
  await ledgerAfter(page, () => page.selectOption('#fStatus', 'quarantine'));

  const from = calls.length;
  await page.click('#fExport');
  await fabricMessage(page, 'CSV ready · 1234 roll(s) exported.', 'ok');
  const reads = calls.slice(from).filter((c) => c.path.endsWith('quenor_fabric_inventory_page_v353')).map((c) => JSON.parse(c.body));
  assert.deepEqual(reads, [{ p_limit: 500, p_offset: 0 }, { p_limit: 500, p_offset: 500 }, { p_limit: 500, p_offset: 1000 }]);
  await page.waitForSelector(`#${DELIVERY_PANEL} a`);
  const fabricToken = await page.evaluate(() => fabricState.auth.access_token);
  assert.equal(calls.slice(from).find((c) => c.path === BRIDGE_PATH).auth, 'Bearer ' + fabricToken, 'uploaded under the fabric session');
  const { name, bytes } = await followSaveLink(context, page);
  const today = await page.evaluate(() => quenorglobalExportDate());
  assert.equal(name, `Quenor-Global-Fabric-Inventory-${today}.csv`);
  const text = bytes.toString('utf8');
  assert.ok(text.startsWith('\uFEFF"Fabric Code","Fabric Name",'));
  assert.ok(!text.endsWith('\r\n'));
  const lines = text.slice(1).split('\r\n');
  assert.equal(lines.length, 1 + 1234);
  assert.equal(new Set(lines.slice(1).map((l) => l.split('","')[4])).size, 1234, 'every roll once');
  assert.ok(lines.some((l) => l.includes('"Export ""Voile"", fine"')));
  assert.deepEqual(errors, []);
});

test('buyers see no FABRIC entry, and the one-click sign-in refuses them in the session card\'s status line', { skip }, async (t) => {
  const { page, errors } = await startPage(t);
  await signIn(page, ACCOUNTS.buyer[0]);
  await page.waitForFunction(() => /^LIVE SYNC · /.test(document.getElementById('workspaceSub').textContent));
  assert.equal(await page.isVisible('#fabricLoginBtn'), false);
  const content = await page.innerHTML('#fabricLoginBtn');
  // The control is only hidden from buyers: the cloud is what refuses them.
  await page.evaluate(() => fabricOneClick(document.getElementById('fabricLoginBtn')));
  const status = await page.evaluate(() => [document.getElementById('fabricEntryStatus').textContent, document.getElementById('fabricEntryStatus').className]);
  assert.equal(status[1], 'status bad');
  assert.match(status[0], /\S/);
  assert.notEqual(status[0], 'Fabric login failed', 'the cloud says why');
  assert.deepEqual([await page.innerHTML('#fabricLoginBtn'), await page.isDisabled('#fabricLoginBtn')], [content, false]);
  assert.deepEqual((await views(page)).shown, ['appView']);
  assert.equal(await page.evaluate(() => fabricState.auth), null);
  assert.deepEqual(errors, []);
});

test('the fabric view at 1280 and 430 px: no sideways overflow, the breakpoints, screenshots saved', { skip }, async (t) => {
  if (missing) return t.skip(missing);
  // A lot with every detail filled in, in a store with a long name: the newest lot, listed first.
  const fabric = await fabricSessionOf(ACCOUNTS.inventory[0]);
  const context = await cloud.rpc(fabric, 'quenor_company_session_context_v299', {});
  const store = context.locations.find((l) => l.name === LONG_STORE);
  const lot = await cloud.rpc(fabric, 'quenor_fabric_create_lot_v353', {
    p_fabric_name: 'Stretch Denim Twill', p_origin_country: 'Sri Lanka', p_roll_quantities: [61.25, 58.5, 60],
    p_colour: 'Indigo Rinse', p_composition: '98% Cotton 2% Elastane', p_gsm: 340, p_width_value: 58, p_width_unit: 'in',
    p_supplier: 'Lanka Looms', p_mill: 'Biyagama Mill 2', p_batch_lot: 'B-2026-118', p_stock_unit: 'm',
    p_location_id: store.id, p_rack: 'D-11', p_bin: 'B07', p_assigned_style_code: 'H26-025M',
  });
  const firstRoll = lot.rolls[0].barcode;
  await cloud.rpc(fabric, 'quenor_fabric_use_v353', { p_barcode: firstRoll, p_qty: 12.75, p_reference: 'Cut ticket 31', p_reason: 'Cut ticket 31' });

  const { page, errors } = await startPage(t);
  await signIn(page, ACCOUNTS.group[0]);
  await page.waitForSelector('#accessView:not(.hidden)');
  await enterFabric(page, '#openFabricWorkspace');
  const columns = (selector) => page.$eval(selector, (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  const overflow = () => page.$eval('#fabricView', (v) => v.scrollWidth - v.clientWidth);
  for (const width of [1280, 430]) {
    await page.setViewportSize({ width, height: 900 });
    await ledgerAfter(page, () => page.click('#fTabLedger'));
    assert.equal(await overflow(), 0, `ledger at ${width}`);
    assert.deepEqual([await columns('.fabric-grid'), await columns('#fRollCards')], width > 800 ? [4, 2] : [2, 1]);
    // The long place is cut with an ellipsis on the card.
    const cut = await page.$eval(`[data-fopen="${firstRoll}"]`, (b) => {
      const place = [...b.closest('article').querySelectorAll('.fabric-meta strong')].pop();
      return [place.textContent, getComputedStyle(place).textOverflow, place.scrollWidth > place.clientWidth];
    });
    assert.deepEqual(cut, [`${LONG_STORE} · Rack D-11 · Bin B07`, 'ellipsis', true]);
    await shoot(page, 'fabric-ledger');
    await openRoll(page, firstRoll);
    // ... and wraps in the detail tile.
    assert.ok(await page.$eval('#fDetail .fabric-metric:nth-child(4) strong', (e) => e.getBoundingClientRect().height > parseFloat(getComputedStyle(e).lineHeight) * 1.5 || e.scrollWidth <= e.clientWidth));
    if (!(await page.$eval('#fScanPanel details', (d) => d.open))) await page.click('#fScanPanel summary >> nth=0');
    assert.equal(await overflow(), 0, `scan at ${width}`);
    const entry = await page.$$eval('.fabric-scan-entry > *', (els) => els.map((e) => e.getBoundingClientRect()).map((r) => [Math.round(r.left), Math.round(r.width)]));
    if (width <= 430) assert.deepEqual(entry[0], entry[1], 'the barcode box and OPEN ROLL are stacked, the button full width');
    else assert.ok(entry[1][0] > entry[0][0], 'side by side');
    await shoot(page, 'fabric-scan');
    await page.click('#fTabReceive');
    assert.equal(await overflow(), 0, `receive at ${width}`);
    assert.equal(await columns('#fReceivePanel .fabric-form'), width > 800 ? 2 : 1);
    await shoot(page, 'fabric-receive');
  }
  // The balance boxes stay three columns at 430 px.
  await ledgerAfter(page, () => page.click('#fTabLedger'));
  assert.equal(await columns('.fabric-balance'), 3);
  assert.deepEqual(errors, []);
});
