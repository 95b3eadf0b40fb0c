// The outbox without a browser: a scan that gets no answer is resent with its event id, and one
// whose outcome stays unknown waits on the device, is shown, survives a reload, and is confirmed
// (or reported as not counted) once the cloud answers again; refusals are never resent.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, fakeFetch, fakeStorage, answer, plain } from './page-context.mjs';

const NOW = 1_800_000_000;
const ME = { access_token: 'token', refresh_token: 'refresh', expires_at: NOW + 3600, user: { id: 'u-me' } };
const OUTBOX_KEY = 'quenorglobal_inventory_v426_outbox';
const CODE = '4006381333931';
const FN = 'quenor_shipment_draft_add_v314';

/**
 * A signed-in page (buyer b1) over a stand-in cloud: `respond(call, index)` answers each call
 * (an Error is a network failure). Pauses are recorded, not waited for; retries are not timed.
 */
function pageWithCloud(respond, storage = fakeStorage()) {
  const fetch = fakeFetch(respond);
  const page = loadPage({ fetch, storage, now: NOW });
  page.set('signinState.auth', ME);
  page.set('signinState.context', { client_id: 'b1' });
  page.pauses = [];
  page.set('outboxPause', (ms) => { page.pauses.push(ms); return Promise.resolve(); });
  page.set('outboxScheduleRetry', () => {});
  page.sends = () => fetch.calls.filter((c) => c.path === `/rest/v1/rpc/${FN}`).map((c) => c.body);
  page.stored = () => JSON.parse(storage.getItem(OUTBOX_KEY) || '[]');
  return page;
}

/** One production scan through the outbox, as the SCAN page sends it. */
function scan(page, keep = true) {
  return page.outboxSend({
    fn: FN, kind: 'shipment_scan', barcode: CODE, keep,
    args: (id) => ({ p_origin_country: 'Sri Lanka', p_barcode: CODE, p_qty: 1, p_event_id: id }),
  });
}

const down = () => new TypeError('Failed to fetch');

test('no answer: resent with the same event id after 0.5, 1, 1.5 and 2 s, then kept and shown as not yet confirmed', async () => {
  const page = pageWithCloud(down);
  const error = await scan(page).then(() => null, (e) => e);
  const ids = page.sends().map((a) => a.p_event_id);
  assert.equal(ids.length, 5);
  assert.equal(new Set(ids).size, 1);
  assert.deepEqual(page.pauses, [500, 1000, 1500, 2000]);
  assert.equal(error.waiting, true);
  assert.equal(page.scanFailureTone(error), 'warn');
  assert.match(error.message, new RegExp(`^NOT YET CONFIRMED · ${CODE} · .*1 scan waiting: do not scan this garment again`));
  const [kept] = page.stored();
  assert.deepEqual([kept.id, kept.fn, kept.barcode, kept.account, kept.buyer, kept.kind], [ids[0], FN, CODE, 'u-me', 'b1', 'shipment_scan']);
  assert.equal(kept.args.p_event_id, ids[0]);
  assert.match(page.el('outboxNote').textContent, new RegExp(`^1 SCAN NOT YET CONFIRMED · ${CODE} · Do not scan`));
  assert.equal(page.el('outboxNote').className, 'status outbox-note warn');
  assert.equal(page.el('netText').textContent, 'OFFLINE');

  // A second one waits too: both are counted in its message.
  const second = await scan(page).then(() => null, (e) => e);
  assert.match(second.message, /2 scans waiting: do not scan these garments again/);
  assert.equal(page.stored().length, 2);
});

