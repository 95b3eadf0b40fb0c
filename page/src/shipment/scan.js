// SCAN page: one garment per scan into the origin's shared cloud draft.
// A keyboard-wedge scanner types 12 or 13 digits and Enter; the garment is added (+1) to the open
// draft in one call, whose answer also carries what other devices changed since this device's
// last drawing, so every device on the origin sees the same quantities after its next scan.
// Writes shipmentId, shipmentStatus and scanCount (state.js); draws through showShipmentAdd (load.js).

/**
 * Markup of the last-item panel for an added garment.
 * @param {ShipRecord} added
 */
function lastItemHtml(added) {
  const quantity = Number(added.quantity) || 0;
  return `<b>${esc(styleDisplay(added.style_code))} · ${esc(added.colour)} · ${esc(added.size)}</b>` +
    `<div class="code">${esc(added.barcode)}</div>` +
    `<div>Garment Qty ${esc(fmt(quantity))} · Print Qty ${esc(fmt(shipPrintQtyOf(added, quantity)))}</div>`;
}

/** Adds the scanned garment (+1) to the shared draft of the chosen origin. */
async function shipmentScan() {
  if (!shipState.country) {
    scanMsg('Choose Sri Lanka or Bangladesh first.', 'bad');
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
    scanMsg(`Loading ${shipState.country}… the scan follows.`, 'warn');
    await shipOriginLoaded();
  }
  if (shipmentLocked()) forgetShipmentSelection();
  scanMsg('Adding +1 to shared cloud draft…', 'warn');
  const sentId = shipState.shipmentId;
  try {
    const added = await rpc('quenor_shipment_draft_add_v314', {
      p_shipment_id: sentId || null,
      p_origin_country: shipState.country,
      p_barcode: barcode,
      p_qty: 1,
      p_since_revision: sentId ? shipState.shipmentRevision : null,
    });
    shipState.shipmentId = String(added.shipment_id);
    shipState.shipmentStatus = SHIP_STATUS.BUILDING;
    shipState.scanCount += 1;
    await showShipmentAdd(added, sentId);
    $('lastItem').innerHTML = lastItemHtml(added);
    scanMsg('LIVE SCAN +1 · synced with PC', 'ok');
  } catch (e) {
    renderShipmentTop();
    scanMsg(e.message, 'bad');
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
