// The sales terminal's and the owner's pure parts without a browser: what each sale mode shows,
// which movements count as sales, and the "Last 30 days" chart (its local days across a change
// of summer time, its figures in words, and its bars).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, plain } from './page-context.mjs';

// The chart's days are the user's local days: a zone with summer time shows what that means.
process.env.TZ = 'America/Toronto';

test('each sale mode sets the reference and scan placeholders and the button', () => {
  const ctx = loadPage();
  const want = {
    retail_sale: ['Optional: receipt / transaction reference', 'SCAN ITEM TO SELL', 'CONFIRM SALE'],
    online_sale: ['Required: online order / fulfilment reference', 'SCAN ONLINE ORDER ITEM', 'CONFIRM SALE'],
    retail_return: ['Optional: receipt / refund reference', 'SCAN RETURNED ITEM', 'CONFIRM RETURN / REFUND'],
    online_return: ['Required: online order / fulfilment reference', 'SCAN RETURNED ITEM', 'CONFIRM RETURN / REFUND'],
  };
  for (const [mode, [reference, scan, button]] of Object.entries(want)) {
    ctx.setSaleMode(mode);
    assert.deepEqual([ctx.el('sReference').placeholder, ctx.el('sScan').placeholder, ctx.el('sScanBtn').textContent],
      [reference, scan, button], mode);
    assert.equal(ctx.get('salesState.saleMode'), mode);
  }
});

test('the sales lists keep only the four sales operations, in their order', () => {
  const ctx = loadPage();
  const moved = ['receive_shipment', 'retail_sale', 'stock_adjustment', 'online_return', 'online_sale', 'stock_delete', 'retail_return']
    .map((operation, i) => ({ operation, i }));
  assert.deepEqual(plain(ctx.salesRows(moved)).map((m) => m.i), [1, 3, 4, 6]);
  assert.deepEqual(plain(ctx.salesRows(null)), []);
});

test('the chart asks for 31 local midnights, the day of the clock change included', () => {
  const ctx = loadPage();
  const starts = plain(ctx.ownerChartDayStarts(new Date(2026, 10, 15, 13, 30)));
  assert.equal(starts.length, 31);
  assert.equal(starts[0], '2026-10-17T04:00:00.000Z');
  // Summer time ends on 1 November: that day is 25 hours long, and midnights move by an hour.
  assert.ok(starts.includes('2026-11-01T04:00:00.000Z'));
  assert.ok(starts.includes('2026-11-02T05:00:00.000Z'));
  assert.equal(starts[30], '2026-11-16T05:00:00.000Z', 'the last bound is the end of today');
});

test('the chart tells its figures in words and in a table, and draws returns below the line', () => {
  const ctx = loadPage();
  const starts = plain(ctx.ownerChartDayStarts(new Date(2026, 11, 16, 9)));
  const days = starts.slice(0, -1).map(() => ({ units_sold: 0, revenue_cents: 0 }));
  days[27] = { units_sold: 8, revenue_cents: 24000 };
  days[28] = { units_sold: -1, revenue_cents: -3900 };
  days[29] = { units_sold: 3, revenue_cents: 9000 };
  const chart = plain(ctx.salesChartDays({ days }, starts));
  assert.equal(chart.length, 30);
  const sentence = ctx.salesChartSentence(chart, 'CAD');
  assert.match(sentence, /^Last 30 days: 10 units sold, .*291\.00 revenue\. Busiest day Dec 14: 8 units, .*240\.00\.$/);
  const html = ctx.salesChartHtml(chart, 'CAD');
  assert.equal((html.match(/<rect class="chart-bar negative"/g) || []).length, 1);
  assert.equal((html.match(/<tr><td>/g) || []).length, 30);
  assert.match(html, /aria-label="Last 30 days: 10 units sold/);
  const quiet = plain(ctx.salesChartDays({ days: [] }, starts));
  assert.equal(ctx.salesChartSentence(quiet, 'CAD'), 'No sales or returns in the last 30 days.');
});
