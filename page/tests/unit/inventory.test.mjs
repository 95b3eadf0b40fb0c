// Scanning and the inventory workspace's renderers without a browser: the scan event and its
// resends (after a refused session, and after no answer; the outbox's own rules are in
// outbox.test.mjs), the movement, alert and stock cards, and the newest incoming shipment on the
// overview.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, fakeFetch, answer, plain } from './page-context.mjs';

const NOW = 1_800_000_000;
const SIGNED_IN = { access_token: 'token', refresh_token: 'refresh', expires_at: NOW + 3600 };
const GOOD = '4006381333931';

/** The page, signed in, with a stand-in cloud; `respond(name, args, index)` answers each call. */
function pageWithCloud(respond) {
  let index = 0;
  const fetch = fakeFetch((call) => {
    const name = call.path.replace('/rest/v1/rpc/', '');
    const reply = respond(name, call.body, index++);
    return reply instanceof Error || (reply && typeof reply.text === 'function') ? reply : answer(200, reply || {});
  });
  const ctx = loadPage({ fetch, now: NOW });
  ctx.set('signinState.auth', SIGNED_IN);
  ctx.set('signinState.deviceId', 'mobile-test');
  const pauses = [];
  ctx.set('outboxPause', (ms) => { pauses.push(ms); return Promise.resolve(); });
  ctx.pauses = pauses;
  ctx.calls = () => fetch.calls.map((c) => [c.path.replace('/rest/v1/rpc/', ''), c.body]);
  return ctx;
}

test('a scan event: 13 digits, the delta of its operation, one physical scan, empty reference, null location', async () => {
  const ctx = pageWithCloud((name) => (name === 'quenor_scanner_start_session' ? { session_id: 's1' } : [{ quantity_after: 4 }]));
  const cases = [
    // [barcode typed, barcode sent, operation, reference, delta]
    ['012345678905', '0012345678905', 'receive_shipment', 'SL-2026-0001', 1],
    [GOOD, GOOD, 'retail_sale', undefined, -1],
    [GOOD, GOOD, 'online_sale', 'ORD-9', -1],
    [GOOD, GOOD, 'retail_return', undefined, 1],
    [GOOD, GOOD, 'online_return', 'ORD-9', 1],
  ];
  for (const [barcode, sent, operation, reference, delta] of cases) {
    const record = await ctx.scanMovement(barcode, operation, reference);
    assert.equal(record.quantity_after, 4);
    const [name, args] = ctx.calls().at(-1);
    assert.equal(name, 'quenor_scanner_scan_batch');
    assert.deepEqual(plain(args.p_events), [{ event_id: args.p_events[0].event_id, barcode: sent, delta, physical_scans: 1, operation, reference: reference ?? '', location_id: null }]);
    assert.equal(args.p_session_id, 's1');
    assert.equal(args.p_device_id, 'mobile-test');
  }
  assert.equal(ctx.calls().filter(([n]) => n === 'quenor_scanner_start_session').length, 1, 'one session serves every scan');
  assert.equal(ctx.localStorage.getItem('quenorglobal_inventory_v426_scan_session'), 's1');
});

test('a refused session is restarted once and the same event sent again; a second refusal is reported', async () => {
  let sessions = 0;
  const ctx = pageWithCloud((name) => {
    if (name === 'quenor_scanner_start_session') return { session_id: 's' + ++sessions };
    return answer(400, { message: 'Scanner SESSION is closed or invalid.' });
  });
  await assert.rejects(ctx.scanMovement(GOOD, 'retail_sale'), /SESSION is closed/);
  const batches = ctx.calls().filter(([n]) => n === 'quenor_scanner_scan_batch').map(([, a]) => a);
  assert.deepEqual(batches.map((a) => a.p_session_id), ['s1', 's2']);
  assert.equal(batches[0].p_events[0].event_id, batches[1].p_events[0].event_id);
  assert.deepEqual(ctx.pauses, [], 'an answered refusal is not resent after a pause');
});

