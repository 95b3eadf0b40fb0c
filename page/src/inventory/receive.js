// Inventory workspace: the RECEIVE page, where confirmed shipments are rescanned garment by
// garment into live stock. The receiving list (production shipments and, as tracking records
// only, confirmed sample shipments) with its country filter, the receiving card of the chosen
// shipment, the receiving scan, closing receiving and the final manifest exports.
// Writes invState (selection and detail). Calls: rpc, scanMovement (signin/scanner.js),
// shipmentCard (shared), refreshInventory (load.js), the export functions (shared/exports.js),
// the corrections of the card's lines (corrections.js).
//
// One call per scan: the scan's answer carries the line the piece counted on as the cloud has it
// now and, because the scan sends the `read_at` of the last answer the card drew (the detail's,
// then each scan's), every line changed since then on any device, as the cloud has it now. The
// card redraws those lines and its totals in place, so each device sees the others' pieces after
// its next scan. When the cloud says the gap is unknown or too large (`changes_complete` false),
// or answers without the changes, the card falls back to reloading the detail whenever the
// answer alone cannot bring it up to date.

/**
 * Production statuses the receiving list shows: confirmed, being received, closed.
 * @type {string[]}
 */
const INV_RECEIVING_STATUSES = [SHIP_STATUS.DISPATCHED, SHIP_STATUS.RECEIVING, SHIP_STATUS.CLOSED];
const INV_RECEIVE_OPERATION = 'receive_shipment';

/**
 * The origin of a shipment summary or detail: `origin`, else `origin_country`, else the empty text.
 * @param {{origin: string, origin_country: string}|null} s
 */
function invOrigin(s) {
  return String((s && (s.origin || s.origin_country)) || '');
}

/**
 * Whether a shipment passes the country filter.
 * @param {{origin: string, origin_country: string}} s
 * @param {string} country
 */
function invCountryShows(s, country) {
  return country === INV_COUNTRY_ALL || invOrigin(s) === country;
}

/**
 * The rows of the receiving list: production shipments confirmed, being received or closed, and
 * sample shipments, of the filter's country; newest first (dispatched, else created, else the
 * epoch), production before samples on equal times, each kind keeping its list order (the sort
 * is stable).
 * @param {ReceivingShipment[]} production
 * @param {ReceivingSample[]} samples
 * @param {string} country
 * @returns {ReceivingRow[]}
 */
function receivingRows(production, samples, country) {
  const rows = [
    ...production
      .filter((s) => INV_RECEIVING_STATUSES.includes(String(s.status ?? '').toLowerCase()) && invCountryShows(s, country))
      .map(/** @returns {ReceivingRow} */ (shipment) => ({ shipment, sample: false })),
    ...samples.filter((s) => invCountryShows(s, country)).map(/** @returns {ReceivingRow} */ (shipment) => ({ shipment, sample: true })),
  ];
  return rows.sort((a, b) => invShipmentTime(b.shipment) - invShipmentTime(a.shipment) ||
    Number(a.sample) - Number(b.sample));
}

/**
 * One sample shipment summary as a card with its VIEW button (`data-view-sample`).
 * @param {ReceivingSample} s
 */
function sampleShipmentCardV352(s) {
  return `<div class="rowcard">
    <div class="rowtop"><b>${esc(s.reference || 'SAMPLE')}</b><span class="tag blue">SAMPLE</span></div>
    <div class="rowmeta">${esc(s.origin || s.origin_country || EMPTY_VALUE)} · ${esc(fmt(s.piece_count || 0))} samples · ${esc(fmt(s.line_count || 0))} lines</div>
    <button type="button" class="mini" data-view-sample="${esc(s.id)}">VIEW</button>
  </div>`;
}

/** Drops the selection and its detail. */
function clearInvSelection() {
  invState.invSelected = null;
  invState.invDetail = null;
}

/** Draws the receiving list; a selection the list no longer holds is dropped. */
function renderInvShipmentList() {
  const rows = receivingRows(invState.invShipments, invState.invSamples, invState.invCountry);
  const selected = invState.invSelected;
  if (selected && !rows.some((r) => String(r.shipment.id) === String(selected.id))) {
    clearInvSelection();
    renderInvDetail();
  }
  const list = $('iShipmentList');
  const country = invState.invCountry;
  list.innerHTML = rows.length
    ? rows.map((r) => (r.sample === true ? sampleShipmentCardV352(r.shipment) : shipmentCard(r.shipment, true))).join('')
    : `<div class="empty">${esc(country === INV_COUNTRY_ALL ? sentence('QP405') : sentence('QP406', { origin: country }))}</div>`;
  list.querySelectorAll('[data-view-ship]').forEach((b) =>
    b.addEventListener('click', () => selectInvShipment(String(b.getAttribute('data-view-ship')), true)));
  list.querySelectorAll('[data-view-sample]').forEach((b) =>
    b.addEventListener('click', () => selectInvSampleV352(String(b.getAttribute('data-view-sample')), true)));
}

