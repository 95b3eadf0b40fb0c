// The SCAN panel: opening one roll by its EAN-13 (typed, scanned, or from a ledger card), its
// detail card and movement history, and the roll actions (usage, style, move, correction,
// status). Every action is one call that answers the updated roll; the panel then reloads it.
// Writes fabricState (state.js). Calls outboxSend (core/outbox.js) for the roll scan, frpc
// (session.js), fabricRefresh, fabricLedger (ledger.js) and the display helpers (display.js).

const FABRIC_SCAN_FUNCTION = 'quenor_fabric_scan_v353';
const FABRIC_MOVEMENTS_FUNCTION = 'quenor_fabric_movements_v353';
const FABRIC_HISTORY_LIMIT = 50;
const FABRIC_EAN_LENGTH = 13;
const FABRIC_EAN_TEXT = 'Enter or scan the full 13-digit Fabric EAN.';
const FABRIC_NO_ROLL_TEXT = 'Open a fabric roll first.';

/** The status buttons: the status set, the reason sent and the success message. */
const FABRIC_STATUS_ACTIONS = {
  fReserve: { status: 'reserved', reason: 'Reserved from Fabric Inventory', done: 'Roll reserved.' },
  fQuarantine: { status: 'quarantine', reason: 'Quarantined from Fabric Inventory', done: 'Roll quarantined.' },
  fRelease: { status: 'in_stock', reason: 'Released from Fabric Inventory', done: 'Roll released.' },
};

/**
 * A movement record of a roll's history.
 * @typedef {{movement_type?: *, qty_before?: *, qty_after?: *, reference?: *, reason?: *, created_at?: *}} FabricMovement
 */

/* ---- Loading a roll ---- */

/**
 * The digits of a typed or scanned code, when they are a full 13-digit EAN; else null.
 * The check digit is the cloud's to judge.
 * @param {*} text
 */
function fabricBarcodeDigits(text) {
  const digits = String(text ?? '').replace(/\D/g, '');
  return digits.length === FABRIC_EAN_LENGTH ? digits : null;
}

/**
 * Loads one roll (the given code, else the barcode box) and shows it with its history, then
 * refreshes the dashboard. A failure shows in the message line and leaves the roll that was open.
 * Never throws.
 * @param {string} [barcode]
 */
async function fabricScan(barcode) {
  try {
    await fabricScanOnce(barcode);
  } finally {
    scanInView('fBarcode');
  }
}

/**
 * One roll scan (see fabricScan). It goes out through the outbox, which sends it again when no
 * answer comes; it only reads, so one that never gets an answer is reported, not kept.
 * @param {string} [barcode]
 */
async function fabricScanOnce(barcode) {
  const digits = fabricBarcodeDigits(barcode === undefined ? $('fBarcode').value : barcode);
  if (!digits) {
    fmsg(FABRIC_EAN_TEXT, 'bad');
    return;
  }
  fmsg('Loading fabric roll…', 'warn');
  try {
    const roll = (await outboxSend({
      fn: FABRIC_SCAN_FUNCTION, barcode: digits, keep: false, session: FABRIC_SESSION, args: () => ({ p_barcode: digits }),
    })) || {};
    fabricState.current = roll;
    $('fBarcode').value = ftext(roll.barcode);
    $('fDetail').innerHTML = fabricDetailCard(roll);
    fabricPrefill(roll);
    const history = await frpc(FABRIC_MOVEMENTS_FUNCTION, { p_barcode: roll.barcode, p_limit: FABRIC_HISTORY_LIMIT });
    $('fHistory').innerHTML = fabricHistory(Array.isArray(history) ? history : []);
  } catch (error) {
    fmsg(errorMessage(error), 'bad');
    return;
  }
  fmsg('Fabric roll loaded.', 'ok');
  await fabricRefresh();
}

/**
 * The detail card of the open roll, every value escaped.
 * @param {FabricRoll} roll
 */
function fabricDetailCard(roll) {
  const r = roll || {};
  const unit = ftext(r.unit);
  const tile = (/** @type {string} */ caption, /** @type {string} */ value) =>
    `<div class="fabric-metric"><span>${esc(caption)}</span><strong>${esc(value)}</strong></div>`;
  const details = fabricDetailsLine(r, [r.supplier, r.mill, r.batch_lot]);
  return `<div class="fabric-detail-card">
  <div class="fabric-detail-head">
    <div><h3>${esc(ftext(r.fabric_code) + ' · ' + (r.fabric_name || 'Fabric'))}</h3>
    <span class="code">${esc(ftext(r.barcode) + ' · Roll ' + ftext(r.roll_no))}</span></div>
    ${fstatus(r.status)}
  </div>
  <div class="fabric-hero-qty"><span>Remaining</span><strong>${esc(fnum(r.remaining_qty) + ' ' + unit)}</strong></div>
  <div class="fabric-metrics">
    ${tile('Original', fnum(r.initial_qty) + ' ' + unit)}
    ${tile('Used', fnum(r.used_qty) + ' ' + unit)}
    ${tile('Style', ftext(r.assigned_style) || 'UNASSIGNED')}
    ${tile('Location', ftext(r.location) || '—')}
    ${tile('Rack / Bin', (ftext(r.rack) || '—') + ' / ' + (ftext(r.bin) || '—'))}
    ${tile('Lot Rolls Left', fnum(r.lot_rolls_left) + ' / ' + fnum(r.lot_rolls_total))}
  </div>
  <div class="fabric-spec-line">${esc(details || 'No additional fabric specification')}</div>
</div>`;
}

/**
 * Fills the action fields from the open roll; usage and the correction reason keep what they hold.
 * @param {FabricRoll} roll
 */
