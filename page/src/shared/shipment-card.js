// Production shipments as every list draws them: the row card of a shipment summary and the
// details sheet of one shipment with its manifest lines. Shared by the shipment workspace's
// history and confirmed-manifest picker, Canada receiving and the owner's pages, so that a
// shipment reads the same wherever it is listed. Writes no page state.

/**
 * A number of pieces as the cards show it: grouped digits, 0 when missing.
 * @param {*} value
 */
function shipFigure(value) {
  return fmt(Number(value) || 0);
}

/**
 * The four figures of a card or sheet, in a row.
 * @param {{expected:*, received:*, missing:*, extra:*}} figures
 */
function shipFiguresHtml(figures) {
  const cell = (/** @type {string} */ label, /** @type {*} */ value) =>
    `<div><span>${label}</span><b>${esc(shipFigure(value))}</b></div>`;
  return `<div class="rowmetrics">${cell('Expected', figures.expected)}${cell('Received', figures.received)}` +
    `${cell('Missing', figures.missing)}${cell('Extra', figures.extra)}</div>`;
}

/**
 * The status tag of a shipment: its status in capitals, classed by the status value.
 * @param {*} status
 */
function shipStatusTagHtml(status) {
  const value = String(status ?? '');
  return `<span class="tag ${esc(value)}">${esc(value.toUpperCase())}</span>`;
}

/**
 * Markup of one shipment summary as a row card; with `view`, a VIEW MANIFEST button carrying the
 * shipment id in `data-view-ship`, and with `labels` beside it a PRINT LABELS button
 * (printLabelsButtonHtml). Binds nothing: each list binds the buttons it has drawn.
 * @param {ShipmentsPageAnswer['rows'][number]} shipment a shipment summary
 * @param {boolean} view
 * @param {boolean} [labels]
 */
function shipmentCard(shipment, view, labels = false) {
  const s = shipment;
  const origin = s.origin || s.origin_country || '—';
  const extra = s.over_qty !== undefined && s.over_qty !== null ? s.over_qty : s.over;
  const print = labels ? printLabelsButtonHtml(s.id, false, s.reference) : '';
  const button = view
    ? `<div class="manifest-colour-edit"><button type="button" class="mini" data-view-ship="${esc(s.id)}">VIEW MANIFEST</button>${print}</div>`
    : '';
  return `<div class="rowcard"><div class="rowtop"><div><b>${esc(s.reference || 'DRAFT')}</b>` +
    `<div class="rowmeta">${esc(origin)} · ${esc(s.from_location || '')}</div></div>` +
    `${shipStatusTagHtml(s.status)}</div>` +
    shipFiguresHtml({ expected: s.expected, received: s.received, missing: s.missing, extra }) +
    `${button}</div>`;
}

/**
 * Markup of one manifest line in the details sheet.
 * @param {ShipmentDetailAnswer['rows'][number]} row
 */
function shipModalLineHtml(row) {
  return `<div class="rowcard"><b>${esc(styleDisplay(row.style_code))} · ${esc(colourDisplay(row.colour))} · ${esc(row.size)}</b>` +
    `<div class="code">${esc(row.barcode)}</div>` +
    `<div class="rowmeta">Expected ${esc(shipFigure(row.expected))} · Received ${esc(shipFigure(row.received))} · ` +
    `Missing ${esc(shipFigure(row.missing))} · Extra ${esc(shipFigure(row.over))}</div></div>`;
}

/**
 * Loads one production shipment and shows it in the details sheet: its figures summed over the
 * lines, then every line in the order the cloud gives. A failed load opens nothing; the error
 * goes to the caller.
 * @param {string} id the shipment id
 */
async function viewShipmentModal(id) {
  const detail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: id });
  const rows = Array.isArray(detail && detail.rows) ? detail.rows : [];
  const sum = (/** @type {'expected'|'received'|'missing'|'over'} */ field) =>
    rows.reduce((total, row) => total + (Number(row && row[field]) || 0), 0);
  const figures = { expected: sum('expected'), received: sum('received'), missing: sum('missing'), extra: sum('over') };
  const sub = `${(detail && detail.origin) || ''} · ${String((detail && detail.status) ?? '').toUpperCase()}`;
  showModal((detail && detail.reference) || 'Shipment', sub, shipFiguresHtml(figures) + `<div class="list">${rows.map(shipModalLineHtml).join('')}</div>`);
}
