// Sign-in, buyer access and workspace routing: the sign-in messages, the password sign-in,
// forgot password, the role matrix with its working locations, the buyer chooser, refresh
// outcomes, sign-out, and resuming a stored session at page start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, fakeFetch, fakeStorage, answer, plain, FakeElement, TEST_SETTINGS } from './page-context.mjs';

const NOW = 1_800_000_000;
const AUTH_KEY = 'quenorglobal_inventory_v426_auth';
const LOC_KEY = 'quenorglobal_inventory_v426_location';
const SESSION_KEY = 'quenorglobal_inventory_v426_scan_session';
const DEVICE_KEY = 'quenorglobal_inventory_v426_device';
const PASSWORD_PATH = '/auth/v1/token?grant_type=password';
const RPC = '/rest/v1/rpc/';

const SHIP = { id: 'L1', name: 'Colombo Facility', type: 'shipping_facility' };
const WAREHOUSE = { id: 'L2', name: 'Mississauga Warehouse', type: 'warehouse' };
const STORE = { id: 'L3', name: 'Toronto Store', location_type: 'store' };
const LOCATIONS = [SHIP, STORE, WAREHOUSE];

/** Owner pages and tabs as the skeleton has them. */
function ownerPagesAndTabs() {
  const names = ['overview', 'inventory', 'shipments', 'activity', 'alerts'];
  return [
    ...names.map((n, i) => { const e = new FakeElement('', { 'data-owner-page': n }); if (!i) e.classes.add('active'); return e; }),
    ...names.map((n, i) => { const e = new FakeElement('', { 'data-owner-tab': n }); if (!i) e.classes.add('active'); return e; }),
  ];
}

/** A stand-in cloud: answers by path from `routes` (a value, or a function of the call). */
function cloudOf(routes) {
  return fakeFetch((call) => {
    const route = routes[call.path];
    if (route === undefined) return answer(404, { message: `no route ${call.path}` });
    const reply = typeof route === 'function' ? route(call) : route;
    return reply && typeof reply.status === 'number' ? reply : answer(200, reply);
  });
}

/** A started, signed-out page. */
async function startedPage(options = {}) {
  const page = loadPage({ now: NOW, elements: ownerPagesAndTabs(), ...options });
  for (const id of ['accessView', 'appView', 'workspaceSwitchBtn', 'locationWrap']) page.el(id).classList.add('hidden');
  for (const loader of ['ownerSearch', 'refreshOwner', 'refreshShipmentAll', 'refreshInventory', 'refreshSales']) page[loader] = async () => {};
  await page.booted();
  return page;
}

/** Signs in through the sign-in view with the given e-mail and password. */
async function signIn(page, email = 'staff@quenor.test', password = 'pw') {
  page.el('ownerEmail').value = email;
  page.el('ownerPassword').value = password;
  await page.ownerLogin();
}

const SESSION = { access_token: 'A', refresh_token: 'R', expires_in: 3600 };

test('authErrorText: rules apply in order, by plain substring', () => {
  const page = loadPage();
  const invalid = 'Email or password was rejected. Use the same password as quenorglobal.test, or use Forgot password below.';
  const unconfirmed = 'This account email has not been confirmed yet. Confirm the email, then try again.';
  const captcha = 'Quenor Global cloud security rejected this sign-in check. Open the website login once, then try the app again.';
  const rate = 'Too many sign-in attempts. Wait a few minutes and try again.';
  const cases = [
    [new Error('Invalid login credentials'), invalid],
    [new Error('invalid_credentials: too many'), invalid],
    [new Error('Email not confirmed'), unconfirmed],
    [new Error('email_not_confirmed, rate limited'), unconfirmed],
    [new Error('captcha verification process failed'), captcha],
    [new Error('Captcha rate'), captcha],
    [new Error('Request rate limit reached'), rate],
    [new Error('Too Many Requests'), rate],
    [new Error('Could not generate a session'), rate],
    [new Error('  Account disabled by the administrator.  '), 'Account disabled by the administrator.'],
    [new Error('   '), 'Sign-in failed. Please try again.'],
    [new Error(''), 'Sign-in failed. Please try again.'],
    ['Plain thrown text', 'Plain thrown text'],
    [null, 'Sign-in failed. Please try again.'],
  ];
  for (const [error, want] of cases) assert.equal(page.authErrorText(error), want, String(error && error.message || error));
});