/**
 * A country chip: sets the filter, marks that chip alone, redraws the list.
 * @param {HTMLElement} chip
 */
function chooseInvCountry(chip) {
  invState.invCountry = String(chip.getAttribute('data-inv-country') || INV_COUNTRY_ALL);
  document.querySelectorAll('[data-inv-country]').forEach((c) => markActive(c, c === chip));
  renderInvShipmentList();
}

/**
 * Writes the line under the receiving list that reports a detail that could not be loaded; an
 * empty message hides it.
 * @param {string} message
 */
function invListStatus(message) {
  const line = $('iListStatus');
  line.textContent = message;
  line.className = message ? 'status bad' : 'status bad hidden';
}

/**
 * Selects a shipment, then loads and draws its detail. The detail is dropped first, so a failed
 * load never leaves the new selection paired with the detail shown before; of several loads in
 * flight only the latest is drawn.
 * @param {InvSelection} selection
 * @param {() => Promise<InvDetail>} load the selection's own detail call
 * @param {boolean} open
 */
async function selectInvForReceiving(selection, load, open) {
  invState.invSelected = selection;
  invState.invDetail = null;
  const ticket = ++invState.invDetailLoads;
  invListStatus('');
  renderInvDetail();
  try {
    const detail = await load();
    if (ticket !== invState.invDetailLoads) return;
    invState.invDetail = detail;
    renderInvDetail();
  } catch (error) {
    if (ticket !== invState.invDetailLoads) return;
    clearInvSelection();
    renderInvDetail();
    invListStatus(errorMessage(error));
  }
  if (open) openInvPage('receive');
}

/**
 * Chooses a production shipment for receiving; with `open`, shows the RECEIVE page. A shipment
 * the list does not hold, or one of another origin than the filter's, is ignored.
 * @param {string} id
 * @param {boolean} open
 */
async function selectInvShipment(id, open) {
  const found = invState.invShipments.find((s) => String(s.id) === String(id));
  if (!found || !invCountryShows(found, invState.invCountry)) return;
  await selectInvForReceiving({ ...found }, () => rpc('quenor_shipment_detail_v314', { p_shipment_id: found.id }), open);
}

/**
 * Chooses a sample shipment (tracking only); with `open`, shows the RECEIVE page.
 * @param {string} id
 * @param {boolean} open
 */
async function selectInvSampleV352(id, open) {
  const found = invState.invSamples.find((s) => String(s.id) === String(id));
  if (!found || !invCountryShows(found, invState.invCountry)) return;
  await selectInvForReceiving({ ...found, _sample: true },
    () => rpc('quenor_sample_shipment_detail_v417', { p_sample_shipment_id: found.id }), open);
}

/**
 * The chosen production shipment with its loaded detail.
 * @typedef {{sample: false, selected: ProductionSelection, detail: ReceivingDetail}} ChosenShipment
 */

/**
 * The chosen sample shipment with its loaded detail.
 * @typedef {{sample: true, selected: SampleSelection, detail: SampleShipmentDetailAnswer}} ChosenSample
 */

/**
 * The chosen shipment with its loaded detail, marked by kind; null while none is chosen or its
 * detail is loading.
 * @returns {ChosenShipment|ChosenSample|null}
 */
function invChosen() {
  const selected = invState.invSelected;
  const detail = invState.invDetail;
  if (!selected || !detail) return null;
  // The detail is loaded only by its selection's own call (production or sample) and dropped
  // whenever the selection changes, so it is of the selection's kind.
  return selected._sample === true
    ? { sample: true, selected, detail: /** @type {SampleShipmentDetailAnswer} */ (detail) }
    : { sample: false, selected, detail: /** @type {ReceivingDetail} */ (detail) };
}

/**
 * The lines of the chosen production shipment's detail; none for a sample one or while loading.
 * @returns {ReceivingLine[]}
 */
function invRows() {
  const chosen = invChosen();
  return chosen && chosen.sample === false && Array.isArray(chosen.detail.rows) ? chosen.detail.rows : [];
}

