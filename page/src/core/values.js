// Value rules shared by every workspace: element lookup, markup escaping, number, money and date
// formats, and the rules for our own value kinds (colour names, style codes, EAN-13 barcodes with
// their colour slot, shipment visibility, the default working location).
// Everything here is pure except `$` and `setStatus` (the document) and `defaultWarehouse` (reads
// the session context `context` owned by the sign-in piece). Nothing here calls the backend.

const COLOUR_SLOT_MAX = 96;
const NO_DATE_TEXT = '—';

/* ---- Document and markup ---- */

/**
 * The document's element with this id, or null. Typed as a form field: the page reads and writes
 * controls (inputs, selects, buttons) through it, whose value, disabled, readOnly and type an
 * input has too; every other element is used only through what all elements have.
 * @param {string} id
 * @returns {HTMLInputElement}
 */
function $(id) {
  return /** @type {HTMLInputElement} */ (document.getElementById(id));
}

/**
 * Writes a message to the status line with this id; kind is 'ok', 'warn', 'bad' or '' (neutral).
 * @param {string} id
 * @param {string} message
 * @param {string} [kind]
 */
function setStatus(id, message, kind) {
  const line = $(id);
  line.className = kind ? 'status ' + kind : 'status';
  line.textContent = message;
}

/**
 * Whether an element is on screen as far as the markup says: no hidden ancestor and, inside a
 * workspace page, that page the active one.
 * @param {Element} element
 */
function shownInMarkup(element) {
  if (element.closest('.hidden')) return false;
  const page = element.closest('.role-page');
  return !page || page.classList.contains('active');
}

/**
 * The status line of the page the person is on: the first shown status line of the active page
 * of the shown workspace; null when that page has none.
 * @returns {HTMLElement|null}
 */
function visiblePageStatusLine() {
  for (const page of Array.from(document.querySelectorAll('.role-page.active'))) {
    if (!shownInMarkup(page)) continue;
    const line = Array.from(page.querySelectorAll('.status[id]')).find((l) => shownInMarkup(l));
    if (line) return /** @type {HTMLElement} */ (line);
  }
  return null;
}

/**
 * The message of an action, written to its own status line and, when that line is not on screen
 * (another page or workspace started the action), also to the status line of the page the
 * person is on, so the outcome is never shown only where nobody sees it.
 * @param {string} id
 * @param {string} message
 * @param {string} [kind]
 */
function setActionStatus(id, message, kind) {
  setStatus(id, message, kind);
  const line = $(id);
  if (!line || typeof line.closest !== 'function' || shownInMarkup(line)) return;
  const visible = visiblePageStatusLine();
  if (visible && visible !== line) setStatus(visible.id, message, kind);
}

/**
 * A number typed as plain decimal digits, perhaps with a point and more digits (blanks around it
 * ignored): "12", "12.5", ".5". Anything else is NaN, the forms JavaScript's Number() would also
 * read included ("0x10", "0b11", "1e2", "Infinity", "-3", "+3", a blank text).
 * @param {*} text
 */
function plainDecimal(text) {
  const typed = String(text ?? '').trim();
  return /^(\d+(\.\d*)?|\.\d+)$/.test(typed) ? Number(typed) : NaN;
}

/**
 * Text made safe to insert into markup; null and undefined give the empty text.
 * @param {*} value
 */
