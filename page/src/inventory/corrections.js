// Inventory workspace: corrections of the chosen shipment's manifest from the receiving card. A
// sampled or shipped colour slot renamed everywhere (every EAN stays), and duplicate or wrong
// pieces removed from a production line, never below what was received. Each asks for its value,
// confirms, sends one audited call and reloads; every refusal is shown before anything is sent,
// and a declined dialog changes nothing and shows nothing.
// Writes invState (the reloaded detail). Calls: rpc, manifestRemoveCommand (shipment/review.js),
// refreshInventory and loadInvActivity (load.js), loadInvStock (stock.js), renderInvDetail and
// invStatus (receive.js).

/**
 * The line at a position of the card, with the selection and detail, when the card shows a
 * shipment of the given kind that has that line; else null.
 * @param {number} index
 * @param {boolean} sample
 * @returns {{selected: CloudRecord, detail: CloudRecord, row: CloudRecord}|null}
 */
function invCorrectionLine(index, sample) {
  const selected = invState.invSelected;
  const detail = invState.invDetail;
  if (!selected || !detail || Boolean(selected._sample) !== sample) return null;
  const row = invRows()[index];
  return row ? { selected, detail, row } : null;
}

/**
 * A colour as typed at a prompt: trimmed, inner white space one blank, in its display form.
 * @param {string} answer
 */
function invTypedColour(answer) {
  return colourDisplay(String(answer).trim().replace(/\s+/g, ' '));
}

/**
 * A slot as the texts write it: two digits.
 * @param {number} slot
 */
function invSlotText(slot) {
  return String(slot).padStart(2, '0');
}

/**
 * Reloads the chosen shipment's detail (the selection kept as it is) and redraws the card.
 * @param {CloudRecord} selected
 */
async function reloadInvCorrected(selected) {
  const detail = selected._sample
    ? await rpc('quenor_sample_shipment_detail_v417', { p_sample_shipment_id: selected.id })
    : await rpc('quenor_shipment_detail_v314', { p_shipment_id: selected.id });
  if (invState.invSelected !== selected) return;
  invState.invDetail = detail || {};
  if (!selected._sample) selected.status = invState.invDetail.status;
  renderInvDetail();
}

/**
 * EDIT COLOUR on a sample line: renames the sample's colour slot everywhere.
 * @param {number} index
 */
async function editInventorySampleColour(index) {
  const found = invCorrectionLine(index, true);
  if (!found) return;
  const { selected, detail, row } = found;
  const slot = Number(row.colour_slot) || 0;
  if (!slot) {
    invStatus('This older sample has no colour slot. Re-add it with a colour before editing.', 'bad');
    return;
  }
  const origin = invOrigin(detail) || invOrigin(selected);
  if (!origin) {
    invStatus('Sample origin is missing. Refresh the shipment and try again.', 'bad');
    return;
  }
  const current = colourDisplay(row.colour);
  const answer = prompt(`CORRECT SAMPLE COLOUR\n\n${styleDisplay(row.style_code)} · Slot ${invSlotText(slot)} · ${row.size ?? ''}\n` +
    `Current: ${current}\n\nEnter corrected colour. The same slot will update through Samples, manifests, Inventory, ` +
    'Style Tracking, Purchase Orders and Tech Packs while preserving the EAN.', current);
  if (answer === null) return;
  const colour = colourDisplay(answer);
  if (!colour || colourKey(colour) === colourKey(row.colour)) return;
  if (!confirm(`SAVE SAMPLE COLOUR CORRECTION?\n\n${current} → ${colour}\nSlot ${invSlotText(slot)}\n\n` +
    'Existing EANs and quantities stay unchanged.')) return;
  invStatus('Correcting sample colour across all linked records…', 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_rename_v405', {
      p_origin_country: origin,
      p_style_code: row.style_code,
      p_colour_slot: slot,
      p_new_colour: colour,
    });
    await reloadInvCorrected(selected);
    invStatus(`${(result && result.message) || 'Sample colour corrected everywhere.'} · Sample EAN preserved.`, 'ok');
  } catch (error) {
    invStatus(errorMessage(error), 'bad');
  }
}

/**
 * EDIT COLOUR on a production line: renames the line's colour slot everywhere (any status).
 * @param {number} index
 */