function fabricPrefill(roll) {
  $('fStyle').value = ftext(roll.assigned_style);
  // A location that is not a fabric location leaves the picker without a choice.
  const move = $('fMoveLoc');
  const locationId = ftext(roll.location_id);
  if (locationId && fabricHasOption(move, locationId)) move.value = locationId;
  else /** @type {HTMLSelectElement} */ (/** @type {*} */ (move)).selectedIndex = -1;
  $('fRack').value = ftext(roll.rack);
  $('fBin').value = ftext(roll.bin);
  $('fCorrect').value = ftext(roll.remaining_qty);
}

/**
 * The history area: its heading and one entry per movement, or the empty box.
 * @param {FabricMovement[]} movements
 */
function fabricHistory(movements) {
  if (!movements.length) return '<h3>Movement History</h3>' + fabricEmpty('No movement history yet.');
  return '<h3>Movement History</h3>' + movements.map((m) => {
    const kind = ftext(m.movement_type).replace(/_/g, ' ').toUpperCase();
    const change = `${fnum(m.qty_before)} → ${fnum(m.qty_after)}`;
    const note = ftext(m.reference) || ftext(m.reason);
    return `<div class="fabric-history-item"><b>${esc(kind)}</b> · ${esc(change)} · ${esc(note)}` +
      `<br><small>${esc(m.created_at ? new Date(m.created_at).toLocaleString() : '')}</small></div>`;
  }).join('');
}

/* ---- Actions ---- */

/** The open roll's barcode; fails with "Open a fabric roll first." when no roll is open. */
function needFabric() {
  if (!fabricState.current) throw new Error(FABRIC_NO_ROLL_TEXT);
  return ftext(fabricState.current.barcode);
}

/**
 * Runs one roll action and reloads the roll (and the ledger page when BROWSE is shown).
 * A refusal shows in the message line; the open roll and the display stay as they were.
 * @param {string} name the action's database function
 * @param {object} args
 * @param {string} done the success message
 */
async function fAction(name, args, done) {
  fmsg('Saving change…', 'warn');
  let roll;
  try {
    roll = (await frpc(name, args)) || {};
  } catch (error) {
    fmsg(errorMessage(error), 'bad');
    return;
  }
  fabricState.current = roll;
  fmsg(done, 'ok');
  await fabricScan(ftext(roll.barcode));
  if (fabricState.tab === 'ledger') await fabricLedger();
}

/**
 * A length box's value as a plain decimal number; an empty box counts as 0, and anything else
 * ("0x10", "1e2") is NaN.
 * @param {string} id
 */
function fabricBoxNumber(id) {
  const text = $(id).value.trim();
  return text === '' ? 0 : plainDecimal(text);
}

/**
 * A text box trimmed, or null when nothing is left.
 * @param {string} id
 */
function fabricTrimmedOrNull(id) {
  return $(id).value.trim() || null;
}

/**
 * The checks and call of each action button, by id: each gives the call to make, or throws the
 * first failed check's message.
 * @type {Record<string, function(): [string, object, string]>}
 */
const FABRIC_ACTIONS = {
  fUse: () => {
    const barcode = needFabric();
    const qty = fabricBoxNumber('fUseQty');
    if (!Number.isFinite(qty) || qty <= 0) throw new Error('Enter a fabric usage quantity greater than zero.');
    const reference = $('fUseRef').value || null;
    return ['quenor_fabric_use_v353', { p_barcode: barcode, p_qty: qty, p_reference: reference, p_reason: reference },
      'Fabric usage recorded.'];
  },
  fAssign: () => ['quenor_fabric_assign_style_v353',
    { p_barcode: needFabric(), p_style_code: fabricTrimmedOrNull('fStyle') }, 'Style assignment updated.'],
  fMove: () => {
    const barcode = needFabric();
    const locationId = $('fMoveLoc').value;
    if (!locationId) throw new Error('Choose a location first.');
    return ['quenor_fabric_move_v353', {
      p_barcode: barcode, p_location_id: locationId, p_rack: fabricTrimmedOrNull('fRack'), p_bin: fabricTrimmedOrNull('fBin'),
    }, 'Fabric roll location saved.'];
  },
  fAdjust: () => {
    const barcode = needFabric();
    const remaining = fabricBoxNumber('fCorrect');
    if (!Number.isFinite(remaining) || remaining < 0) throw new Error('Enter a valid remaining quantity.');
    const reason = $('fCorrectReason').value.trim();
    if (!reason) throw new Error('Correction reason is required.');
    return ['quenor_fabric_adjust_v353', { p_barcode: barcode, p_new_remaining: remaining, p_reason: reason },
      'Remaining quantity corrected.'];
  },
  ...Object.fromEntries(Object.entries(FABRIC_STATUS_ACTIONS).map(([id, a]) => [id, () => /** @type {[string, object, string]} */ ([
    'quenor_fabric_set_status_v353', { p_barcode: needFabric(), p_status: a.status, p_reason: a.reason }, a.done,
  ])])),
};

/**
 * An action button was pressed: its checks in order, then the action; the first failed check
 * shows in the message line and nothing is sent.
 * @param {string} id the button's id
 */
function fabricActionPressed(id) {
  let call;
  try {
    call = FABRIC_ACTIONS[id]();
  } catch (error) {
    fmsg(errorMessage(error), 'bad');
    return;
  }
  fAction(...call);
}

/** Wires OPEN ROLL, Enter in the barcode box, and every action button. */
function bindFabricScan() {
  $('fScan').addEventListener('click', () => fabricScan());
  $('fBarcode').addEventListener('keydown', (/** @type {KeyboardEvent} */ event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      fabricScan();
    }
  });
  for (const id of Object.keys(FABRIC_ACTIONS)) $(id).addEventListener('click', () => fabricActionPressed(id));
}
