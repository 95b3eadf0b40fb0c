// SAMPLES page: sample shipments for development, fit and pre-production review. They stand
// apart from sellable stock: confirming one makes it visible to the buyer and never creates stock.
// A sample line carries a colour from the style's shared colour slots (the same slots as
// production), so correcting a colour here renames that slot everywhere while every EAN stays.
// The cloud generates each sample SKU's EAN-13 from origin, style, slot, stage and size; there is
// one open sample draft per origin, shared by every device, re-read after every change.
// Owns sampleDraftId, sampleDraftRows, sampleShipments (with load.js), sampleColourOptions and
// sampleSavedColour (state.js). Calls shipSlotText (colours.js), loadShipments (load.js),
// renderShipmentAll (setup.js) and renderConfirmedManifest (confirmed.js).

/** Sample stages: value sent to the cloud and label shown; the first is the default. */
const SAMPLE_STAGES = Object.freeze([
  { value: 'development', label: 'Development Sample' },
  { value: 'fit', label: 'Fit Sample' },
  { value: 'pre_production', label: 'Pre Production Sample' },
]);
const SAMPLE_DEFAULT_SIZE = 'M';
const SAMPLE_STYLE_LIMIT = 50;
const SAMPLE_LIST_LIMIT = 100;
const SAMPLE_QTY_MAX = 999;
/** The outbox kinds of the sample draft's adds, whose later confirmation this page shows. */
const SAMPLE_ADD_KIND = 'sample_add';
const SAMPLE_SCAN_KIND = 'sample_scan';

/**
 * The answer to an add or a scan into the sample draft (the two answer alike).
 * @typedef {SampleShipmentDraftAddAnswer|SampleShipmentScanAnswer} SampleAddAnswer
 */

/**
 * Shows a message in the SAMPLES status line (and on the page the person is on, when an action
 * started elsewhere, such as REVIEW's EDIT COLOUR): ok (the default) or refused.
 * @param {string} text
 * @param {boolean} [ok]
 */
function sampleMsg(text, ok = true) {
  setActionStatus('sampleStatus', text, ok ? 'ok' : 'bad');
}

/**
 * The label of a sample stage; any value other than fit and pre_production is a development sample.
 * @param {string} stage
 */
function sampleStageLabel(stage) {
  const known = SAMPLE_STAGES.find((s) => s.value === stage && s.value !== 'development');
  return known ? known.label : SAMPLE_STAGES[0].label;
}

/** Options of the stage select. */
function sampleStageOptionsHtml() {
  return SAMPLE_STAGES.map((s) => `<option value="${esc(s.value)}">${esc(s.label)}</option>`).join('');
}

/** Options of the size select, "M" selected. */
function sampleSizeOptionsHtml() {
  return SIZE_SCALE.map((size) => `<option${size === SAMPLE_DEFAULT_SIZE ? ' selected' : ''}>${esc(size)}</option>`).join('');
}

/** The trimmed text of the style field. */
function sampleStyleText() {
  return $('sampleStyle').value.trim();
}

/**
 * The whole number a field's text starts with, or NaN.
 * @param {string} id
 */
function sampleFieldInt(id) {
  return shipLeadingInt($(id).value);
}

/**
 * The colour option of a slot among the loaded options, or null.
 * @param {number} slot
 */
function sampleOptionOfSlot(slot) {
  return shipState.sampleColourOptions.find((o) => Number(o.colour_slot) === slot) || null;
}

/**
 * Whether a slot number is one of 01 to 96.
 * @param {number} slot
 */
function sampleSlotValid(slot) {
  return Number.isInteger(slot) && slot >= 1 && slot <= COLOUR_SLOT_MAX;
}

/** Clears the EAN preview: it holds only for the style, colour, stage and size it was made for. */
function sampleClearPreview() {
  $('sampleBarcodePreview').value = '';
}

/**
 * Puts a colour and its slot into the fields and makes it the colour of the next EAN.
 * @param {string} colour
 * @param {number} slot
 */
function sampleChooseColour(colour, slot) {
  const shown = colourDisplay(colour);
  $('sampleColour').value = shown;
  $('sampleColourSlot').value = shipSlotText(slot);
  shipState.sampleSavedColour = { colour: shown, slot: Number(slot) };
}

