// Sign-in, buyer access and workspace routing in Chromium against the real quenor-cloud:
// every account kind lands in its workspace with its titles, pills and working locations;
// group staff choose a Buyer and a workspace; refusals; page start with a stored session;
// token renewal before expiry; sign-out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { before, after, test } from 'node:test';
import { launchBrowser, buildPageHtml, servePage, openPage, dismissLoader, AUTH_KEY } from './harness.mjs';
import { CLOUD_BINARY, startCloud } from './shipment-cloud.mjs';

const HAVE_CLOUD = fs.existsSync(CLOUD_BINARY);
const LOC_KEY = 'quenorglobal_inventory_v426_location';
const SESSION_KEY = 'quenorglobal_inventory_v426_scan_session';
const PASSWORD = 'Sign-in-test-2026!';
const TOKEN_LIFETIME_S = 120;
const WEBSITE = 'https://www.quenorglobal.test';

const ACCOUNTS = {
  owner: ['owner@quenor.test', 'owner'],
  shipment: ['shipment@quenor.test', 'shipment_facility', 'NW'],
  inventory: ['inventory@quenor.test', 'inventory_manager', 'NW'],
  sales: ['sales@quenor.test', 'sales_erp', 'NW'],
  buyer: ['buyer@northwind.test', 'buyer', 'NW'],
  group: ['ops@quenor.test', 'group', 'NW', 'SW'],
  lonely: ['lonely@quenor.test', 'group'],
  norole: ['norole@quenor.test', 'company'],
};

let cloud;
let browser;
let pageUrl;
let deadUrl;
const servers = [];

before(async () => {
  if (!HAVE_CLOUD) return;
  // The cloud starter passes this process's environment on to the service and its CLI.
  process.env.QUENOR_CLOUD_TOKEN_LIFETIME = String(TOKEN_LIFETIME_S);
  process.env.QUENOR_CLOUD_PASSWORD_HASHING = 'min';
  cloud = await startCloud();
  const d = ['--data', cloud.data];
  cloud.cli(['buyer', 'add', '--code', 'NW', '--name', 'Northwind', '--email', 'buyer@northwind.test', ...d]);
  cloud.cli(['buyer', 'add', '--code', 'SW', '--name', 'Southwind', ...d]);
  cloud.cli(['location', 'add', '--name', 'Colombo Facility', '--type', 'shipping_facility', '--buyer', 'NW', '--origin', 'Sri Lanka', ...d]);
  cloud.cli(['location', 'add', '--name', 'Northwind Warehouse', '--type', 'warehouse', '--buyer', 'NW', '--default', ...d]);
  cloud.cli(['location', 'add', '--name', 'Northwind Store', '--type', 'retail_store', '--buyer', 'NW', ...d]);
  cloud.cli(['location', 'add', '--name', 'Southwind Warehouse', '--type', 'warehouse', '--buyer', 'SW', '--default', ...d]);
  for (const [email, role, ...buyers] of Object.values(ACCOUNTS)) {
    cloud.cli(['user', 'add', '--email', email, '--role', role, ...buyers.flatMap((b) => ['--buyer', b]), ...d], PASSWORD + '\n');
  }
  browser = await launchBrowser();
  const live = await servePage(null, buildPageHtml({ backendUrl: cloud.url, apiKey: cloud.key, companyWebsite: WEBSITE }));
  pageUrl = live.url;
  // The same document against a backend address where nothing answers: the cloud is down.
  const down = await servePage(null, buildPageHtml({ backendUrl: 'http://127.0.0.1:9', apiKey: cloud.key, companyWebsite: WEBSITE }));
  deadUrl = down.url;
  servers.push(live, down);
});

after(async () => {
  await browser?.close();
  await Promise.all(servers.map((s) => s.close()));
  await cloud?.stop();
});

const skip = HAVE_CLOUD ? false : 'quenor-cloud is not built (build/cloud/quenor-cloud)';

/** A fresh browser context on `url` with the page started and the opening animation gone. */
async function startPage(t, url = pageUrl) {
  const { page, errors } = await openPage(t, browser, url);
  await dismissLoader(page);
  await page.waitForFunction(() => document.body.dataset.boot === 'done');
  return { page, errors };
}

/** Types the account's e-mail (as given) and password and presses SIGN IN. */
async function signIn(page, email, password = PASSWORD) {
  await page.fill('#ownerEmail', email);
  await page.fill('#ownerPassword', password);
  await page.click('#ownerLogin');
}