/**
 * The sum of one field over lines.
 * @template {string} F
 * @param {Array<{[field in F]: number}>} rows
 * @param {F} field
 */
function invSum(rows, field) {
  return rows.reduce((total, row) => total + (Number(row && row[field]) || 0), 0);
}

/**
 * Sets the card's four figures.
 * @param {string[]} values Expected, Received, Missing, Extra as shown
 */
function setInvFigures(values) {
  ['iExpected', 'iGot', 'iMissing', 'iExtra'].forEach((id, i) => { $(id).textContent = values[i]; });
}

/** The card's figures: the sums over the production lines. */
function renderInvTotals() {
  const rows = invRows();
  setInvFigures(/** @type {const} */ (['expected', 'received', 'missing', 'over']).map((f) => fmt(invSum(rows, f))));
}

/**
 * The status tag of the card.
 * @param {string} text
 * @param {string} className
 */
function setInvTag(text, className) {
  const tag = $('iShipTag');
  tag.textContent = text;
  tag.className = className;
}

/**
 * Markup of one production line of the receiving card.
 * @param {ReceivingLine} row
 * @param {number} index its position in the detail
 * @param {boolean} closed
 */
function invLineHtml(row, index, closed) {
  const missing = Number(row.missing) || 0;
  const tag = missing > 0 ? `<span class="tag warn">MISSING ${esc(fmt(missing))}</span>` : '<span class="tag ok">COMPLETE</span>';
  const removable = (Number(row.expected) || 0) - (Number(row.received) || 0) > 0;
  const fix = !closed && removable
    ? `<button type="button" class="mini" data-inv-fix-manifest-qty="${index}">REMOVE / FIX QTY</button>` : '';
  return `<div class="rowcard" data-inv-line="${index}">
    <div class="rowtop"><b>${esc(styleDisplay(row.style_code))} · ${esc(colourDisplay(row.colour))} · ${esc(row.size ?? '')}</b>${tag}</div>
    <div class="code">${esc(row.barcode ?? '')}</div>
    <div class="rowmeta">Expected ${esc(fmt(row.expected || 0))} · Received ${esc(fmt(row.received || 0))} · Extra ${esc(fmt(row.over || 0))}</div>
    <div class="manifest-colour-edit"><button type="button" class="mini" data-inv-edit-shipped-colour="${index}">EDIT COLOUR</button>${fix}</div>
    <div class="small">Colour syncs everywhere. Qty correction never reduces below received stock.</div>
  </div>`;
}

/**
 * Markup of one sample line of the receiving card.
 * @param {ReceivingSampleLine} row
 * @param {number} index its position in the detail
 */
function invSampleLineHtml(row, index) {
  const stage = row.sample_label || row.sample_stage || 'Sample';
  const slot = Number(row.colour_slot) || 0;
  const edit = slot
    ? `<div class="manifest-colour-edit"><button type="button" class="mini" data-inv-edit-sample-colour="${index}">EDIT COLOUR</button></div>
    <div class="small">Renames this shared colour slot everywhere and keeps the sample EAN unchanged.</div>` : '';
  return `<div class="rowcard">
    <div class="rowtop"><b>${esc(styleDisplay(row.style_code))} · ${esc(colourDisplay(row.colour) || 'Unspecified')} · ${esc(stage)} · ${esc(row.size ?? '')}</b><span class="tag blue">SAMPLE</span></div>
    <div class="code">${esc(row.barcode || row.sample_sku || '')}</div>
    <div class="rowmeta">Colour Slot ${esc(slot ? String(slot).padStart(2, '0') : '--')} · Sample Qty ${esc(fmt(row.quantity || 0))} · Does not create sellable stock</div>
    ${edit}
  </div>`;
}

/**
 * Enables or disables the scan field and the receive and close buttons.
 * @param {boolean} enabled
 */
function setInvReceivingEnabled(enabled) {
  ['iScan', 'iScanBtn', 'iClose'].forEach((id) => { /** @type {HTMLInputElement} */ ($(id)).disabled = !enabled; });
}

