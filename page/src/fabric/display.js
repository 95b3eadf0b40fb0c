// Fabric workspace display helpers: its two message lines, numbers, the roll status pill, a
// roll's place, and the joining of optional parts into one line.
// Writes no page state. Everything here is pure except the two message lines (the document).

/** Numbers of the fabric workspace: the user's locale, grouped, at most two decimals. */
const FABRIC_NUMBER_FORMAT = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });
const FABRIC_PLACE_NONE = '—';

/**
 * Writes the workspace message line (in the toolbar): plain text, with its kind.
 * @param {string} text
 * @param {string} [kind] 'ok', 'warn', 'bad' or '' (neutral)
 */
function fmsg(text, kind = '') {
  const line = $('fMsg');
  line.className = kind ? 'fabric-msg ' + kind : 'fabric-msg';
  line.textContent = text;
}

/**
 * Writes the RECEIVE panel's message line, then brings it into view with the least movement
 * (the save bar sits at the bottom, and the message must not hide behind it).
 * @param {string} text
 * @param {string} [kind] 'ok', 'bad' or '' (neutral)
 */
function freceive(text, kind = '') {
  const line = $('fReceiveMsg');
  line.className = kind ? 'fabric-receive-msg ' + kind : 'fabric-receive-msg';
  line.textContent = text;
  if (typeof line.scrollIntoView === 'function') line.scrollIntoView({ block: 'nearest' });
}

/**
 * A number as the fabric workspace shows it; missing, null and empty give 0.
 * @param {*} value
 */
function fnum(value) {
  const number = Number(value || 0);
  return FABRIC_NUMBER_FORMAT.format(Number.isFinite(number) ? number : 0);
}

/**
 * The status pill of a roll: class and text from the status (underscores made blanks, capitals);
 * a roll without status counts as in stock.
 * @param {*} status
 */
function fstatus(status) {
  const value = String(status || 'in_stock');
  return `<span class="fabric-status ${esc(value)}">${esc(value.replace(/_/g, ' ').toUpperCase())}</span>`;
}

/**
 * The non-empty parts among `parts`, as text, joined by " · ".
 * @param {Array<*>} parts
 */
function fjoin(parts) {
  return parts.map((p) => (p === null || p === undefined ? '' : String(p))).filter((p) => p !== '').join(' · ');
}

/**
 * Where a roll is: its location, "Rack …" and "Bin …", empty parts left out; "—" for none.
 * @param {FabricRoll} roll
 */
function fplace(roll) {
  const r = roll || {};
  const has = (/** @type {*} */ v) => v !== null && v !== undefined && String(v) !== '';
  return fjoin([r.location, has(r.rack) ? 'Rack ' + r.rack : '', has(r.bin) ? 'Bin ' + r.bin : '']) ||
    FABRIC_PLACE_NONE;
}

/**
 * The fabric's own details of a roll: colour, composition, weight ("… GSM") and width, then the
 * given further parts; empty parts left out, joined by " · ".
 * @param {FabricRoll} roll
 * @param {Array<*>} [more]
 */
function fabricDetailsLine(roll, more = []) {
  const r = roll || {};
  return fjoin([r.colour, r.composition, r.gsm ? r.gsm + ' GSM' : '',
    r.width_value ? r.width_value + ' ' + ftext(r.width_unit) : '', ...more]);
}

/**
 * A value as text, or the empty text when it is missing or null.
 * @param {*} value
 */
function ftext(value) {
  return value === null || value === undefined ? '' : String(value);
}
