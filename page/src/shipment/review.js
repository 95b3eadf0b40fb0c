// REVIEW page, draft card and "Review & Confirm": the open draft's summary and foldable table
// with line quantities, confirmation (locks the draft, gives its reference, notifies Canada),
// deletion of an accidental open draft (only the pieces this device loaded, audited, verified),
// and START / FIND NEXT DRAFT.
// Reads and writes the open-draft state (state.js) and draftManifestExpanded; calls the loaders
// (load.js), scanMsg and openShipPage (setup.js) and renderConfirmedManifest (confirmed.js).

/**
 * Sets the REVIEW page's status line; kind is 'ok', 'bad' or '' (neutral).
 * @param {string} message
 * @param {string} [kind]
 */
function shipMsg(message, kind = '') {
  setStatus('shipStatus', message, kind);
}

/** Draft lines drawn at once: more than a tall screen holds, so the first screen never waits. */
const DRAFT_TABLE_FIRST_ROWS = 30;
/** Lines drawn per later chunk of a long draft table; input is handled between chunks. */
const DRAFT_TABLE_CHUNK_ROWS = 250;

/**
 * Markup of one draft line: editable quantity and SAVE while building, plain when locked.
 * @param {ManifestLine} row
 * @param {boolean} locked
 */
function draftLineHtml(row, locked) {
  const barcode = esc(row.barcode);
  const expected = Number(row.expected) || 0;
  // The quantity box is named by its line, which a screen reader cannot take from the table.
  const line = `${esc(styleDisplay(row.style_code))} ${esc(colourDisplay(row.colour))} ${esc(row.size)}`;
  const quantity = locked
    ? esc(fmt(expected))
    : `<input class="qtyinput" type="number" min="1" inputmode="numeric" value="${esc(row.expected == null ? '' : row.expected)}" data-qty-barcode="${barcode}" aria-label="Garment Qty · ${line}">`;
  const save = locked ? '' : `<button type="button" class="mini" data-save-qty="${barcode}">SAVE</button>`;
  return `<tr data-line="${barcode}"><td><b>${esc(styleDisplay(row.style_code))}</b></td><td>${esc(colourDisplay(row.colour))}</td>` +
    `<td><b>${esc(row.size)}</b></td><td><span class="code">${barcode}</span></td>` +
    `<td>${quantity}</td><td><b>${esc(fmt(shipPrintQtyOf(row, expected)))}</b></td><td>${save}</td></tr>`;
}

/**
 * Markup of the draft table.
 * @param {ManifestLine[]} rows
 * @param {boolean} locked
 */
function draftTableHtml(rows, locked) {
  return '<div class="tablewrap"><table><thead><tr><th>Style</th><th>Colour</th><th>Size</th>' +
    '<th>Barcode</th><th>Garment Qty</th><th>Print Qty</th><th><span class="visually-hidden">Save</span></th></tr></thead><tbody>' +
    rows.map((row) => draftLineHtml(row, locked)).join('') + '</tbody></table></div>';
}

/**
 * Draws the draft table: its first screen at once, the rest in chunks between input events, so
 * that a long draft never holds the page. The table always holds the first lines of
 * `shipmentRows`; each chunk draws the next ones as the lines are then (an add may have changed
 * them meanwhile). A new drawing cancels the chunks of the previous one.
 * @param {HTMLElement} table
 * @param {boolean} locked
 */
function drawDraftTable(table, locked) {
  if (shipState.draftTableTimer) clearTimeout(shipState.draftTableTimer);
  shipState.draftTableTimer = null;
  table.innerHTML = draftTableHtml(shipState.shipmentRows.slice(0, DRAFT_TABLE_FIRST_ROWS), locked);
  const body = table.querySelector('tbody');
  if (!body) return;
  const drawChunk = () => {
    shipState.draftTableTimer = null;
    const next = body.children.length;
    const chunk = shipState.shipmentRows.slice(next, next + DRAFT_TABLE_CHUNK_ROWS);
    body.insertAdjacentHTML('beforeend', chunk.map((row) => draftLineHtml(row, locked)).join(''));
    if (body.children.length < shipState.shipmentRows.length) shipState.draftTableTimer = setTimeout(drawChunk, 0);
  };
  if (body.children.length < shipState.shipmentRows.length) shipState.draftTableTimer = setTimeout(drawChunk, 0);
}

/**
 * Redraws only the draft lines named in `changed` (added, changed or emptied) and the card's
 * texts, after an add whose answer was merged into the lines: what a full drawing would show,
 * without drawing the whole table again. While the table is still being drawn, only its drawn
 * part is touched and the chunks still to come draw the rest. Falls back to the full drawing
 * when the table shows no open draft or is not what the lines say.
 * @param {string[]} changed the changed lines' barcodes
 * @param {number[]} drawnAt where those lines were in the lines before the add, in ascending order
 */