test('password sign-in: checks, the request sent, and the button while it runs', async () => {
  const checks = [
    ['', 'pw', 'Enter your email address.', 'ownerEmail'],
    ['   ', 'pw', 'Enter your email address.', 'ownerEmail'],
    ['a@b.c', '', 'Enter your password.', 'ownerPassword'],
  ];
  for (const [email, password, message, focused] of checks) {
    const fetch = cloudOf({});
    const page = await startedPage({ fetch });
    await signIn(page, email, password);
    assert.equal(page.el('loginStatus').textContent, message);
    assert.equal(page.el('loginStatus').className, 'status bad');
    assert.equal(page.el(focused).focused, 1);
    assert.equal(fetch.calls.length, 0, 'nothing is sent after a refusal');
  }

  let duringCall;
  const fetch = cloudOf({
    [PASSWORD_PATH]: () => {
      duringCall = [page.el('ownerLogin').disabled, page.el('ownerLogin').textContent, page.el('loginStatus').textContent, page.el('loginStatus').className];
      return answer(400, { error: 'invalid_grant', error_description: 'Invalid login credentials' });
    },
  });
  const page = await startedPage({ fetch });
  page.localStorage.setItem(AUTH_KEY, '{"access_token":"kept"}');
  await signIn(page, '  Staff.Member@Quenor.TEST ', ' pass word ');
  assert.deepEqual(fetch.calls[0].body, { email: 'staff.member@quenor.test', password: ' pass word ' });
  assert.deepEqual(fetch.calls[0].headers, { apikey: TEST_SETTINGS.apiKey, 'Content-Type': 'application/json' });
  assert.equal(fetch.calls[0].method, 'POST');
  assert.deepEqual(duringCall, [true, 'SIGNING IN…', 'Signing in to Quenor Global…', 'status']);
  assert.equal(page.el('loginStatus').textContent, 'Email or password was rejected. Use the same password as quenorglobal.test, or use Forgot password below.');
  assert.equal(page.el('loginStatus').className, 'status bad');
  assert.equal(page.el('ownerLogin').disabled, false);
  assert.equal(page.el('ownerLogin').textContent, 'SIGN IN TO QUENOR GLOBAL');
  assert.equal(page.localStorage.getItem(AUTH_KEY), '{"access_token":"kept"}', 'a failed sign-in does not remove the stored session');
});

test('forgot password opens the website without opener, with the typed address and its capitals', async () => {
  const page = await startedPage();
  const cases = [
    ['  Staff.Member+x@Quenor.TEST ', 'https://www.quenorglobal.test/forgot-password.html?email=Staff.Member%2Bx%40Quenor.TEST'],
    ['   ', 'https://www.quenorglobal.test/forgot-password.html'],
  ];
  for (const [typed, url] of cases) {
    page.el('ownerEmail').value = typed;
    page.openForgotPassword();
    assert.deepEqual(page.opened.pop(), [url, '_blank', 'noopener,noreferrer']);
  }
});

test('show and hide the password', async () => {
  const page = await startedPage();
  page.el('ownerPassword').type = 'password';
  page.togglePasswordVisibility();
  assert.deepEqual([page.el('ownerPassword').type, page.el('togglePassword').textContent, page.el('togglePassword').getAttribute('aria-label')], ['text', 'HIDE', 'Hide password']);
  page.togglePasswordVisibility();
  assert.deepEqual([page.el('ownerPassword').type, page.el('togglePassword').textContent, page.el('togglePassword').getAttribute('aria-label')], ['password', 'SHOW', 'Show password']);
});