/** Waits until the app view is shown and the workspace refresh that follows has ended. */
function workspaceLoaded(page) {
  return page.waitForFunction(() => !document.getElementById('appView').classList.contains('hidden') &&
    /^(LIVE SYNC|SYNC ERROR) · /.test(document.getElementById('workspaceSub').textContent));
}

/** Waits until the sign-in status line reads something other than the sign-in in progress. */
function signInSettled(page) {
  return page.waitForFunction(() => {
    const status = document.getElementById('loginStatus').textContent;
    return !document.getElementById('ownerLogin').disabled && status !== 'Signing in to Quenor Global…';
  });
}

/** What the frame shows: the visible view and workspace, titles, pills, session card, locations. */
function frame(page) {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const shown = (id) => !document.getElementById(id).classList.contains('hidden');
    const select = document.getElementById('locationSelect');
    return {
      view: ['loginView', 'accessView', 'appView'].filter(shown),
      workspace: ['ownerWorkspace', 'shipmentWorkspace', 'inventoryWorkspace', 'salesWorkspace'].filter(shown),
      title: text('workspaceTitle'),
      session: text('sessionTitle'),
      meta: text('sessionMeta'),
      role: text('rolePill'),
      location: text('locationPill'),
      locations: shown('locationWrap') ? [...select.options].map((o) => o.textContent) : null,
      working: shown('locationWrap') ? select.options[select.selectedIndex]?.textContent : null,
      switchable: shown('workspaceSwitchBtn'),
    };
  });
}

test('each account kind lands in its workspace with its titles, pills, session card and locations', { skip }, async (t) => {
  const cases = [
    ['owner', {
      workspace: ['ownerWorkspace'], title: 'QUENOR GLOBAL · OWNER', session: 'OWNER', role: 'OWNER',
      locations: ['Colombo Facility', 'Northwind Store', 'Northwind Warehouse', 'Southwind Warehouse'],
    }],
    ['shipment', {
      workspace: ['shipmentWorkspace'], title: 'QUENOR GLOBAL · SHIPMENT · Northwind', session: 'SHIPMENT · Northwind',
      meta: 'Northwind · live Supabase role shipment_facility', role: 'SHIPMENT', location: 'SHIPMENT CLOUD', locations: null,
    }],
    ['inventory', {
      workspace: ['inventoryWorkspace'], title: 'QUENOR GLOBAL · INVENTORY · Northwind', session: 'INVENTORY · Northwind',
      meta: 'Northwind · live Supabase role inventory_manager', role: 'INVENTORY', location: 'Northwind Warehouse',
      locations: ['Northwind Store', 'Northwind Warehouse'], working: 'Northwind Warehouse',
    }],
    ['sales', {
      workspace: ['salesWorkspace'], title: 'QUENOR GLOBAL · SALES ERP', session: 'SALES ERP',
      meta: 'Northwind · live Supabase role sales_erp', role: 'SALES ERP', location: 'Northwind Warehouse',
      locations: ['Northwind Store', 'Northwind Warehouse'], working: 'Northwind Warehouse',
    }],
    ['buyer', {
      workspace: ['ownerWorkspace'], title: 'QUENOR GLOBAL · Northwind INVENTORY', session: 'Northwind INVENTORY',
      meta: 'Northwind · inventory-only access', role: 'BUYER', location: 'BUYER INVENTORY', locations: null,
    }],
  ];
  for (const [account, want] of cases) {
    const { page, errors } = await startPage(t);
    // Typed with capitals and blanks: the address is sent trimmed and in lower case.
    await signIn(page, `  ${ACCOUNTS[account][0].toUpperCase()} `);
    await workspaceLoaded(page);
    const got = await frame(page);
    assert.deepEqual(got.view, ['appView'], account);
    assert.deepEqual(got.workspace, want.workspace, account);
    for (const key of ['title', 'session', 'meta', 'role', 'location', 'working']) {
      if (key in want) assert.equal(got[key], want[key], `${account}: ${key}`);
    }
    assert.deepEqual(got.locations && [...got.locations].sort(), want.locations, `${account}: locations`);
    assert.equal(got.switchable, false, account);
    assert.match(await page.textContent('#workspaceSub'), /^LIVE SYNC · /, account);
    assert.equal(await page.inputValue('#ownerPassword'), '', `${account}: password cleared`);
    if (account === 'owner') assert.equal(got.location, got.working, 'owner: the pill names the working location');
    if (account === 'buyer') {
      const tabs = await page.$$eval('[data-owner-tab]', (all) => all.filter((e) => !e.classList.contains('hidden')).map((e) => e.textContent.trim()));
      assert.equal(tabs.length, 1);
      assert.match(tabs[0], /STOCK$/);
      assert.equal(await page.$eval('[data-owner-page].active', (e) => e.getAttribute('data-owner-page')), 'inventory');
    }
    assert.deepEqual(errors, [], account);
  }
});