/**
 * Adopts the draft id an add or scan returned; an empty or missing one keeps the known draft.
 * @param {{sample_shipment_id?: string}} answer
 */
function sampleAdoptDraftId(answer) {
  const id = answer ? answer.sample_shipment_id : null;
  if (id !== undefined && id !== null && String(id) !== '') shipState.sampleDraftId = String(id);
}

/** Forgets the open sample draft. */
function sampleForgetDraft() {
  shipState.sampleDraftId = '';
  shipState.sampleDraftRows = [];
  shipState.sampleDraftRevision = null;
}

/* ---- Style register and colours ---- */

/** Fills the style suggestions with the origin's first registered styles. */
async function sampleLoadStyles() {
  if (!shipState.country) return;
  try {
    const answer = await rpc('quenor_shipment_style_search_v334', {
      p_origin_country: shipState.country, p_search: '', p_limit: SAMPLE_STYLE_LIMIT,
    });
    const rows = (answer && answer.rows) || [];
    $('sampleStyleOptions').innerHTML = rows
      .map((r) => `<option value="${esc(styleDisplay(r.style_code))}">${esc(r.style_name ?? '')}</option>`).join('');
  } catch (e) {
    sampleMsg(errorMessage(e), false);
  }
}

/**
 * Loads the colour slots of the style in the style field; the style field then shows the
 * registered spelling. No colour is chosen afterwards unless the colour field names one.
 * @param {boolean} [announce] write the hint of what to do next (false keeps the status line:
 *   a refresh after an action must not replace that action's own message)
 */
async function sampleLoadColours(announce = true) {
  shipState.sampleSavedColour = null;
  shipState.sampleColourOptions = [];
  $('sampleColourOptions').innerHTML = '';
  sampleClearPreview();
  const style = sampleStyleText();
  if (!shipState.country || !style) return;
  try {
    const answer = await rpc('quenor_shipment_colour_options_v326', {
      p_origin_country: shipState.country, p_style_code: style,
    });
    shipState.sampleColourOptions = (answer && answer.rows) || [];
    $('sampleStyle').value = styleDisplay((answer && answer.style_code) || style);
    $('sampleColourOptions').innerHTML = shipState.sampleColourOptions
      .map((o) => `<option value="${esc(colourDisplay(o.colour))}">Slot ${esc(shipSlotText(o.colour_slot))}</option>`).join('');
    sampleSyncColourSlot();
    if (!announce) return;
    sampleMsg(shipState.sampleColourOptions.length ? sentence('QP390') : sentence('QP391'));
  } catch (e) {
    sampleMsg(errorMessage(e), false);
  }
}

/**
 * Keeps the slot in step with the colour field: a colour of the style fills in its slot and is
 * chosen; any other text chooses nothing and leaves the slot as typed.
 */
function sampleSyncColourSlot() {
  const key = colourKey($('sampleColour').value);
  const match = key ? shipState.sampleColourOptions.find((o) => colourKey(o.colour) === key) : null;
  if (match) sampleChooseColour(match.colour, match.colour_slot);
  else shipState.sampleSavedColour = null;
  sampleClearPreview();
}

/** Typing in the slot field: the preview and the chosen colour no longer hold. */
function sampleSlotTyped() {
  sampleClearPreview();
  shipState.sampleSavedColour = null;
}

/**
 * The question before renaming an occupied slot.
 * @param {number} slot
 * @param {string} style
 * @param {string} oldColour
 * @param {string} newColour
 */
function sampleRenameQuestion(slot, style, oldColour, newColour) {
  return sentence('QP392', { slot: shipSlotText(slot), style: styleDisplay(style), current: oldColour, colour: newColour });
}

/**
 * Writes the typed colour into its slot: a free slot gets a new mapping, a slot holding another
 * colour is renamed after a question, a slot already holding it is left as it is.
 * @param {string} style
 * @param {string} colour
 * @param {number} slot
 * @returns {Promise<boolean>} false when the user declined the rename
 */
async function sampleWriteColour(style, colour, slot) {
  const option = sampleOptionOfSlot(slot);
  if (option && colourKey(option.colour) !== colourKey(colour)) {
    if (!confirm(sampleRenameQuestion(slot, style, colourDisplay(option.colour), colour))) return false;
    await rpc('quenor_shipment_colour_rename_v405', {
      p_origin_country: shipState.country, p_style_code: style, p_colour_slot: slot, p_new_colour: colour,
    });
  } else if (!option) {
    await rpc('quenor_shipment_colour_save_v326', {
      p_origin_country: shipState.country, p_style_code: style, p_colour: colour, p_colour_slot: slot,
    });
  }
  return true;
}

