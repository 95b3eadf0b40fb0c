// Keyboard-wedge scanners type a code's digits and Enter faster than any person types. Two ways
// such a scan used to be lost: the focus was not in the scan field (after choosing a country or
// opening a tab it sits on a button or on the page), so the digits went nowhere; or the scan
// field still held a refused code, so the new digits were appended to it and refused as well.
// This router watches the keys of the whole page:
//   - a burst (digits, each within SCAN_BURST_GAP_MS of the one before, then Enter) typed while no
//     text field has the focus goes to the scan field of the scan page shown, which scans it;
//   - a burst typed into a scan field that still holds the code its last Enter refused replaces
//     that code instead of being appended to it.
// Slow typing is never touched: a key more than SCAN_BURST_GAP_MS after the previous one starts
// over, and the router changes nothing until a whole burst has ended in Enter.
// The scan pages are a table: a page whose field is not in the document is skipped.

/** The longest pause between two keys of one scanner burst; people type slower than this. */
const SCAN_BURST_GAP_MS = 35;
/** The fewest digits a burst holds: barcodes have 12 or 13. */
const SCAN_BURST_MIN_DIGITS = 8;

/**
 * The scan pages: the page (its section while it is the one shown) and its scan field, whose own
 * Enter handler scans the field's text.
 * @type {ReadonlyArray<{name: string, section: string, field: string}>}
 */
const SCAN_BURST_PAGES = Object.freeze([
  { name: 'SCAN', section: '[data-ship-page="scanner"]', field: 'scanInput' },
  { name: 'SAMPLES', section: '[data-ship-page="samples"]', field: 'sampleScan' },
  { name: 'RECEIVE', section: '[data-inv-page="receive"]', field: 'iScan' },
  { name: 'SELL', section: '[data-sales-page="terminal"]', field: 'sScan' },
]);

/**
 * Whether an element takes typed text (so that keys typed in it belong to it).
 * @param {Element|null} element
 */
function scanBurstIsTextField(element) {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLInputElement) {
    return !['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'image', 'range', 'color'].includes(element.type);
  }
  return element instanceof HTMLElement && element.isContentEditable;
}

/**
 * The scan field of the scan page shown, when it can take a scan now.
 * @returns {HTMLInputElement|null}
 */
function scanBurstActiveField() {
  // With the details sheet open, the page beneath is not the one being worked on.
  const sheet = document.getElementById('modal');
  if (sheet && !sheet.classList.contains('hidden')) return null;
  for (const page of SCAN_BURST_PAGES) {
    const field = document.getElementById(page.field);
    if (!(field instanceof HTMLInputElement) || field.disabled) continue;
    const section = field.closest(page.section);
    if (section && section.classList.contains('active') && field.getClientRects().length > 0) return field;
  }
  return null;
}

/**
 * Whether an element is one of the scan pages' fields.
 * @param {Element|null} element
 */
function scanBurstIsScanField(element) {
  return Boolean(element) && SCAN_BURST_PAGES.some((page) => element.id === page.field);
}

/** The burst being typed; empty digits when none. */
function scanBurstState() {
  coreState.scanBurst ||= { digits: '', last: -Infinity, target: null, before: '', refused: new WeakMap() };
  return coreState.scanBurst;
}

/**
 * A digit key: continues the burst when it follows the previous key quickly, else starts one.
 * @param {KeyboardEvent} event
 */
function scanBurstDigit(event) {
  const burst = scanBurstState();
  const target = /** @type {Element|null} */ (event.target instanceof Element ? event.target : null);
  const gap = event.timeStamp - burst.last;
  if (gap < 0 || gap > SCAN_BURST_GAP_MS || burst.target !== target) {
    burst.digits = '';
    burst.target = target;
    burst.before = target instanceof HTMLInputElement ? target.value : '';
  }
  burst.digits += event.key;
  burst.last = event.timeStamp;
}

/**
 * Enter: when it ends a burst, sends the burst where it belongs. Runs before the field's own
 * Enter handler, which then scans the field's text.
 * @param {KeyboardEvent} event
 */
function scanBurstEnter(event) {
  const burst = scanBurstState();
  const target = /** @type {Element|null} */ (event.target instanceof Element ? event.target : null);
  const gap = event.timeStamp - burst.last;
  const isBurst = gap >= 0 && gap <= SCAN_BURST_GAP_MS && burst.target === target &&
    burst.digits.length >= SCAN_BURST_MIN_DIGITS;
  const digits = burst.digits;
  const before = burst.before;
  burst.digits = '';
  burst.last = -Infinity;
  if (target instanceof HTMLInputElement && scanBurstIsScanField(target)) {
    // The code this Enter submits: if the field still holds it afterwards, it was refused.
    const refusedCode = burst.refused.get(target);
    if (isBurst && before !== '' && before === refusedCode && target.value === before + digits) target.value = digits;
    burst.refused.set(target, target.value);
    return;
  }
  if (!isBurst || scanBurstIsTextField(target)) return;
  const field = scanBurstActiveField();
  if (!field) return;
  // The Enter would otherwise press the button that has the focus (a country button, a tab).
  event.preventDefault();
  event.stopPropagation();
  field.focus();
  field.value = digits;
  burst.refused.set(field, digits);
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
}

/**
 * Any key: digits and Enter feed the burst; every other key (modifiers aside) ends it.
 * @param {KeyboardEvent} event
 */
function scanBurstKeydown(event) {
  if (event.key.length === 1 && event.key >= '0' && event.key <= '9' && !event.ctrlKey && !event.metaKey && !event.altKey) {
    scanBurstDigit(event);
  } else if (event.key === 'Enter') {
    scanBurstEnter(event);
  } else if (!['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'NumLock'].includes(event.key)) {
    scanBurstState().digits = '';
  }
}

/** Starts watching the page's keys; keys are seen before any field's own handler. */
function bindScanBurstRouter() {
  window.addEventListener('keydown', scanBurstKeydown, true);
}
