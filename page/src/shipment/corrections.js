// Corrections of a confirmed production manifest from the REVIEW page's manifest card: a line's
// colour renamed everywhere, unreceived pieces removed from a line, and the deletion of every
// unreceived line of a manifest confirmed by mistake. Each asks first; each is an audited colour
// command in the cloud, which never touches received pieces or live stock. Every refusal is shown
// before anything is sent; a declined dialog changes nothing and shows nothing.
// Reads and writes the confirmed-manifest state (state.js); reports colour corrections in the
// REVIEW status line (shipMsg) and quantity corrections and deletions in the SCAN status line.

/**
 * The production line at a position of the card, with the card's detail and id; null unless
 * the card shows a loaded production shipment that has that line.
 * @param {number} index
 */
function confirmedProductionLine(index) {
  const detail = shipState.confirmedDetail;
  if (shipState.confirmedViewKind !== 'production' || !detail || !shipState.confirmedShipmentId) return null;
  /** @type {ShipRecord[]} */
  const rows = Array.isArray(detail.rows) ? detail.rows : [];
  const row = rows[index];
  return row ? { detail, row, id: shipState.confirmedShipmentId } : null;
}

/**
 * The origin the colour commands name: the detail's, else the chosen country.
 * @param {ShipRecord} detail
 */
function correctionOrigin(detail) {
  return shipOriginOf(detail) || shipState.country;
}

/** Reads the card's production detail again and redraws the card. */
async function reloadConfirmedDetail() {
  shipState.confirmedDetail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: shipState.confirmedShipmentId });
  renderConfirmedManifest();
}

/**
 * A colour name as typed at a prompt: trimmed, inner white space one blank.
 * @param {string} answer
 */
function typedColour(answer) {
  return colourDisplay(String(answer).trim().replace(/\s+/g, ' '));
}

/**
 * EDIT COLOUR on a line: renames the line's colour slot for the whole style at its origin,
 * keeping every EAN and quantity.
 * @param {number} index the line's position in the card
 */
async function editConfirmedManifestColour(index) {
  const found = confirmedProductionLine(index);
  if (!found) return;
  const { detail, row } = found;
  const slot = manifestColourSlot(row.barcode);
  if (!slot) {
    shipMsg('Cannot determine the colour slot from this barcode. No change was made.', 'bad');
    return;
  }
  const slotText = String(slot).padStart(2, '0');
  const style = styleDisplay(row.style_code);
  const oldColour = colourDisplay(row.colour);
  const answer = prompt(`CORRECT SHIPPED COLOUR\n\n${style} · Slot ${slotText} · ${row.size ?? ''}\nCurrent: ${oldColour}\n\n` +
    `Enter the corrected colour name. This renames Slot ${slotText} everywhere: Inventory, shipment history, Style Tracking, ` +
    'Purchase Order and Tech Pack. The EAN barcodes stay exactly the same.', String(row.colour ?? ''));
  if (answer === null) return;
  const colour = typedColour(answer);
  if (!colour || colourKey(colour) === colourKey(row.colour)) return;
  if (!confirm(`SAVE COLOUR CORRECTION?\n\n${style}\n${oldColour} → ${colour}\nSlot ${slotText}\n\n` +
    'This synchronizes Mobile, Windows, website Style Tracking, PO, Tech Pack and manifest history. EAN barcodes and quantities are preserved.')) return;
  shipMsg('Correcting colour and synchronizing Mobile, Windows and website records…', 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: correctionOrigin(detail),
      p_style_code: row.style_code,
      p_colour_slot: slot,
      p_colour: '@QUENOR_RENAME@' + colour,
    });
    await reloadConfirmedDetail();
    if (shipState.country) await loadShipmentCatalog();
    shipMsg(`${(result && result.message) || 'Colour corrected everywhere.'} · Website documents and manifest refreshed.`, 'ok');
  } catch (e) {
    shipMsg(e.message, 'bad');
  }
}

/**
 * A removal quantity as typed: a plain decimal number (blanks around it ignored) rounded down, or
 * NaN (so "0x2" or "1e1" are no quantity).
 * @param {string} answer
 */
function typedRemovalQty(answer) {
  return Math.floor(plainDecimal(answer));
}

/**
 * REMOVE / FIX QTY on a line: removes unreceived pieces entered twice or wrongly.
 * @param {number} index the line's position in the card
 */