/** SAVE / SYNC COLOUR: saves or renames the colour slot, then previews the sample EAN. */
async function sampleSaveColour() {
  if (!shipState.country) return sampleMsg(sentence('QP320'), false);
  const style = sampleStyleText();
  const colour = colourDisplay($('sampleColour').value);
  const slot = sampleFieldInt('sampleColourSlot');
  if (!style) return sampleMsg(sentence('QP393'), false);
  if (!colour) return sampleMsg(sentence('QP394'), false);
  if (!sampleSlotValid(slot)) return sampleMsg(sentence('QN316'), false);
  try {
    if (!(await sampleWriteColour(style, colour, slot))) return;
  } catch (e) {
    return sampleMsg(errorMessage(e), false);
  }
  await sampleLoadColours();
  const option = sampleOptionOfSlot(slot);
  if (!option) return;
  sampleChooseColour(option.colour, slot);
  sampleMsg(`COLOUR SYNCED · ${styleDisplay(sampleStyleText())} · ${colourDisplay(option.colour)} · Slot ${shipSlotText(slot)}`);
  await samplePreview();
}

/** REGISTER / SYNC STYLE: registers the development style (or finds it), then loads its colours. */
async function sampleRegister() {
  if (!shipState.country) return sampleMsg(sentence('QN301'), false);
  const style = sampleStyleText();
  if (!style) return sampleMsg(sentence('QN350'), false);
  const name = $('sampleStyleName').value.trim();
  try {
    const answer = await rpc('quenor_sample_style_register_v347', {
      p_origin_country: shipState.country, p_style_code: style, p_style_name: name || null,
    });
    const shown = styleDisplay((answer && answer.style_code) || style);
    $('sampleStyle').value = shown;
    const department = String((answer && answer.department) || '').toUpperCase();
    sampleMsg(sentence('QP395', {
      registered: answer && answer.new_style ? 'NEW STYLE REGISTERED' : 'STYLE ALREADY REGISTERED', style: shown, department,
    }));
  } catch (e) {
    return sampleMsg(errorMessage(e), false);
  }
  await sampleLoadStyles();
  await sampleLoadColours(false);
}

/* ---- EAN preview and adding ---- */

/**
 * The sample the fields name (style, stage, size, colour slot), or null with the reason shown.
 * @returns {{style: string, stage: string, size: string, slot: number}|null}
 */
function sampleChoice() {
  if (!shipState.country) {
    sampleMsg(sentence('QP320'), false);
    return null;
  }
  const style = sampleStyleText();
  const stage = $('sampleStage').value;
  const size = $('sampleSize').value;
  const slot = sampleFieldInt('sampleColourSlot');
  if (!style) {
    sampleMsg(sentence('QP396'), false);
    return null;
  }
  if (!sampleSlotValid(slot) || !sampleOptionOfSlot(slot)) {
    sampleMsg(sentence('QP397'), false);
    return null;
  }
  return { style, stage, size, slot };
}

/**
 * Shows a sample SKU the cloud named (a preview or an add's answer): its EAN in the preview
 * field, its colour and slot in their fields, and its description in the status line.
 * @param {SampleSkuPreviewAnswer} sku
 */
function sampleShowSku(sku) {
  $('sampleBarcodePreview').value = String(sku.barcode ?? '');
  sampleChooseColour(sku.colour, sku.colour_slot);
  sampleMsg(`${styleDisplay(sku.style_code)} · ${colourDisplay(sku.colour)} · ${sku.sample_label ?? ''} · ` +
    `${sku.size ?? ''} · EAN-13 ${sku.barcode ?? ''}`);
}

/**
 * GENERATE / CHECK EAN: asks the cloud for the sample SKU of style, colour slot, stage and size.
 * @returns {Promise<SampleSkuPreviewAnswer|null>} the preview, or null when refused or failed
 */
