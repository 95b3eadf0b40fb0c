// Inventory workspace: the STOCK page (live stock at the working location) and the manage dialog
// that corrects a SKU's quantity or deletes its record, each with a reason the cloud audits.
// Calls: rpc, renderStockCards (core/cards.js), showModal and hideModal (core/shell.js),
// loadInvActivity (load.js).

const STOCK_REASON_MIN = 3;

/**
 * A stock item of the list and the manage dialog, as the stock page answers it.
 * @typedef {ScannerStockPageAnswer['rows'][number]} StockItem
 */

/** Loads and draws the stock list; a failure goes to the caller and leaves the old list. */
async function loadInvStock() {
  const answer = await rpc('quenor_scanner_stock_page_v299', {
    p_search: $('iStockSearch').value.trim(),
    p_limit: INV_STOCK_LIMIT,
    p_offset: 0,
    p_client_id: invClientId(),
    p_location_id: invLocationId(),
  });
  renderStockCards($('iStockList'), (answer && answer.rows) || [], (row) => openStockManage(row));
}

/**
 * Reloads stock, then activity, after a correction or deletion. The change is made by then, so a
 * failed reload says so with its error in the cloud bar (as the workspace refresh does) instead
 * of leaving the old list as if nothing had happened.
 * @param {string} done what was changed
 */
async function reloadAfterStockChange(done) {
  try {
    await loadInvStock();
    await loadInvActivity();
  } catch (error) {
    $('workspaceSub').textContent = `${done} · SYNC ERROR · ${errorMessage(error)}`;
  }
}

/**
 * The whole number a quantity field starts with ("3.5" reads 3), or NaN.
 * @param {string} text
 */
function stockLeadingInt(text) {
  return parseInt(String(text).trim(), 10);
}

/** The manage dialog's reason, trimmed. */
function stockReason() {
  return $('mReason').value.trim();
}

/**
 * Writes the dialog's status line, keeping its tone.
 * @param {string} message
 */
function stockManageMsg(message) {
  $('mStatus').textContent = message;
}

/**
 * Opens the manage dialog for a stock item; nothing without one.
 * @param {StockItem|undefined} item
 */
function openStockManage(item) {
  if (!item) return;
  const qty = Number(item.current_qty || 0);
  showModal('Manage Stock', `${orDash(item.style_code)} · ${orDash(item.colour)} · ${orDash(item.size)}`, `
    <label class="label" for="mCurrent">Current Quantity</label>
    <input id="mCurrent" readonly value="${esc(fmt(qty))}">
    <label class="label" for="mQty">New Quantity</label>
    <input id="mQty" type="number" min="0" value="${esc(qty)}">
    <label class="label" for="mReason">Reason</label>
    <input id="mReason" placeholder="Required audit reason" autocomplete="off">
    <button type="button" class="btn primary full" id="mSave">SAVE STOCK CORRECTION</button>
    <div class="dangerbox">
      <b>Delete inventory SKU</b>
      <div class="small">Use only when the inventory record itself must be removed. A reason is required.</div>
      <button type="button" class="btn danger full" id="mDelete">DELETE INVENTORY SKU</button>
    </div>
    <div id="mStatus" class="status" role="status">Changes are audited in the central ledger.</div>`);
  $('mSave').addEventListener('click', () => saveStockCorrection(item));
  $('mDelete').addEventListener('click', () => deleteStockItem(item));
}

/**
 * Sends the new absolute quantity with its reason; closes and reloads on success.
 * @param {StockItem} item
 */
async function saveStockCorrection(item) {
  const qty = stockLeadingInt($('mQty').value);
  const reason = stockReason();
  if (Number.isNaN(qty) || qty < 0 || reason.length < STOCK_REASON_MIN) {
    stockManageMsg(sentence('QP410'));
    return;
  }
  try {
    await rpc('quenor_inventory_adjust_item_v299', {
      p_item_id: item.id,
      p_location_id: invLocationId(),
      p_new_qty: qty,
      p_reason: reason,
      p_device_id: signinState.deviceId,
    });
  } catch (error) {
    stockManageMsg(errorMessage(error));
    return;
  }
  hideModal();
  await reloadAfterStockChange(sentence('QP413'));
}

/**
 * Deletes the stock item's record after a reason and a confirmation; closes and reloads on success.
 * @param {StockItem} item
 */
async function deleteStockItem(item) {
  const reason = stockReason();
  if (reason.length < STOCK_REASON_MIN) {
    stockManageMsg(sentence('QP411'));
    return;
  }
  if (!confirm(sentence('QP412'))) return;
  try {
    await rpc('quenor_inventory_delete_item_v299', { p_item_id: item.id, p_reason: reason, p_device_id: signinState.deviceId });
  } catch (error) {
    stockManageMsg(errorMessage(error));
    return;
  }
  hideModal();
  await reloadAfterStockChange(sentence('QP414'));
}

/**
 * Enter in the search field loads the list; a failure leaves the old one.
 * @param {KeyboardEvent} event
 */
function invStockSearchKeydown(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  loadInvStock().catch((error) => console.error(error));
}
