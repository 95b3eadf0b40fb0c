// The cloud session and backend calls: storage at page start, the device id, expiry arithmetic,
// renewal before expiry, the error texts of sign-in and database calls, the single repeat after
// a 401, server functions, the network light following the calls, and colour names normalised
// at any depth of an answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, fakeFetch, fakeStorage, answer, plain, TEST_SETTINGS } from './page-context.mjs';

const NOW = 1_800_000_000;
const AUTH_KEY = 'quenorglobal_inventory_v426_auth';
const DEVICE_KEY = 'quenorglobal_inventory_v426_device';
const NO_CONNECTION = 'No connection to Quenor Global cloud. Nothing was changed.';
const REFRESH_PATH = '/auth/v1/token?grant_type=refresh_token';

/**
 * A started page signed in with a session that expires `left` seconds from NOW (no expires_at
 * when left is null), kept in memory and storage; the network light is blank.
 */
async function pageWithSession(respond, left, extra = {}) {
  const record = { access_token: 'old-access', refresh_token: 'old-refresh', ...extra };
  if (left !== null) record.expires_at = NOW + left;
  const fetch = fakeFetch(respond);
  const storage = fakeStorage();
  const page = loadPage({ storage, fetch, now: NOW });
  await page.booted();
  page.set('signinState.auth', record);
  storage.setItem(AUTH_KEY, JSON.stringify(record));
  page.el('netText').textContent = '';
  page.el('netDot').className = 'dot';
  return { page, fetch, storage };
}

/** Answers renewals with a new pair and database calls with `rpcAnswer`. */
function cloud(rpcAnswer, renewal = { access_token: 'new-access', refresh_token: 'new-refresh', expires_in: 3600 }) {
  return (call, i) => (call.path === REFRESH_PATH ? answer(200, renewal) : typeof rpcAnswer === 'function' ? rpcAnswer(call, i) : rpcAnswer);
}

test('page start: an unreadable stored session counts as signed out; other values are read as text', async () => {
  for (const stored of ['{not json', 'null', '"text"']) {
    const page = loadPage({ storage: fakeStorage({ [AUTH_KEY]: stored }) });
    await page.booted();
    assert.equal(page.get('signinState.auth'), null, stored);
  }
  const page = loadPage({
    storage: fakeStorage({
      quenorglobal_inventory_v426_location: 'loc-7',
      quenorglobal_inventory_v426_scan_session: 'scan-3',
    }),
  });
  assert.equal(page.get('signinState.selectedLocation'), 'loc-7');
  assert.equal(page.get('signinState.scannerSessionId'), 'scan-3');
  assert.equal(page.read('missing', 'dflt'), 'dflt');
});

test('read falls back on missing, null and invalid JSON; write stores JSON text', () => {
  const storage = fakeStorage({ a: '{"x":1}', b: 'null', c: 'oops', d: '0' });
  const page = loadPage({ storage });
  assert.deepEqual(plain(page.read('a', null)), { x: 1 });
  assert.equal(page.read('b', 'fallback'), 'fallback');
  assert.equal(page.read('c', 'fallback'), 'fallback');
  assert.equal(page.read('d', 'fallback'), 0);
  assert.equal(page.read('e', 'fallback'), 'fallback');
  page.write('f', { y: [1, 'two'] });
  assert.equal(storage.getItem('f'), '{"y":[1,"two"]}');
});

