// Owner workspace: the owner's dashboards (figures, stock overview, shipments, the movement
// ledger, alerts and notifications, each loaded from the cloud and drawn, nothing kept) and the
// buyer's inventory-only view, which is its STOCK page alone.
// Calls: rpc, the shared renderers (core/cards.js, shared/shipment-card.js), the daily sales
// chart (chart.js). Writes no state.

const OWNER_LIST_LIMIT = 100;
const OWNER_ACTIVITY_LIMIT = 50;
const OWNER_ALERT_LIMIT = 25;
const OWNER_NOTICE_LIMIT = 50;
const OWNER_NO_SHIPMENTS_HTML = '<div class="empty">No shipments yet.</div>';

/**
 * A shipment of the owner's lists, as the shipments page answers it.
 * @typedef {ShipmentsPageAnswer['rows'][number]} OwnerShipment
 */

/**
 * An approved SKU of the STOCK list, as the buyer inventory overview answers it.
 * @typedef {BuyerInventoryOverviewAnswer['rows'][number]} OwnerStockRow
 */

/**
 * The buyer inventory overview, searched by `search` (null: every approved SKU).
 * @param {string|null} search
 */
function ownerOverviewCall(search) {
  return rpc('quenor_buyer_inventory_overview_v316', { p_search: search, p_limit: OWNER_LIST_LIMIT, p_offset: 0 });
}

/** The shipments call of the SHIP page and the latest shipment. */
function ownerShipmentsCall() {
  return rpc('quenor_shipments_page_v314', { p_limit: OWNER_LIST_LIMIT, p_offset: 0 });
}

/** The movement ledger of every location. */
function ownerActivityCall() {
  return rpc('quenor_inventory_activity_page_v299', {
    p_search: '',
    p_operation: '',
    p_limit: OWNER_ACTIVITY_LIMIT,
    p_offset: 0,
    p_client_id: (signinState.context && signinState.context.client_id) || null,
    p_location_id: null,
  });
}

/**
 * The shipments of a shipments page the owner is shown.
 * @param {ShipmentsPageAnswer|null} page
 * @returns {OwnerShipment[]}
 */
function ownerVisibleShipments(page) {
  return ((page && page.rows) || []).filter(shipmentMetaVisible);
}

/**
 * One approved SKU as a card: the garment, its barcode, its stock status and its figures.
 * @param {OwnerStockRow} row
 */
function ownerInventoryCardHtml(row) {
  const status = String(row.stock_status || 'out');
  const cell = (/** @type {string} */ caption, /** @type {string} */ value, small = false) =>
    `<div><span>${esc(caption)}</span><b${small ? ' class="small"' : ''}>${esc(value)}</b></div>`;
  return `<div class="rowcard">
    <div class="rowtop"><div><b>${esc(stockTitle(row))}</b><div class="code">${esc(orDash(row.barcode))}</div></div>
      <span class="tag ${esc(status)}">${esc(status.toUpperCase())}</span></div>
    <div class="rowmetrics">${cell('Current', fmt(row.current_stock))}${cell('Incoming', fmt(row.incoming))}` +
    `${cell('Available', fmt(row.available))}${cell('Origin', String(row.origin_country || ''), true)}</div>
  </div>`;
}

/**
 * Draws the STOCK page's list from an overview answer.
 * @param {BuyerInventoryOverviewAnswer|null} result
 */
function renderOwnerInventory(result) {
  const rows = (result && Array.isArray(result.rows)) ? result.rows : [];
  $('oInventoryList').innerHTML = rows.length
    ? rows.map(ownerInventoryCardHtml).join('')
    : '<div class="empty">No matching approved SKUs.</div>';
}

/**
 * Makes every VIEW MANIFEST button inside an element open the shipment's details sheet; a
 * failed load opens nothing and reports nothing.
 * @param {HTMLElement} box
 */
function bindOwnerViewButtons(box) {
  box.querySelectorAll('[data-view-ship]').forEach((b) => {
    b.addEventListener('click', () => {
      viewShipmentModal(String(b.getAttribute('data-view-ship'))).catch((error) => console.error(error));
    });
  });
}

/**
 * Draws the SHIP page's shipment cards.
 * @param {OwnerShipment[]} shipments the visible ones
 */
function renderOwnerShipments(shipments) {
  const box = $('oShipments');
  box.innerHTML = shipments.length ? shipments.map((s) => shipmentCard(s, true)).join('') : OWNER_NO_SHIPMENTS_HTML;
  bindOwnerViewButtons(box);
}

/**
 * Draws the first visible shipment under "Latest Shipment".
 * @param {OwnerShipment[]} shipments the visible ones, in the cloud's order
 */
function renderOwnerLatest(shipments) {
  const box = $('oLatestShipment');
  box.innerHTML = shipments.length ? shipmentCard(shipments[0], true) : OWNER_NO_SHIPMENTS_HTML;
  bindOwnerViewButtons(box);
}

/**
 * Writes the OVERVIEW figures.
 * @param {BuyerInventoryOverviewAnswer|null} overview
 * @param {OwnerFinancialDashboardAnswer|null} financial
 * @param {NotificationsPageAnswer|null} notices
 */
function renderOwnerFigures(overview, financial, notices) {
  const summary = overview?.summary;
  $('oSku').textContent = fmt(summary?.sku_count);
  $('oStock').textContent = fmt(summary?.current_stock);
  $('oIncoming').textContent = fmt(summary?.incoming);
  $('oUnread').textContent = fmt(notices?.unread);
  const currency = financial?.currency || 'CAD';
  $('oRevenue').textContent = money(financial?.revenue, currency);
  $('oProfit').textContent = money(financial?.gross_profit, currency);
  $('oInvCost').textContent = money(financial?.inventory_cost_value, currency);
  $('oSold').textContent = fmt(financial?.units_sold);
}

/**
 * Reloads and draws every owner page: six calls side by side, drawn only when all have
 * answered (any failure fails the refresh and draws nothing). The "Last 30 days" chart loads
 * beside them and reports its own failure in its card.
 */
async function refreshOwner() {
  const chart = loadOwnerSalesChart();
  const [overview, financial, shipments, activity, alerts, notices] = await Promise.all([
    ownerOverviewCall(null),
    rpc('quenor_owner_financial_dashboard_v299', { p_start: null, p_end: null, p_location_id: null }),
    ownerShipmentsCall(),
    ownerActivityCall(),
    rpc('quenor_inventory_alerts_v316', { p_limit: OWNER_ALERT_LIMIT }),
    rpc('quenor_notifications_page_v316', { p_limit: OWNER_NOTICE_LIMIT }),
  ]);
  renderOwnerFigures(overview, financial, notices);
  renderOwnerInventory(overview);
  const visible = ownerVisibleShipments(shipments);
  renderOwnerShipments(visible);
  renderActivityCards($('oActivity'), (activity && activity.rows) || []);
  renderAlerts('o', alerts, notices);
  renderOwnerLatest(visible);
  await chart;
}

/**
 * The owner workspace's refresh: a buyer sees only the STOCK list, the owner every page.
 * @param {string} role the signed-in role
 */
function refreshOwnerWorkspace(role) {
  return role === 'buyer' ? ownerSearch() : refreshOwner();
}

/** Loads and draws the STOCK list for the search field's text (null when empty). */
async function ownerSearch() {
  const text = $('oInvSearch').value.trim();
  renderOwnerInventory(await ownerOverviewCall(text || null));
}