async function editInventoryManifestColour(index) {
  const found = invCorrectionLine(index, false);
  if (!found) return;
  const { selected, detail, row } = found;
  const slot = manifestColourSlot(row.barcode);
  if (!slot) {
    invStatus('Cannot determine the colour slot from this barcode. No change was made.', 'bad');
    return;
  }
  const style = styleDisplay(row.style_code);
  const current = colourDisplay(row.colour);
  const answer = prompt(`CORRECT SHIPPED COLOUR\n\n${style} · Slot ${invSlotText(slot)} · ${row.size ?? ''}\nCurrent: ${current}\n\n` +
    'Enter corrected colour. This synchronizes Mobile, Windows, website Style Tracking, Purchase Order, Tech Pack and ' +
    'shipment/inventory history. EAN barcodes and quantities stay the same.', String(row.colour ?? ''));
  if (answer === null) return;
  const colour = invTypedColour(answer);
  if (!colour || colourKey(colour) === colourKey(row.colour)) return;
  if (!confirm(`SAVE COLOUR CORRECTION?\n\n${style}\n${current} → ${colour}\nSlot ${invSlotText(slot)}\n\n` +
    'Receiving quantities, stock movements and EAN barcodes are preserved.')) return;
  invStatus('Correcting colour across inventory, shipment and website records…', 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: invOrigin(detail) || invOrigin(selected),
      p_style_code: row.style_code,
      p_colour_slot: slot,
      p_colour: '@QUENOR_RENAME@' + colour,
    });
    await reloadInvCorrected(selected);
    await Promise.all([loadInvStock(), loadInvActivity()]);
    invStatus(`${(result && result.message) || 'Colour corrected everywhere.'} · Website and receiving manifest refreshed.`, 'ok');
  } catch (error) {
    invStatus(errorMessage(error), 'bad');
  }
}

/**
 * A removal quantity as typed: a plain decimal number rounded down (NaN for anything else, "0x2"
 * or "1e1" included).
 * @param {string} answer
 */
function invTypedRemoval(answer) {
  return Math.floor(plainDecimal(answer));
}

/**
 * REMOVE / FIX QTY on a production line: removes unreceived pieces entered twice or wrongly.
 * @param {number} index
 */
async function correctInventoryManifestQty(index) {
  const found = invCorrectionLine(index, false);
  if (!found) return;
  const { selected, detail, row } = found;
  if (String(detail.status ?? '').toLowerCase() === 'closed') {
    invStatus('Closed receiving history cannot be reduced. Use an audited stock correction for a physical receiving mistake.', 'bad');
    return;
  }
  const expected = Number(row.expected) || 0;
  const received = Number(row.received) || 0;
  const removable = Math.max(expected - received, 0);
  if (removable < 1) {
    invStatus('Nothing can be removed because this expected quantity is already fully received.', 'bad');
    return;
  }
  const line = `${styleDisplay(row.style_code)} · ${colourDisplay(row.colour)} · ${row.size ?? ''}`;
  const answer = prompt(`REMOVE DUPLICATE / WRONG MANIFEST QTY\n\n${line}\nExpected: ${expected} · Received: ${received}\n\n` +
    `You can remove up to ${removable} unreceived piece(s).`, String(removable === expected ? expected : 1));
  if (answer === null) return;
  const quantity = invTypedRemoval(answer);
  if (!Number.isFinite(quantity) || quantity < 1 || quantity > removable) {
    invStatus(`Enter a removal quantity from 1 to ${removable}.`, 'bad');
    return;
  }
  if (!confirm(`APPLY AUDITED MANIFEST CORRECTION?\n\n${line}\n${expected} expected → ${expected - quantity}\n\n` +
    'Already received pieces and live stock are preserved.')) return;
  const barcode = String(row.barcode);
  invStatus('Applying audited manifest correction…', 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: invOrigin(detail) || invOrigin(selected),
      p_style_code: row.style_code,
      p_colour_slot: manifestColourSlot(barcode) || 1,
      p_colour: manifestRemoveCommand(String(selected.id), barcode, quantity),
    });
    await reloadInvCorrected(selected);
    await refreshInventory();
    invStatus(`${(result && result.message) || 'Manifest corrected.'} · Exports now use the corrected live manifest.`, 'ok');
  } catch (error) {
    invStatus(errorMessage(error), 'bad');
  }
}

/**
 * A click in the receiving card's lines: runs the correction its button names.
 * @param {Event} event
 */
function invDetailClick(event) {
  const button = event.target instanceof Element ? event.target.closest('button') : null;
  if (!button) return;
  const at = (/** @type {string} */ name) => Number(button.getAttribute(name));
  if (button.hasAttribute('data-inv-edit-sample-colour')) editInventorySampleColour(at('data-inv-edit-sample-colour'));
  else if (button.hasAttribute('data-inv-edit-shipped-colour')) editInventoryManifestColour(at('data-inv-edit-shipped-colour'));
  else if (button.hasAttribute('data-inv-fix-manifest-qty')) correctInventoryManifestQty(at('data-inv-fix-manifest-qty'));
}