test('each account lands in its workspace with its titles, pills and working locations', async () => {
  const buyerPortal = { access_type: 'buyer', client_id: 'B1', client_name: 'Northwind', locations: LOCATIONS, default_location_id: 'L1' };
  const company = (companyRole, extra = {}) => ({ company_role: companyRole, client_id: 'B1', client_name: 'Northwind', locations: LOCATIONS, default_location_id: 'L3', ...extra });
  // [case, portal, company context, expected]
  const cases = [
    ['buyer', buyerPortal, null, {
      workspace: 'ownerWorkspace', title: 'QUENOR GLOBAL · Northwind INVENTORY', sub: 'Inventory only · read-only Buyer view',
      session: 'Northwind INVENTORY', meta: 'Northwind · inventory-only access', pill: 'BUYER', location: 'BUYER INVENTORY', options: null,
    }],
    ['buyer without a name', { ...buyerPortal, client_name: '' }, null, {
      workspace: 'ownerWorkspace', title: 'QUENOR GLOBAL · BUYER INVENTORY', sub: 'Inventory only · read-only Buyer view',
      session: 'BUYER INVENTORY', meta: 'Buyer · inventory-only access', pill: 'BUYER', location: 'BUYER INVENTORY', options: null,
    }],
    ['owner', { access_type: 'company' }, company('Owner'), {
      workspace: 'ownerWorkspace', title: 'QUENOR GLOBAL · OWNER', sub: 'Executive inventory · shipments · financials · alerts',
      session: 'OWNER', meta: 'Northwind · live Supabase role owner', pill: 'OWNER', location: 'Toronto Store', options: ['L1', 'L3', 'L2'],
    }],
    ['shipment staff', {}, company('shipment_facility', { client_name: null }), {
      workspace: 'shipmentWorkspace', title: 'QUENOR GLOBAL · SHIPMENT · BUYER', sub: 'Shipment builder for selected Buyer',
      session: 'SHIPMENT · BUYER', meta: 'Quenor Global · live Supabase role shipment_facility', pill: 'SHIPMENT', location: 'SHIPMENT CLOUD', options: null,
    }],
    ['inventory manager', { access_type: null }, company('INVENTORY_MANAGER', { default_location_id: 'L1' }), {
      workspace: 'inventoryWorkspace', title: 'QUENOR GLOBAL · INVENTORY · Northwind', sub: 'Receiving · stock control · alerts for Northwind',
      session: 'INVENTORY · Northwind', meta: 'Northwind · live Supabase role inventory_manager', pill: 'INVENTORY', location: 'Mississauga Warehouse', options: ['L3', 'L2'],
    }],
    ['sales', { access_type: 'company' }, company('sales_erp'), {
      workspace: 'salesWorkspace', title: 'QUENOR GLOBAL · SALES ERP', sub: 'Retail / online sales · returns · stock',
      session: 'SALES ERP', meta: 'Northwind · live Supabase role sales_erp', pill: 'SALES ERP', location: 'Toronto Store', options: ['L3', 'L2'],
    }],
    ['sales with no non-shipping location', { access_type: 'company' }, company('sales_erp', { locations: [SHIP] }), {
      workspace: 'salesWorkspace', title: 'QUENOR GLOBAL · SALES ERP', sub: 'Retail / online sales · returns · stock',
      session: 'SALES ERP', meta: 'Northwind · live Supabase role sales_erp', pill: 'SALES ERP', location: 'NO LOCATION', options: null,
    }],
  ];
  for (const [name, portal, companyContext, want] of cases) {
    const fetch = cloudOf({
      [PASSWORD_PATH]: SESSION,
      [RPC + 'quenor_inventory_portal_context_v426']: portal,
      [RPC + 'quenor_company_session_context_v299']: companyContext,
    });
    const page = await startedPage({ fetch });
    await signIn(page);
    assert.equal(page.el('loginView').hidden, true, name);
    assert.equal(page.el('accessView').hidden, true, name);
    assert.equal(page.el('appView').hidden, false, name);
    assert.equal(page.el('workspaceSwitchBtn').hidden, true, name);
    for (const id of ['ownerWorkspace', 'shipmentWorkspace', 'inventoryWorkspace', 'salesWorkspace']) {
      assert.equal(page.el(id).hidden, id !== want.workspace, `${name}: ${id}`);
    }
    assert.match(page.el('workspaceSub').textContent, /^LIVE SYNC · /, name);
    page.showRole();
    const got = {
      workspace: want.workspace,
      title: page.el('workspaceTitle').textContent,
      sub: page.el('workspaceSub').textContent,
      session: page.el('sessionTitle').textContent,
      meta: page.el('sessionMeta').textContent,
      pill: page.el('rolePill').textContent,
      location: page.el('locationPill').textContent,
      options: page.el('locationWrap').hidden ? null : [...page.el('locationSelect').innerHTML.matchAll(/value="([^"]*)"/g)].map((m) => m[1]),
    };
    assert.deepEqual(got, want, name);
    assert.equal(page.el('ownerPassword').value, '', `${name}: the password field is cleared`);
    const stored = JSON.parse(page.localStorage.getItem(AUTH_KEY));
    assert.deepEqual(stored, { ...SESSION, expires_at: NOW + 3600 }, name);
    if (want.options) assert.equal(page.localStorage.getItem(LOC_KEY), page.get('signinState.selectedLocation'), `${name}: default stored`);
  }
});