async function samplePreview() {
  const choice = sampleChoice();
  if (!choice) return null;
  // A change of stage and then of size asks twice; the answers may come in either order, and
  // only the latest one names the sample the fields show.
  shipState.samplePreviewSeq += 1;
  const seq = shipState.samplePreviewSeq;
  try {
    const preview = await rpc('quenor_sample_sku_preview_v417', {
      p_origin_country: shipState.country, p_style_code: choice.style, p_sample_stage: choice.stage,
      p_size: choice.size, p_colour_slot: choice.slot,
    });
    if (seq !== shipState.samplePreviewSeq) return null;
    sampleShowSku(preview);
    return preview;
  } catch (e) {
    if (seq !== shipState.samplePreviewSeq) return null;
    sampleClearPreview();
    sampleMsg(errorMessage(e), false);
    return null;
  }
}

/**
 * After an add or scan into the sample draft: draws the draft from the answer when it carries
 * every change since what this device shows, else reloads the page's draft (`sampleRefresh`).
 * @param {SampleAddAnswer} answer
 * @param {string} sentId the draft id the add was sent with ('' for none)
 */
async function sampleShowAdd(answer, sentId) {
  const sameDraft = Boolean(sentId) && sentId === String(answer.sample_shipment_id);
  if (draftAnswerIsStale(answer, sameDraft, shipState.sampleDraftRevision)) return;
  const merged = mergeDraftAnswer({
    rows: shipState.sampleDraftRows,
    revision: sameDraft ? shipState.sampleDraftRevision : null,
    sameDraft,
    answer,
    key: 'sample_sku',
    kept: (line) => (Number(line.quantity) || 0) > 0,
    count: (rows) => ({ pieces: rows.reduce((sum, row) => sum + (Number(row.quantity) || 0), 0), lines: rows.length }),
  });
  if (!merged) {
    await sampleRefresh();
    return;
  }
  shipState.sampleDraftRows = merged.rows;
  shipState.sampleDraftRevision = merged.revision;
  renderSampleDraft();
}

/**
 * The quantity to add from the Sample Qty text: a whole number from 1 to 999 (blank, 0, text and
 * negatives add 1; more than 999 adds 999; 2.7 adds 2).
 * @param {string} text
 */
function sampleAddQty(text) {
  const quantity = shipSampleQuantityInt(text);
  if (!Number.isFinite(quantity) || quantity < 1) return 1;
  return Math.min(quantity, SAMPLE_QTY_MAX);
}

/** ADD SAMPLE TO DRAFT: previews the EAN, then adds the quantity to the origin's sample draft. */
async function sampleAdd() {
  const choice = sampleChoice();
  if (!choice) return;
  const sentId = shipState.sampleDraftId;
  // The add's answer names the SKU the fields show now: a preview asked for before it is older.
  shipState.samplePreviewSeq += 1;
  const quantity = sampleAddQty($('sampleQty').value);
  /** @type {SampleShipmentDraftAddAnswer} */
  let added;
  try {
    // One call: the add checks the choice as the preview does and answers the same SKU fields.
    // Through the outbox with an event id, as a scan: an add whose answer was lost counts once.
    added = await outboxSend({
      fn: 'quenor_sample_shipment_draft_add_v417',
      kind: SAMPLE_ADD_KIND,
      barcode: `${sampleAddLabel(choice)} × ${fmt(quantity)}`,
      args: (eventId) => ({
        p_sample_shipment_id: sentId || null,
        p_origin_country: shipState.country,
        p_style_code: choice.style,
        p_colour_slot: choice.slot,
        p_sample_stage: choice.stage,
        p_size: choice.size,
        p_qty: quantity,
        p_since_revision: sentId ? shipState.sampleDraftRevision : null,
        p_event_id: eventId,
      }),
    });
  } catch (e) {
    if (scanFailureTone(e) === 'warn') {
      setStatus('sampleStatus', errorMessage(e), 'warn');
      return;
    }
    // A refused add leaves the fields as a preview followed by that add would: the preview's
    // own refusal when the choice is refused, else the preview shown and the add's refusal.
    if (await samplePreview()) sampleMsg(errorMessage(e), false);
    return;
  }
  sampleShowSku(added);
  sampleAdoptDraftId(added);
  sampleMsg(`SAMPLE ADDED · ${styleDisplay(added.style_code)} · ${colourDisplay(added.colour)} · ` +
    `${added.sample_label ?? ''} · ${added.size ?? ''} · Qty ${added.quantity ?? ''} · ${added.barcode ?? ''}`);
  await sampleShowAdd(added, sentId);
}

