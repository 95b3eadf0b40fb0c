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
  const rows = Array.isArray(detail.rows) ? detail.rows : [];
  const row = rows[index];
  return row ? { detail, row, id: shipState.confirmedShipmentId } : null;
}

/**
 * The origin the colour commands name: the detail's, else the chosen country.
 * @param {{origin: string, origin_country: string}} detail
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
    shipMsg(sentence('QP360'), 'bad');
    return;
  }
  const slotText = String(slot).padStart(2, '0');
  const style = styleDisplay(row.style_code);
  const oldColour = colourDisplay(row.colour);
  const answer = prompt(sentence('QP361', { style, slot: slotText, size: row.size ?? '', current: oldColour }),
    String(row.colour ?? ''));
  if (answer === null) return;
  const colour = typedColour(answer);
  if (!colour || colourKey(colour) === colourKey(row.colour)) return;
  if (!confirm(sentence('QP362', { style, current: oldColour, colour, slot: slotText }))) return;
  shipMsg(sentence('QP363'), 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: correctionOrigin(detail),
      p_style_code: row.style_code,
      p_colour_slot: slot,
      p_colour: '@QUENOR_RENAME@' + colour,
    });
    await reloadConfirmedDetail();
    if (shipState.country) await loadShipmentCatalog();
    shipMsg(sentence('QP365', { done: (result && result.message) || sentence('QP364') }), 'ok');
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
    scanActionMsg(sentence('QP366'), 'bad');
    return;
  }
  const expected = Number(row.expected) || 0;
  const received = Number(row.received) || 0;
  const unreceived = Math.max(expected - received, 0);
  if (unreceived < 1) {
    scanActionMsg(sentence('QP367'), 'bad');
    return;
  }
  const line = `${styleDisplay(row.style_code)} · ${colourDisplay(row.colour)} · ${row.size ?? ''}`;
  const answer = prompt(sentence('QP368', { line, barcode: row.barcode, expected, received, removable: unreceived }),
    String(unreceived === expected ? expected : 1));
  if (answer === null) return;
  const quantity = typedRemovalQty(answer);
  if (!Number.isFinite(quantity) || quantity < 1 || quantity > unreceived) {
    scanActionMsg(sentence('QP369', { removable: unreceived }), 'bad');
    return;
  }
  const heading = quantity === expected && received === 0 ? 'REMOVE THIS MANIFEST LINE' : 'REDUCE MANIFEST QUANTITY';
  if (!confirm(sentence('QP370', { heading, line, expected, left: expected - quantity }))) return;
  scanActionMsg(sentence('QP371'), 'warn');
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
    scanActionMsg(sentence('QP373', { done: (result && result.message) || sentence('QP372') }), 'ok');
  } catch (e) {
    scanActionMsg(e.message, 'bad');
  }
}

/**
 * Removes every unreceived line of a confirmed production manifest through the audited removal
 * command, then reads the shipment again to check that nothing is left. A failing command ends
 * it with its error; lines removed before stay removed, so the deletion can be repeated.
 * @param {ShipmentDetailAnswer} detail the shipment detail as loaded
 * @param {string} id the shipment's id
 * @returns {Promise<{removed: number, lines: number}>}
 */
async function removeProductionManifestRowsAudit(detail, id) {
  const loaded = Array.isArray(detail && detail.rows) ? detail.rows : [];
  const rows = loaded.filter((row) => (Number(row.expected) || 0) > 0);
  if (!rows.length) return { removed: 0, lines: 0 };
  if (shipClosed(detail.status)) {
    throw new Error(sentence('QP374'));
  }
  if (rows.some((row) => (Number(row.received) || 0) > 0 || (Number(row.over) || 0) > 0)) {
    throw new Error(sentence('QP375'));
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
    throw new Error(sentence('QP376', { pieces: remaining }));
  }
  return { removed, lines };
}

/** DELETE MANIFEST: removes every unreceived line of the card's shipment, after confirmation. */
async function deleteConfirmedManifestNow() {
  const detail = shipState.confirmedDetail;
  const id = shipState.confirmedShipmentId;
  if (shipState.confirmedViewKind !== 'production' || !detail || !id) return;
  const rows = Array.isArray(detail.rows) ? detail.rows : [];
  const reference = detail.reference || 'this manifest';
  const pieces = totals(rows).pieces;
  if (!rows.length) {
    scanActionMsg(sentence('QP377'), 'ok');
    return;
  }
  const block = manifestDeleteBlock(detail);
  if (block === 'received') {
    scanActionMsg(sentence('QP378'), 'bad');
    return;
  }
  if (block === 'closed') {
    scanActionMsg(sentence('QP379'), 'bad');
    return;
  }
  if (!confirm(sentence('QP380', { reference, pieces: fmt(pieces), lines: rows.length }))) return;
  scanActionMsg(sentence('QP381'), 'warn');
  try {
    const result = await removeProductionManifestRowsAudit(detail, id);
    shipState.confirmedShipmentId = '';
    shipState.confirmedDetail = null;
    await loadShipments(false);
    renderShipmentAll();
    renderConfirmedManifestPicker();
    scanActionMsg(sentence('QP382', { pieces: fmt(result.removed), lines: result.lines }), 'ok');
  } catch (e) {
    scanActionMsg(e.message, 'bad');
  }
}
