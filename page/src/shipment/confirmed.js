// Confirmed manifests on the REVIEW page (the picker of the newest confirmed shipments and the
// manifest card with its exports and corrections) and the HISTORY page. Production and sample
// shipments are listed together, newest first; the card opens one of them in full.
// Reads and writes the confirmed-manifest state (state.js); draws production shipments with the
// shared shipment card (shared/shipment-card.js); the card's corrections are in corrections.js.

/** The picker lists at most this many confirmed shipments. */
const CONFIRMED_PICKER_LIMIT = 20;

/**
 * A confirmed shipment as the lists hold it: its kind and its summary.
 * @typedef {{kind: 'production', summary: ShipmentSummary}|{kind: 'sample', summary: SampleSummary}} ConfirmedItem
 */

/**
 * The origin of a summary or detail: `origin`, else `origin_country`, else the empty text.
 * @param {{origin: string, origin_country: string}|null} record
 */
function shipOriginOf(record) {
  return String((record && (record.origin || record.origin_country)) || '');
}

/**
 * When a shipment counts as made for the lists: the first present of dispatched_at,
 * confirmed_at and created_at, in milliseconds; one with none (or an unreadable one) is oldest.
 * @param {{dispatched_at: string|null, confirmed_at: string|null, created_at: string}} summary
 */
function confirmedSortTime(summary) {
  for (const field of /** @type {const} */ (['dispatched_at', 'confirmed_at', 'created_at'])) {
    const value = summary ? summary[field] : null;
    if (value !== undefined && value !== null && value !== '') {
      const time = Date.parse(String(value));
      return Number.isNaN(time) ? -Infinity : time;
    }
  }
  return -Infinity;
}

/**
 * Production and sample shipments merged, production first, then ordered newest first. The sort
 * is stable: on equal times production stays before samples and each keeps the cloud's order.
 * @param {ShipmentSummary[]} production
 * @param {SampleSummary[]} samples
 * @returns {ConfirmedItem[]}
 */
function orderConfirmedShipments(production, samples) {
  /** @type {ConfirmedItem[]} */
  const items = [
    ...production.map((summary) => /** @type {ConfirmedItem} */ ({ kind: 'production', summary })),
    ...samples.map((summary) => /** @type {ConfirmedItem} */ ({ kind: 'sample', summary })),
  ];
  const time = new Map(items.map((item) => [item, confirmedSortTime(item.summary)]));
  return items.sort((a, b) => {
    const ta = /** @type {number} */ (time.get(a));
    const tb = /** @type {number} */ (time.get(b));
    return ta === tb ? 0 : ta > tb ? -1 : 1;
  });
}

/**
 * The confirmed shipments of both kinds that pass `keep`, ordered as the lists show them.
 * @param {(summary: ShipmentSummary|SampleSummary) => boolean} keep
 */
function confirmedShipments(keep) {
  return orderConfirmedShipments(
    shipState.allShipments.filter((s) => shipConfirmed(s) && keep(s)),
    shipState.sampleShipments.filter((s) => shipConfirmed(s) && keep(s)));
}

/**
 * Markup of a confirmed sample shipment in the picker and the history.
 * @param {SampleSummary} sample
 */
function confirmedSampleCardHtml(sample) {
  const origin = shipOriginOf(sample) || '—';
  return `<div class="rowcard"><div class="rowtop"><div><b>${esc(sample.reference || 'SAMPLE')}</b>` +
    `<div class="rowmeta">${esc(origin)} · ${esc(fmt(Number(sample.piece_count) || 0))} samples · ` +
    `${esc(fmt(Number(sample.line_count) || 0))} lines</div></div><span class="tag blue">SAMPLE</span></div>` +
    `<div class="manifest-colour-edit"><button type="button" class="mini" data-view-sample="${esc(sample.id)}">VIEW SAMPLE MANIFEST</button>` +
    `${printLabelsButtonHtml(sample.id, true, sample.reference)}</div></div>`;
}

/**
 * Markup of a confirmed production shipment in the picker.
 * @param {ShipmentSummary} shipment
 */
function confirmedPickerCardHtml(shipment) {
  return `<div class="rowcard"><div class="rowtop"><div><b>${esc(shipment.reference || 'SHIPMENT')}</b>` +
    `<div class="rowmeta">${esc(shipOriginOf(shipment) || '—')} · production shipment</div></div>` +
    `${shipStatusTagHtml(shipment.status)}</div>` +
    `<div class="manifest-colour-edit"><button type="button" class="mini" data-view-ship="${esc(shipment.id)}">VIEW MANIFEST</button>` +
    `${printLabelsButtonHtml(shipment.id, false, shipment.reference)}</div></div>`;
}