test('group staff choose a Buyer, enter SHIPMENT and INVENTORY, and WORKSPACES returns to the chooser', { skip }, async (t) => {
  const { page, errors } = await startPage(t);
  await signIn(page, ACCOUNTS.group[0]);
  await page.waitForSelector('#accessView:not(.hidden)');
  assert.deepEqual((await frame(page)).view, ['accessView']);
  assert.equal(await page.textContent('#rolePill'), 'SIGNED OUT');
  assert.equal(await page.textContent('#accessIdentity'), 'ops@quenor.test · choose the Buyer you are working on');
  assert.deepEqual(await page.$$eval('#buyerSelect option', (all) => all.map((o) => o.textContent).sort()),
    ['Northwind · buyer@northwind.test', 'Southwind']);
  assert.equal(await page.textContent('#accessStatus'), 'Buyer workspaces are isolated. Switching Buyer changes all Shipment and Inventory data.');

  await page.selectOption('#buyerSelect', { label: 'Southwind' });
  await page.click('#openShipmentWorkspace');
  await workspaceLoaded(page);
  let got = await frame(page);
  assert.deepEqual([got.view, got.workspace, got.title, got.role, got.location, got.switchable],
    [['appView'], ['shipmentWorkspace'], 'QUENOR GLOBAL · SHIPMENT · Southwind', 'SHIPMENT', 'SHIPMENT CLOUD', true]);

  await page.click('#workspaceSwitchBtn');
  await page.waitForSelector('#accessView:not(.hidden)');
  assert.deepEqual((await frame(page)).view, ['accessView']);
  assert.equal(await page.$eval('#buyerSelect', (s) => s.options[s.selectedIndex].textContent), 'Southwind');

  // A working location kept from before is forgotten: the Buyer's default is chosen afresh.
  await page.evaluate((key) => localStorage.setItem(key, 'somewhere-else'), LOC_KEY);
  await page.selectOption('#buyerSelect', { label: 'Northwind · buyer@northwind.test' });
  await page.click('#openInventoryWorkspace');
  await workspaceLoaded(page);
  got = await frame(page);
  assert.deepEqual([got.view, got.workspace, got.title, got.role, got.switchable],
    [['appView'], ['inventoryWorkspace'], 'QUENOR GLOBAL · INVENTORY · Northwind', 'INVENTORY', true]);
  assert.deepEqual([...got.locations].sort(), ['Northwind Store', 'Northwind Warehouse']);
  assert.equal(got.working, 'Northwind Warehouse');
  assert.equal(got.location, 'Northwind Warehouse');
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), LOC_KEY),
    await page.inputValue('#locationSelect'));
  assert.deepEqual(errors, []);
});

test('group staff without Buyers, a wrong password, an account without a workspace role', { skip }, async (t) => {
  let { page } = await startPage(t);
  await signIn(page, ACCOUNTS.lonely[0]);
  await page.waitForSelector('#accessView:not(.hidden)');
  assert.equal(await page.$$eval('#buyerSelect option', (all) => all.length), 0);
  assert.equal(await page.textContent('#accessStatus'), 'No Buyer accounts are available.');
  await page.click('#openShipmentWorkspace');
  assert.equal(await page.textContent('#accessStatus'), 'Choose a Buyer first.');

  ({ page } = await startPage(t));
  await signIn(page, ACCOUNTS.sales[0], 'not-the-password');
  await signInSettled(page);
  assert.equal(await page.textContent('#loginStatus'),
    'Email or password was rejected. Use the same password as quenorglobal.test, or use Forgot password below.');
  assert.equal(await page.getAttribute('#loginStatus', 'class'), 'status bad');
  assert.equal(await page.textContent('#ownerLogin'), 'SIGN IN TO QUENOR GLOBAL');

  ({ page } = await startPage(t));
  await signIn(page, ACCOUNTS.norole[0]);
  await signInSettled(page);
  const refusal = 'This account is not assigned to a Quenor Global Inventory workspace.';
  assert.equal(await page.textContent('#loginStatus'), refusal);
  assert.deepEqual((await frame(page)).view, ['loginView']);
  assert.ok(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY), 'the new session stays stored');
  // The next start tries the stored session again and, refused the same way, forgets it.
  await page.reload();
  await dismissLoader(page);
  await page.waitForFunction(() => document.body.dataset.boot === 'done');
  assert.equal(await page.textContent('#loginStatus'), 'Sign in again: ' + refusal);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY), null);
});