test('a movement that gets no answer is resent with its event id; one answered on the way is counted once', async () => {
  let batch = 0;
  const flaky = pageWithCloud((name) => {
    if (name === 'quenor_scanner_start_session') return { session_id: 's1' };
    return ++batch < 3 ? new TypeError('Failed to fetch') : [{ style_code: 'H26002' }];
  });
  assert.equal((await flaky.scanMovement(GOOD, 'receive_shipment', 'SL-2026-0001')).style_code, 'H26002');
  const ids = flaky.calls().filter(([n]) => n === 'quenor_scanner_scan_batch').map(([, a]) => a.p_events[0].event_id);
  assert.equal(ids.length, 3);
  assert.equal(new Set(ids).size, 1, 'every resend carries the first event id');
  assert.deepEqual(flaky.pauses, [500, 1000]);
  const refused = pageWithCloud((name) => (name === 'quenor_scanner_start_session' ? { session_id: 's1' } : answer(400, { message: 'No stock on hand.' })));
  await assert.rejects(refused.scanMovement(GOOD, 'retail_sale'), /No stock on hand/);
  assert.equal(refused.calls().length, 2, 'an answered refusal is sent once');
  // No session yet and no cloud: the outbox starts it with its resends.
  let reached = false;
  const late = pageWithCloud((name, args, i) => {
    if (i < 2) return new TypeError('Failed to fetch');
    reached = true;
    return name === 'quenor_scanner_start_session' ? { session_id: 's9' } : [{ quantity_after: 2 }];
  });
  assert.equal((await late.scanMovement(GOOD, 'retail_return')).quantity_after, 2);
  assert.ok(reached);
  assert.equal(late.calls().at(-1)[1].p_session_id, 's9');
});

test('an invalid barcode starts the session first and sends no event; no session id fails clearly', async () => {
  const ctx = pageWithCloud((name) => (name === 'quenor_scanner_start_session' ? { session_id: 's1' } : []));
  await assert.rejects(ctx.scanMovement('12345', 'retail_sale'), /Invalid Quenor Global EAN-13 barcode\./);
  assert.deepEqual(ctx.calls().map(([n]) => n), ['quenor_scanner_start_session']);
  const none = pageWithCloud(() => ({}));
  await assert.rejects(none.scanMovement(GOOD, 'retail_sale'), /^Error: Could not start scanner session\.$/);
});

test('movement cards: the operation as a title, the signed change, the SKU and who moved it', () => {
  const ctx = loadPage({ now: NOW });
  const target = ctx.el('iActivity');
  ctx.renderActivityCards(target, []);
  assert.match(target.innerHTML, /No stock movements yet\./);
  const cases = [
    [{ operation: 'online_return', quantity_change: 1 }, 'ONLINE RETURN', '+1'],
    [{ operation: 'retail_sale', quantity_change: -1 }, 'RETAIL SALE', '-1'],
    [{ quantity_change: 0 }, 'MOVEMENT', '0'],
  ];
  for (const [movement, title, change] of cases) {
    ctx.renderActivityCards(target, [movement]);
    assert.match(target.innerHTML, new RegExp(`<b>${title}</b>`));
    assert.ok(target.innerHTML.includes(`<b>${change}</b>`), change);
    assert.match(target.innerHTML, /— · No reference/);
    assert.match(target.innerHTML, /— · — · — · —/);
    assert.match(target.innerHTML, /On hand after 0 · —/);
  }
  ctx.renderActivityCards(target, [{ operation: 'receive_shipment', reference: '<b>x', style_code: 'H26002', colour: 'Black', size: 'M', barcode: GOOD, quantity_after: 1200, scanned_by_label: 'Ana' }]);
  assert.match(target.innerHTML, /&lt;b&gt;x/);
  assert.match(target.innerHTML, /H26002 · Black · M · 4006381333931/);
  assert.match(target.innerHTML, /On hand after 1,200 · Ana/);
});

