// The RECEIVE panel: one fabric lot received as any number of physical rolls, each with its own
// quantity. One call creates the lot and its rolls, and the cloud gives every roll its own
// EAN-13 (the page makes no barcode); the created rolls are listed, with PRINT ROLL LABELS for
// their labels (shared/labels.js).
// Writes fabricState (state.js). Calls frpc (session.js), fabricRefresh (ledger.js) and the
// display helpers (display.js).

const FABRIC_CREATE_LOT_FUNCTION = 'quenor_fabric_create_lot_v353';
const FABRIC_MAX_ROLLS = 999;
const FABRIC_BAD_PARTS_SHOWN = 3;
const FABRIC_SAVE_LABEL = 'SAVE FABRIC LOT + GENERATE ROLL EANs';
const FABRIC_SAVING_LABEL = 'SAVING FABRIC LOT…';
/** Pause between the dashboard refresh after a save and the final receive message. */
const FABRIC_LIVE_MESSAGE_DELAY_MS = 150;

/**
 * A lot creation answer: the lot's id and code and one entry per roll created.
 * @typedef {{lot_id?: *, fabric_code?: *, rolls?: Array<{roll_seq?: *, initial_qty?: *, barcode?: *}>}} FabricLot
 */

/**
 * The roll quantities of a typed text: one per line, comma or semicolon, in the order typed.
 * Throws the message to show when there is none, a part is not a number above 0, or there are
 * more than 999.
 * @param {string} text
 * @returns {number[]}
 */
function fabricRollQuantities(text) {
  const parts = String(text ?? '').trim().split(/[\r\n,;]+/).map((p) => p.trim()).filter((p) => p !== '');
  // Only separators ("; ,") count as no quantity at all, like an empty box.
  if (!parts.length) throw new Error('Add at least one roll quantity.');
  // Plain decimals only: "0x10" or "1e2" are bad parts, and so is "52.4 49.8" (blanks inside).
  const bad = parts.filter((p) => {
    const n = plainDecimal(p);
    return !Number.isFinite(n) || n <= 0;
  });
  if (bad.length) {
    throw new Error('Every roll quantity must be a number greater than zero. Check: ' +
      bad.slice(0, FABRIC_BAD_PARTS_SHOWN).join(', '));
  }
  if (parts.length > FABRIC_MAX_ROLLS) throw new Error('Maximum 999 rolls per lot.');
  return parts.map(plainDecimal);
}

/** The roll quantities typed in the RECEIVE panel (see fabricRollQuantities). */
function parseRollQuantities() {
  return fabricRollQuantities($('fRollQty').value);
}

/**
 * A number box as sent with a lot: its number, or null when empty, zero or not a number.
 * @param {string} id
 */
function fabricPositiveOrNull(id) {
  const text = $(id).value.trim();
  const n = Number(text);
  return text === '' || !Number.isFinite(n) || n === 0 ? null : n;
}

/**
 * The arguments of the lot creation, from the form and the roll quantities.
 * @param {string} name the fabric name, trimmed
 * @param {number[]} quantities
 */
function fabricLotArgs(name, quantities) {
  return {
    p_fabric_name: name,
    p_origin_country: $('fCountry').value,
    p_roll_quantities: quantities,
    p_colour: fabricTrimmedOrNull('fColour'),
    p_composition: fabricTrimmedOrNull('fComposition'),
    p_gsm: fabricPositiveOrNull('fGsm'),
    p_width_value: fabricPositiveOrNull('fWidth'),
    p_width_unit: $('fWidthUnit').value,
    p_supplier: fabricTrimmedOrNull('fSupplier'),
    p_mill: fabricTrimmedOrNull('fMill'),
    p_batch_lot: fabricTrimmedOrNull('fBatch'),
    p_stock_unit: $('fUnit').value,
    p_location_id: $('fReceiveLoc').value || null,
    p_rack: fabricTrimmedOrNull('fReceiveRack'),
    p_bin: fabricTrimmedOrNull('fReceiveBin'),
    p_assigned_style_code: fabricTrimmedOrNull('fReceiveStyle'),
    p_notes: fabricTrimmedOrNull('fNotes'),
  };
}

