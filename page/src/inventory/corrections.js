// Inventory workspace: corrections of the chosen shipment's manifest from the receiving card. A
// sampled or shipped colour slot renamed everywhere (every EAN stays), and duplicate or wrong
// pieces removed from a production line, never below what was received. Each asks for its value,
// confirms, sends one audited call and reloads; every refusal is shown before anything is sent,
// and a declined dialog changes nothing and shows nothing.
// Writes invState (the reloaded detail). Calls: rpc, manifestRemoveCommand (shared/manifest-commands.js),
// refreshInventory and loadInvActivity (load.js), loadInvStock (stock.js), renderInvDetail and
// invStatus (receive.js).

/**
 * The line at a position of the card, with the selection and detail, when the card shows a
 * production shipment that has that line; else null.
 * @param {number} index
 */
function invCorrectionLine(index) {
  const chosen = invChosen();
  if (!chosen || chosen.sample === true) return null;
  const row = invRows()[index];
  return row ? { selected: chosen.selected, detail: chosen.detail, row } : null;
}

/**
 * The line at a position of the card, with the selection and detail, when the card shows a
 * sample shipment that has that line; else null.
 * @param {number} index
 */
function invSampleCorrectionLine(index) {
  const chosen = invChosen();
  if (!chosen || chosen.sample !== true) return null;
  const row = chosen.detail.rows[index];
  return row ? { selected: chosen.selected, detail: chosen.detail, row } : null;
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
 * EDIT COLOUR on a sample line: renames the sample's colour slot everywhere.
 * @param {number} index
 */
async function editInventorySampleColour(index) {
  const found = invSampleCorrectionLine(index);
  if (!found) return;
  const { selected, detail, row } = found;
  const slot = Number(row.colour_slot) || 0;
  if (!slot) {
    invStatus(sentence('QP420'), 'bad');
    return;
  }
  const origin = invOrigin(detail) || invOrigin(selected);
  if (!origin) {
    invStatus(sentence('QP421'), 'bad');
    return;
  }
  const current = colourDisplay(row.colour);
  const answer = prompt(sentence('QP422', {
    style: styleDisplay(row.style_code), slot: invSlotText(slot), size: row.size ?? '', current,
  }), current);
  if (answer === null) return;
  const colour = colourDisplay(answer);
  if (!colour || colourKey(colour) === colourKey(row.colour)) return;
  if (!confirm(sentence('QP423', { current, colour, slot: invSlotText(slot) }))) return;
  invStatus(sentence('QP424'), 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_rename_v405', {
      p_origin_country: origin,
      p_style_code: row.style_code,
      p_colour_slot: slot,
      p_new_colour: colour,
    });
    await reloadInvDetail(selected);
    invStatus(sentence('QP426', { done: (result && result.message) || sentence('QP425') }), 'ok');
  } catch (error) {
    invStatus(errorMessage(error), 'bad');
  }
}

/**
 * EDIT COLOUR on a production line: renames the line's colour slot everywhere (any status).
 * @param {number} index
 */
async function editInventoryManifestColour(index) {
  const found = invCorrectionLine(index);
  if (!found) return;
  const { selected, detail, row } = found;
  const slot = manifestColourSlot(row.barcode);
  if (!slot) {
    invStatus(sentence('QP360'), 'bad');
    return;
  }
  const style = styleDisplay(row.style_code);
  const current = colourDisplay(row.colour);
  const answer = prompt(sentence('QP427', { style, slot: invSlotText(slot), size: row.size ?? '', current }),
    String(row.colour ?? ''));
  if (answer === null) return;
  const colour = invTypedColour(answer);
  if (!colour || colourKey(colour) === colourKey(row.colour)) return;
  if (!confirm(sentence('QP428', { style, current, colour, slot: invSlotText(slot) }))) return;
  invStatus(sentence('QP429'), 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: invOrigin(detail) || invOrigin(selected),
      p_style_code: row.style_code,
      p_colour_slot: slot,
      p_colour: '@QUENOR_RENAME@' + colour,
    });
    await reloadInvDetail(selected);
    await Promise.all([loadInvStock(), loadInvActivity()]);
    invStatus(sentence('QP430', { done: (result && result.message) || sentence('QP364') }), 'ok');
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
  const found = invCorrectionLine(index);
  if (!found) return;
  const { selected, detail, row } = found;
  if (shipClosed(detail.status)) {
    invStatus(sentence('QP366'), 'bad');
    return;
  }
  const expected = Number(row.expected) || 0;
  const received = Number(row.received) || 0;
  const removable = Math.max(expected - received, 0);
  if (removable < 1) {
    invStatus(sentence('QP431'), 'bad');
    return;
  }
  const line = `${styleDisplay(row.style_code)} · ${colourDisplay(row.colour)} · ${row.size ?? ''}`;
  const answer = prompt(sentence('QP432', { line, expected, received, removable }), String(removable === expected ? expected : 1));
  if (answer === null) return;
  const quantity = invTypedRemoval(answer);
  if (!Number.isFinite(quantity) || quantity < 1 || quantity > removable) {
    invStatus(sentence('QP369', { removable }), 'bad');
    return;
  }
  if (!confirm(sentence('QP433', { line, expected, left: expected - quantity }))) return;
  const barcode = String(row.barcode);
  invStatus(sentence('QP371'), 'warn');
  try {
    const result = await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: invOrigin(detail) || invOrigin(selected),
      p_style_code: row.style_code,
      p_colour_slot: manifestColourSlot(barcode) || 1,
      p_colour: manifestRemoveCommand(String(selected.id), barcode, quantity),
    });
    await reloadInvDetail(selected);
    await refreshInventory();
    invStatus(sentence('QP434', { done: (result && result.message) || sentence('QP372') }), 'ok');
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
