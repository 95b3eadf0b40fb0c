// Colour block of the MANUAL page: a style's production colour slots (01–96) at the origin.
// The slot number, not the colour name, is written into the garment's EAN-13, so renaming a slot
// renames the colour everywhere while every barcode stays the same.
// Three states, shown by the save button: no colour chosen ("SAVE COLOUR"), colour chosen
// ("CHANGE COLOUR") and edit mode ("SAVE CHANGE", data-edit="1").
// Owns colourOptions and savedColour (state.js); calls previewManual (manual.js) and
// loadShipmentCatalog (load.js).

/**
 * A slot number written with two digits ("07").
 * @param {number} slot
 */
function shipSlotText(slot) {
  return String(Number(slot) || 0).padStart(2, '0');
}

/** Whether the colour and slot are unlocked for a change. */
function colourEditMode() {
  return $('saveColour').getAttribute('data-edit') === '1';
}

/**
 * Enters or leaves edit mode (the save button's data-edit attribute).
 * @param {boolean} on
 */
function setColourEditMode(on) {
  $('saveColour').setAttribute('data-edit', on ? '1' : '');
}

/** Text of the save button for the block's state. */
function colourButtonText() {
  if (colourEditMode()) return 'SAVE CHANGE';
  return shipState.savedColour ? 'CHANGE COLOUR' : 'SAVE COLOUR';
}

/**
 * Enables or disables size and quantity; the add button is always disabled here (a preview enables it).
 * @param {boolean} enabled
 */
function setSizeQtyEnabled(enabled) {
  $('manualSize').disabled = !enabled;
  $('manualQty').disabled = !enabled;
  $('manualAdd').disabled = true;
}

/**
 * The colour option of a slot, or null.
 * @param {number} slot
 */
function colourOptionOfSlot(slot) {
  return shipState.colourOptions.find((o) => Number(o.colour_slot) === Number(slot)) || null;
}

/**
 * Slot numbers that no colour of the style uses, ascending.
 * @param {ColourOption[]} options
 */
function freeColourSlots(options) {
  const used = new Set(options.map((o) => Number(o.colour_slot)));
  const free = [];
  for (let slot = 1; slot <= COLOUR_SLOT_MAX; slot++) if (!used.has(slot)) free.push(slot);
  return free;
}

/**
 * Markup of one used slot with its EDIT and DELETE buttons.
 * @param {ColourOption} option
 */
function colourRowHtml(option) {
  const slot = Number(option.colour_slot);
  return '<div class="colour-manage-row">' +
    `<span class="colour-name"><b>${esc(shipSlotText(slot))}</b>${esc(colourDisplay(option.colour))}</span>` +
    `<button type="button" class="mini" data-edit-slot="${esc(slot)}">EDIT</button>` +
    `<button type="button" class="mini delete-colour" data-delete-slot="${esc(slot)}">DELETE</button>` +
    '</div>';
}

/** Draws the used and free slots and the colour and free-slot suggestions. */
function renderColourOptions() {
  const free = freeColourSlots(shipState.colourOptions);
  $('manualColourOptions').innerHTML = shipState.colourOptions
    .map((o) => `<option value="${esc(colourDisplay(o.colour))}"></option>`).join('');
  $('usedSlots').innerHTML = '<b>PRODUCTION COLOURS</b>' + (shipState.colourOptions.length
    ? `<div class="colour-manage-list">${shipState.colourOptions.map(colourRowHtml).join('')}</div>`
    : '<div>None</div>');
  $('freeSlots').innerHTML = `<b>FREE SLOTS</b><div>${esc(free.map(shipSlotText).join(' · '))}</div>`;
  $('manualSlotOptions').innerHTML = free.map((s) => `<option value="${shipSlotText(s)}"></option>`).join('');
}

/**
 * Keeps the slot field in step with the colour field: typing an existing colour's name fills in
 * its slot; a new name leaves the slot for the user to choose.
 */
function syncColourSlot() {
  const slots = [];
  for (let slot = 1; slot <= COLOUR_SLOT_MAX; slot++) {
    const option = colourOptionOfSlot(slot);
    const label = option ? colourDisplay(option.colour) : 'Available';
    slots.push(`<option value="${shipSlotText(slot)}" label="${esc(label)}">${esc(label)}</option>`);
  }
  $('manualSlotOptions').innerHTML = slots.join('');
  const key = colourKey($('manualColour').value);
  const match = key ? shipState.colourOptions.find((o) => colourKey(o.colour) === key) : null;
  if (colourEditMode()) {
    if (match) $('manualSlot').value = shipSlotText(match.colour_slot);
    return;
  }
  if (shipState.savedColour) {
    $('manualSlot').value = shipSlotText(shipState.savedColour.slot);
    return;
  }
  if (match) $('manualSlot').value = shipSlotText(match.colour_slot);
}

