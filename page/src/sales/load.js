// Sales workspace: the workspace refresh (the day's figures and the latest movements, then the
// stock lookup), the recent and history lists, and the stock lookup.
// Calls: rpc, the shared renderers (core/cards.js). Writes no state.

/** The latest movements the lists are drawn from (of any kind, filtered on the page). */
const SALES_ACTIVITY_LIMIT = 80;
const SALES_STOCK_LIMIT = 200;
/** How many transactions the overview's recent list shows. */
const SALES_RECENT_COUNT = 10;

/** The ISO instant of today's local midnight, as the day start of the figures. */
function salesDayStart() {
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  return midnight.toISOString();
}

/** The buyer the calls name: the context's `client_id`, or null. */
function salesClientId() {
  return (signinState.context && signinState.context.client_id) || null;
}

/** The working location the calls name, or null. */
function salesLocationId() {
  return signinState.selectedLocation || null;
}

/** The arguments of the activity call of the sales lists. */
function salesActivityArgs() {
  return {
    p_search: '',
    p_operation: '',
    p_limit: SALES_ACTIVITY_LIMIT,
    p_offset: 0,
    p_client_id: salesClientId(),
    p_location_id: salesLocationId(),
  };
}

/**
 * The sales and returns among movements, in their order.
 * @param {InventoryActivityPageAnswer['rows'][number][]} movements
 */
function salesRows(movements) {
  return (Array.isArray(movements) ? movements : []).filter((m) => m && SALE_OPERATIONS.includes(m.operation));
}

/**
 * One transaction of the recent list.
 * @param {InventoryActivityPageAnswer['rows'][number]} m
 */
function salesRecentCardHtml(m) {
  const title = String(m.operation || '').replace(/_/g, ' ').toUpperCase();
  const reference = m.reference ? String(m.reference) : EMPTY_VALUE;
  return `<div class="rowcard">
    <div class="rowtop"><b>${esc(title)}</b><b>${esc(movementChangeText(m.quantity_change))}</b></div>
    <div class="rowmeta">${esc(stockTitle(m))}</div>
    <div class="rowmeta">${esc(dt(m.scanned_at))} · Ref ${esc(reference)} · Stock after ${esc(fmt(m.quantity_after))}</div>
  </div>`;
}

/**
 * Draws the history (every sale and return among the movements) and the overview's recent list
 * (the first ten of them).
 * @param {InventoryActivityPageAnswer['rows'][number][]} movements
 */
function renderSalesActivity(movements) {
  const sales = salesRows(movements);
  renderActivityCards($('sActivity'), sales);
  $('sRecent').innerHTML = sales.length
    ? sales.slice(0, SALES_RECENT_COUNT).map(salesRecentCardHtml).join('')
    : '<div class="empty">No sales or returns yet.</div>';
}

/**
 * Writes the overview's four figures from an inventory dashboard.
 * @param {InventoryDashboardAnswer|null} dashboard
 */
function renderSalesFigures(dashboard) {
  const d = dashboard || /** @type {Partial<InventoryDashboardAnswer>} */ ({});
  $('sOnHand').textContent = fmt(d.on_hand);
  $('sRetail').textContent = fmt(d.retail_sold);
  $('sOnline').textContent = fmt(d.online_sold);
  $('sReturns').textContent = fmt(d.returns);
}

/** Reloads the figures and lists, then the stock lookup; a failure goes to the caller. */
async function refreshSales() {
  const [dashboard, activity] = await Promise.all([
    rpc('quenor_inventory_dashboard_v299', {
      p_client_id: salesClientId(),
      p_day_start: salesDayStart(),
      p_location_id: salesLocationId(),
    }),
    rpc('quenor_inventory_activity_page_v299', salesActivityArgs()),
  ]);
  renderSalesFigures(dashboard);
  renderSalesActivity((activity && activity.rows) || []);
  await loadSalesStock();
}

/** Reloads the HISTORY and recent lists; a failure goes to the caller. */
async function loadSalesActivity() {
  const answer = await rpc('quenor_inventory_activity_page_v299', salesActivityArgs());
  renderSalesActivity((answer && answer.rows) || []);
}

/** Reloads the stock lookup with the search text; a failure goes to the caller. */
async function loadSalesStock() {
  const answer = await rpc('quenor_scanner_stock_page_v299', {
    p_search: $('sStockSearch').value.trim(),
    p_limit: SALES_STOCK_LIMIT,
    p_offset: 0,
    p_client_id: salesClientId(),
    p_location_id: salesLocationId(),
  });
  renderStockCards($('sStockList'), (answer && answer.rows) || []);
}
