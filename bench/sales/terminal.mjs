// The sales terminal's cost per scan against the real quenor-cloud (temporary data folder, run
// by hand after scripts/build; prints figures, never fails on them): a sale whose answer carries
// the terminal's figures and latest 80 movements (one call), against a sale followed by the
// workspace refresh (the scan, then the dashboard and activity side by side, then the stock
// lookup: three round trips). Also the owner's refresh: six loads and the daily series side by
// side. Sequential, on one connection at a time, as one terminal works.
import { randomUUID } from 'node:crypto';
import { startCloud } from '../../page/tests/e2e/shipment-cloud.mjs';
import { seedSalesBuyer, receiveStock, addAccount, OWNER } from '../../page/tests/e2e/sales-cloud.mjs';

const SALES = Number(process.env.BENCH_SALES || 200);
const DAY_START = new Date(new Date().setHours(0, 0, 0, 0)).toISOString();

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timed(fn) {
  const start = process.hrtime.bigint();
  const out = await fn();
  return [Number(process.hrtime.bigint() - start) / 1e6, out];
}

const cloud = await startCloud();
try {
  const s = await seedSalesBuyer(cloud);
  await receiveStock(cloud, s, [[s.teeS, 2 * SALES + 20, s.warehouseId]]);
  const { session_id: session } = await cloud.rpc(s.sales, 'quenor_scanner_start_session', { p_device_id: 'mobile-bench' });
  const sale = (extra = {}) => cloud.rpc(s.sales, 'quenor_scanner_scan_batch', {
    p_session_id: session, p_device_id: 'mobile-bench',
    p_events: [{ ...extra, event_id: randomUUID(), barcode: s.teeS, delta: -1, physical_scans: 1, operation: 'retail_sale',
      reference: '', location_id: s.warehouseId }],
  });
  const scope = { p_client_id: null, p_location_id: s.warehouseId };
  const oneCall = [];
  const withRefresh = [];
  let answerBytes = 0;
  for (let i = 0; i < SALES; i++) {
    const [ms, answer] = await timed(() => sale({ terminal_day_start: DAY_START }));
    oneCall.push(ms);
    answerBytes += JSON.stringify(answer).length;
    withRefresh.push((await timed(async () => {
      await sale();
      await Promise.all([
        cloud.rpc(s.sales, 'quenor_inventory_dashboard_v299', { ...scope, p_day_start: DAY_START }),
        cloud.rpc(s.sales, 'quenor_inventory_activity_page_v299', { ...scope, p_search: '', p_operation: '', p_limit: 80, p_offset: 0 }),
      ]);
      await cloud.rpc(s.sales, 'quenor_scanner_stock_page_v299', { ...scope, p_search: '', p_limit: 200, p_offset: 0 });
    }))[0]);
  }
  const a = median(oneCall);
  const b = median(withRefresh);
  console.log(`sale drawn from its own answer: median ${a.toFixed(2)} ms (answer ${Math.round(answerBytes / SALES)} bytes)`);
  console.log(`sale then workspace refresh:    median ${b.toFixed(2)} ms`);
  console.log(`ratio refresh / one call: ${(b / a).toFixed(2)} (${SALES} sales each)`);

  addAccount(cloud, OWNER, 'owner');
  const owner = await cloud.signIn(OWNER.email, OWNER.password);
  const starts = [];
  for (let back = 29; back >= -1; back--) {
    const d = new Date();
    starts.push(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back).toISOString());
  }
  const refreshes = [];
  for (let i = 0; i < 30; i++) {
    refreshes.push((await timed(() => Promise.all([
      cloud.rpc(owner, 'quenor_buyer_inventory_overview_v316', { p_search: null, p_limit: 100, p_offset: 0 }),
      cloud.rpc(owner, 'quenor_owner_financial_dashboard_v299', { p_start: null, p_end: null, p_location_id: null }),
      cloud.rpc(owner, 'quenor_shipments_page_v314', { p_limit: 100, p_offset: 0 }),
      cloud.rpc(owner, 'quenor_inventory_activity_page_v299', { p_search: '', p_operation: '', p_limit: 50, p_offset: 0, p_client_id: null, p_location_id: null }),
      cloud.rpc(owner, 'quenor_inventory_alerts_v316', { p_limit: 25 }),
      cloud.rpc(owner, 'quenor_notifications_page_v316', { p_limit: 50 }),
      cloud.rpc(owner, 'quenor_owner_daily_sales_v430', { p_day_starts: starts }),
    ])))[0]);
  }
  console.log(`owner refresh (seven calls side by side, ${4 * SALES + 20} movements): median ${median(refreshes).toFixed(2)} ms`);
} finally {
  await cloud.stop();
}