/**
 * The 13-digit code of a sample scan: digits only, a lost leading zero put back; null when it is
 * not a valid EAN-13.
 * @param {string} text
 */
function sampleScanCode(text) {
  let digits = String(text).replace(/[^0-9]/g, '');
  if (digits.length === 12 && ean13Valid('0' + digits)) digits = '0' + digits;
  return ean13Valid(digits) ? digits : null;
}

/** SCAN +1 SAMPLE (or Enter in the scan field): adds one piece of an existing sample SKU, then shows the outcome. */
async function sampleScanAdd() {
  try {
    await sampleScanOnce();
  } finally {
    scanInView('sampleScan');
  }
}

/** One sample scan: checks, the add through the outbox, and its outcome in the status line. */
async function sampleScanOnce() {
  if (!shipState.country) return sampleMsg(sentence('QP320'), false);
  const code = sampleScanCode($('sampleScan').value);
  if (!code) return sampleMsg(sentence('QN352'), false);
  const sentId = shipState.sampleDraftId;
  /** @type {SampleShipmentScanAnswer} */
  let scanned;
  try {
    scanned = await outboxSend({
      fn: 'quenor_sample_shipment_scan_v417',
      kind: SAMPLE_SCAN_KIND,
      barcode: code,
      args: (eventId) => ({
        p_sample_shipment_id: sentId || null, p_origin_country: shipState.country, p_code: code, p_qty: 1,
        p_since_revision: sentId ? shipState.sampleDraftRevision : null, p_event_id: eventId,
      }),
    });
    sampleAdoptDraftId(scanned);
    $('sampleScan').value = '';
    sampleMsg(`SAMPLE SCANNED · ${styleDisplay(scanned.style_code)} · ${colourDisplay(scanned.colour)} · ${scanned.barcode || code}`);
  } catch (e) {
    // A scan that waits for the cloud leaves the field: it must not be scanned again.
    if (scanFailureTone(e) === 'warn') $('sampleScan').value = '';
    return setStatus('sampleStatus', errorMessage(e), scanFailureTone(e));
  }
  await sampleShowAdd(scanned, sentId);
}

/**
 * How a sample add is named while it waits for the cloud.
 * @param {{style: string, slot: number, stage: string, size: string}} choice
 */
function sampleAddLabel(choice) {
  return `${styleDisplay(choice.style)} · Slot ${shipSlotText(choice.slot)} · ${sampleStageLabel(choice.stage)} · ${choice.size}`;
}

/**
 * A sample add or scan that waited for the cloud, now counted (or refused): drawn when it went to
 * the origin shown, and said in the SAMPLES status line.
 * @param {OutboxOutcome} outcome
 */
async function sampleAddConfirmed(outcome) {
  /** @type {SampleAddAnswer|null} the answer of the outbox entry's function */
  const added = outcome.answer;
  if (!added) {
    sampleMsg(outcome.text, false);
    return;
  }
  try {
    if (String(added.origin ?? '') === shipState.country) {
      const shownId = shipState.sampleDraftId;
      sampleAdoptDraftId(added);
      await sampleShowAdd(added, shownId);
    }
    sampleMsg(outcome.text);
  } catch (e) {
    sampleMsg(errorMessage(e), false);
  }
}

/**
 * Enter in the sample scan field adds the scan.
 * @param {KeyboardEvent} event
 */
function sampleScanKeydown(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  sampleScanAdd();
}

/* ---- The open sample draft ---- */

/**
 * Markup of one sample draft line.
 * @param {SampleLine} row
 * @param {number} index
 */
function sampleLineHtml(row, index) {
  const slot = Number(row.colour_slot) || 0;
  const colour = colourDisplay(row.colour) || 'Unspecified';
  const sku = esc(row.sample_sku);
  const quantity = row.quantity === undefined || row.quantity === null ? '' : row.quantity;
  return `<tr><td><b>${esc(styleDisplay(row.style_code))}</b></td>` +
    `<td>${esc(colour)}<div class="small">Slot ${slot ? esc(shipSlotText(slot)) : '--'}</div></td>` +
    `<td>${esc(row.sample_label || sampleStageLabel(row.sample_stage))}</td><td><b>${esc(row.size)}</b></td>` +
    `<td><span class="code">${esc(row.barcode)}</span></td>` +
    `<td><input class="qtyinput" type="number" min="0" max="${SAMPLE_QTY_MAX}" inputmode="numeric" value="${esc(quantity)}" data-sample-qty="${sku}" ` +
    `aria-label="Qty · ${esc(styleDisplay(row.style_code))} ${esc(colour)} ${esc(row.size)}">` +
    `<button type="button" class="mini" data-save-sample-qty="${sku}">SAVE</button></td>` +
    `<td><button type="button" class="mini" data-edit-sample-colour="${index}">EDIT COLOUR</button></td></tr>`;
}

