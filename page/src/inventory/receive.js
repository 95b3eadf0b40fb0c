// Inventory workspace: the receiving list and its selection. Only what the overview needs is
// here so far: the sample shipment card and opening the RECEIVE page on a chosen shipment; the
// receiving list itself and the receiving scan are still to come. Also the receiving page's
// status line, where the sample manifest downloads report.

/**
 * One sample shipment summary as a card with its VIEW button (`data-view-sample`).
 * @param {CloudRecord} sample
 */
function sampleShipmentCardV352(sample) {
  const s = sample || {};
  return `<div class="rowcard">
    <div class="rowtop"><b>${esc(s.reference || 'SAMPLE')}</b><span class="tag blue">SAMPLE</span></div>
    <div class="rowmeta">${esc(s.origin || s.origin_country || EMPTY_VALUE)} · ${esc(fmt(s.piece_count))} samples · ${esc(fmt(s.line_count))} lines</div>
    <button type="button" class="mini" data-view-sample="${esc(s.id)}">VIEW</button>
  </div>`;
}

/** Draws the receiving list (still to come: the RECEIVE page has no list yet). */
function renderInvShipmentList() {}

/**
 * Chooses a production shipment for receiving; with `open`, shows the RECEIVE page.
 * @param {string} id
 * @param {boolean} open
 */
function selectInvShipment(id, open) {
  invState.invSelectedId = id;
  invState.invSelectedSampleId = '';
  if (open) openInvPage('receive');
}

/**
 * Chooses a sample shipment for receiving; with `open`, shows the RECEIVE page.
 * @param {string} id
 * @param {boolean} open
 */
function selectInvSampleV352(id, open) {
  invState.invSelectedSampleId = id;
  invState.invSelectedId = '';
  if (open) openInvPage('receive');
}

/**
 * Writes the receiving page's status line; tone is 'ok', 'bad', 'warn' or '' (neutral).
 * @param {string} text
 * @param {string} [tone]
 */
function invStatus(text, tone = '') {
  setStatus('iScanStatus', text, tone);
}