function updateShipmentManifest(changed, drawnAt) {
  const table = $('manifestTable');
  const body = table.querySelector('tbody');
  if (!shipState.shipmentId || shipmentLocked() || !body) {
    renderShipmentManifest();
    return;
  }
  const keys = new Set(changed.map(String));
  // The drawn rows by position (a long table is not searched); any row not where it should be
  // means the table is not what the lines say, and it is drawn again in full.
  const drawnCount = body.children.length;
  const drawn = drawnAt.filter((index) => index < drawnCount).map((index) => body.children[index]);
  if (drawn.some((tr) => !tr || !keys.has(tr.getAttribute('data-line') || ''))) {
    renderShipmentManifest();
    return;
  }
  for (const tr of drawn) tr.remove();
  // The unchanged rows still drawn are the first of the unchanged lines; a changed line goes in
  // when it lies among them (or anywhere once the table is complete), else a chunk draws it.
  const unchangedDrawn = body.children.length;
  const complete = shipState.draftTableTimer === null;
  const holder = document.createElement('tbody');
  let unchangedSeen = 0;
  shipState.shipmentRows.forEach((row, index) => {
    if (!keys.has(String(row.barcode))) {
      unchangedSeen += 1;
      return;
    }
    if (!complete && unchangedSeen >= unchangedDrawn) return;
    holder.innerHTML = draftLineHtml(row, false);
    body.insertBefore(/** @type {Node} */ (holder.firstElementChild), body.children[index] || null);
  });
  renderDraftCardTexts(false);
}

/**
 * The draft card's texts: summary line, tag, toggle, the table's fold and the page's status line.
 * @param {boolean} locked
 */
function renderDraftCardTexts(locked) {
  const sums = totals(shipState.shipmentRows);
  const toggle = $('toggleDraftManifest');
  const tag = $('draftManifestTag');
  $('draftManifestSummary').textContent = `${shipState.shipmentRef || 'OPEN DRAFT'} · ${shipState.country || '—'} · ` +
    `${fmt(sums.pieces)} pieces · ${fmt(sums.lines)} SKU lines · ${locked ? 'confirmed' : 'editable'}`;
  tag.className = locked ? 'tag ' + SHIP_STATUS.DISPATCHED : 'tag warn';
  tag.textContent = locked ? 'CONFIRMED' : 'DRAFT';
  toggle.classList.remove('hidden');
  toggle.textContent = shipState.draftManifestExpanded ? 'HIDE OPEN DRAFT MANIFEST' : 'VIEW OPEN DRAFT MANIFEST';
  $('manifestTable').classList.toggle('hidden', !shipState.draftManifestExpanded);
  if (locked) shipMsg(sentence('QP340', { reference: shipState.shipmentRef }), 'ok');
  else shipMsg(sentence('QP341', { pieces: fmt(sums.pieces), lines: sums.lines }));
}

/** Draws the draft card: tag, summary line, toggle, table and the page's status line. */
function renderShipmentManifest() {
  const table = $('manifestTable');
  const toggle = $('toggleDraftManifest');
  const tag = $('draftManifestTag');
  if (!shipState.shipmentId) {
    shipState.draftManifestExpanded = false;
    table.classList.add('hidden');
    if (shipState.draftTableTimer) clearTimeout(shipState.draftTableTimer);
    shipState.draftTableTimer = null;
    table.innerHTML = '<div class="empty">No open shared draft.</div>';
    toggle.classList.add('hidden');
    toggle.textContent = 'VIEW OPEN DRAFT MANIFEST';
    $('draftManifestSummary').textContent = sentence('QP342');
    tag.className = 'tag';
    tag.textContent = 'NO DRAFT';
    $('shipStatus').textContent = sentence('QP343');
    renderConfirmedManifest();
    return;
  }
  const locked = shipmentLocked();
  drawDraftTable(table, locked);
  renderDraftCardTexts(locked);
  renderConfirmedManifest();
}

/** Folds or unfolds the draft table; an unfolded table scrolls into view. */
function toggleDraftManifest() {
  shipState.draftManifestExpanded = !shipState.draftManifestExpanded;
  renderShipmentManifest();
  if (shipState.draftManifestExpanded) {
    setTimeout(() => $('manifestTable').scrollIntoView({ behavior: 'smooth', block: 'start' }), SHIP_FOCUS_DELAY_MS);
  }
}

/**
 * SAVE on a draft line: sets the line's garment quantity (its new total, at least 1).
 * @param {string} barcode
 */