function esc(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/* ---- Numbers, money, dates ---- */

// Number formatters of the user's locale, made once: making one per call costs about a
// millisecond, which a table of a thousand lines would pay a thousand times.
const coreState = {
  /** @type {Intl.NumberFormat|null} the plain number format, made at its first use */
  numberFormat: null,
  /** @type {Map<string, Intl.NumberFormat>} money formats by currency code */
  moneyFormats: new Map(),
  /**
   * The scanner burst being typed (scan_burst.js), made at the first key.
   * @type {{digits: string, first: number, last: number, target: Element|null, before: string, refused: WeakMap<Element, string>}|null}
   */
  scanBurst: null,
  /** @type {HTMLElement|null} the control that had the focus when the details sheet opened (shell.js) */
  modalOpener: null,
  /**
   * The outbox of scans (outbox.js), made at its first use: the scans that wait for an answer
   * (kept in local storage too), whether they are being sent again, whether the signed-in
   * workspace is ready for them, the timer of the next try and each workspace's handler.
   * @type {{waiting: OutboxEntry[], flushing: boolean, ready: boolean, timer: ReturnType<typeof setTimeout>|null,
   *   handlers: {[kind: string]: function(OutboxOutcome): (void|Promise<void>)}}|null}
   */
  outbox: null,
  /**
   * The workspace table (workspaces.js): every workspace, in the order they added themselves.
   * @type {Workspace[]}
   */
  workspaces: [],
};

/**
 * A number in the user's locale (grouped, at most three decimals); missing or empty gives 0.
 * @param {*} value
 */
function fmt(value) {
  coreState.numberFormat ||= new Intl.NumberFormat(undefined, { maximumFractionDigits: 3 });
  return coreState.numberFormat.format(Number(value || 0));
}

/**
 * An amount in the user's locale currency format; a missing amount counts as 0.
 * @param {*} amount
 */
function money(amount, currency = 'CAD') {
  const code = currency || 'CAD';
  let format = coreState.moneyFormats.get(code);
  if (!format) {
    format = new Intl.NumberFormat(undefined, { style: 'currency', currency: code });
    coreState.moneyFormats.set(code, format);
  }
  return format.format(Number(amount || 0));
}

/**
 * A date and time in the user's locale; an em dash when there is none.
 * @param {*} value
 */
function dt(value) {
  if (!value) return NO_DATE_TEXT;
  return new Date(value).toLocaleString();
}

/* ---- Colour names ---- */

/**
 * A colour name as shown: trimmed, every run of white space made one blank.
 * @param {*} value
 */
function colourDisplay(value) {
  return String(value ?? '').trim().replace(/\s+/g, ' ');
}

/**
 * The comparison key of a colour name: letter case and extra blanks never make a second colour.
 * @param {*} value
 */
function colourKey(value) {
  return colourDisplay(value).toLowerCase();
}

/* ---- Sizes ---- */

/** The size scale, smallest first: the one list of sizes, in the order every list offers and sorts them. */
const SIZE_SCALE = Object.freeze(['XXS', 'XS', 'S', 'M', 'L', 'XL', 'XXL', 'XXXL', 'XXXXL', 'XXXXXL']);

/* ---- Style codes ---- */

/**
 * The comparison form of a style code: upper case, letters A-Z and digits only.
 * @param {*} value
 */
function normalizeStyle(value) {
  return String(value ?? '').toUpperCase().replace(/[^A-Z0-9]/g, '');
}

/**
 * A style code as shown: "H26-" and three digits becomes "H26" and the digits; others unchanged.
 * @param {*} value
 */
function styleDisplay(value) {
  const text = String(value ?? '');
  const match = /^H26-([0-9]{3})$/i.exec(text);
  return match ? 'H26' + match[1] : text;
}

/* ---- EAN-13 barcodes ---- */

/**
 * Whether the text is exactly 13 digits with the right EAN-13 check digit.
 * @param {*} value
 */
function ean13Valid(value) {
  const text = String(value ?? '');
  if (!/^[0-9]{13}$/.test(text)) return false;
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(text[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10 === Number(text[12]);
}

/**
 * The 13-digit barcode of a scan or typed code: non-digits dropped, a lost leading zero put back.
 * @param {*} value
 * @throws {Error} "Invalid Quenor Global EAN-13 barcode." for anything else.
 */
function normalizeBarcode(value) {
  let digits = String(value ?? '').replace(/[^0-9]/g, '');
  if (digits.length === 12 && ean13Valid('0' + digits)) digits = '0' + digits;
  if (!ean13Valid(digits)) throw new Error(sentence('QN303'));
  return digits;
}

/**
 * The colour slot (1 to 96) carried in the 10th and 11th digits of a barcode, or 0.
 * @param {*} barcode
 */
function manifestColourSlot(barcode) {
  const digits = String(barcode ?? '').replace(/[^0-9]/g, '');
  if (digits.length !== 13) return 0;
  const slot = Number(digits.slice(9, 11));
  return slot >= 1 && slot <= COLOUR_SLOT_MAX ? slot : 0;
}

/* ---- Shipments and locations ---- */

/**
 * Shipment statuses as the cloud sends them (lower case), in the order a shipment goes through
 * them: an open draft is `building`; every other status counts as confirmed (`dispatched`, then
 * `receiving` in Canada, then `closed`). Sample shipments take only the first two.
 */
const SHIP_STATUS = Object.freeze({
  BUILDING: 'building',
  DISPATCHED: 'dispatched',
  RECEIVING: 'receiving',
  CLOSED: 'closed',
});

/**
 * Labels are printed with this many spare pieces per manifest line (Print Qty), when the cloud
 * names no count: the manifest CSV and the shipment workspace's lines.
 */
const PRINT_QTY_SPARE = 3;

/**
 * Whether a summary is a confirmed shipment (any status but building, in any letter case).
 * @param {{status?: string}} summary
 */
function shipConfirmed(summary) {
  return Boolean(summary) && String(summary.status ?? '').toLowerCase() !== SHIP_STATUS.BUILDING;
}

/**
 * Whether a status text is `closed`, in any letter case.
 * @param {*} status
 */
function shipClosed(status) {
  return String(status ?? '').toLowerCase() === SHIP_STATUS.CLOSED;
}

/**
 * Whether a shipment summary is shown in lists: it has pieces expected, received or extra.
 * @param {{expected?: number, received?: number, over?: number, over_qty?: number, line_count?: number}} summary
 */
function shipmentMetaVisible(summary) {
  if (!summary) return false;
  const present = (/** @type {'expected'|'received'|'over'|'over_qty'} */ key) => summary[key] !== undefined && summary[key] !== null;
  const count = (/** @type {*} */ v) => Number(v) || 0;
  if (['expected', 'received', 'over', 'over_qty'].some(present)) {
    const extra = present('over') ? summary.over : present('over_qty') ? summary.over_qty : 0;
    return count(summary.expected) > 0 || count(summary.received) > 0 || count(extra) > 0;
  }
  return count(summary.line_count) > 0;
}

/**
 * The type of a location record: `type`, else `location_type`, else the empty text.
 * @param {{type?: string, location_type?: string}} location
 */
function locationType(location) {
  return String((location && (location.type || location.location_type)) || '');
}

/**
 * The working location to pick by default from the session context: the default location unless it
 * is a shipping facility, else the first warehouse, else the default, else the first location.
 * @returns {{[field: string]: any}|null}
 */
function defaultWarehouse() {
  const locations = (signinState.context && Array.isArray(signinState.context.locations)) ? signinState.context.locations : [];
  const defaultId = signinState.context ? signinState.context.default_location_id : null;
  const isDefault = (/** @type {{[field: string]: any}} */ l) => defaultId !== null && defaultId !== undefined && defaultId !== '' &&
    String(l.id) === String(defaultId);
  return locations.find((l) => isDefault(l) && locationType(l) !== 'shipping_facility') ||
    locations.find((l) => locationType(l) === 'warehouse') ||
    locations.find(isDefault) ||
    locations[0] ||
    null;
}
