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
