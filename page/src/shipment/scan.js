// SCAN page: one garment per scan into the origin's shared cloud draft.
// A keyboard-wedge scanner types 12 or 13 digits and Enter; the garment is added (+1) to the open
// draft in one call, whose answer also carries what other devices changed since this device's
// last drawing, so every device on the origin sees the same quantities after its next scan.
// The add goes out through the outbox (core/outbox.js) with an event id, so a resend after a lost
// answer counts the garment once; one whose outcome stays unknown waits on the device and is
// drawn when the cloud confirms it (shipmentAddConfirmed).
// Writes shipmentId, shipmentStatus and scanCount (state.js); draws through showShipmentAdd (load.js).

/** The outbox kinds of the production draft's adds, whose later confirmation this page shows. */
const SHIP_SCAN_KIND = 'shipment_scan';
const SHIP_MANUAL_KIND = 'shipment_manual';

/**
 * Markup of the last-item panel for an added garment.
 * @param {DraftAddAnswer} added
 */
function lastItemHtml(added) {
  const quantity = Number(added.quantity) || 0;
  return `<b>${esc(styleDisplay(added.style_code))} · ${esc(added.colour)} · ${esc(added.size)}</b>` +
    `<div class="code">${esc(added.barcode)}</div>` +
    `<div>Garment Qty ${esc(fmt(quantity))} · Print Qty ${esc(fmt(shipPrintQtyOf(added, quantity)))}</div>`;
}

/** Adds the scanned garment (+1) to the shared draft of the chosen origin, then shows the outcome. */
async function shipmentScan() {
  try {
    await shipmentScanOnce();
  } finally {
    scanInView('scanInput');
  }
}

/** One scan: checks, the add through the outbox, and its outcome in the status line. */
async function shipmentScanOnce() {
  if (!shipState.country) {
    scanMsg(sentence('QN301'), 'bad');
    return;
  }
  const field = $('scanInput');
  let barcode;
  try {
    barcode = normalizeBarcode(field.value);
  } catch (e) {
    scanMsg(e.message, 'bad');
    return;
  }
  field.value = '';
  if (shipState.originLoad) {
    // A scanner burst right after choosing the origin: the origin's open draft decides where it goes.
    scanMsg(sentence('QP303', { origin: shipState.country }), 'warn');
    await shipOriginLoaded();
  }
  if (shipmentLocked()) forgetShipmentSelection();
  scanMsg(sentence('QP304'), 'warn');
  scanInView('scanInput');
  const sentId = shipState.shipmentId;
  try {
    /** @type {ShipmentDraftAddAnswer} */
    const added = await outboxSend({
      fn: 'quenor_shipment_draft_add_v314',
      kind: SHIP_SCAN_KIND,
      barcode,
      args: (eventId) => ({
        p_shipment_id: sentId || null,
        p_origin_country: shipState.country,
        p_barcode: barcode,
        p_qty: 1,
        p_since_revision: sentId ? shipState.shipmentRevision : null,
        p_event_id: eventId,
      }),
    });
    await shipmentScanCounted(added, sentId);
    $('lastItem').innerHTML = lastItemHtml(added);
    scanMsg('LIVE SCAN +1 · synced with PC', 'ok');
  } catch (e) {
    renderShipmentTop();
    scanMsg(e.message, scanFailureTone(e));
  }
}

/**
 * A scan the cloud counted: the draft it went to becomes the open one, and is drawn.
 * @param {DraftAddAnswer} added the add's answer
 * @param {string} sentId the draft id the add was sent with ('' for none)
 */
async function shipmentScanCounted(added, sentId) {
  shipState.shipmentId = String(added.shipment_id);
  shipState.shipmentStatus = SHIP_STATUS.BUILDING;
  shipState.scanCount += 1;
  await showShipmentAdd(added, sentId);
}

/**
 * A scan or manual add that waited for the cloud, now counted (or refused): drawn as if it had
 * been answered at once when it went to the origin shown, and said in the status line of the
 * page it was made on.
 * @param {OutboxOutcome} outcome
 */
async function shipmentAddConfirmed(outcome) {
  const scanned = outcome.entry.kind === SHIP_SCAN_KIND;
  const say = scanned ? scanMsg : manualMsg;
  /** @type {DraftAddAnswer|null} the answer of the outbox entry's function */
  const added = outcome.answer;
  if (!added) {
    say(outcome.text, 'bad');
    return;
  }
  try {
    if (String(added.origin ?? '') === shipState.country && !shipmentLocked()) {
      const shownId = shipState.shipmentId;
      if (scanned) await shipmentScanCounted(added, shownId);
      else {
        shipState.shipmentId = String(added.shipment_id);
        shipState.shipmentStatus = SHIP_STATUS.BUILDING;
        await showShipmentAdd(added, shownId);
      }
    }
    say(outcome.text, 'ok');
  } catch (e) {
    say(errorMessage(e), 'bad');
  }
}

/**
 * Enter in the scan field runs the scan; the key's default action is suppressed.
 * @param {KeyboardEvent} event
 */
function scanInputKeydown(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  shipmentScan();
}
