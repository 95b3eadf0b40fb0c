// MANUAL page: adds garments that have no label to scan. The user finds the style in the buyer's
// style registry (searched in the cloud as they type), picks or creates a colour slot
// (colours.js), chooses size and quantity, sees the EAN-13 the cloud assigns to that exact SKU and
// adds the quantity to the shared draft.
// Owns the search flow over styleResults, styleSearchTimer, styleSearchSeq and selectedStyleCode
// (state.js); calls loadColourOptions (colours.js) and the draft loaders (load.js).

/** A search waits this long after the last keystroke, so a burst of typing is one search. */
const STYLE_SEARCH_DEBOUNCE_MS = 280;
/** At most this many styles come back per search. */
const STYLE_SEARCH_LIMIT = 30;

/**
 * Shows a refusal or error of the manual entry in its status line.
 * @param {string} message
 */
function manualErr(message) {
  manualMsg(message, 'bad');
}

/**
 * Shows a message in the manual entry's status line; kind is 'ok', 'warn', 'bad' or ''.
 * @param {string} message
 * @param {string} [kind]
 */
function manualMsg(message, kind = '') {
  setStatus('manualStatus', message, kind);
}

/** Sentence of the search line asking for search text. */
function styleSearchPrompt() {
  return shipState.country
    ? sentence('QP310', { origin: shipState.country })
    : sentence('QN301');
}

/**
 * The small line under a style: name, department, year and PO that are present.
 * @param {StyleMatch} record
 */
function styleRecordLine(record) {
  const parts = [record.style_name, record.department, record.year, record.po_number]
    .map((v) => (v == null ? '' : String(v).trim()))
    .filter(Boolean);
  return parts.length ? parts.join(' · ') : 'Registered style';
}

/**
 * Markup of one search result (a button in the result list box).
 * @param {StyleMatch} record
 * @param {number} index
 */
function styleResultHtml(record, index) {
  const count = Number(record.active_sku_count) || 0;
  return `<button type="button" class="style-result" role="option" data-style-index="${index}">` +
    `<span><b>${esc(styleDisplay(record.style_code))}</b><small>${esc(styleRecordLine(record))}</small></span>` +
    `<em class="${count > 0 ? 'active' : ''}">${esc(fmt(count))} ACTIVE ${count === 1 ? 'SKU' : 'SKUS'}</em>` +
    '</button>';
}

/**
 * Draws a search answer: the count line and the result list (hidden when empty).
 * @param {ShipmentStyleSearchAnswer} result
 */
function renderStyleSearchResults(result) {
  const rows = (result && result.rows) || [];
  const total = Number(result && result.total) || 0;
  $('styleSearchMeta').textContent = rows.length
    ? sentence('QP311', { shown: fmt(rows.length), total: fmt(total), origin: shipState.country })
    : sentence('QP312', { origin: shipState.country });
  const list = $('styleSearchResults');
  list.innerHTML = rows.map(styleResultHtml).join('');
  list.classList.toggle('hidden', rows.length === 0);
}

/**
 * Searches the style registry of the chosen origin for the typed text. Only the latest search
 * may change the list: an answer overtaken by a newer search is dropped, success or error.
 * @param {boolean} force search even with an empty field (lists the origin's first styles)
 * @returns {Promise<ShipmentStyleSearchAnswer|null>} the search answer, or null when none landed
 */
async function searchShipmentStyles(force = false) {
  const list = $('styleSearchResults');
  if (!shipState.country) {
    $('styleSearchMeta').textContent = sentence('QN301');
    list.classList.add('hidden');
    return null;
  }
  const text = $('manualStyle').value.trim();
  const seq = ++shipState.styleSearchSeq;
  if (!force && !text) {
    shipState.styleResults = [];
    $('styleSearchMeta').textContent = styleSearchPrompt();
    list.classList.add('hidden');
    return null;
  }
  $('styleSearchMeta').textContent = sentence('QP313');
  try {
    const result = await rpc('quenor_shipment_style_search_v334', {
      p_origin_country: shipState.country, p_search: text || null, p_limit: STYLE_SEARCH_LIMIT,
    });
    if (seq !== shipState.styleSearchSeq) return null;
    shipState.styleResults = (result && result.rows) || [];
    renderStyleSearchResults(result);
    return result;
  } catch (e) {
    if (seq !== shipState.styleSearchSeq) return null;
    shipState.styleResults = [];
    list.classList.add('hidden');
    $('styleSearchMeta').textContent = e.message;
    return null;
  }
}