test('the device id is made once and kept across reloads of the page', () => {
  const storage = fakeStorage();
  const first = loadPage({ storage });
  const id = first.get('signinState.deviceId');
  assert.equal(id, 'mobile-0f0e0d0c-0b0a-4908-8706-050403020100');
  assert.equal(storage.getItem(DEVICE_KEY), id);
  const again = loadPage({ storage, crypto: { randomUUID: () => 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa' } });
  assert.equal(again.get('signinState.deviceId'), id);
});

test('uuid falls back to a random version-4 form without the browser UUID service', () => {
  const page = loadPage({ crypto: false });
  const seen = new Set();
  for (let i = 0; i < 200; i++) {
    const id = page.uuid();
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    seen.add(id);
  }
  assert.equal(seen.size, 200);
  assert.match(page.get('signinState.deviceId'), /^mobile-[0-9a-f-]{36}$/);
});

test('expires_at is now plus expires_in, or plus 3600 when missing or 0, replacing the answer\'s own', () => {
  const page = loadPage({ now: NOW });
  const cases = [
    [{ expires_in: 120 }, NOW + 120],
    [{ expires_in: '300' }, NOW + 300],
    [{}, NOW + 3600],
    [{ expires_in: 0 }, NOW + 3600],
    [{ expires_in: 60, expires_at: 42 }, NOW + 60],
  ];
  for (const [input, want] of cases) assert.equal(page.stampExpiry(input).expires_at, want, JSON.stringify(input));
  page.setNow(NOW + 0.999);
  assert.equal(page.stampExpiry({ expires_in: 10 }).expires_at, NOW + 10, 'the current time is rounded down');
});

test('ensureToken renews with 89 seconds left, not with 90, and always without expires_at', async () => {
  const cases = [[89, 1], [90, 0], [3000, 0], [-5, 1], [null, 1]];
  for (const [left, renewals] of cases) {
    const { page, fetch, storage } = await pageWithSession(cloud(answer(200, {})), left);
    await page.rpc('quenor_any', {});
    const paths = fetch.calls.map((c) => c.path);
    assert.equal(paths.filter((p) => p === REFRESH_PATH).length, renewals, `left ${left}`);
    if (renewals) {
      assert.deepEqual(paths, [REFRESH_PATH, '/rest/v1/rpc/quenor_any'], `left ${left}: renewal first`);
      assert.equal(fetch.calls[1].headers.Authorization, 'Bearer new-access');
      assert.equal(JSON.parse(storage.getItem(AUTH_KEY)).expires_at, NOW + 3600);
    }
  }
});

test('refreshToken sends the refresh grant and replaces the whole record, in memory and storage', async () => {
  const { page, fetch, storage } = await pageWithSession(cloud(null, { access_token: 'A2', refresh_token: 'R2', expires_in: 600 }), 30, { user: { id: 'u1' } });
  await page.refreshToken();
  const call = fetch.calls[0];
  assert.equal(call.url, TEST_SETTINGS.backendUrl + REFRESH_PATH);
  assert.equal(call.method, 'POST');
  assert.equal(call.cache, 'no-store');
  assert.deepEqual(call.headers, { apikey: TEST_SETTINGS.apiKey, 'Content-Type': 'application/json' });
  assert.deepEqual(call.body, { refresh_token: 'old-refresh' });
  const want = { access_token: 'A2', refresh_token: 'R2', expires_in: 600, expires_at: NOW + 600 };
  assert.deepEqual(plain(page.get('signinState.auth')), want);
  assert.deepEqual(JSON.parse(storage.getItem(AUTH_KEY)), want);
});

test('a refused renewal keeps the old record; no tokens give "Sign in first." and "Sign in again."', async () => {
  const { page, storage } = await pageWithSession(() => answer(400, { error: 'invalid_grant', error_description: 'Invalid Refresh Token: Already Used' }), 10);
  const before = storage.getItem(AUTH_KEY);
  await assert.rejects(page.rpc('quenor_any'), { message: 'Invalid Refresh Token: Already Used' });
  assert.equal(page.get('signinState.auth').access_token, 'old-access');
  assert.equal(storage.getItem(AUTH_KEY), before);

  page.set('signinState.auth', null);
  await assert.rejects(page.rpc('quenor_any'), { message: 'Sign in first.' });
  page.set('signinState.auth', { access_token: 'a' });
  await assert.rejects(page.ensureToken(), { message: 'Sign in again.' });
  await assert.rejects(page.refreshToken(), { message: 'Sign in again.' });
});

test('a renewal that answers after sign-out is dropped: the session stays signed out', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const renewal = { access_token: 'late-access', refresh_token: 'late-refresh', expires_in: 3600 };
  const { page, storage } = await pageWithSession(async () => { await held; return answer(200, renewal); }, 30);
  const renewing = page.refreshToken();
  page.set('signinState.auth', null);
  storage.removeItem(AUTH_KEY);
  release();
  await assert.rejects(renewing, { message: 'Sign in first.' });
  assert.equal(page.get('signinState.auth'), null);
  assert.equal(storage.getItem(AUTH_KEY), null);
});

test('error texts: sign-in calls read more fields than database calls', async () => {
  // [status, body, text through req, text through rpc]
  const cases = [
    [400, { msg: 'Only msg' }, 'Only msg', 'Cloud error 400'],
    [400, { error_description: 'Described', error: 'invalid_grant' }, 'Described', 'invalid_grant'],
    [422, { code: 'some_code' }, 'some_code', 'Cloud error 422'],
    [400, { message: '', error: 'The error' }, 'The error', 'The error'],
    [400, { hint: 'A hint', code: 'P0001' }, 'A hint', 'A hint'],
    [400, { message: 'First', msg: 'Second', error: 'Third' }, 'First', 'First'],
    [409, { code: 23505 }, '23505', 'Cloud error 409'],
    [502, 'Bad gateway from proxy', 'Bad gateway from proxy', 'Bad gateway from proxy'],
    [500, '', 'Cloud error 500', 'Cloud error 500'],
    [404, [], 'Cloud error 404', 'Cloud error 404'],
    [403, { message: null, error: null, hint: 'Use a staff account' }, 'Use a staff account', 'Use a staff account'],
  ];
  for (const [status, body, viaReq, viaRpc] of cases) {
    const { page } = await pageWithSession(() => answer(status, body), 3000);
    await assert.rejects(page.req('/auth/v1/token?grant_type=password', { method: 'POST' }), { message: viaReq }, `req ${JSON.stringify(body)}`);
    page.net(false);
    await assert.rejects(page.rpc('quenor_any'), { message: viaRpc }, `rpc ${JSON.stringify(body)}`);
    assert.equal(page.el('netText').textContent, 'ONLINE', 'an error answer is an answer: the cloud is reached');
  }
});

test('success answers: empty gives {}, JSON its value, other text an object with that message', async () => {
  const cases = [['', {}], ['{"a":1}', { a: 1 }], ['[1,2]', [1, 2]], ['plain words', { message: 'plain words' }]];
  for (const [body, want] of cases) {
    const { page } = await pageWithSession(() => answer(200, body), 3000);
    assert.deepEqual(plain(await page.req('/auth/v1/verify')), want, `req ${body}`);
    assert.deepEqual(plain(await page.rpc('quenor_any')), want, `rpc ${body}`);
    assert.equal(page.el('netText').textContent, 'ONLINE');
    assert.equal(page.el('netDot').className, 'dot ok');
  }
});

test('no connection: OFFLINE from every kind of call, ONLINE again at the next answer', async () => {
  let down = true;
  const { page } = await pageWithSession(() => (down ? new TypeError('Failed to fetch') : answer(200, {})), 3000);
  const calls = [
    ['req', () => page.req('/auth/v1/token?grant_type=password'), (e) => e.message === NO_CONNECTION],
    ['rpc', () => page.rpc('quenor_any'), (e) => e instanceof TypeError && e.message === 'Failed to fetch'],
    ['serverFunction', () => page.serverFunction('quenor-any'), (e) => e instanceof TypeError && e.message === 'Failed to fetch'],
  ];
  for (const [what, call, failure] of calls) {
    down = true;
    page.net(true);
    await assert.rejects(call(), (e) => failure(e) && page.gotNoAnswer(e), what);
    assert.equal(page.el('netText').textContent, 'OFFLINE', what);
    assert.equal(page.el('netDot').className, 'dot off', what);
    down = false;
    await call();
    assert.equal(page.el('netText').textContent, 'ONLINE', what);
  }
});

test('serverFunction: JSON or a file, sent with the session\'s token; refusals name their error', async () => {
  const FILE = 'PK-bytes';
  const fileAnswer = (status) => ({ status, ok: status < 300, text: async () => FILE, blob: async () => ({ bytes: FILE }) });
  // [what, answers, options, outcome (a value, or the error message)]
  const cases = [
    ['a JSON answer', [answer(200, { token_hash: 'h' })], {}, { token_hash: 'h' }],
    ['a body that is not JSON', [answer(200, 'plain')], {}, {}],
    ['a file', [fileAnswer(200)], { file: true }, { bytes: FILE }],
    ['a refusal with its error', [answer(403, { error: 'Not permitted for this account.' })], {}, 'Not permitted for this account.'],
    ['a refusal naming none', [answer(500, 'boom')], { failure: 'Excel export failed.' }, 'Excel export failed.'],
    ['nothing to fall back on', [answer(502, '')], {}, 'Cloud error 502'],
    ['a 401 renewed once', [answer(401, {}), answer(200, { url: 'u' })], {}, { url: 'u' }],
    ['a 401 without renewal', [answer(401, { error: 'Invalid JWT' })], { renew: false }, 'Invalid JWT'],
  ];
  for (const [what, answers, options, outcome] of cases) {
    let n = 0;
    const { page, fetch } = await pageWithSession((call) => (call.path === REFRESH_PATH
      ? answer(200, { access_token: 'new-access', refresh_token: 'new-refresh', expires_in: 3600 })
      : answers[n++]), 3000);
    const got = await page.serverFunction('quenor-vantle-x', { workspace: 'w' }, undefined, options).then(plain, (e) => e.message);
    assert.deepEqual(got, outcome, what);
    const sent = fetch.calls.filter((c) => c.path !== REFRESH_PATH);
    assert.equal(sent[0].path, '/functions/v1/quenor-vantle-x', what);
    assert.deepEqual(sent[0].headers, {
      apikey: TEST_SETTINGS.apiKey, Authorization: 'Bearer old-access', 'Content-Type': 'application/json',
    }, what);
    assert.deepEqual(sent[0].body, { workspace: 'w' }, what);
    assert.equal(sent[0].cache, 'no-store', what);
    assert.equal(sent.length, answers.length, what);
  }
  const { page } = await pageWithSession(() => answer(200, {}), 3000, { access_token: undefined });
  await assert.rejects(page.serverFunction('quenor-vantle-x', {}, undefined, { renew: false }), { message: 'Sign in first.' });
});

// No "no-store" on database calls: Chromium would then skip its preflight cache and send a
// preflight before every call (a POST answer is never reused from the HTTP cache anyway).
test('rpc posts the arguments with the four headers and the default cache mode', async () => {
  const { page, fetch } = await pageWithSession(() => answer(200, { ok: true }), 3000);
  await page.rpc('quenor_shipment_detail_v314', { p_shipment_id: 'S1', p_note: null });
  await page.rpc('quenor_inventory_portal_context_v426');
  assert.deepEqual(fetch.calls.map((c) => [c.url, c.method, c.cache, c.body]), [
    [`${TEST_SETTINGS.backendUrl}/rest/v1/rpc/quenor_shipment_detail_v314`, 'POST', undefined, { p_shipment_id: 'S1', p_note: null }],
    [`${TEST_SETTINGS.backendUrl}/rest/v1/rpc/quenor_inventory_portal_context_v426`, 'POST', undefined, {}],
  ]);
  assert.deepEqual(fetch.calls[0].headers, {
    apikey: TEST_SETTINGS.apiKey,
    Authorization: 'Bearer old-access',
    'Content-Type': 'application/json',
    Accept: 'application/json',
  });
  page.set('signinState.auth', null);
  assert.equal(page.authHeaders().Authorization, 'Bearer ');
});

test('a 401 renews once and repeats once; a second 401 is the failure', async () => {
  const cases = [
    // [database answers in turn, expected outcome]
    [[answer(401, { message: 'JWT expired' }), answer(200, { rows: 1 })], { rows: 1 }],
    [[answer(401, { message: 'JWT expired' }), answer(401, { message: 'Invalid JWT' })], 'Invalid JWT'],
    [[answer(401, { message: 'JWT expired' }), answer(401, '')], 'Cloud error 401'],
  ];
  for (const [replies, want] of cases) {
    let n = 0;
    const { page, fetch } = await pageWithSession(cloud(() => replies[n++]), 3000);
    const outcome = await page.rpc('quenor_any', { p_x: 1 }).then(plain, (e) => e.message);
    assert.deepEqual(outcome, want);
    assert.deepEqual(fetch.calls.map((c) => c.path), ['/rest/v1/rpc/quenor_any', REFRESH_PATH, '/rest/v1/rpc/quenor_any']);
    assert.deepEqual(fetch.calls.map((c) => c.headers.Authorization), ['Bearer old-access', undefined, 'Bearer new-access']);
    assert.deepEqual(fetch.calls[2].body, { p_x: 1 }, 'the same request is repeated');
  }
  const { page, fetch } = await pageWithSession(() => answer(401, { message: 'JWT expired' }), 3000, { refresh_token: undefined });
  await assert.rejects(page.rpc('quenor_any'), { message: 'Sign in again.' });
  assert.equal(fetch.calls.length, 1);
});

test('normalizeColourPayload makes every colour and color shown text, at any depth', () => {
  const page = loadPage();
  const input = {
    colour: '  Navy \t  Blue ',
    color: null,
    name: '  kept  as is ',
    lines: [
      { colour: 'Red\n Wine', qty: 2, nested: { color: ' Sky  ', items: [{ colour: 7 }, 'x', null] } },
      [{ color: undefined }],
    ],
    count: 3,
  };
  const output = plain(page.normalizeColourPayload(input));
  assert.deepEqual(output, {
    colour: 'Navy Blue',
    color: '',
    name: '  kept  as is ',
    lines: [
      { colour: 'Red Wine', qty: 2, nested: { color: 'Sky', items: [{ colour: '7' }, 'x', null] } },
      [{ color: '' }],
    ],
    count: 3,
  });
  assert.equal(input.colour, '  Navy \t  Blue ', 'the answer itself is left alone');
  for (const v of [null, 5, 'text', true]) assert.equal(page.normalizeColourPayload(v), v);
});

test('a call under another session renews that session only, and calls meanwhile go out under the main one', async () => {
  let release;
  const gate = new Promise((r) => { release = r; });
  let renewals = 0;
  const { page, storage } = await pageWithSession(async (call) => {
    if (call.path === REFRESH_PATH) {
      await gate;
      return answer(200, { access_token: `F${++renewals}`, refresh_token: `FR${renewals}`, expires_in: 3600 });
    }
    return call.headers.Authorization === 'Bearer fabric-old' ? answer(401, { message: 'JWT expired' }) : answer(200, { by: call.headers.Authorization });
  }, 3000);
  const stored = storage.getItem(AUTH_KEY);
  const kept = [];
  const fabric = { auth: { access_token: 'fabric-old', refresh_token: 'fabric-refresh', expires_at: NOW + 3000 }, keep: (r) => kept.push(r.access_token) };
  // The fabric call is answered 401 and waits for its renewal; a main call made meanwhile
  // goes out under the main session.
  const fabricCall = page.rpc('quenor_fabric_a', {}, fabric);
  assert.equal((await page.rpc('quenor_main_b')).by, 'Bearer old-access');
  release();
  assert.equal((await fabricCall).by, 'Bearer F1');
  assert.equal(fabric.auth.access_token, 'F1');
  assert.deepEqual(kept, ['F1']);
  assert.equal(page.get('signinState.auth').access_token, 'old-access');
  assert.equal(storage.getItem(AUTH_KEY), stored);
  assert.equal((await page.rpc('quenor_main_c')).by, 'Bearer old-access');
});

test('calls that find the token expiring together share one renewal (the refresh token is spent by its first use)', async () => {
  const { page, fetch } = await pageWithSession(cloud(answer(200, { ok: true })), 30);
  await Promise.all([page.rpc('quenor_a'), page.rpc('quenor_b'), page.rpc('quenor_c')]);
  assert.equal(fetch.calls.filter((c) => c.path === REFRESH_PATH).length, 1);
  assert.deepEqual(fetch.calls.filter((c) => c.path !== REFRESH_PATH).map((c) => c.headers.Authorization),
    ['Bearer new-access', 'Bearer new-access', 'Bearer new-access']);
  // A later renewal is a new one.
  page.set('signinState.auth', { ...page.get('signinState.auth'), expires_at: NOW + 30 });
  await page.rpc('quenor_d');
  assert.equal(fetch.calls.filter((c) => c.path === REFRESH_PATH).length, 2);
});