/**
 * "s" unless exactly one.
 * @param {number} count
 */
function fabricPlural(count) {
  return count === 1 ? '' : 's';
}

/**
 * The created-rolls list: one row per roll with its number, quantity and unit, and its EAN-13.
 * @param {FabricLot} lot
 * @param {string} unit the stock unit picked for the lot
 */
function fabricCreatedRows(lot, unit) {
  const rolls = Array.isArray(lot.rolls) ? lot.rolls : [];
  return rolls.map((roll) => `<div class="fabric-created-row">` +
    `<span>${esc('Roll ' + ftext(roll.roll_seq) + ' · ' + fnum(roll.initial_qty) + ' ' + unit)}</span>` +
    `<span class="code">${esc(roll.barcode)}</span></div>`).join('');
}

/**
 * The PRINT ROLL LABELS button under the created rolls: one label per roll of the lot.
 * @param {FabricLot} lot
 */
function fabricLotLabelsButtonHtml(lot) {
  return `<button type="button" class="btn secondary full" data-print-lot="${esc(lot.lot_id)}" ` +
    `data-lot-code="${esc(lot.fabric_code)}">PRINT ROLL LABELS</button>`;
}

/**
 * A click under the created rolls: PRINT ROLL LABELS opens the label dialog for that lot.
 * @param {MouseEvent} event
 */
function fabricCreatedRollsClicked(event) {
  const button = /** @type {Element} */ (event.target).closest('[data-print-lot]');
  if (!button) return;
  printFabricLotLabels(String(button.getAttribute('data-print-lot') || ''), String(button.getAttribute('data-lot-code') || ''), freceive);
}

/**
 * Writes a refusal to both message lines (RECEIVE and the workspace's).
 * @param {string} message
 */
function fabricReceiveFailed(message) {
  freceive(message, 'bad');
  fmsg(message, 'bad');
}

/** SAVE FABRIC LOT: checks the form, saves the lot and lists its rolls with their EAN-13s. */
async function fabricCreateLot() {
  if (fabricState.saveBusy) return;
  const name = $('fName').value.trim();
  let quantities;
  try {
    if (!name) throw new Error('Fabric Name / Construction is required.');
    quantities = parseRollQuantities();
  } catch (error) {
    fabricReceiveFailed(errorMessage(error));
    return;
  }
  const button = $('fCreateLot');
  fabricState.saveBusy = true;
  button.disabled = true;
  button.textContent = FABRIC_SAVING_LABEL;
  try {
    freceive(`Saving ${quantities.length} physical roll${fabricPlural(quantities.length)} to live Fabric Inventory…`);
    $('fCreatedRolls').innerHTML = '';
    /** @type {FabricLot} */
    const lot = (await frpc(FABRIC_CREATE_LOT_FUNCTION, fabricLotArgs(name, quantities))) || {};
    const count = Array.isArray(lot.rolls) ? lot.rolls.length : 0;
    const code = ftext(lot.fabric_code);
    freceive(`${code} SAVED · ${count} unique roll EAN-13${fabricPlural(count)} generated.`, 'ok');
    $('fCreatedRolls').innerHTML = fabricCreatedRows(lot, $('fUnit').value) + (lot.lot_id ? fabricLotLabelsButtonHtml(lot) : '');
    $('fRollQty').value = '';
    await fabricRefresh();
    fabricState.offset = 0;
    setTimeout(() => freceive(`${code} is live. Use BROWSE to view all rolls or scan any generated EAN.`, 'ok'),
      FABRIC_LIVE_MESSAGE_DELAY_MS);
  } catch (error) {
    fabricReceiveFailed(errorMessage(error));
  } finally {
    fabricState.saveBusy = false;
    button.disabled = false;
    button.textContent = FABRIC_SAVE_LABEL;
  }
}
