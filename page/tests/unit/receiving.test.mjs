// The receiving list without a browser: which shipments it lists for a country filter and in
// what order (newest first, production before samples on equal times, undated last).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage } from './page-context.mjs';

test('the receiving list: confirmed production shipments and samples of the filter\'s country, newest first', () => {
  const ctx = loadPage({ now: 1_800_000_000 });
  const list = (production, samples, country) =>
    [...ctx.receivingRows(production, samples, country)].map((r) => `${r.sample ? 'sample' : 'ship'}:${r.shipment.id}`);
  const draft = { id: 'draft', status: 'building', origin: 'Sri Lanka', created_at: '2026-12-01T00:00:00Z' };
  const sl = { id: 'sl', status: 'dispatched', origin: 'Sri Lanka', dispatched_at: '2026-10-01T00:00:00Z' };
  const bd = { id: 'bd', status: 'RECEIVING', origin_country: 'Bangladesh', dispatched_at: '2026-11-01T00:00:00Z' };
  const closed = { id: 'closed', status: 'closed', origin: 'Sri Lanka', created_at: '2026-09-01T00:00:00Z' };
  const undated = { id: 'undated', status: 'dispatched', origin: 'Sri Lanka' };
  const sample = { id: 's1', origin: 'Sri Lanka', dispatched_at: '2026-10-01T00:00:00Z' };
  const later = { id: 's2', origin: 'Bangladesh', created_at: '2026-12-02T00:00:00Z' };
  const cases = [
    ['all', [undated, draft, sl, bd, closed], [sample, later], ['sample:s2', 'ship:bd', 'ship:sl', 'sample:s1', 'ship:closed', 'ship:undated']],
    ['Sri Lanka', [undated, draft, sl, bd, closed], [sample, later], ['ship:sl', 'sample:s1', 'ship:closed', 'ship:undated']],
    ['Bangladesh', [sl, bd], [sample], ['ship:bd']],
    ['Bangladesh', [sl], [sample], []],
  ];
  for (const [country, production, samples, want] of cases) {
    assert.deepEqual(list(production, samples, country), want, country);
  }
});

test('lines of a scan answer merge into the card: later states replace, earlier ones never take a line back', () => {
  const ctx = loadPage({ now: 1_800_000_000 });
  const line = (barcode, sort, expected, received) =>
    ({ barcode, sort_key: sort, expected, received, missing: Math.max(expected - received, 0), over: Math.max(received - expected, 0) });
  const card = () => [line('a', 'A1', 2, 0), line('c', 'C1', 3, 1), line('e', 'E1', 1, 1)];
  const shown = (rows) => rows.map((r) => `${r.barcode}:${r.expected}/${r.received}`);
  const cases = [
    // [what, answer lines, card after, indexes redrawn in place (null: the whole list)]
    ['a piece counted elsewhere', [line('c', 'C1', 3, 2)], ['a:2/0', 'c:3/2', 'e:1/1'], [1]],
    ['an answer that left before a later one', [line('c', 'C1', 3, 0)], ['a:2/0', 'c:3/1', 'e:1/1'], []],
    ['a correction made elsewhere', [line('a', 'A1', 1, 0)], ['a:1/0', 'c:3/1', 'e:1/1'], [0]],
    ['a correction the card already shows later than', [line('a', 'A1', 3, 0)], ['a:2/0', 'c:3/1', 'e:1/1'], []],
    ['the same line twice in one answer', [line('c', 'C1', 3, 2), line('c', 'C1', 3, 2)], ['a:2/0', 'c:3/2', 'e:1/1'], [1]],
    ['an extra counted elsewhere, placed as the detail orders it', [line('d', 'D1', 0, 1)], ['a:2/0', 'c:3/1', 'd:0/1', 'e:1/1'], null],
    ['an extra that sorts last', [line('z', 'Z1', 0, 1)], ['a:2/0', 'c:3/1', 'e:1/1', 'z:0/1'], null],
    ['a line emptied by a correction', [line('a', 'A1', 0, 0)], ['c:3/1', 'e:1/1'], null],
    ['an emptied line the card never held', [line('b', 'B1', 0, 0)], ['a:2/0', 'c:3/1', 'e:1/1'], []],
  ];
  for (const [what, lines, want, redrawn] of cases) {
    const rows = card();
    const changed = ctx.mergeInvLines(rows, lines);
    assert.deepEqual(shown(rows), want, what);
    assert.deepEqual(changed === null ? null : [...changed], redrawn, what);
  }
});