async function saveQty(barcode) {
  const fields = /** @type {HTMLInputElement[]} */ (Array.from($('manifestTable').querySelectorAll('[data-qty-barcode]')));
  const field = fields.find((el) => el.getAttribute('data-qty-barcode') === String(barcode));
  const quantity = shipQuantityInt(field ? field.value : '');
  if (!Number.isFinite(quantity) || quantity < 1) {
    alert(sentence('QN306'));
    return;
  }
  try {
    await rpc('quenor_shipment_draft_set_qty_v321', { p_shipment_id: shipState.shipmentId, p_barcode: String(barcode), p_qty: quantity });
    await loadShipmentDetail();
  } catch (e) {
    alert(e.message);
  }
}

/** CONFIRM SHIPMENT · NOTIFY CANADA: locks the draft, which gets its reference. */
async function confirmShipment() {
  if (!shipState.shipmentId || shipState.shipmentStatus !== SHIP_STATUS.BUILDING) return;
  const sums = totals(shipState.shipmentRows);
  const question = sentence('QP344', { origin: shipState.country, pieces: fmt(sums.pieces), lines: sums.lines });
  if (!confirm(question)) return;
  try {
    const result = await rpc('quenor_shipment_dispatch_v314', { p_shipment_id: shipState.shipmentId });
    shipState.shipmentStatus = String((result && result.status) || '');
    shipState.shipmentRef = String((result && result.reference) || '');
    await loadShipmentDetail();
    await loadShipments(false);
    // An answer without a message keeps the "Cloud confirmed as <reference>." line just drawn,
    // rather than blanking the status after a successful confirmation.
    if (result && result.message) shipMsg(String(result.message), 'ok');
  } catch (e) {
    shipMsg(e.message, 'bad');
  }
}

/**
 * Removes from an open draft exactly the pieces this device loaded, line by line, through the
 * audited manifest removal command. The command lowers a line by a number of pieces rather than
 * setting it to 0, so pieces another device added meanwhile stay; the draft is then read again,
 * and any pieces left are reported as remaining.
 * @param {{origin: string, rows: ManifestLine[]}} detail the draft's origin and lines, as this device loaded them
 * @param {string} id the shipment's id
 * @returns {Promise<{removed:number, lines:number}>}
 */
async function removeOpenDraftRowsAudit(detail, id) {
  const loaded = (detail && detail.rows) || [];
  const rows = loaded.filter((row) => (Number(row.expected) || 0) > 0);
  const origin = (detail && detail.origin) || shipState.country;
  let removed = 0;
  let lines = 0;
  for (const row of rows) {
    const quantity = Math.trunc(Number(row.expected));
    const barcode = String(row.barcode);
    await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: origin,
      p_style_code: row.style_code,
      p_colour: manifestRemoveCommand(id, barcode, quantity),
      p_colour_slot: manifestColourSlot(barcode) || 1,
    });
    removed += quantity;
    lines += 1;
  }
  const after = await rpc('quenor_shipment_detail_v314', { p_shipment_id: id });
  const remaining = totals((after && after.rows) || []).pieces;
  if (remaining > 0) {
    throw new Error(sentence('QP345', { pieces: remaining }));
  }
  return { removed, lines };
}

/** DELETE OPEN DRAFT: after confirmation empties the accidental draft (messages on the SCAN page). */
async function deleteOpenDraftNow() {
  if (!shipState.shipmentId || shipState.shipmentStatus !== SHIP_STATUS.BUILDING || !shipState.shipmentRows.length) return;
  const id = shipState.shipmentId;
  const detail = { id, origin: shipState.country, status: SHIP_STATUS.BUILDING, rows: shipState.shipmentRows };
  const sums = totals(shipState.shipmentRows);
  const question = sentence('QP346', { origin: shipState.country, pieces: fmt(sums.pieces), lines: sums.lines });
  if (!confirm(question)) return;
  scanActionMsg(sentence('QP347'), 'warn');
  try {
    const result = await removeOpenDraftRowsAudit(detail, id);
    forgetShipmentSelection();
    shipState.scanCount = 0;
    await loadShipments(true);
    renderShipmentAll();
    scanActionMsg(sentence('QP348', { pieces: fmt(result.removed) }), 'ok');
  } catch (e) {
    scanActionMsg(e.message, 'bad');
  }
}

/**
 * START / FIND NEXT DRAFT: forgets the selection and counters, selects the origin's open draft
 * (perhaps one started on another device) and goes to the SCAN page.
 */
async function startNextDraft() {
  forgetShipmentSelection();
  shipState.scanCount = 0;
  shipState.draftManifestExpanded = false;
  shipState.confirmedManifestExpanded = false;
  let failure = null;
  try {
    await loadShipments(true);
  } catch (e) {
    failure = e;
  }
  renderShipmentAll();
  if (failure) scanMsg(failure.message, 'bad');
  openShipPage('scanner');
}

/**
 * A click on SAVE in the draft table.
 * @param {MouseEvent} event
 */
function manifestTableClicked(event) {
  const button = /** @type {Element} */ (event.target).closest('[data-save-qty]');
  if (button) saveQty(button.getAttribute('data-save-qty'));
}
