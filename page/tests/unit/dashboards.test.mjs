// The sales terminal's and the owner's pure parts without a browser: what each sale mode shows,
// which movements count as sales, and the "Last 30 days" chart (its local days across a change
// of summer time, its figures in words, and its bars).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPage, plain, fakeFetch, answer } from './page-context.mjs';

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

test('a sale draws from its answer when the cloud sends the terminal view, and reloads when it does not', async () => {
  const GOOD = '4006381333931';
  const NOW = 1_800_000_000;
  const view = {
    dashboard: { on_hand: 7, retail_sold: 2, online_sold: 1, returns: 0 },
    activity: [{ operation: 'receive_shipment', quantity_change: 1 }, { operation: 'retail_sale', quantity_change: -1, quantity_after: 7, style_code: 'H26002' }],
  };
  for (const withView of [true, false]) {
    const fetch = fakeFetch((call) => {
      const name = call.path.replace('/rest/v1/rpc/', '');
      if (name === 'quenor_scanner_start_session') return answer(200, { session_id: 's1' });
      if (name === 'quenor_scanner_scan_batch') return answer(200, [{ style_code: 'H26002', colour: 'Navy', size: 'S', quantity_after: 7, ...(withView ? { terminal: view } : {}) }]);
      if (name === 'quenor_inventory_dashboard_v299') return answer(200, { on_hand: 9, retail_sold: 4, online_sold: 0, returns: 0 });
      return answer(200, { rows: [] });
    });
    const ctx = loadPage({ fetch, now: NOW });
    ctx.set('signinState.auth', { access_token: 't', refresh_token: 'r', expires_at: NOW + 3600 });
    ctx.set('signinState.deviceId', 'mobile-test');
    ctx.el('sScan').value = GOOD;
    await ctx.salesScan();
    const names = fetch.calls.map((c) => c.path.replace('/rest/v1/rpc/', ''));
    const [event] = fetch.calls.find((c) => c.path.endsWith('quenor_scanner_scan_batch')).body.p_events;
    assert.match(event.terminal_day_start, /Z$/);
    assert.equal(ctx.el('sStatus').textContent, 'SOLD ✓ · INVENTORY −1');
    if (withView) {
      assert.deepEqual(names, ['quenor_scanner_start_session', 'quenor_scanner_scan_batch']);
      assert.deepEqual(['sOnHand', 'sRetail', 'sOnline'].map((id) => ctx.el(id).textContent), ['7', '2', '1']);
      assert.match(ctx.el('sRecent').innerHTML, /RETAIL SALE/);
      assert.doesNotMatch(ctx.el('sActivity').innerHTML, /RECEIVE SHIPMENT/);
    } else {
      assert.deepEqual(names.slice(2).sort(), ['quenor_inventory_activity_page_v299', 'quenor_inventory_dashboard_v299', 'quenor_scanner_stock_page_v299']);
      assert.deepEqual(['sOnHand', 'sRetail'].map((id) => ctx.el(id).textContent), ['9', '4']);
    }
  }
});
