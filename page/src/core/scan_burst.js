// Keyboard-wedge scanners type a code's digits and Enter faster than any person types. Two ways
// such a scan used to be lost: the focus was not in the scan field (after choosing a country or
// opening a tab it sits on a button or on the page), so the digits went nowhere; or the scan
// field still held a refused code, so the new digits were appended to it and refused as well.
// This router watches the keys of the whole page:
//   - a burst (at least SCAN_BURST_MIN_DIGITS digits, then Enter) typed while no text field has
//     the focus goes to the scan field of the scan page shown, which scans it;
//   - a burst typed into a scan field that still holds the code its last Enter refused replaces
//     that code instead of being appended to it.
// A burst is judged as a whole: from its first digit to its Enter, the keys came at most
// SCAN_BURST_MEAN_GAP_MS apart on average. A busy PC delivers a scanner's keys unevenly (some
// 40 to 75 ms apart, some at once), so no single gap decides; a pause longer than
// SCAN_BURST_PAUSE_MS starts a new run of digits. Slow typing is never touched: a person's digits
// come slower than the bound on average (bench/page/scan_burst_gaps.mjs measures both), and the
// router changes nothing until a whole burst has ended in Enter.
// The scan pages are a table: a page whose field is not shown is skipped.

/**
 * The longest average pause between the keys of a scanner burst. A scanner on a loaded PC stays
 * well below it, a person typing digits well above it.
 */
const SCAN_BURST_MEAN_GAP_MS = 80;
/** A pause this long between two digits ends a run: no scanner stalls that long inside a code. */
const SCAN_BURST_PAUSE_MS = 400;
/** The fewest digits a burst holds: barcodes have 12 or 13. */
const SCAN_BURST_MIN_DIGITS = 8;

/**
 * The scan pages: the scan field, whose own Enter handler scans the field's text, and the status
 * line that shows the outcome.
 * @type {ReadonlyArray<{name: string, field: string, status: string}>}
 */
const SCAN_BURST_PAGES = Object.freeze([
  { name: 'SCAN', field: 'scanInput', status: 'scanStatus' },
  { name: 'SAMPLES', field: 'sampleScan', status: 'sampleStatus' },
  { name: 'RECEIVE', field: 'iScan', status: 'iScanStatus' },
  { name: 'SELL', field: 'sScan', status: 'sStatus' },
  { name: 'fabric SCAN', field: 'fBarcode', status: 'fMsg' },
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
    // A page that is not shown (another tab, another view) lays out no box for its field.
    if (field instanceof HTMLInputElement && !field.disabled && field.getClientRects().length > 0) return field;
  }
  return null;
}

/**
 * The scan page of a scan field, or undefined for any other element.
 * @param {Element|null} element
 */
function scanPageOf(element) {
  return element ? SCAN_BURST_PAGES.find((page) => element.id === page.field) : undefined;
}

/** The run of digits being typed; empty digits when none. */
function scanBurstState() {
  coreState.scanBurst ||= { digits: '', first: 0, last: -Infinity, target: null, before: '', refused: new WeakMap() };
  return coreState.scanBurst;
}

/**
 * A digit key: continues the run when it follows the previous key within a pause, else starts one.
 * @param {KeyboardEvent} event
 */
function scanBurstDigit(event) {
  const burst = scanBurstState();
  const target = /** @type {Element|null} */ (event.target instanceof Element ? event.target : null);
  const gap = event.timeStamp - burst.last;
  if (burst.digits === '' || gap < 0 || gap > SCAN_BURST_PAUSE_MS || burst.target !== target) {
    burst.digits = '';
    burst.first = event.timeStamp;
    burst.target = target;
    burst.before = target instanceof HTMLInputElement ? target.value : '';
  }
  burst.digits += event.key;
  burst.last = event.timeStamp;
}

/**
 * Whether a run of digits ended by an Enter at `enterTime` is a scanner's burst: enough digits,
 * no long pause before the Enter, and on average faster than a person types.
 * @param {string} digits
 * @param {number} first the first digit's time stamp
 * @param {number} last the last digit's time stamp
 * @param {number} enterTime
 */
function isScannerBurst(digits, first, last, enterTime) {
  const gap = enterTime - last;
  if (digits.length < SCAN_BURST_MIN_DIGITS || gap < 0 || gap > SCAN_BURST_PAUSE_MS) return false;
  // A run of n digits and its Enter span n pauses.
  return (enterTime - first) / digits.length <= SCAN_BURST_MEAN_GAP_MS;
}

/**
 * Enter: when it ends a burst, sends the burst where it belongs. Runs before the field's own
 * Enter handler, which then scans the field's text.
 * @param {KeyboardEvent} event
 */
function scanBurstEnter(event) {
  const burst = scanBurstState();
  const target = /** @type {Element|null} */ (event.target instanceof Element ? event.target : null);
  const isBurst = burst.target === target && isScannerBurst(burst.digits, burst.first, burst.last, event.timeStamp);
  const digits = burst.digits;
  const before = burst.before;
  burst.digits = '';
  burst.last = -Infinity;
  if (target instanceof HTMLInputElement && scanPageOf(target)) {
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