test('a buyer sees only the STOCK page and tab of the owner workspace', async () => {
  const page = await startedPage();
  page.set('signinState.role', 'buyer');
  page.set('signinState.context', { client_name: 'Northwind' });
  page.showRole();
  const [pages, tabs] = [page.document.querySelectorAll('[data-owner-page]'), page.document.querySelectorAll('[data-owner-tab]')];
  assert.deepEqual(pages.map((p) => p.classList.contains('active')), [false, true, false, false, false]);
  assert.deepEqual(tabs.map((t) => [t.hidden, t.classList.contains('active')]), [[true, false], [false, true], [true, false], [true, false], [true, false]]);
  assert.equal(page.el('locationWrap').hidden, true);
});

test('an account without a workspace role is refused and its session stays stored', async () => {
  for (const companyRole of [null, '', 'warehouse_admin']) {
    const fetch = cloudOf({
      [PASSWORD_PATH]: SESSION,
      [RPC + 'quenor_inventory_portal_context_v426']: { access_type: 'company' },
      [RPC + 'quenor_company_session_context_v299']: { company_role: companyRole },
    });
    const page = await startedPage({ fetch });
    await signIn(page);
    assert.equal(page.el('loginStatus').textContent, 'This account is not assigned to a Quenor Global Inventory workspace.', String(companyRole));
    assert.equal(page.el('loginView').hidden, false);
    assert.equal(page.el('appView').hidden, true);
    assert.ok(page.localStorage.getItem(AUTH_KEY));
  }
});

test('working location: a stored one is kept when listed, replaced and stored when not', async () => {
  // [role, locations, default id, stored location, expected working location, expected pill]
  const cases = [
    ['inventory_manager', LOCATIONS, 'L3', 'L2', 'L2', 'Mississauga Warehouse'],
    ['inventory_manager', LOCATIONS, 'L3', 'gone', 'L3', 'Toronto Store'],
    ['inventory_manager', LOCATIONS, 'L1', '', 'L2', 'Mississauga Warehouse'],
    ['owner', LOCATIONS, 'L1', '', 'L2', 'Mississauga Warehouse'],
    ['owner', LOCATIONS, 'L3', 'L1', 'L1', 'Colombo Facility'],
    // The default is a shipping facility and no location is a warehouse: the working location
    // must still be one the selector lists, never the unlisted facility.
    ['sales_erp', [SHIP, STORE], 'L1', '', 'L3', 'Toronto Store'],
    ['inventory_manager', [SHIP, { id: 9, name: 'Numbered' }], 'L1', '', '9', 'Numbered'],
  ];
  for (const [roleName, locations, defaultId, stored, want, pill] of cases) {
    const page = await startedPage();
    page.set('signinState.role', roleName);
    page.set('signinState.context', { locations, default_location_id: defaultId });
    page.set('signinState.selectedLocation', stored);
    page.setupLocations();
    const label = `${roleName} ${defaultId} ${stored}`;
    assert.equal(page.get('signinState.selectedLocation'), want, label);
    assert.equal(page.el('locationSelect').value, want, label);
    assert.equal(page.el('locationPill').textContent, pill, label);
    assert.equal(page.el('locationWrap').hidden, false, label);
    assert.equal(page.localStorage.getItem(LOC_KEY), stored === want ? null : want, label);
  }
});