/** Draws the receiving card of the chosen shipment (hidden without one). */
function renderInvDetail() {
  const chosen = invChosen();
  const card = $('iReceiveCard');
  const exports = $('iExportActions');
  if (!chosen) {
    card.classList.add('hidden');
    exports.classList.add('hidden');
    return;
  }
  card.classList.remove('hidden');
  const { selected } = chosen;
  if (chosen.sample === true) {
    const { detail } = chosen;
    const rows = Array.isArray(detail.rows) ? detail.rows : [];
    $('iRef').textContent = detail.reference || 'SAMPLE';
    $('iShipMeta').textContent = `${invOrigin(detail) || invOrigin(selected)} · Sample Shipment · colour-editable tracking record`;
    setInvTag('SAMPLE', 'tag blue');
    setInvFigures([fmt(invSum(rows, 'quantity')), EMPTY_VALUE, EMPTY_VALUE, EMPTY_VALUE]);
    setInvReceivingEnabled(false);
    $('iDetail').innerHTML = rows.map(invSampleLineHtml).join('');
    $('iExportLabel').textContent = 'Download Sample Manifest';
    $('iExportXlsx').classList.add('hidden');
    exports.classList.toggle('hidden', rows.length === 0);
    invStatus(sentence('QP404'), 'ok');
    return;
  }
  const { detail } = chosen;
  const rows = invRows();
  const status = String(detail.status ?? '').toLowerCase();
  const closed = status === SHIP_STATUS.CLOSED;
  $('iExportLabel').textContent = 'Download Final Shipment Manifest';
  $('iExportXlsx').classList.remove('hidden');
  $('iRef').textContent = detail.reference || EMPTY_VALUE;
  $('iShipMeta').textContent = `${invOrigin(detail) || invOrigin(selected)} · Main Inventory receiving`;
  setInvTag(status.toUpperCase(), 'tag ' + status);
  renderInvTotals();
  setInvReceivingEnabled(!closed);
  $('iDetail').innerHTML = rows.map((row, i) => invLineHtml(row, i, closed)).join('');
  exports.classList.toggle('hidden', rows.length === 0 || status === SHIP_STATUS.BUILDING);
}

/**
 * Loads the chosen shipment's detail again, copies its status into the selection, redraws; a
 * selection changed meanwhile is left as it is.
 * @param {InvSelection|null} [selected] the selection the caller acted on
 */
async function reloadInvDetail(selected = invState.invSelected) {
  if (!selected) return;
  const detail = selected._sample
    ? await rpc('quenor_sample_shipment_detail_v417', { p_sample_shipment_id: selected.id })
    : await rpc('quenor_shipment_detail_v314', { p_shipment_id: selected.id });
  if (invState.invSelected !== selected) return;
  invState.invDetail = detail;
  if (!selected._sample) selected.status = detail.status;
  renderInvDetail();
}

/**
 * Whether the card's line `held` already shows a later state than `line`. On a confirmed shipment
 * a line's received pieces only grow and its expected ones only shrink (corrections remove), so
 * an answer that arrives after a later one (two scans in flight) never takes a line back.
 * @param {ReceivingLine} held
 * @param {ReceivingLine} line
 */
function invLineIsNewer(held, line) {
  return (Number(held.received) || 0) > (Number(line.received) || 0) ||
    (Number(held.expected) || 0) < (Number(line.expected) || 0);
}

/**
 * Puts lines of an answer into the card's rows, each as the cloud has it now: a held line is
 * replaced unless it is newer, a line the card does not hold is placed where the detail orders it
 * (`sort_key`), an emptied line (nothing expected, nothing received) leaves as a reload drops it.
 * Answers the indexes of the lines replaced in place, or null when lines were added or removed
 * (the whole list is redrawn then).
 * @param {ReceivingLine[]} rows the card's rows, changed in place
 * @param {ReceivingLine[]} lines
 * @returns {number[]|null}
 */
function mergeInvLines(rows, lines) {
  /** @type {number[]|null} */
  let changed = [];
  for (const line of lines) {
    const index = rows.findIndex((r) => String(r.barcode) === String(line.barcode));
    const emptied = !(Number(line.expected) > 0) && !(Number(line.received) > 0);
    if (index >= 0 && invLineIsNewer(rows[index], line)) continue;
    const row = { ...(index >= 0 ? rows[index] : {}), ...line };
    if (index >= 0 && !emptied) {
      rows[index] = row;
      if (changed && !changed.includes(index)) changed.push(index);
    } else if (index >= 0) {
      rows.splice(index, 1);
      changed = null;
    } else if (!emptied) {
      const after = rows.findIndex((r) => String(r.sort_key ?? '') > String(line.sort_key ?? ''));
      rows.splice(after < 0 ? rows.length : after, 0, row);
      changed = null;
    }
  }
  return changed;
}