test('a stored session while the cloud is down: "Sign in again: …" and the session is forgotten', { skip }, async (t) => {
  const session = await cloud.signIn(ACCOUNTS.sales[0], PASSWORD);
  const { page } = await startPage(t, deadUrl);
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), [AUTH_KEY, JSON.stringify(session)]);
  await page.reload();
  await dismissLoader(page);
  await page.waitForFunction(() => document.body.dataset.boot === 'done');
  assert.match(await page.textContent('#loginStatus'), /^Sign in again: \S/);
  assert.equal(await page.getAttribute('#loginStatus', 'class'), 'status bad');
  assert.deepEqual((await frame(page)).view, ['loginView']);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY), null);
});

test('the token is renewed before it expires, and the call goes on with the new one', { skip }, async (t) => {
  const { page, errors } = await startPage(t);
  await signIn(page, ACCOUNTS.group[0]);
  await page.waitForSelector('#accessView:not(.hidden)');
  await page.click('#openInventoryWorkspace');
  await workspaceLoaded(page);
  const first = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), AUTH_KEY);
  assert.equal(first.expires_in, TOKEN_LIFETIME_S);

  // The page's clock moves on until fewer than 90 seconds are left; the token is still valid.
  const skew = (TOKEN_LIFETIME_S - 80) * 1000;
  await page.evaluate((ms) => { const real = Date.now; Date.now = () => real() + ms; }, skew);
  const calls = [];
  page.on('request', (r) => {
    if (r.method() === 'POST') calls.push([new URL(r.url()).pathname + new URL(r.url()).search, r.headers().authorization]);
  });
  await page.click('#workspaceSwitchBtn');
  await page.waitForSelector('#accessView:not(.hidden)');
  const renewed = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), AUTH_KEY);
  assert.deepEqual(calls.slice(0, 2), [
    ['/auth/v1/token?grant_type=refresh_token', undefined],
    ['/rest/v1/rpc/quenor_inventory_portal_context_v426', 'Bearer ' + renewed.access_token],
  ]);
  assert.notEqual(renewed.refresh_token, first.refresh_token, 'the renewal rotated the pair');
  assert.ok(renewed.expires_at >= first.expires_at + (TOKEN_LIFETIME_S - 80) - 1, 'expires_at counts from the renewal');
  assert.deepEqual(errors, []);
});

test('sign-out ends the scanner session and reloads the page signed out', { skip }, async (t) => {
  const { page } = await startPage(t);
  await signIn(page, ACCOUNTS.sales[0]);
  await workspaceLoaded(page);
  const scanner = await page.evaluate(() => rpc('quenor_scanner_start_session', {
    p_device_id: signinState.deviceId, p_device_name: 'Quenor Global Inventory', p_app_version: 'v429-multibuyer-ui',
  }));
  assert.ok(scanner.session_id);
  await page.evaluate(([key, id]) => { signinState.scannerSessionId = id; localStorage.setItem(key, id); }, [SESSION_KEY, scanner.session_id]);
  const finished = page.waitForRequest((r) => r.url().endsWith('/rest/v1/rpc/quenor_scanner_finish_session'));
  const reloaded = page.waitForEvent('framenavigated');
  await page.click('#logoutBtn');
  assert.deepEqual(JSON.parse((await finished).postData()), { p_session_id: scanner.session_id });
  await reloaded;
  await page.waitForFunction(() => document.body.dataset.boot === 'done');
  assert.deepEqual((await frame(page)).view, ['loginView']);
  assert.equal(await page.textContent('#rolePill'), 'SIGNED OUT');
  assert.deepEqual(await page.evaluate(([a, s]) => [localStorage.getItem(a), localStorage.getItem(s)], [AUTH_KEY, SESSION_KEY]), [null, null]);

  // LOG OUT on the chooser does the same.
  await dismissLoader(page);
  await signIn(page, ACCOUNTS.group[0]);
  await page.waitForSelector('#accessView:not(.hidden)');
  const again = page.waitForEvent('framenavigated');
  await page.click('#accessLogout');
  await again;
  await page.waitForFunction(() => document.body.dataset.boot === 'done');
  assert.deepEqual((await frame(page)).view, ['loginView']);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY), null);
});