test('changing the working location stores it and reloads the workspace', async () => {
  const page = await startedPage();
  let loads = 0;
  page.refreshInventory = async () => { loads++; };
  page.set('signinState.role', 'inventory_manager');
  page.set('signinState.context', { locations: LOCATIONS, default_location_id: 'L3' });
  page.setupLocations();
  page.el('locationSelect').value = 'L2';
  await page.changeLocation();
  assert.equal(page.get('signinState.selectedLocation'), 'L2');
  assert.equal(page.localStorage.getItem(LOC_KEY), 'L2');
  assert.equal(page.el('locationPill').textContent, 'Mississauga Warehouse');
  assert.equal(loads, 1);
});

test('refresh shows LIVE SYNC or SYNC ERROR and never fails', async () => {
  const page = await startedPage();
  const cases = [
    ['sales_erp', 'refreshSales', async () => {}, /^LIVE SYNC · \S/],
    ['sales_erp', 'refreshSales', async () => { throw new Error('Stock page failed.'); }, /^SYNC ERROR · Stock page failed\.$/],
    ['buyer', 'ownerSearch', async () => { throw new Error('No access.'); }, /^SYNC ERROR · No access\.$/],
    ['owner', 'refreshOwner', async () => { throw new Error('Dashboard down.'); }, /^SYNC ERROR · Dashboard down\.$/],
    ['shipment_facility', 'refreshShipmentAll', async () => { throw new Error('Drafts down.'); }, /^SYNC ERROR · Drafts down\.$/],
    ['inventory_manager', 'refreshInventory', async () => { throw new Error('Alerts down.'); }, /^SYNC ERROR · Alerts down\.$/],
  ];
  for (const [roleName, loader, fn, want] of cases) {
    page.set('signinState.role', roleName);
    page[loader] = fn;
    await page.refreshCurrentRole();
    assert.match(page.el('workspaceSub').textContent, want, `${roleName} ${loader}`);
  }
  assert.equal(page.consoleErrors.length, 5, 'each failure goes to the console');
  page.set('signinState.role', '');
  await page.refreshCurrentRole();
  assert.match(page.el('workspaceSub').textContent, /^LIVE SYNC · /);
});