/** Draws the picker of the 20 newest confirmed shipments of the chosen origin (all origins without one). */
function renderConfirmedManifestPicker() {
  const items = confirmedShipments((s) => !shipState.country || shipOriginOf(s) === shipState.country)
    .slice(0, CONFIRMED_PICKER_LIMIT);
  $('confirmedManifestPicker').innerHTML = items.length
    ? items.map((item) => (item.kind === 'production' ? confirmedPickerCardHtml(item.summary) : confirmedSampleCardHtml(item.summary))).join('')
    : `<div class="empty">${esc(sentence('QP350'))}</div>`;
}

/** Draws the HISTORY page: every confirmed shipment of the chosen filter, newest first. */
function renderShipmentHistory() {
  const filter = shipState.historyFilter;
  const items = confirmedShipments((s) => filter === 'all' || shipOriginOf(s) === filter);
  $('historyList').innerHTML = items.length
    ? items.map((item) => (item.kind === 'production' ? shipmentCard(item.summary, true, true) : confirmedSampleCardHtml(item.summary))).join('')
    : `<div class="empty">${esc(sentence('QP350'))}</div>`;
}

/**
 * VIEW MANIFEST: loads a production shipment into the card and unfolds it. A failed load says
 * nothing: the card keeps what it showed and the next list load settles it.
 * @param {string} id
 * @returns {Promise<boolean>} whether the card now shows it
 */
async function openConfirmedProduction(id) {
  shipState.confirmedViewKind = 'production';
  shipState.confirmedShipmentId = id;
  try {
    shipState.confirmedDetail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: id });
  } catch (e) {
    return false;
  }
  shipState.confirmedManifestExpanded = true;
  renderConfirmedManifest();
  return true;
}

/**
 * VIEW SAMPLE MANIFEST: the same for a sample shipment.
 * @param {string} id
 * @returns {Promise<boolean>}
 */
async function openConfirmedSample(id) {
  shipState.confirmedViewKind = 'sample';
  shipState.confirmedSampleId = id;
  try {
    shipState.confirmedSampleDetail = await rpc('quenor_sample_shipment_detail_v417', { p_sample_shipment_id: id });
  } catch (e) {
    return false;
  }
  shipState.confirmedManifestExpanded = true;
  renderConfirmedManifest();
  return true;
}

/**
 * Opens the shipment named by a clicked VIEW button of a list, if any.
 * @param {MouseEvent} event
 * @returns {Promise<boolean>} whether a manifest was opened
 */
async function openConfirmedFromClick(event) {
  const target = /** @type {Element} */ (event.target);
  const production = target.closest('[data-view-ship]');
  if (production) return openConfirmedProduction(String(production.getAttribute('data-view-ship')));
  const sample = target.closest('[data-view-sample]');
  if (sample) return openConfirmedSample(String(sample.getAttribute('data-view-sample')));
  return false;
}

/**
 * A click in the picker: PRINT LABELS or VIEW.
 * @param {MouseEvent} event
 */
function confirmedPickerClicked(event) {
  if (printLabelsFromClick(event, shipMsg)) return Promise.resolve(false);
  return openConfirmedFromClick(event);
}

/**
 * A click in the history list: PRINT LABELS, or VIEW, which opens the manifest on the REVIEW page.
 * @param {MouseEvent} event
 */
async function historyListClicked(event) {
  if (printLabelsFromClick(event, shipMsg)) return;
  if (await openConfirmedFromClick(event)) openShipPage('manifest');
}

/**
 * A click on a history chip: filters by its origin ("all" for every one).
 * @param {MouseEvent} event
 */
function historyChipClicked(event) {
  const chip = /** @type {Element} */ (event.target).closest('[data-history-filter]');
  if (!chip) return;
  shipState.historyFilter = String(chip.getAttribute('data-history-filter'));
  document.querySelectorAll('[data-history-filter]').forEach((el) => markActive(el, el === chip));
  renderShipmentHistory();
}

/** HIDE MANIFEST: folds the card and brings the picker back into view. */
function hideConfirmedManifestClicked() {
  shipState.confirmedManifestExpanded = false;
  renderConfirmedManifest();
  setTimeout(() => $('confirmedManifestPicker').scrollIntoView({ behavior: 'smooth', block: 'start' }), SHIP_FOCUS_DELAY_MS);
}