test('answered on a resend, refused, or read-only: nothing waits', async () => {
  // [what, answers by attempt, keep, outcome: answer or error message]
  const cases = [
    ['answered on the third sending', [down(), down(), answer(200, { quantity: 1 })], true, { quantity: 1 }],
    ['refused at once: sent once', [answer(400, { message: 'Not a registered SKU.' })], true, 'Not a registered SKU.'],
    // The cloud answers a resend of an add it counted with that add: a refusal means it never counted it.
    ['refused after a lost answer', [down(), answer(400, { message: 'Not a registered SKU.' })], true, 'Not a registered SKU.'],
    ['a read that never gets an answer', [down(), down(), down(), down(), down()], false,
      'No connection to Quenor Global cloud. Nothing was changed.'],
  ];
  for (const [what, answers, keep, outcome] of cases) {
    const page = pageWithCloud((call, i) => answers[i]);
    const got = await scan(page, keep).then(plain, (e) => e.message);
    assert.deepEqual(got, outcome, what);
    assert.equal(page.sends().length, answers.length, what);
    assert.deepEqual(page.stored(), [], what);
  }
});

test('a sending refused before the scan ran (sign-in) after a lost answer leaves its outcome unknown: it waits', async () => {
  // Lost answer, then the token is refused and so is its renewal.
  const page = pageWithCloud((call, i) => (i === 0 ? down()
    : call.path.startsWith('/auth/') ? answer(400, { error_description: 'Invalid Refresh Token' }) : answer(401, {})));
  const error = await scan(page).then(() => null, (e) => e);
  assert.equal(error.waiting, true);
  assert.equal(page.stored().length, 1);
});

test('after a reload the waiting scans go out again with their ids once signed in, and are shown counted once', async () => {
  const storage = fakeStorage();
  const first = pageWithCloud(down, storage);
  await scan(first).catch(() => {});
  const id = first.stored()[0].id;
  // Another account's waiting scan on the same device is left for that account.
  storage.setItem(OUTBOX_KEY, JSON.stringify([...first.stored(),
    { ...first.stored()[0], id: 'other-id', account: 'u-other', barcode: '0012345678905' }]));

  let cloudUp = false;
  const page = pageWithCloud((call) => (cloudUp ? answer(200, { quantity: 3, origin: 'Sri Lanka' }) : down()), storage);
  page.outboxDrawNote();
  assert.match(page.el('outboxNote').textContent, /^2 SCANS NOT YET CONFIRMED · 4006381333931, 0012345678905 · /);
  const outcomes = [];
  page.outboxOnConfirmed('shipment_scan', (outcome) => { outcomes.push(outcome); });

  // Signed in, the cloud still down: the try fails and the scan keeps waiting.
  page.outboxStart();
  await page.outboxFlush();
  assert.equal(page.stored().length, 2);
  assert.deepEqual(outcomes, []);

  cloudUp = true;
  await page.outboxFlush();
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(page.sends().map((a) => a.p_event_id), [id, id], 'only this account\'s scan, with its own id');
  assert.equal(outcomes.length, 1);
  assert.deepEqual(plain(outcomes[0].answer), { quantity: 3, origin: 'Sri Lanka' });
  assert.equal(outcomes[0].text, `CONFIRMED · ${CODE} counted once`);
  assert.deepEqual(page.stored().map((e) => e.id), ['other-id']);
  assert.equal(page.el('outboxNote').textContent, `CONFIRMED · ${CODE} counted once · 1 scan still waiting`);
  assert.equal(page.el('outboxNote').className, 'status outbox-note ok');
});

test('a waiting scan the cloud refuses when it answers again is reported as not counted', async () => {
  const storage = fakeStorage();
  await scan(pageWithCloud(down, storage)).catch(() => {});
  const page = pageWithCloud(() => answer(400, { message: 'No stock on hand.' }), storage);
  const outcomes = [];
  page.outboxOnConfirmed('shipment_scan', (outcome) => { outcomes.push(outcome); });
  page.outboxStart();
  await page.outboxFlush();
  await new Promise((r) => setImmediate(r));
  assert.equal(outcomes.length, 1);
  assert.equal(outcomes[0].answer, null);
  assert.equal(outcomes[0].text, `NOT COUNTED · ${CODE} · No stock on hand. Scan this garment again.`);
  assert.deepEqual(page.stored(), []);
  assert.equal(page.el('outboxNote').className, 'status outbox-note bad');
});