test('the alert panel: four counts in order, notices shaded while unread', () => {
  const ctx = loadPage({ now: NOW });
  ctx.renderAlerts('i', { incoming_shipments: 2, variance_shipments: 1, low_stock_skus: 1500, out_of_stock_skus: 0 },
    { unread: 1, rows: [{ message: 'm1', created_at: '2026-09-18T10:00:00Z' }, { title: 'T', read_at: '2026-09-18T11:00:00Z' }] });
  const tiles = [...ctx.el('iAlertSummary').innerHTML.matchAll(/<span>([^<]*)<\/span><strong>([^<]*)</g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(tiles, [['Incoming', '2'], ['Variance', '1'], ['Low Stock', '1,500'], ['Out', '0']]);
  const notices = ctx.el('iNotices').innerHTML;
  assert.match(notices, /class="notice unread">\s*<b>Quenor Global update<\/b>/);
  assert.match(notices, /class="notice">\s*<b>T<\/b>/);
  ctx.renderAlerts('o', {}, { unread: 0, rows: [] });
  assert.match(ctx.el('oNotices').innerHTML, /No notifications\./);
});

test('stock cards: IN STOCK or OUT, four figures, MANAGE STOCK only when managing a row with an id', () => {
  const ctx = loadPage({ now: NOW });
  const target = ctx.el('iStockList');
  ctx.renderStockCards(target, []);
  assert.match(target.innerHTML, /No received stock matches\./);
  ctx.renderStockCards(target, [{ id: 'a', style_code: 'H26-002', colour: ' Navy  Blue ', size: 'M', barcode: GOOD, current_qty: 0, received: 1234, retail_sold: 1, online_sold: 2 }, { current_qty: 3 }], true);
  const html = target.innerHTML;
  assert.match(html, /H26002 · Navy Blue · M/);
  assert.match(html, /tag out">OUT/);
  assert.match(html, /tag in">IN STOCK/);
  assert.match(html, /— · — · —/);
  assert.match(html, /<span>Received<\/span><b>1,234<\/b>/);
  assert.equal([...html.matchAll(/data-manage-stock="a"/g)].length, 1, 'the row without id has no button');
  ctx.renderStockCards(target, [{ id: 'a', current_qty: 1 }]);
  assert.doesNotMatch(target.innerHTML, /MANAGE STOCK/);
});

test('the newest incoming shipment: dispatched or receiving production, or any listed sample', () => {
  const ctx = loadPage({ now: NOW });
  const pick = (production, samples) => {
    const best = ctx.newestIncoming(production, samples);
    return best && [best.shipment.id, best.sample];
  };
  const closed = { id: 'c', status: 'closed', dispatched_at: '2026-12-01T00:00:00Z' };
  const older = { id: 'p1', status: 'dispatched', dispatched_at: '2026-09-01T00:00:00Z' };
  const receiving = { id: 'p2', status: 'receiving', dispatched_at: '2026-10-01T00:00:00Z' };
  assert.equal(pick([closed], []), null);
  assert.deepEqual(pick([older, receiving, closed], []), ['p2', false]);
  assert.deepEqual(pick([older], [{ id: 's', created_at: '2026-11-01T00:00:00Z' }]), ['s', true]);
  assert.deepEqual(pick([receiving], [{ id: 's', dispatched_at: '2026-10-01T00:00:00Z' }]), ['p2', false], 'equal times: production first');
});

/** A stand-in cloud for the workspace refresh: every list and figure the inventory pages read. */
function inventoryCloud(overrides = {}) {
  return (name) => {
    if (name in overrides) return overrides[name];
    switch (name) {
      case 'quenor_inventory_dashboard_v299': return { on_hand: 1234, received: 5 };
      case 'quenor_shipments_page_v314': return { rows: [{ id: 'p1', reference: 'SL-2026-0001', status: 'closed', expected: 2, dispatched_at: '2026-09-01T00:00:00Z' }] };
      case 'quenor_sample_shipments_page_v347': return { rows: [] };
      case 'quenor_inventory_alerts_v316': return { incoming_shipments: 3, variance_shipments: 0, low_stock_skus: 0, out_of_stock_skus: 0 };
      case 'quenor_notifications_page_v316': return { unread: 2, rows: [{ title: 'n' }] };
      case 'quenor_scanner_stock_page_v299': return { rows: [] };
      case 'quenor_inventory_activity_page_v299': return { rows: [] };
      default: throw new Error(`unexpected ${name}`);
    }
  };
}

test('the workspace refresh: figures, no incoming shipment, and no notification call for group staff', async () => {
  const ctx = pageWithCloud(inventoryCloud());
  ctx.set('signinState.context', { access_type: 'quenor_global', client_id: 'buyer-1' });
  ctx.set('signinState.selectedLocation', 'loc-1');
  await ctx.refreshInventory();
  assert.deepEqual(['iOnHand', 'iReceived', 'iIncoming', 'iUnread'].map((id) => ctx.el(id).textContent), ['1,234', '5', '3', '0']);
  assert.match(ctx.el('iLatest').innerHTML, /No incoming shipments\./, 'only a closed shipment');
  assert.match(ctx.el('iNotices').innerHTML, /No notifications\./);
  const names = ctx.calls().map(([n]) => n);
  assert.equal(names.includes('quenor_notifications_page_v316'), false);
  assert.deepEqual(names.slice(-2), ['quenor_scanner_stock_page_v299', 'quenor_inventory_activity_page_v299'], 'stock, then activity');
  const dashboard = ctx.calls().find(([n]) => n === 'quenor_inventory_dashboard_v299')[1];
  assert.equal(dashboard.p_client_id, 'buyer-1');
  assert.equal(dashboard.p_location_id, 'loc-1');
  const midnight = new Date(dashboard.p_day_start);
  assert.deepEqual([midnight.getHours(), midnight.getMinutes(), midnight.getSeconds()], [0, 0, 0], 'the local midnight');
});

test('a failed refresh draws nothing and goes to the caller; company staff read their notifications', async () => {
  const ctx = pageWithCloud(inventoryCloud({ quenor_inventory_alerts_v316: answer(400, { message: 'No.' }) }));
  ctx.set('signinState.context', { access_type: 'company' });
  ctx.el('iOnHand').textContent = '9';
  await assert.rejects(ctx.refreshInventory(), /No\./);
  assert.equal(ctx.el('iOnHand').textContent, '9');
  assert.equal(ctx.calls().filter(([n]) => n === 'quenor_scanner_stock_page_v299').length, 0);
  const ok = pageWithCloud(inventoryCloud());
  ok.set('signinState.context', { access_type: 'company' });
  await ok.refreshInventory();
  assert.equal(ok.el('iUnread').textContent, '2');
  assert.deepEqual(plain(ok.calls().find(([n]) => n === 'quenor_notifications_page_v316')[1]), { p_limit: 50 });
});

test('a stock correction or deletion that the cloud made says so when the reload after it fails', async () => {
  for (const [act, fn, done] of [
    ['saveStockCorrection', 'quenor_inventory_adjust_item_v299', 'Stock correction saved'],
    ['deleteStockItem', 'quenor_inventory_delete_item_v299', 'Inventory SKU record deleted'],
  ]) {
    const ctx = pageWithCloud((name) => (name === fn ? {} : answer(500, { message: 'The stock list is unavailable.' })));
    ctx.set('confirm', () => true);
    ctx.el('mQty').value = '4';
    ctx.el('mReason').value = 'Recount';
    await ctx[act]({ id: 'item-1' });
    assert.deepEqual(ctx.calls().map(([name]) => name), [fn, 'quenor_scanner_stock_page_v299'], act);
    assert.equal(ctx.el('workspaceSub').textContent, `${done} · SYNC ERROR · The stock list is unavailable.`, act);
  }
});

test('the sales terminal\'s last transaction: on hand after as returned, and empty when the answer has none', () => {
  const ctx = pageWithCloud(() => ({}));
  const shown = (record) => { ctx.renderSalesLast(record, GOOD); return ctx.el('sLast').innerHTML.match(/On hand after: ([^<]*)</)[1]; };
  assert.equal(shown({ style_code: 'H26002', quantity_after: 1200 }), (1200).toLocaleString());
  assert.equal(shown({ style_code: 'H26002', quantity_after: 0 }), '0');
  assert.equal(shown({ style_code: 'H26002' }), '');
  assert.equal(shown({ style_code: 'H26002', quantity_after: null }), '');
});