test('group staff choose a Buyer and open SHIPMENT or INVENTORY; WORKSPACES returns to the chooser', async () => {
  let selected = 'B2';
  const portal = () => ({
    access_type: 'quenor_global',
    display_name: '',
    user_email: 'ops@quenor.test',
    client_id: selected,
    client_name: selected === 'B1' ? 'Northwind' : 'Southwind',
    buyers: [
      { id: 'B1', name: 'Northwind', buyer_email: 'buyer@northwind.test', selected: selected === 'B1' },
      { id: 'B2', name: 'South <wind>', selected: selected === 'B2' },
    ],
    locations: LOCATIONS,
    default_location_id: selected === 'B1' ? 'L3' : 'L2',
  });
  const fetch = cloudOf({
    [PASSWORD_PATH]: SESSION,
    [RPC + 'quenor_inventory_portal_context_v426']: portal,
    [RPC + 'quenor_inventory_select_client_v426']: (call) => { selected = call.body.p_client_id; return {}; },
  });
  const page = await startedPage({ fetch, storage: fakeStorage({ [LOC_KEY]: 'L2' }) });
  page.el('rolePill').textContent = 'SIGNED OUT';
  await signIn(page);
  assert.equal(page.el('accessView').hidden, false);
  assert.equal(page.el('loginView').hidden, true);
  assert.equal(page.el('appView').hidden, true);
  assert.equal(page.el('rolePill').textContent, 'SIGNED OUT', 'the chooser leaves the pills alone');
  assert.equal(page.el('accessIdentity').textContent, 'ops@quenor.test · choose the Buyer you are working on');
  assert.equal(page.el('buyerSelect').innerHTML,
    '<option value="B1">Northwind · buyer@northwind.test</option><option value="B2" selected>South &lt;wind&gt;</option>');
  assert.equal(page.el('buyerSelect').value, 'B2');
  assert.equal(page.el('accessStatus').textContent, 'Buyer workspaces are isolated. Switching Buyer changes all Shipment and Inventory data.');

  page.el('buyerSelect').value = 'B1';
  await page.enterQuenorWorkspace('inventory');
  assert.equal(page.el('accessStatus').textContent, 'Opening inventory…');
  assert.deepEqual(fetch.calls.filter((c) => c.path.endsWith('select_client_v426')).map((c) => c.body), [{ p_client_id: 'B1' }]);
  assert.equal(page.get('signinState.role'), 'inventory_manager');
  assert.equal(page.el('appView').hidden, false);
  assert.equal(page.el('accessView').hidden, true);
  assert.equal(page.el('workspaceSwitchBtn').hidden, false);
  assert.equal(page.el('inventoryWorkspace').hidden, false);
  assert.equal(page.el('workspaceTitle').textContent, 'QUENOR GLOBAL · INVENTORY · Northwind');
  assert.equal(page.get('signinState.selectedLocation'), 'L3', 'the Buyer\'s default replaces the stored location');
  assert.equal(page.localStorage.getItem(LOC_KEY), 'L3');

  await page.openWorkspaceChooser();
  assert.equal(page.el('accessView').hidden, false);
  assert.equal(page.el('appView').hidden, true);
  assert.equal(page.get('signinState.role'), 'inventory_manager', 'the role stays until a workspace is entered again');
  assert.equal(page.el('buyerSelect').value, 'B1');

  await page.enterQuenorWorkspace('shipment');
  assert.equal(page.get('signinState.role'), 'shipment_facility');
  assert.equal(page.el('shipmentWorkspace').hidden, false);
  assert.equal(page.el('locationPill').textContent, 'SHIPMENT CLOUD');
  assert.equal(page.get('signinState.selectedLocation'), '');
});

test('the chooser: no Buyers, a failed selection, a failed WORKSPACES', async () => {
  const fetch = cloudOf({
    [RPC + 'quenor_inventory_portal_context_v426']: { access_type: 'quenor_global', buyers: [] },
  });
  const page = await startedPage({ fetch });
  page.set('signinState.auth', { access_token: 'A', refresh_token: 'R', expires_at: NOW + 3600 });
  await page.finishLogin();
  assert.equal(page.el('accessIdentity').textContent, 'Quenor Global · choose the Buyer you are working on');
  assert.equal(page.el('buyerSelect').innerHTML, '');
  assert.equal(page.el('accessStatus').textContent, 'No Buyer accounts are available.');
  page.el('buyerSelect').value = '';
  const before = fetch.calls.length;
  await page.enterQuenorWorkspace('shipment');
  assert.equal(page.el('accessStatus').textContent, 'Choose a Buyer first.');
  assert.equal(fetch.calls.length, before);

  page.el('buyerSelect').value = 'B9';
  await page.enterQuenorWorkspace('shipment');
  assert.equal(page.el('accessStatus').textContent, 'no route /rest/v1/rpc/quenor_inventory_select_client_v426');
  assert.equal(page.el('accessView').hidden, false);
  assert.equal(page.get('signinState.role'), '');

  page.set('signinState.auth', null);
  page.el('accessView').classList.add('hidden');
  page.el('appView').classList.remove('hidden');
  await page.openWorkspaceChooser();
  assert.equal(page.el('appView').hidden, false, 'a failed WORKSPACES leaves the view as it is');
});