/**
 * Why a production manifest cannot be deleted: "received" when any line has received or extra
 * pieces, else "closed" for a closed shipment, else the empty text.
 * @param {ShipmentDetailAnswer} detail
 */
function manifestDeleteBlock(detail) {
  const rows = Array.isArray(detail && detail.rows) ? detail.rows : [];
  if (rows.some((row) => (Number(row.received) || 0) > 0 || (Number(row.over) || 0) > 0)) return 'received';
  return shipClosed(detail && detail.status) ? 'closed' : '';
}

/**
 * Markup of one production line of the card, with its corrections.
 * @param {ManifestLine} row
 * @param {number} index the line's position in the detail
 * @param {boolean} closed
 */
function confirmedLineHtml(row, index, closed) {
  const unreceived = (Number(row.expected) || 0) - (Number(row.received) || 0);
  const fix = !closed && unreceived > 0
    ? `<button type="button" class="mini" data-fix-qty="${index}">REMOVE / FIX QTY</button>`
    : '';
  return `<div class="rowcard"><b>${esc(styleDisplay(row.style_code))} · ${esc(colourDisplay(row.colour))} · ${esc(row.size)}</b>` +
    `<div class="code">${esc(row.barcode)}</div>` +
    `<div class="rowmeta">Expected ${esc(fmt(Number(row.expected) || 0))} · Received ${esc(fmt(Number(row.received) || 0))} · ` +
    `Missing ${esc(fmt(Number(row.missing) || 0))} · Extra ${esc(fmt(Number(row.over) || 0))}</div>` +
    `<div class="manifest-colour-edit"><button type="button" class="mini" data-edit-colour="${index}">EDIT COLOUR</button>${fix}` +
    '<span class="manifest-colour-note">Colour keeps the same EAN. Qty correction can only remove unreceived excess and is audited.</span></div></div>';
}

/**
 * Markup of one sample line of the card.
 * @param {SampleLine} row
 * @param {number} index
 */
function confirmedSampleLineHtml(row, index) {
  const slot = Number(row.colour_slot) || 0;
  const stage = row.sample_label || row.sample_stage || 'Sample';
  return `<div class="rowcard"><div class="rowtop"><b>${esc(styleDisplay(row.style_code))} · ${esc(colourDisplay(row.colour) || 'Unspecified')} · ` +
    `${esc(stage)} · ${esc(row.size)}</b><span class="tag blue">SAMPLE</span></div>` +
    `<div class="code">${esc(row.barcode || row.sample_sku)}</div>` +
    `<div class="rowmeta">Colour Slot ${slot ? String(slot).padStart(2, '0') : '--'} · Sample Qty ${esc(fmt(Number(row.quantity) || 0))} · ` +
    'Tracking only · no sellable stock</div>' +
    `<div class="manifest-colour-edit"><button type="button" class="mini" data-edit-sample-colour="${index}">EDIT COLOUR</button>` +
    '<span class="manifest-colour-note">Renames the shared colour slot everywhere and keeps the EAN unchanged.</span></div></div>';
}

/**
 * What the card shows: a production or a sample shipment, with its detail (null while none is
 * loaded) and id.
 * @typedef {{kind: 'production', detail: ShipmentDetailAnswer|null, id: string}
 *   |{kind: 'sample', detail: SampleShipmentDetailAnswer|null, id: string}} ConfirmedCardContent
 */

/**
 * The detail and id of the kind the card shows.
 * @returns {ConfirmedCardContent}
 */
function confirmedCardContent() {
  return shipState.confirmedViewKind === 'sample'
    ? { kind: 'sample', detail: shipState.confirmedSampleDetail, id: shipState.confirmedSampleId }
    : { kind: 'production', detail: shipState.confirmedDetail, id: shipState.confirmedShipmentId };
}

/**
 * Draws the delete button of the card for its content: a production manifest with lines can be
 * deleted unless blocked; a sample manifest has none.
 * @param {ShipmentDetailAnswer|null} production the production detail, or null for a sample
 * @param {boolean} hasLines
 */
function renderConfirmedDeleteButton(production, hasLines) {
  const button = $('deleteConfirmedManifest');
  const block = production ? manifestDeleteBlock(production) : '';
  button.classList.toggle('hidden', !production || !hasLines);
  button.disabled = !production || !hasLines || block !== '';
  button.textContent = block === 'received' ? 'DELETE BLOCKED · RECEIVED STOCK'
    : block === 'closed' ? 'DELETE BLOCKED · CLOSED' : 'DELETE MANIFEST';
}