/**
 * Copies a scan's shipment status into the detail, the selection and the tag.
 * @param {Partial<ScannerScanBatchAnswer[number]>} record
 * @param {ChosenShipment} chosen the shipment shown, the one scanned
 */
function applyInvScanStatus(record, { selected, detail }) {
  const status = String(record.shipment_status || detail.status || '');
  if (status === String(detail.status ?? '')) return;
  detail.status = status;
  selected.status = status;
  setInvTag(status.toUpperCase(), 'tag ' + status);
}

/**
 * Draws an answer that carries the lines changed since the card's last read: the scanned line
 * and those lines in place (the whole list when lines came or went), the totals, and the read
 * time to send with the next scan (the latest answered, as answers may arrive out of order).
 * @param {Partial<ScannerScanBatchAnswer[number]>} record
 * @param {ChosenShipment} chosen the shipment shown, the one scanned
 */
function applyReceiveChanges(record, chosen) {
  const { detail } = chosen;
  const rows = invRows();
  applyInvScanStatus(record, chosen);
  const changed = mergeInvLines(rows, [record.line, ...record.changes]);
  if (String(record.read_at ?? '') > String(detail.read_at ?? '')) detail.read_at = record.read_at;
  if (!changed) {
    renderInvDetail();
    return;
  }
  const closed = shipClosed(detail.status);
  for (const index of changed) {
    const card = document.querySelector(`#iDetail [data-inv-line="${index}"]`);
    if (card) card.outerHTML = invLineHtml(rows[index], index, closed);
  }
  renderInvTotals();
}

/**
 * Draws a receive scan's answer into the card: the line it counted on, the lines other devices
 * changed since the card's last read when the answer carries them, and the totals, in place.
 * Answers false when the card cannot be brought up to date from the answer alone (the cloud says
 * the gap is too large; or, without the changes, the line is not on the card yet or another
 * device counted on it meanwhile); the caller reloads the detail then.
 * @param {Partial<ScannerScanBatchAnswer[number]>} record the movement record of the scan
 * @param {string} shipmentId the shipment the scan was sent for
 */
function applyReceiveAnswer(record, shipmentId) {
  const chosen = invChosen();
  const line = record && record.line;
  if (!chosen || chosen.sample === true || String(chosen.selected.id) !== shipmentId) return true;  // another shipment is shown now
  if (!line || String(record.shipment_id ?? '') !== shipmentId) return false;
  if (record.changes_complete === false) return false;
  if (record.changes_complete === true && Array.isArray(record.changes)) {
    applyReceiveChanges(record, chosen);
    return true;
  }
  const rows = invRows();
  const index = rows.findIndex((r) => String(r.barcode) === String(line.barcode));
  if (index < 0 || (Number(rows[index].received) || 0) + 1 !== Number(line.received)) return false;
  rows[index] = { ...rows[index], expected: line.expected, received: line.received, missing: line.missing, over: line.over };
  applyInvScanStatus(record, chosen);
  const card = document.querySelector(`#iDetail [data-inv-line="${index}"]`);
  if (card) card.outerHTML = invLineHtml(rows[index], index, chosen.detail.status === SHIP_STATUS.CLOSED);
  renderInvTotals();
  return true;
}

/**
 * The scan event's request for the lines changed since the card's last read (the detail's or the
 * latest scan answer's `read_at`); none when the cloud gave no read time.
 * @param {ReceivingDetail} detail
 */
function invChangesSince(detail) {
  return typeof detail.read_at === 'string' && detail.read_at ? { receiving_read_at: detail.read_at } : {};
}

/** RECEIVE INTO LIVE STOCK +1: one receive movement for the scanned garment, its outcome in sight. */
async function inventoryReceive() {
  try {
    await inventoryReceiveOnce();
  } finally {
    scanInView('iScan');
  }
}

/** One receive scan (see inventoryReceive). */
async function inventoryReceiveOnce() {
  const chosen = invChosen();
  if (!chosen) return;
  if (chosen.sample === true) {
    invStatus(sentence('QP401'), 'bad');
    return;
  }
  const { selected, detail } = chosen;
  const field = /** @type {HTMLInputElement} */ ($('iScan'));
  let barcode;
  try {
    barcode = normalizeBarcode(field.value);
  } catch (error) {
    invStatus(errorMessage(error), 'bad');
    return;
  }
  field.value = '';
  invStatus(sentence('QP407'), 'warn');
  const shipmentId = String(selected.id);
  try {
    const record = (await scanMovement(barcode, INV_RECEIVE_OPERATION, detail.reference, invChangesSince(detail))) ||
      /** @type {Partial<ScannerScanBatchAnswer[number]>} */ ({});
    invStatus(`RECEIVED +1 · ${record.style_code ?? ''} · ${record.colour ?? ''} · ${record.size ?? ''}`, 'ok');
    if (!applyReceiveAnswer(record, shipmentId)) await reloadInvDetail();
  } catch (error) {
    invStatus(errorMessage(error), scanFailureTone(error));
  }
}

