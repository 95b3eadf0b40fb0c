// Sales workspace: the sales and returns terminal. One garment per scan goes to the central stock
// of the working location as a sale (-1) or a return (+1) through scanMovement; online
// operations need the order or fulfilment reference, which stays in its field for the next item.
// Writes salesState.saleMode. Calls: scanMovement (signin/scanner.js), the sales lists (load.js).
// A scan whose outcome stays unknown waits in the outbox (core/outbox.js) and is shown when the
// cloud confirms it (salesScanConfirmed).
//
// The scan event asks the cloud (its field `terminal_day_start`) to answer, with the movement,
// the day's figures and the latest 80 movements exactly as the workspace refresh would load
// them, and the terminal draws them from that answer: one call per scan. A backend that does not
// know the field answers the movement alone, and the terminal runs the workspace refresh. The
// stock lookup is not drawn after a scan: its page reloads whenever it opens.

const SALES_NO_STYLE_TEXT = 'QUENOR GLOBAL SKU';
/** The scan field gets the focus this long after the SELL page opens. */
const SALES_FOCUS_DELAY_MS = 30;

/**
 * What a mode changes on the terminal: the reference placeholder (by online), the scan
 * placeholder and the button (by return).
 * @param {string} mode
 */
function saleModeTexts(mode) {
  const online = mode.startsWith('online_');
  const isReturn = mode.endsWith('_return');
  return {
    reference: online ? 'Required: online order / fulfilment reference'
      : isReturn ? 'Optional: receipt / refund reference' : 'Optional: receipt / transaction reference',
    scan: isReturn ? 'SCAN RETURNED ITEM' : online ? 'SCAN ONLINE ORDER ITEM' : 'SCAN ITEM TO SELL',
    button: isReturn ? 'CONFIRM RETURN / REFUND' : 'CONFIRM SALE',
  };
}

/**
 * Makes `mode` the operation of the next scan and shows it.
 * @param {string} mode one of SALE_OPERATIONS
 */
function setSaleMode(mode) {
  salesState.saleMode = mode;
  document.querySelectorAll('[data-sale-op]').forEach((b) => {
    markActive(b, b.getAttribute('data-sale-op') === mode);
  });
  const texts = saleModeTexts(mode);
  $('sReference').placeholder = texts.reference;
  $('sScan').placeholder = texts.scan;
  $('sScanBtn').textContent = texts.button;
}

/**
 * Writes the terminal's status line; its dark look is set on the element and stays.
 * @param {string} text
 * @param {string} [tone] 'ok', 'warn', 'bad' or none
 */
function salesStatus(text, tone = '') {
  setStatus('sStatus', text, tone);
}

/**
 * The last-transaction box: the garment, its barcode and the pieces left.
 * @param {ScannerScanBatchAnswer[number]} record the movement result
 * @param {string} barcode
 */
function renderSalesLast(record, barcode) {
  const r = record || /** @type {Partial<ScannerScanBatchAnswer[number]>} */ ({});
  $('sLast').innerHTML = `<b>${esc(r.style_code || SALES_NO_STYLE_TEXT)} · ${esc(r.colour || '')} · ${esc(r.size || '')}</b>` +
    `<div class="code">${esc(barcode)}</div><div>On hand after: ${esc(salesOnHandText(r.quantity_after))}</div>`;
}

/**
 * The pieces on hand after a movement with thousands separators; empty when the answer carries
 * none (a missing figure is not 0 pieces).
 * @param {*} quantityAfter
 */
function salesOnHandText(quantityAfter) {
  return quantityAfter === undefined || quantityAfter === null || quantityAfter === '' ? '' : fmt(quantityAfter);
}

/**
 * After a recorded scan: the figures and lists from the view the scan's answer carries, or
 * the workspace refresh when the answer has none.
 * @param {ScannerScanBatchAnswer[number]} record
 */
async function salesAfterScan(record) {
  const view = record && record.terminal;
  if (!view || !view.dashboard || !Array.isArray(view.activity)) {
    await refreshSales();
    return;
  }
  renderSalesFigures(view.dashboard);
  renderSalesActivity(view.activity);
}

/** Sends the scanned garment as the current operation and shows the outcome in sight. */
async function salesScan() {
  try {
    await salesScanOnce();
  } finally {
    scanInView('sScan');
  }
}

/** One sale or return: checks, the movement through the outbox, and its outcome. */
async function salesScanOnce() {
  const mode = salesState.saleMode;
  const reference = $('sReference').value.trim();
  if (mode.startsWith('online_') && !reference) {
    salesStatus(sentence('QP440'), 'bad');
    return;
  }
  let barcode;
  try {
    barcode = normalizeBarcode($('sScan').value);
  } catch (error) {
    salesStatus(errorMessage(error), 'bad');
    return;
  }
  const isReturn = mode.endsWith('_return');
  $('sScan').value = '';
  salesStatus(isReturn ? sentence('QP441') : sentence('QP442'), 'warn');
  scanInView('sScan');
  try {
    const record = await scanMovement(barcode, mode, reference, { terminal_day_start: salesDayStart() });
    salesStatus(isReturn ? 'RETURNED ✓ · INVENTORY +1' : 'SOLD ✓ · INVENTORY −1', 'ok');
    renderSalesLast(record, barcode);
    await salesAfterScan(record);
  } catch (error) {
    salesStatus(errorMessage(error), scanFailureTone(error));
  }
}

/**
 * A sale or return that waited for the cloud, now counted (or refused): the terminal shows it as
 * the last transaction and reloads its figures (the answer's own are of the day it was made).
 * @param {OutboxOutcome} outcome
 */
async function salesScanConfirmed(outcome) {
  if (!outcome.answer) {
    salesStatus(outcome.text, 'bad');
    return;
  }
  salesStatus(outcome.text, 'ok');
  renderSalesLast(outcome.answer, outcome.entry.barcode);
  try {
    await refreshSales();
  } catch (error) {
    salesStatus(errorMessage(error), 'bad');
  }
}

/** Focuses the scan field shortly after the SELL page opens. */
function focusSalesScan() {
  setTimeout(() => { const scan = $('sScan'); if (scan) scan.focus(); }, SALES_FOCUS_DELAY_MS);
}