/** Loads the colour slots of the chosen style; no colour is chosen afterwards. */
async function loadColourOptions() {
  if (!shipState.country) {
    manualErr(sentence('QP320'));
    return;
  }
  if (!shipState.selectedStyleCode) {
    manualErr(sentence('QN314'));
    return;
  }
  const asked = shipState.selectedStyleCode;
  shipState.savedColour = null;
  setSizeQtyEnabled(false);
  $('manualBarcode').value = 'SAVE COLOUR FIRST';
  $('colourSaved').classList.add('hidden');
  try {
    const answer = await rpc('quenor_shipment_colour_options_v326', {
      p_origin_country: shipState.country, p_style_code: asked,
    });
    // The style was un-chosen or changed while the slots were on their way.
    if (shipState.selectedStyleCode !== asked) return;
    shipState.colourOptions = (answer && answer.rows) || [];
    if (answer && answer.style_code) {
      shipState.selectedStyleCode = String(answer.style_code);
      $('manualStyle').value = styleDisplay(shipState.selectedStyleCode);
    }
    $('styleSearchResults').classList.add('hidden');
    renderColourOptions();
    syncColourSlot();
    manualMsg(sentence('QP321'));
  } catch (e) {
    if (shipState.selectedStyleCode === asked) manualErr(e.message);
  }
}

/** Unlocks colour and slot for a change (edit mode); size, quantity and add wait for the save. */
function enterColourEditMode() {
  setColourEditMode(true);
  $('saveColour').textContent = 'SAVE CHANGE';
  $('manualColour').readOnly = false;
  $('manualSlot').readOnly = false;
  setSizeQtyEnabled(false);
}

/** Typing in the slot field: a chosen colour is unlocked, and a used slot shows its colour. */
function manualSlotChanged() {
  const option = colourOptionOfSlot(shipLeadingInt($('manualSlot').value));
  if (shipState.savedColour && !colourEditMode()) {
    enterColourEditMode();
    manualMsg(sentence('QP322'), 'warn');
  }
  if (colourEditMode() && option) $('manualColour').value = colourDisplay(option.colour);
  syncColourSlot();
}

/**
 * EDIT on a used slot: unlocks its colour and slot for a rename or a move to a free slot.
 * @param {number} slot
 */
function editProductionColour(slot) {
  const option = colourOptionOfSlot(slot);
  if (!option) return;
  const colour = colourDisplay(option.colour);
  shipState.savedColour = { style: shipState.selectedStyleCode, colour, slot: Number(option.colour_slot) };
  $('manualColour').value = colour;
  $('manualSlot').value = shipSlotText(shipState.savedColour.slot);
  enterColourEditMode();
  const banner = $('colourSaved');
  banner.textContent = `EDITING COLOUR · SLOT ${shipSlotText(shipState.savedColour.slot)} · ${colour}`;
  banner.classList.remove('hidden');
  manualMsg(sentence('QP323'), 'warn');
  syncColourSlot();
  $('manualColour').focus();
}

/**
 * Makes a colour the chosen one: colour locked, slot editable, size and quantity open.
 * @param {string} style
 * @param {string} colour
 * @param {number} slot
 * @param {string} bannerText
 */
function chooseSavedColour(style, colour, slot, bannerText) {
  shipState.savedColour = { style, colour, slot };
  $('manualColour').value = colour;
  $('manualColour').readOnly = true;
  $('manualSlot').value = shipSlotText(slot);
  $('manualSlot').readOnly = false;
  setSizeQtyEnabled(true);
  setColourEditMode(false);
  $('saveColour').textContent = 'CHANGE COLOUR';
  const banner = $('colourSaved');
  banner.textContent = bannerText;
  banner.classList.remove('hidden');
}

/**
 * Re-reads the style's colour slots after a change and draws them.
 * @param {string} style
 */
async function reloadColourOptions(style) {
  const answer = await rpc('quenor_shipment_colour_options_v326', { p_origin_country: shipState.country, p_style_code: style });
  shipState.colourOptions = (answer && answer.rows) || [];
  renderColourOptions();
}

/**
 * The save button: unlocks a chosen colour for a change, selects an existing colour, saves a new
 * colour into a free slot, or (in edit mode on a used slot) renames that slot everywhere.
 */