/** Options of the size field: the empty choice, then the size scale in its order. */
function shipSizeOptionsHtml() {
  return '<option value="">Select size</option>' +
    SIZE_SCALE.map((size) => `<option>${esc(size)}</option>`).join('');
}

/**
 * Text of a slot box with its bold title.
 * @param {string} title
 * @param {string} text
 */
function slotBoxHtml(title, text) {
  return `<b>${esc(title)}</b><div>${esc(text)}</div>`;
}

/** Un-chooses the style (the typed text stays): colour, size, quantity and add are reset. */
function clearSelectedStyle() {
  shipState.selectedStyleCode = '';
  shipState.savedColour = null;
  shipState.colourOptions = [];
  for (const id of ['manualColour', 'manualSlot']) {
    $(id).value = '';
    $(id).readOnly = false;
  }
  setColourEditMode(false);
  $('saveColour').textContent = 'SAVE COLOUR';
  $('manualSize').value = '';
  $('manualSize').disabled = true;
  $('manualQty').value = '1';
  $('manualQty').disabled = true;
  $('manualBarcode').value = 'SELECT A REGISTERED STYLE';
  $('manualAdd').disabled = true;
  $('colourSaved').classList.add('hidden');
  $('manualColourOptions').innerHTML = '';
  $('usedSlots').innerHTML = slotBoxHtml('PRODUCTION COLOURS', sentence('QP314'));
  $('freeSlots').innerHTML = slotBoxHtml('FREE SLOTS', sentence('QP314'));
}

/** Typing in the style field: un-choose the style at once, search after a pause. */
function scheduleStyleSearch() {
  clearSelectedStyle();
  clearTimeout(shipState.styleSearchTimer);
  shipState.styleSearchTimer = setTimeout(() => {
    shipState.styleSearchTimer = null;
    searchShipmentStyles(false);
  }, STYLE_SEARCH_DEBOUNCE_MS);
}

/**
 * Chooses a registered style and loads its colour slots.
 * @param {StyleMatch|undefined} record
 */
async function selectShipmentStyle(record) {
  if (!record) return;
  shipState.selectedStyleCode = String(record.style_code || '');
  $('manualStyle').value = styleDisplay(shipState.selectedStyleCode);
  $('styleSearchResults').classList.add('hidden');
  const name = record.style_name ? String(record.style_name) : 'Registered style';
  const count = Number(record.active_sku_count) || 0;
  $('styleSearchMeta').textContent = `Selected ${styleDisplay(shipState.selectedStyleCode)} · ${name} · ${fmt(count)} active SKUs`;
  await loadColourOptions();
}

/** Enter in the style field: search now and choose the style whose number matches exactly. */
async function useTypedStyle() {
  clearTimeout(shipState.styleSearchTimer);
  shipState.styleSearchTimer = null;
  await searchShipmentStyles(true);
  const typed = normalizeStyle($('manualStyle').value);
  const match = typed ? shipState.styleResults.find((r) => normalizeStyle(r.style_code) === typed) : null;
  if (match) await selectShipmentStyle(match);
  else manualErr(sentence('QP315'));
}

/** Resets the whole manual form for a new origin; searches still under way are voided. */
function resetManual() {
  clearTimeout(shipState.styleSearchTimer);
  shipState.styleSearchTimer = null;
  shipState.styleSearchSeq += 1;
  clearSelectedStyle();
  shipState.styleResults = [];
  $('manualStyle').value = '';
  $('styleSearchResults').innerHTML = '';
  $('styleSearchResults').classList.add('hidden');
  $('manualBarcode').value = 'SAVE COLOUR FIRST';
  $('styleSearchMeta').textContent = styleSearchPrompt();
  $('usedSlots').innerHTML = slotBoxHtml('PRODUCTION COLOURS', sentence('QP316'));
  $('freeSlots').innerHTML = slotBoxHtml('FREE SLOTS', sentence('QP316'));
}

/**
 * Shows the EAN-13 the cloud assigns to the chosen style, colour slot and size; only a shown
 * barcode enables the add. An answer for a colour or size no longer chosen is dropped.
 */
