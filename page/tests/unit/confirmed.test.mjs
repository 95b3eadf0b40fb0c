// Confirmed manifests without a browser: the order of the merged production and sample lists,
// the shared shipment card's fallbacks, and the content key the one-time repair compares.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, plain } from './page-context.mjs';

const ctx = loadPage({ now: 1_800_000_000 });

/** The order as "kind:id" texts. */
function order(production, samples) {
  return plain(ctx.orderConfirmedShipments(production, samples)).map((i) => `${i.kind[0]}:${i.summary.id}`);
}

test('confirmed shipments: newest first by the first present time, stable on ties, production first', () => {
  const cases = [
    // [production, samples, order]
    ['dispatched_at wins over confirmed_at and created_at',
      [{ id: 'a', dispatched_at: '2026-01-01T00:00:00Z', created_at: '2026-05-01T00:00:00Z' }, { id: 'b', created_at: '2026-03-01T00:00:00Z' }],
      [{ id: 's', confirmed_at: '2026-02-01T00:00:00Z', created_at: '2026-06-01T00:00:00Z' }],
      ['p:b', 's:s', 'p:a']],
    ['equal times keep production before samples and each in the cloud\'s order',
      [{ id: 'p1', dispatched_at: '2026-04-01T10:00:00Z' }, { id: 'p2', confirmed_at: '2026-04-01T10:00:00.000Z' }],
      [{ id: 's1', created_at: '2026-04-01T10:00:00Z' }, { id: 's2', dispatched_at: '2026-04-01T10:00:00Z' }],
      ['p:p1', 'p:p2', 's:s1', 's:s2']],
    ['a shipment with no time counts as oldest, ties among them keep their order',
      [{ id: 'none1' }, { id: 'old', created_at: '2020-01-01T00:00:00Z' }, { id: 'none2', dispatched_at: null, created_at: '' }],
      [{ id: 'none3' }, { id: 'new', dispatched_at: '2027-01-01T00:00:00Z' }],
      ['s:new', 'p:old', 'p:none1', 'p:none2', 's:none3']],
    ['empty lists', [], [], []],
  ];
  for (const [name, production, samples, want] of cases) assert.deepEqual(order(production, samples), want, name);
});

test('the shipment card: title, origin and extra fallbacks, escaping, and the button only with the view flag', () => {
  const card = (summary, view = false) => ctx.shipmentCard(summary, view);
  assert.match(card({ status: 'dispatched' }), /<b>DRAFT<\/b>/);
  assert.match(card({ origin_country: 'Bangladesh', from_location: 'Dhaka Hub' }), />Bangladesh · Dhaka Hub</);
  assert.match(card({ origin: 'Sri Lanka', origin_country: 'Bangladesh' }), />Sri Lanka · </);
  assert.match(card({}), />— · </);
  const extra = card({ over: 2, over_qty: 7, expected: 12345 });
  assert.match(extra, /<span>Extra<\/span><b>7<\/b>/);
  assert.match(extra, new RegExp(`<span>Expected</span><b>${ctx.fmt(12345)}</b>`));
  assert.match(card({ over: 3 }), /<span>Extra<\/span><b>3<\/b>/);
  assert.match(card({ status: 'receiving' }), /<span class="tag receiving">RECEIVING<\/span>/);
  assert.doesNotMatch(card({ id: 'x1' }, false), /button/);
  assert.match(card({ id: 'x1' }, true), /data-view-ship="x1">VIEW MANIFEST</);
  assert.doesNotMatch(card({ reference: '<i>x</i>' }), /<i>/);
});

test('the repair\'s content key: H26018 lines with pieces in any spelling, sorted by character code', () => {
  const line = (style, barcode, expected) => ({ style_code: style, barcode, expected });
  const cases = [
    [[line('H26018', '2000000000029', 3), line('h26-018', '2000000000012', 1), line('H26002', '2000000000036', 4)],
      '2000000000012:1|2000000000029:3'],
    [[line('H26018', '2000000000012', 0)], ''],
    [[line('MC010', '2000000000012', 5)], ''],
    [[], ''],
  ];
  for (const [rows, want] of cases) assert.equal(ctx.h26018Signature({ rows }), want, JSON.stringify(rows));
});

test('the picker keeps the 20 newest of the chosen origin; the history keeps all of the chip\'s origin', () => {
  const page = loadPage({ now: 1_800_000_000 });
  const day = (n) => `2026-03-${String(n).padStart(2, '0')}T10:00:00Z`;
  const production = [];
  for (let n = 1; n <= 25; n += 1) production.push({ id: `sl${n}`, reference: `SL-${n}`, origin: 'Sri Lanka', status: 'dispatched', dispatched_at: day(n), expected: 1 });
  production.push({ id: 'bd1', reference: 'BD-1', origin: 'Bangladesh', status: 'receiving', dispatched_at: day(28), expected: 1 });
  production.push({ id: 'draft', origin: 'Sri Lanka', status: 'building', created_at: day(29), expected: 1 });
  const samples = [{ id: 'smp', reference: 'SMP-1', origin: 'Bangladesh', status: 'dispatched', dispatched_at: day(27), piece_count: 1200, line_count: 3 }];
  page.set('shipState.allShipments', production);
  page.set('shipState.sampleShipments', samples);
  const listed = (id) => [...page.el(id).innerHTML.matchAll(/data-view-(?:ship|sample)="([^"]+)"/g)].map((m) => m[1]);

  page.set('shipState.country', 'Sri Lanka');
  page.renderConfirmedManifestPicker();
  assert.deepEqual(listed('confirmedManifestPicker'), Array.from({ length: 20 }, (_, i) => `sl${25 - i}`));
  page.set('shipState.country', '');
  page.renderConfirmedManifestPicker();
  assert.deepEqual(listed('confirmedManifestPicker').slice(0, 3), ['bd1', 'smp', 'sl25']);
  assert.match(page.el('confirmedManifestPicker').innerHTML, new RegExp(`Bangladesh · ${page.fmt(1200)} samples · 3 lines`));

  for (const [filter, count, first] of [['all', 27, 'bd1'], ['Sri Lanka', 25, 'sl25'], ['Bangladesh', 2, 'bd1']]) {
    page.set('shipState.historyFilter', filter);
    page.renderShipmentHistory();
    const ids = listed('historyList');
    assert.equal(ids.length, count, filter);
    assert.equal(ids[0], first, filter);
    assert.ok(!ids.includes('draft'), filter);
  }
  page.set('shipState.allShipments', []);
  page.set('shipState.sampleShipments', []);
  page.renderShipmentHistory();
  assert.match(page.el('historyList').innerHTML, /No confirmed production or sample shipments\./);
});
