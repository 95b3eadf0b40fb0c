// Renderers shared by every workspace that lists the same records (the shipment card lives in
// src/shared/): the stock movement cards, the alert panel and the stock cards. Each returns or writes markup
// built from text templates with every value escaped; none of them calls the cloud or keeps
// state. Stock cards may offer MANAGE STOCK, which opens the inventory workspace's dialog.

const EMPTY_VALUE = '—';

/*
 * The renderers take records of several workspaces' answers, so each names only the fields it
 * reads; a record with more fields passes.
 */

/**
 * A stock movement as its card reads it (the activity pages' rows, the sales terminal's history).
 * @typedef {{operation: string, reference: string, scanned_at: string, quantity_change: number,
 *   quantity_after: number, scanned_by_label: string, style_code: string, colour: string, size: string,
 *   barcode: string}} MovementFields
 */

/**
 * A notification as its notice block reads it.
 * @typedef {{title: string, message: string, created_at: string, read_at: (string|null)}} NoticeFields
 */

/**
 * The four counts of the alert panel.
 * @typedef {{incoming_shipments: number, variance_shipments: number, low_stock_skus: number,
 *   out_of_stock_skus: number}} AlertCounts
 */

/**
 * The garment a stock record names.
 * @typedef {{style_code: string, colour: string, size: string}} GarmentFields
 */

/**
 * A stock item as its card reads it.
 * @typedef {GarmentFields & {id: string, barcode: string, current_qty: number, received: number,
 *   retail_sold: number, online_sold: number}} StockCardFields
 */

/**
 * A value shown as text, or an em dash when it is missing or empty.
 * @param {*} value
 */
function orDash(value) {
  const text = String(value ?? '');
  return text ? text : EMPTY_VALUE;
}

/**
 * The four metric cells of a row card.
 * @param {Array<[string, *]>} cells caption and figure pairs
 */
function rowMetricsHtml(cells) {
  return `<div class="rowmetrics">${cells
    .map(([caption, value]) => `<div><span>${esc(caption)}</span><b>${esc(fmt(value))}</b></div>`)
    .join('')}</div>`;
}

/**
 * The metric tiles of a summary row.
 * @param {Array<[string, *]>} cells caption and figure pairs
 */
function metricTilesHtml(cells) {
  return cells
    .map(([caption, value]) => `<div class="metric"><span>${esc(caption)}</span><strong>${esc(fmt(value))}</strong></div>`)
    .join('');
}

/**
 * A movement's change as shown: grouped digits, "+" before a rise.
 * @param {*} change
 */
function movementChangeText(change) {
  const n = Number(change || 0);
  return (n > 0 ? '+' : '') + fmt(n);
}

/**
 * One stock movement as a row card.
 * @param {MovementFields} m
 */
function movementCardHtml(m) {
  const title = String(m.operation || 'movement').replace(/_/g, ' ').toUpperCase();
  const reference = m.reference ? String(m.reference) : 'No reference';
  return `<div class="rowcard">
    <div class="rowtop"><div><b>${esc(title)}</b><div class="rowmeta">${esc(dt(m.scanned_at))} · ${esc(reference)}</div></div>
      <b>${esc(movementChangeText(m.quantity_change))}</b></div>
    <div class="rowmeta">${esc(orDash(m.style_code))} · ${esc(orDash(m.colour))} · ${esc(orDash(m.size))} · ${esc(orDash(m.barcode))}</div>
    <div class="rowmeta">On hand after ${esc(fmt(m.quantity_after))} · ${esc(orDash(m.scanned_by_label))}</div>
  </div>`;
}

/**
 * Draws stock movement cards, in the order given, into an element.
 * @param {Element} target
 * @param {MovementFields[]} movements
 */
function renderActivityCards(target, movements) {
  const rows = Array.isArray(movements) ? movements : [];
  target.innerHTML = rows.length
    ? rows.map(movementCardHtml).join('')
    : '<div class="empty">No stock movements yet.</div>';
}

/**
 * One notification as a notice block, shaded while unread.
 * @param {NoticeFields} n
 */
function noticeHtml(n) {
  return `<div class="notice${n.read_at ? '' : ' unread'}">
    <b>${esc(n.title || 'Quenor Global update')}</b>
    <div>${esc(n.message || '')}</div>
    <div class="small">${esc(dt(n.created_at))}</div>
  </div>`;
}

/**
 * Fills the alert panel of a workspace: `<prefix>AlertSummary` with the four counts and
 * `<prefix>Notices` with the notifications.
 * @param {string} prefix "i" (inventory) or "o" (owner)
 * @param {AlertCounts|null} alerts
 * @param {{rows: NoticeFields[]}|null} notifications
 */
function renderAlerts(prefix, alerts, notifications) {
  $(prefix + 'AlertSummary').innerHTML = metricTilesHtml([
    ['Incoming', alerts?.incoming_shipments],
    ['Variance', alerts?.variance_shipments],
    ['Low Stock', alerts?.low_stock_skus],
    ['Out', alerts?.out_of_stock_skus],
  ]);
  const rows = notifications && Array.isArray(notifications.rows) ? notifications.rows : [];
  $(prefix + 'Notices').innerHTML = rows.length
    ? rows.map(noticeHtml).join('')
    : '<div class="empty">No notifications.</div>';
}

/**
 * The style, colour and size of a stock record joined by " · ", each an em dash when missing.
 * @param {GarmentFields} row
 */
function stockTitle(row) {
  return `${orDash(styleDisplay(row.style_code))} · ${orDash(colourDisplay(row.colour))} · ${orDash(row.size)}`;
}

/**
 * One stock item as a card; with `manage`, a MANAGE STOCK button when the row has an id.
 * @param {StockCardFields} row
 * @param {boolean} manage
 */
function stockCardHtml(row, manage) {
  const inStock = Number(row.current_qty || 0) > 0;
  const button = manage && row.id
    ? `<button type="button" class="mini" data-manage-stock="${esc(row.id)}">MANAGE STOCK</button>`
    : '';
  return `<div class="rowcard">
    <div class="rowtop"><div><b>${esc(stockTitle(row))}</b><div class="code">${esc(orDash(row.barcode))}</div></div>
      <span class="tag ${inStock ? 'in' : 'out'}">${inStock ? 'IN STOCK' : 'OUT'}</span></div>
    ${rowMetricsHtml([['On Hand', row.current_qty], ['Received', row.received], ['Retail Sold', row.retail_sold],
      ['Online Sold', row.online_sold]])}
    ${button}
  </div>`;
}

/**
 * Draws stock cards into an element; with `onManage`, each card with an id gets a MANAGE STOCK
 * button that hands its row to `onManage` (the inventory workspace's manage dialog).
 * @template {StockCardFields} R
 * @param {HTMLElement} target
 * @param {R[]} rows
 * @param {function((R|undefined)): void} [onManage]
 */
function renderStockCards(target, rows, onManage) {
  const list = Array.isArray(rows) ? rows : [];
  redrawKeepingFocus(target, () => {
    target.innerHTML = list.length
      ? list.map((row) => stockCardHtml(row, Boolean(onManage))).join('')
      : '<div class="empty">No received stock matches.</div>';
    if (!onManage) return;
    target.querySelectorAll('[data-manage-stock]').forEach((button) => {
      button.addEventListener('click', () => {
        const id = button.getAttribute('data-manage-stock');
        onManage(list.find((row) => String(row.id) === id));
      });
    });
  });
}