/** Draws the open sample draft; confirmation is possible only with lines. */
function renderSampleDraft() {
  const rows = shipState.sampleDraftRows;
  $('sampleConfirm').disabled = !rows.length;
  if (!rows.length) {
    $('sampleDraft').innerHTML = '<div class="empty">No sample draft.</div>';
    return;
  }
  $('sampleDraft').innerHTML = '<div class="tablewrap"><table><thead><tr><th>Style</th><th>Colour</th><th>Stage</th>' +
    '<th>Size</th><th>EAN-13</th><th>Qty</th><th><span class="visually-hidden">Colour</span></th></tr></thead><tbody>' +
    rows.map(sampleLineHtml).join('') + '</tbody></table></div>';
}

/**
 * SAVE on a draft line: sets its quantity (blank or text is 0, negatives 0, no upper cap here).
 * @param {string} sku
 */
async function sampleSaveQty(sku) {
  const fields = /** @type {HTMLInputElement[]} */ (Array.from($('sampleDraft').querySelectorAll('[data-sample-qty]')));
  const field = fields.find((el) => el.getAttribute('data-sample-qty') === sku);
  const typed = shipSampleQuantityInt(field ? field.value : '');
  const quantity = Number.isFinite(typed) && typed > 0 ? typed : 0;
  try {
    await rpc('quenor_sample_shipment_set_qty_v347', {
      p_sample_shipment_id: shipState.sampleDraftId, p_sample_sku: sku, p_qty: quantity,
    });
  } catch (e) {
    return sampleMsg(errorMessage(e), false);
  }
  await sampleRefresh();
}

/** Re-reads the sample manifest shown in REVIEW after a colour correction here. */
async function sampleReloadConfirmedReview() {
  if (shipState.confirmedViewKind !== 'sample' || !shipState.confirmedSampleId) return;
  shipState.confirmedSampleDetail = await rpc('quenor_sample_shipment_detail_v417', {
    p_sample_shipment_id: shipState.confirmedSampleId,
  });
  renderConfirmedManifest();
}

/**
 * EDIT COLOUR on a sample line: renames the line's colour slot for the style everywhere (every
 * EAN stays), after a prompt for the corrected colour and a confirmation. The slot is the one of
 * the sample's own origin (a confirmed sample shown in REVIEW may come from the other country
 * than the one chosen); a draft line's origin is the chosen country.
 * @param {SampleLine} row
 * @param {string} [origin] the sample shipment's origin
 */
async function editSampleColourByRow(row, origin = shipState.country) {
  const slot = Number(row.colour_slot) || 0;
  if (!slot) return sampleMsg(sentence('QP398'), false);
  const current = colourDisplay(row.colour);
  const answer = prompt(sentence('QP399', { style: styleDisplay(row.style_code), slot: shipSlotText(slot), current }), current);
  if (answer === null) return;
  const next = colourDisplay(answer);
  if (!next || colourKey(next) === colourKey(current)) return;
  if (!confirm(sentence('QP305', { current, colour: next }))) return;
  try {
    await rpc('quenor_shipment_colour_rename_v405', {
      p_origin_country: origin || shipState.country, p_style_code: row.style_code, p_colour_slot: slot, p_new_colour: next,
    });
    sampleMsg(sentence('QP306'));
    await sampleRefresh();
    await sampleReloadConfirmedReview();
  } catch (e) {
    sampleMsg(errorMessage(e), false);
  }
}

/**
 * A click in the draft table: SAVE of a line's quantity or EDIT COLOUR of a line.
 * @param {MouseEvent} event
 */