/** Draws the confirmed manifest card of the chosen shipment; folded or empty, it is hidden. */
function renderConfirmedManifest() {
  const { kind, detail, id } = confirmedCardContent();
  const card = $('confirmedManifestCard');
  const exportsBlock = $('confirmedExportActions');
  if (!shipState.confirmedManifestExpanded || !detail) {
    card.classList.add('hidden');
    exportsBlock.classList.add('hidden');
    $('deleteConfirmedManifest').classList.add('hidden');
    return;
  }
  const lineCount = Array.isArray(detail.rows) ? detail.rows.length : 0;
  const origin = shipOriginOf(detail) || shipState.country;
  const sample = kind === 'sample';
  renderConfirmedDeleteButton(kind === 'production' ? detail : null, lineCount > 0);
  card.classList.remove('hidden');
  exportsBlock.classList.toggle('hidden', !(lineCount && id));
  $('confirmedManifestTitle').textContent = sample ? 'Confirmed Sample Manifest' : 'Confirmed Cloud Manifest';
  const tag = $('confirmedManifestTag');
  /** @type {string[]} */
  let lines;
  if (kind === 'sample') {
    $('confirmedManifestMeta').textContent = `${detail.reference || 'SAMPLE'} · ${origin} · sample tracking only · does not enter sellable inventory`;
    tag.className = 'tag blue';
    tag.textContent = 'SAMPLE';
    $('confirmedExportLabel').textContent = 'Download Sample Manifest';
    $('confirmedExportHelp').textContent = sentence('QP351');
    lines = (detail.rows || []).map((row, index) => confirmedSampleLineHtml(row, index));
  } else {
    $('confirmedManifestMeta').textContent = `${detail.reference || 'SHIPMENT'} · ${origin} · live cloud manifest · ` +
      'colours and unreceived duplicate/wrong quantities can be corrected with audit history';
    const status = String(detail.status ?? '');
    tag.className = 'tag ' + status;
    tag.textContent = status.toUpperCase();
    $('confirmedExportLabel').textContent = 'Download Confirmed Manifest';
    $('confirmedExportHelp').textContent = sentence('QP352');
    const closed = shipClosed(detail.status);
    lines = (detail.rows || []).map((row, index) => confirmedLineHtml(row, index, closed));
  }
  $('exportConfirmedXlsx').classList.toggle('hidden', sample);
  $('confirmedManifestTable').innerHTML = lines.join('');
}

/**
 * A click on a line's correction button in the card.
 * @param {MouseEvent} event
 */
function confirmedTableClicked(event) {
  const button = /** @type {Element} */ (event.target).closest('[data-edit-colour],[data-fix-qty],[data-edit-sample-colour]');
  if (!button) return;
  if (button.hasAttribute('data-edit-colour')) editConfirmedManifestColour(Number(button.getAttribute('data-edit-colour')));
  else if (button.hasAttribute('data-fix-qty')) correctConfirmedManifestQty(Number(button.getAttribute('data-fix-qty')));
  else {
    const detail = shipState.confirmedSampleDetail;
    const rows = (detail && detail.rows) || [];
    const row = rows[Number(button.getAttribute('data-edit-sample-colour'))];
    if (row) editSampleColourByRow(row, shipOriginOf(detail) || shipState.country);
  }
}

/** MANIFEST CSV of the card. */
function exportConfirmedManifestCsvClicked() {
  const { kind, detail, id } = confirmedCardContent();
  if (!detail || !id) return;
  if (kind === 'sample') downloadSampleManifestCsvV352(detail);
  else downloadManifestCsv(detail);
}

/** SHOPIFY CSV of the card. */
function exportConfirmedShopifyClicked() {
  const { kind, detail, id } = confirmedCardContent();
  if (!detail || !id) return;
  if (kind === 'sample') downloadSampleShopifyV352(detail);
  else downloadShopify(detail);
}

/** PRINT LABELS of the card's shipment, production or sample. */
function printConfirmedLabelsClicked() {
  const { kind, detail, id } = confirmedCardContent();
  if (!detail || !id) return;
  printShipmentLabels({ id, sample: kind === 'sample', reference: detail.reference }, shipMsg);
}

/** EXCEL .XLSX of the card (production only; hidden for a sample), built from the card's shipment id. */
function exportConfirmedXlsxClicked() {
  const { kind, detail, id } = confirmedCardContent();
  if (!detail || !id || kind === 'sample') return;
  downloadManifestXlsx({ ...detail, id }, $('exportConfirmedXlsx'));
}