test('page start with a stored session: renewed when near expiry, or forgotten on any failure', async () => {
  const stored = (left) => fakeStorage({ [AUTH_KEY]: JSON.stringify({ access_token: 'A', refresh_token: 'R', expires_at: NOW + left }) });
  const sales = { [RPC + 'quenor_inventory_portal_context_v426']: { access_type: 'company' }, [RPC + 'quenor_company_session_context_v299']: { company_role: 'sales_erp' } };

  const renewing = cloudOf({ '/auth/v1/token?grant_type=refresh_token': { access_token: 'A2', refresh_token: 'R2' }, ...sales });
  let page = loadPage({ now: NOW, fetch: renewing, storage: stored(60) });
  await page.booted();
  assert.equal(renewing.calls[0].path, '/auth/v1/token?grant_type=refresh_token');
  assert.equal(page.el('salesWorkspace').hidden, false);
  assert.equal(JSON.parse(page.localStorage.getItem(AUTH_KEY)).access_token, 'A2');

  const failures = [
    ['offline', fakeFetch(() => new TypeError('Failed to fetch')), 3000, 'Sign in again: Failed to fetch'],
    ['renewal refused', cloudOf({ '/auth/v1/token?grant_type=refresh_token': answer(400, { error_description: 'Invalid Refresh Token' }) }), 10, 'Sign in again: Invalid Refresh Token'],
    ['no role', cloudOf({ ...sales, [RPC + 'quenor_company_session_context_v299']: { company_role: 'guest' } }), 3000, 'Sign in again: This account is not assigned to a Quenor Global Inventory workspace.'],
  ];
  for (const [name, fetch, left, message] of failures) {
    page = loadPage({ now: NOW, fetch, storage: stored(left) });
    await page.booted();
    assert.equal(page.el('loginStatus').textContent, message, name);
    assert.equal(page.el('loginStatus').className, 'status bad', name);
    assert.equal(page.el('loginView').hidden, false, name);
    assert.equal(page.el('accessView').hidden, true, name);
    assert.equal(page.get('signinState.auth'), null, name);
    assert.equal(page.localStorage.getItem(AUTH_KEY), null, name);
  }

  page = loadPage({ now: NOW, online: false });
  await page.booted();
  assert.equal(page.el('netText').textContent, 'OFFLINE');
  page.windowListeners.online[0]();
  assert.equal(page.el('netText').textContent, 'ONLINE');
  page.windowListeners.offline[0]();
  assert.equal(page.el('netText').textContent, 'OFFLINE');
});

test('sign-out finishes the scanner session, forgets the session and reloads', async () => {
  for (const finish of [answer(200, {}), answer(400, { message: 'Unknown session' }), new TypeError('Failed to fetch')]) {
    const fetch = fakeFetch((call) => (call.path.endsWith('quenor_scanner_finish_session') ? finish : answer(200, {})));
    const storage = fakeStorage({ [SESSION_KEY]: 'scan-9', [LOC_KEY]: 'L2', [DEVICE_KEY]: 'mobile-x' });
    const page = await startedPage({ fetch, storage });
    page.set('signinState.auth', { access_token: 'A', refresh_token: 'R', expires_at: NOW + 3600 });
    storage.setItem(AUTH_KEY, '{}');
    page.set('signinState.role', 'sales_erp');
    page.set('signinState.context', {});
    await page.logout();
    assert.deepEqual(fetch.calls.map((c) => [c.path, c.body]), [[RPC + 'quenor_scanner_finish_session', { p_session_id: 'scan-9' }]]);
    assert.deepEqual([...storage.map.keys()].sort(), [DEVICE_KEY, LOC_KEY]);
    assert.deepEqual(plain([page.get('signinState.auth'), page.get('signinState.context'), page.get('signinState.portalContext'), page.get('signinState.role'), page.get('signinState.scannerSessionId')]), [null, null, null, '', '']);
    assert.equal(page.location.reloads, 1);
  }
  const fetch = fakeFetch(() => answer(200, {}));
  const page = await startedPage({ fetch });
  await page.logout();
  assert.equal(fetch.calls.length, 0, 'without a scanner session nothing is sent');
  assert.equal(page.location.reloads, 1);
});