function sampleDraftClicked(event) {
  const target = /** @type {Element} */ (event.target);
  const save = target.closest('[data-save-sample-qty]');
  if (save) {
    sampleSaveQty(save.getAttribute('data-save-sample-qty') || '');
    return;
  }
  const edit = target.closest('[data-edit-sample-colour]');
  const row = edit ? shipState.sampleDraftRows[Number(edit.getAttribute('data-edit-sample-colour'))] : null;
  if (row) editSampleColourByRow(row);
}

/**
 * Reloads the SAMPLES page: the origin's open sample draft (the first building sample shipment of
 * the origin in the cloud's order), the style suggestions and the colours of the typed style.
 * The status line keeps the message of the action that asked for the reload.
 */
async function sampleRefresh() {
  if (!shipState.country) {
    sampleForgetDraft();
    renderSampleDraft();
    return;
  }
  try {
    const page = await rpc('quenor_sample_shipments_page_v347', { p_limit: SAMPLE_LIST_LIMIT, p_offset: 0 });
    shipState.sampleShipments = (page && page.rows) || [];
    const draft = shipState.sampleShipments.find((s) => s && s.origin === shipState.country && s.status === SHIP_STATUS.BUILDING);
    if (draft) {
      const detail = await rpc('quenor_sample_shipment_detail_v417', { p_sample_shipment_id: draft.id });
      shipState.sampleDraftId = String((detail && detail.id) || draft.id);
      shipState.sampleDraftRows = (detail && detail.rows) || [];
      shipState.sampleDraftRevision = draftRevisionOf(detail);
    } else {
      sampleForgetDraft();
    }
  } catch (e) {
    return sampleMsg(errorMessage(e), false);
  }
  renderSampleDraft();
  await sampleLoadStyles();
  if (sampleStyleText()) await sampleLoadColours(false);
}

/** CONFIRM SAMPLE SHIPMENT · NOTIFY BUYER: the draft becomes buyer-visible; it never becomes stock. */
async function sampleConfirm() {
  if (!shipState.sampleDraftId) return sampleMsg(sentence('QP307'), false);
  if (shipState.sampleDraftRows.some((row) => !(Number(row.colour_slot) || 0))) {
    return sampleMsg(sentence('QN359'), false);
  }
  if (!confirm(sentence('QP308'))) return;
  try {
    const confirmed = await rpc('quenor_sample_shipment_confirm_v347', {
      p_sample_shipment_id: shipState.sampleDraftId, p_client_request_id: null,
    });
    sampleMsg(sentence('QP309', { reference: (confirmed && confirmed.reference) ?? '' }));
    sampleForgetDraft();
    await sampleRefresh();
    await loadShipments(false);
    renderShipmentAll();
  } catch (e) {
    sampleMsg(errorMessage(e), false);
  }
}

/** A change of stage or size recomputes the EAN when style and slot are filled. */
function sampleStageOrSizeChanged() {
  if (sampleStyleText() && $('sampleColourSlot').value !== '') samplePreview();
}

/** Leaving the style field with text in it loads that style's colours. */
function sampleStyleLeft() {
  if (sampleStyleText()) sampleLoadColours();
}

/** Wires the SAMPLES page; run once at page start. */
function bindSamplesPage() {
  $('sampleStage').innerHTML = sampleStageOptionsHtml();
  $('sampleSize').innerHTML = sampleSizeOptionsHtml();
  $('sampleRegister').addEventListener('click', sampleRegister);
  $('sampleSaveColour').addEventListener('click', sampleSaveColour);
  $('samplePreview').addEventListener('click', samplePreview);
  $('sampleAdd').addEventListener('click', sampleAdd);
  $('sampleScanAdd').addEventListener('click', sampleScanAdd);
  $('sampleConfirm').addEventListener('click', sampleConfirm);
  $('sampleColour').addEventListener('input', sampleSyncColourSlot);
  $('sampleColourSlot').addEventListener('input', sampleSlotTyped);
  $('sampleStyle').addEventListener('change', () => sampleLoadColours());
  $('sampleStyle').addEventListener('blur', sampleStyleLeft);
  $('sampleStage').addEventListener('change', sampleStageOrSizeChanged);
  $('sampleSize').addEventListener('change', sampleStageOrSizeChanged);
  $('sampleScan').addEventListener('keydown', sampleScanKeydown);
  $('sampleDraft').addEventListener('click', sampleDraftClicked);
}