/**
 * A receive scan that waited for the cloud, now counted (or refused): said in the status line,
 * and the card read again when it shows the shipment the piece was received on (the answer may
 * be the one first recorded, older than what the card shows).
 * @param {OutboxOutcome} outcome
 */
async function invReceiveConfirmed(outcome) {
  invStatus(outcome.text, outcome.answer ? 'ok' : 'bad');
  const record = outcome.answer;
  const selected = invState.invSelected;
  if (!record || !selected || String(record.shipment_id ?? '') !== String(selected.id)) return;
  try {
    await reloadInvDetail();
  } catch (error) {
    invStatus(errorMessage(error), 'bad');
  }
}

/**
 * Enter in the scan field receives (the form's own Enter is suppressed).
 * @param {KeyboardEvent} event
 */
function invScanKeydown(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  inventoryReceive();
}

/** CLOSE RECEIVING: after a confirmation, closes the shipment and shows its frozen result. */
async function closeInvReceiving() {
  const selected = invState.invSelected;
  if (!selected) return;
  if (selected._sample) {
    invStatus(sentence('QP402'), 'bad');
    return;
  }
  if (!confirm(sentence('QP403'))) return;
  try {
    await rpc('quenor_shipment_close_v314', { p_shipment_id: selected.id });
    await refreshInventory();
    await reloadInvDetail();
    invStatus(sentence('QP408'), 'ok');
  } catch (error) {
    invStatus(errorMessage(error), 'bad');
  }
}

/**
 * The chosen production shipment's detail with the selection's id, as the exports take it.
 * @param {ChosenShipment} chosen
 * @returns {ExportDetail}
 */
function invExportDetail(chosen) {
  return { ...chosen.detail, id: chosen.selected.id };
}

/** MANIFEST CSV of the chosen shipment. */
function invExportManifestCsv() {
  const chosen = invChosen();
  if (!chosen) return;
  if (chosen.sample === true) downloadSampleManifestCsvV352(chosen.detail);
  else downloadManifestCsv(invExportDetail(chosen));
}

/** SHOPIFY CSV of the chosen shipment. */
function invExportShopify() {
  const chosen = invChosen();
  if (!chosen) return;
  if (chosen.sample === true) downloadSampleShopifyV352(chosen.detail);
  else downloadShopify(invExportDetail(chosen));
}

/** EXCEL .XLSX of the chosen production shipment (samples have none). */
function invExportXlsx() {
  const chosen = invChosen();
  if (!chosen || chosen.sample === true) return;
  downloadManifestXlsx(invExportDetail(chosen), /** @type {HTMLButtonElement} */ ($('iExportXlsx')));
}

/** PRINT LABELS of the chosen shipment, production or sample. */
function invPrintLabels() {
  const selected = invState.invSelected;
  const detail = invState.invDetail;
  if (!selected || !detail) return;
  printShipmentLabels({ id: selected.id, sample: Boolean(selected._sample), reference: detail.reference }, invStatus);
}

/**
 * Writes the receiving page's status line; tone is 'ok', 'bad', 'warn' or '' (neutral).
 * @param {string} text
 * @param {string} [tone]
 */
function invStatus(text, tone = '') {
  setStatus('iScanStatus', text, tone);
}

/** Binds the RECEIVE page's controls; run once at page start. */
function bindInvReceiving() {
  document.querySelectorAll('[data-inv-country]').forEach((chip) =>
    chip.addEventListener('click', () => chooseInvCountry(/** @type {HTMLElement} */ (chip))));
  $('iScanBtn').addEventListener('click', () => inventoryReceive());
  $('iScan').addEventListener('keydown', invScanKeydown);
  $('iClose').addEventListener('click', () => closeInvReceiving());
  $('iExportManifestCsv').addEventListener('click', invExportManifestCsv);
  $('iExportShopify').addEventListener('click', invExportShopify);
  $('iExportXlsx').addEventListener('click', invExportXlsx);
  $('iPrintLabels').addEventListener('click', invPrintLabels);
  $('iDetail').addEventListener('click', invDetailClick);
}