async function previewManual() {
  const barcodeField = $('manualBarcode');
  const add = $('manualAdd');
  const colour = shipState.savedColour;
  if (!colour) {
    barcodeField.value = 'SAVE COLOUR FIRST';
    add.disabled = true;
    return;
  }
  const size = $('manualSize').value;
  if (!size) {
    barcodeField.value = 'CHOOSE SIZE';
    add.disabled = true;
    return;
  }
  try {
    const preview = await rpc('quenor_shipment_manual_preview_v322', {
      p_origin_country: shipState.country, p_style_code: colour.style, p_colour: colour.colour,
      p_colour_slot: colour.slot, p_size: size,
    });
    if (shipState.savedColour !== colour || $('manualSize').value !== size) return;
    const barcode = preview && preview.barcode ? String(preview.barcode) : '';
    barcodeField.value = barcode;
    add.disabled = !barcode;
    manualMsg(`${styleDisplay(preview.style_code)} · ${colourDisplay(preview.colour)} · ${preview.size == null ? '' : preview.size} · ${barcode}`, 'ok');
  } catch (e) {
    if (shipState.savedColour !== colour || $('manualSize').value !== size) return;
    add.disabled = true;
    manualErr(e.message);
  }
}

/** Adds the chosen SKU with its garment quantity to the shared draft of the origin. */
async function addManual() {
  if (!shipState.savedColour) {
    manualErr(sentence('QP317'));
    return;
  }
  const size = $('manualSize').value;
  const quantity = shipQuantityInt($('manualQty').value);
  if (!size || !Number.isFinite(quantity) || quantity < 1) {
    manualErr(sentence('QP318'));
    return;
  }
  // Like a scan, the add goes to the origin's open draft, which a load still running decides.
  await shipOriginLoaded();
  if (shipmentLocked()) forgetShipmentSelection();
  const sentId = shipState.shipmentId;
  const choice = shipState.savedColour;
  try {
    // Through the outbox with an event id, as a scan: an add whose answer was lost counts once.
    /** @type {ShipmentDraftManualAnswer} */
    const added = await outboxSend({
      fn: 'quenor_shipment_draft_manual_v322',
      kind: SHIP_MANUAL_KIND,
      barcode: manualAddLabel(choice, size, quantity),
      args: (eventId) => ({
        p_shipment_id: sentId || null,
        p_origin_country: shipState.country,
        p_style_code: choice.style,
        p_colour: choice.colour,
        p_colour_slot: choice.slot,
        p_size: size,
        p_qty: quantity,
        p_since_revision: sentId ? shipState.shipmentRevision : null,
        p_event_id: eventId,
      }),
    });
    shipState.shipmentId = String(added.shipment_id);
    shipState.shipmentStatus = SHIP_STATUS.BUILDING;
    // One call per add: the answer draws the draft. The SKU catalogue, which no page shows, is
    // read again on the next workspace refresh or country choice.
    await showShipmentAdd(added, sentId);
    $('manualQty').value = '1';
    const lineQty = Number(added.quantity) || 0;
    manualMsg(`ADDED TO CLOUD · Garment Qty ${fmt(lineQty)} · Print Qty ${fmt(shipPrintQtyOf(added, lineQty))} · exact SKU synced across every app`, 'ok');
  } catch (e) {
    manualMsg(e.message, scanFailureTone(e));
  }
}

/**
 * How a manual add is named while it waits for the cloud: its EAN-13 when shown, else the SKU;
 * then the quantity.
 * @param {{style: string, colour: string, slot: number}} choice
 * @param {string} size
 * @param {number} quantity
 */
function manualAddLabel(choice, size, quantity) {
  const shown = $('manualBarcode').value;
  const sku = /^\d{13}$/.test(shown) ? shown : `${styleDisplay(choice.style)} · ${colourDisplay(choice.colour)} · ${size}`;
  return `${sku} × ${fmt(quantity)}`;
}

/**
 * Enter in the style field chooses the typed style; the key's default action is suppressed.
 * @param {KeyboardEvent} event
 */
function manualStyleKeydown(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  useTypedStyle();
}

/**
 * A click in the result list chooses that style.
 * @param {MouseEvent} event
 */
function styleResultsClicked(event) {
  const button = /** @type {Element} */ (event.target).closest('[data-style-index]');
  if (button) selectShipmentStyle(shipState.styleResults[Number(button.getAttribute('data-style-index'))]);
}