async function saveColour() {
  const button = $('saveColour');
  if (shipState.savedColour && !colourEditMode()) {
    enterColourEditMode();
    $('manualSlot').value = shipSlotText(shipState.savedColour.slot);
    const banner = $('colourSaved');
    banner.textContent = `EDITING COLOUR · SLOT ${shipSlotText(shipState.savedColour.slot)}`;
    banner.classList.remove('hidden');
    manualMsg(sentence('QP324'), 'warn');
    syncColourSlot();
    $('manualColour').focus();
    return;
  }
  if (!shipState.country) return manualErr(sentence('QP320'));
  if (!shipState.selectedStyleCode) return manualErr(sentence('QP325'));
  const colour = colourDisplay($('manualColour').value);
  if (!colour) return manualErr(sentence('QN320'));
  const slot = shipLeadingInt($('manualSlot').value);
  if (!Number.isFinite(slot) || slot < 1 || slot > COLOUR_SLOT_MAX) return manualErr(sentence('QN316'));
  const editing = colourEditMode();
  const option = colourOptionOfSlot(slot);
  if (editing && option && colourKey(option.colour) === colourKey(colour)) {
    const stored = colourDisplay(option.colour);
    chooseSavedColour(shipState.selectedStyleCode, stored, slot,
      `✓ SELECTED · ${styleDisplay(shipState.selectedStyleCode)} · ${stored} · SLOT ${shipSlotText(slot)}`);
    manualMsg(sentence('QP326'), 'ok');
    await previewManual();
    return;
  }
  button.disabled = true;
  button.textContent = 'SAVING…';
  try {
    const saved = editing && option
      ? await rpc('quenor_shipment_colour_rename_v405', {
        p_origin_country: shipState.country, p_style_code: shipState.selectedStyleCode, p_colour_slot: slot, p_new_colour: colour,
      })
      : await rpc('quenor_shipment_colour_save_v326', {
        p_origin_country: shipState.country, p_style_code: shipState.selectedStyleCode, p_colour: colour, p_colour_slot: slot,
      });
    const style = String(saved.style_code || shipState.selectedStyleCode);
    const savedName = colourDisplay(saved.colour);
    const savedSlot = Number(saved.colour_slot) || slot;
    shipState.selectedStyleCode = style;
    $('manualStyle').value = styleDisplay(style);
    chooseSavedColour(style, savedName, savedSlot,
      `✓ SAVED + SYNCED · ${styleDisplay(style)} · ${savedName} · SLOT ${shipSlotText(savedSlot)}`);
    manualMsg(sentence('QP328', { done: saved.message || sentence('QP327') }), 'ok');
    await reloadColourOptions(style);
    await loadShipmentCatalog();
  } catch (e) {
    manualErr(e.message);
    // The text follows the block's state: a save that went through but whose reload failed has
    // chosen the colour, so the button offers CHANGE COLOUR (a click there unlocks, not saves).
    button.textContent = colourButtonText();
  } finally {
    button.disabled = false;
  }
}

/**
 * DELETE on a used slot: after confirmation frees the slot (history keeps its colour).
 * @param {number} slot
 */
async function deleteProductionColour(slot) {
  const option = colourOptionOfSlot(slot);
  if (!option) return;
  const question = sentence('QP329', {
    style: styleDisplay(shipState.selectedStyleCode), slot: shipSlotText(option.colour_slot), colour: option.colour,
  });
  if (!confirm(question)) return;
  manualMsg(sentence('QP330'), 'warn');
  try {
    const answer = await rpc('quenor_shipment_colour_delete_v405', {
      p_origin_country: shipState.country, p_style_code: shipState.selectedStyleCode, p_colour_slot: Number(option.colour_slot),
    });
    shipState.savedColour = null;
    for (const id of ['manualColour', 'manualSlot']) {
      $(id).value = '';
      $(id).readOnly = false;
    }
    setSizeQtyEnabled(false);
    $('manualBarcode').value = 'SAVE COLOUR FIRST';
    $('colourSaved').classList.add('hidden');
    setColourEditMode(false);
    $('saveColour').textContent = 'SAVE COLOUR';
    await reloadColourOptions(shipState.selectedStyleCode);
    manualMsg((answer && answer.message) || sentence('QP331'), 'ok');
    await loadShipmentCatalog();
  } catch (e) {
    manualErr(e.message);
  }
}

/**
 * A click on EDIT or DELETE of a used slot.
 * @param {MouseEvent} event
 */
function usedSlotsClicked(event) {
  const edit = /** @type {Element} */ (event.target).closest('[data-edit-slot]');
  if (edit) return editProductionColour(Number(edit.getAttribute('data-edit-slot')));
  const remove = /** @type {Element} */ (event.target).closest('[data-delete-slot]');
  if (remove) return deleteProductionColour(Number(remove.getAttribute('data-delete-slot')));
}