async function correctConfirmedManifestQty(index) {
  const found = confirmedProductionLine(index);
  if (!found) return;
  const { detail, row, id } = found;
  if (shipClosed(detail.status)) {
    scanActionMsg('Closed receiving history cannot be reduced. Use an audited stock correction for a physical receiving mistake.', 'bad');
    return;
  }
  const expected = Number(row.expected) || 0;
  const received = Number(row.received) || 0;
  const unreceived = Math.max(expected - received, 0);
  if (unreceived < 1) {
    scanActionMsg('Nothing can be removed from this line because the expected quantity is already fully received.', 'bad');
    return;
  }
  const line = `${styleDisplay(row.style_code)} · ${colourDisplay(row.colour)} · ${row.size ?? ''}`;
  const answer = prompt(`REMOVE DUPLICATE / WRONG MANIFEST QTY\n\n${line}\nBarcode: ${row.barcode}\n` +
    `Expected: ${expected} · Received: ${received}\n\nYou can remove up to ${unreceived} unreceived piece(s).\nEnter quantity to remove:`,
  String(unreceived === expected ? expected : 1));
  if (answer === null) return;
  const quantity = typedRemovalQty(answer);
  if (!Number.isFinite(quantity) || quantity < 1 || quantity > unreceived) {
    scanActionMsg(`Enter a removal quantity from 1 to ${unreceived}.`, 'bad');
    return;
  }
  const heading = quantity === expected && received === 0 ? 'REMOVE THIS MANIFEST LINE' : 'REDUCE MANIFEST QUANTITY';
  if (!confirm(`${heading}?\n\n${line}\n${expected} expected → ${expected - quantity}\n\n` +
    'This is an audited correction for a duplicate/wrong entry. Already received stock is never removed.')) return;
  scanActionMsg('Applying audited manifest correction…', 'warn');
  try {
    const barcode = String(row.barcode);
    const result = await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: correctionOrigin(detail),
      p_style_code: row.style_code,
      p_colour_slot: manifestColourSlot(barcode) || 1,
      p_colour: manifestRemoveCommand(id, barcode, quantity),
    });
    await reloadConfirmedDetail();
    await loadShipments(false);
    scanActionMsg(`${(result && result.message) || 'Manifest corrected.'} · CSV, Excel and Shopify exports will use the corrected live manifest.`, 'ok');
  } catch (e) {
    scanActionMsg(e.message, 'bad');
  }
}

/**
 * Removes every unreceived line of a confirmed production manifest through the audited removal
 * command, then reads the shipment again to check that nothing is left. A failing command ends
 * it with its error; lines removed before stay removed, so the deletion can be repeated.
 * @param {ShipRecord} detail the shipment detail as loaded
 * @param {string} id the shipment's id
 * @returns {Promise<{removed: number, lines: number}>}
 */
async function removeProductionManifestRowsAudit(detail, id) {
  /** @type {ShipRecord[]} */
  const loaded = Array.isArray(detail && detail.rows) ? detail.rows : [];
  const rows = loaded.filter((row) => (Number(row.expected) || 0) > 0);
  if (!rows.length) return { removed: 0, lines: 0 };
  if (shipClosed(detail.status)) {
    throw new Error('Closed shipments cannot be deleted. Received/closed history must stay auditable.');
  }
  if (rows.some((row) => (Number(row.received) || 0) > 0 || (Number(row.over) || 0) > 0)) {
    throw new Error('This shipment has already been received. Delete is blocked so live stock cannot be damaged.');
  }
  const origin = correctionOrigin(detail);
  let removed = 0;
  let lines = 0;
  for (const row of rows) {
    const quantity = Math.trunc(Number(row.expected));
    const barcode = String(row.barcode);
    await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: origin,
      p_style_code: row.style_code,
      p_colour_slot: manifestColourSlot(barcode) || 1,
      p_colour: manifestRemoveCommand(id, barcode, quantity),
    });
    removed += quantity;
    lines += 1;
  }
  const after = await rpc('quenor_shipment_detail_v314', { p_shipment_id: id });
  const remaining = totals((after && after.rows) || []).pieces;
  if (remaining > 0) {
    throw new Error(`Manifest correction stopped before completion. ${remaining} expected piece(s) remain. Refresh before trying again.`);
  }
  return { removed, lines };
}

/** DELETE MANIFEST: removes every unreceived line of the card's shipment, after confirmation. */
async function deleteConfirmedManifestNow() {
  const detail = shipState.confirmedDetail;
  const id = shipState.confirmedShipmentId;
  if (shipState.confirmedViewKind !== 'production' || !detail || !id) return;
  /** @type {ShipRecord[]} */
  const rows = Array.isArray(detail.rows) ? detail.rows : [];
  const reference = detail.reference || 'this manifest';
  const pieces = totals(rows).pieces;
  if (!rows.length) {
    scanActionMsg('This manifest is already empty.', 'ok');
    return;
  }
  const block = manifestDeleteBlock(detail);
  if (block === 'received') {
    scanActionMsg('Delete blocked: this shipment already has received stock.', 'bad');
    return;
  }
  if (block === 'closed') {
    scanActionMsg('Closed shipment history cannot be deleted.', 'bad');
    return;
  }
  if (!confirm(`DELETE SHIPMENT MANIFEST?\n\n${reference}\n${fmt(pieces)} pieces · ${rows.length} SKU lines\n\n` +
    'Every UNRECEIVED line will be removed so it no longer affects Incoming Stock. Received stock can never be deleted. An audit trail is retained.')) return;
  scanActionMsg('Deleting unreceived manifest safely…', 'warn');
  try {
    const result = await removeProductionManifestRowsAudit(detail, id);
    shipState.confirmedShipmentId = '';
    shipState.confirmedDetail = null;
    await loadShipments(false);
    renderShipmentAll();
    renderConfirmedManifestPicker();
    scanActionMsg(`MANIFEST DELETED · ${fmt(result.removed)} unreceived pieces removed across ${result.lines} lines. ` +
      'Existing received shipments were untouched.', 'ok');
  } catch (e) {
    scanActionMsg(e.message, 'bad');
  }
}
