// One-time repair of style H26018 from Sri Lanka, run at the end of every full refresh of the
// shipment workspace until both of its steps have completed once on this device:
//   1. a slot named "Wine" while none is named "Maroon" is renamed "Maroon" everywhere;
//   2. the newest Sri Lanka manifest holding H26018 is emptied (audited) only when it is an
//      exact, unreceived, same-day duplicate of the next newest one, which is confirmed.
// It never asks the user anything: whatever stops it goes to the console as a warning, and it is
// tried again at a later refresh. A manifest that misses any condition is left untouched.
// Reads and writes the workspace state (state.js); removes through review.js and corrections.js.

const H26018_REPAIR_FLAG_KEY = 'vantle_v419_h26018_repair_done';
const H26018_STYLE = 'H26018';
const H26018_ORIGIN = SHIP_ORIGIN_SRI_LANKA;
const H26018_REPAIR_DAY = '2026-09-18';
/** The repair reads this many summaries, and the details of at most this many Sri Lanka ones. */
const H26018_LIST_LIMIT = 500;
const H26018_SCAN_WINDOW = 80;
const H26018_PROTECTED_WARNING = 'H26018 auto-repair protected the newest manifest: it was not an exact same-day ' +
  'unreceived duplicate of an older confirmed H26018 shipment';

/**
 * Whether a manifest line is of style H26018 (in any spelling of the code).
 * @param {ManifestLine} row
 */
function h26018Line(row) {
  return Boolean(row) && normalizeStyle(row.style_code) === H26018_STYLE;
}

/**
 * The H26018 content of a shipment detail: "<barcode>:<expected>" of every H26018 line with
 * pieces, sorted by character code and joined by "|"; empty when there is none.
 * @param {ShipmentDetailAnswer} detail
 */
function h26018Signature(detail) {
  const rows = Array.isArray(detail && detail.rows) ? detail.rows : [];
  const parts = rows
    .filter((row) => h26018Line(row) && (Number(row.expected) || 0) > 0)
    .map((row) => `${row.barcode}:${row.expected}`);
  parts.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return parts.join('|');
}

/**
 * Colour step: gives the Wine slot the name Maroon when the style has no Maroon.
 * @returns {Promise<string>} the note of what it changed, or the empty text
 */
async function h26018ColourStep() {
  const options = await rpc('quenor_shipment_colour_options_v326', { p_origin_country: H26018_ORIGIN, p_style_code: H26018_STYLE });
  const rows = (options && options.rows) || [];
  const named = (/** @type {string} */ name) => rows.find((o) => String(o.colour ?? '').trim().toLowerCase() === name);
  const wine = named('wine');
  if (!wine || named('maroon')) return '';
  await rpc('quenor_shipment_colour_save_v326', {
    p_origin_country: H26018_ORIGIN,
    p_style_code: (options && options.style_code) || H26018_STYLE,
    p_colour_slot: wine.colour_slot,
    p_colour: '@QUENOR_RENAME@Maroon',
  });
  return 'H26018 Wine restored to Maroon everywhere';
}

/**
 * A Sri Lanka shipment that holds H26018: its summary and its detail.
 * @typedef {{summary: ShipmentSummary, detail: ShipmentDetailAnswer}} H26018Hit
 */

/**
 * Newest first by dispatched_at, else created_at; one with neither counts as oldest.
 * @param {ShipmentSummary[]} summaries
 */
function h26018NewestFirst(summaries) {
  const time = (/** @type {ShipmentSummary} */ s) => {
    const value = s.dispatched_at || s.created_at;
    const parsed = value ? Date.parse(String(value)) : NaN;
    return Number.isNaN(parsed) ? -Infinity : parsed;
  };
  const times = new Map(summaries.map((s) => [s, time(s)]));
  return summaries.slice().sort((a, b) => {
    const ta = /** @type {number} */ (times.get(a));
    const tb = /** @type {number} */ (times.get(b));
    return ta === tb ? 0 : ta > tb ? -1 : 1;
  });
}

/**
 * The two newest Sri Lanka shipments that hold H26018, newest first (fewer when there are not two).
 * @returns {Promise<H26018Hit[]>}
 */
async function h26018FindHits() {
  const list = await rpc('quenor_shipments_page_v314', { p_limit: H26018_LIST_LIMIT, p_offset: 0 });
  const summaries = ((list && list.rows) || []).filter((s) => s && s.origin === H26018_ORIGIN);
  /** @type {H26018Hit[]} */
  const hits = [];
  for (const summary of h26018NewestFirst(summaries).slice(0, H26018_SCAN_WINDOW)) {
    let detail;
    try {
      detail = await rpc('quenor_shipment_detail_v314', { p_shipment_id: summary.id });
    } catch (e) {
      continue;
    }
    const rows = (detail && detail.rows) || [];
    if (rows.some(h26018Line)) hits.push({ summary, detail });
    if (hits.length === 2) break;
  }
  return hits;
}

/**
 * Whether the newest H26018 manifest is an exact, unreceived duplicate made on the repair day of
 * the older one, which is confirmed.
 * @param {H26018Hit} newest
 * @param {H26018Hit} older
 */
function h26018IsSameDayDuplicate(newest, older) {
  const rows = Array.isArray(newest.detail.rows) ? newest.detail.rows : [];
  const created = String(newest.summary.created_at || newest.detail.created_at || '').slice(0, 10);
  const signature = h26018Signature(newest.detail);
  return rows.length > 0 && rows.every(h26018Line) &&
    !rows.some((row) => (Number(row.received) || 0) > 0 || (Number(row.over) || 0) > 0) &&
    !shipClosed(newest.detail.status) &&
    created === H26018_REPAIR_DAY &&
    signature !== '' && signature === h26018Signature(older.detail) &&
    String(older.detail.status ?? '').toLowerCase() !== SHIP_STATUS.BUILDING;
}

/**
 * Duplicate step: empties the newest H26018 manifest when it is a same-day duplicate.
 * @returns {Promise<string>} the note of what it changed, or the empty text
 */
async function h26018DuplicateStep() {
  const hits = await h26018FindHits();
  if (hits.length < 2) return '';
  const [newest, older] = hits;
  if (!h26018IsSameDayDuplicate(newest, older)) {
    console.warn(H26018_PROTECTED_WARNING);
    return '';
  }
  const id = String(newest.summary.id);
  const building = String(newest.detail.status ?? '').toLowerCase() === SHIP_STATUS.BUILDING;
  const result = building
    ? await removeOpenDraftRowsAudit(newest.detail, id)
    : await removeProductionManifestRowsAudit(newest.detail, id);
  if (shipState.shipmentId === id) forgetShipmentSelection();
  return `exact duplicate H26018 manifest removed (${fmt(result.removed)} pieces)`;
}

/**
 * Runs the one-time repair unless it already ran to completion on this device or is running.
 * @returns {Promise<boolean>} whether it changed something
 */
async function runH26018RepairOnce() {
  if (shipState.h26018RepairRunning || localStorage.getItem(H26018_REPAIR_FLAG_KEY) === 'done') return false;
  shipState.h26018RepairRunning = true;
  let colourDone = false;
  let duplicateDone = false;
  /** @type {string[]} */
  const notes = [];
  try {
    try {
      const note = await h26018ColourStep();
      if (note) notes.push(note);
      colourDone = true;
    } catch (e) {
      console.warn('H26018 colour repair', e);
    }
    try {
      const note = await h26018DuplicateStep();
      if (note) notes.push(note);
      duplicateDone = true;
    } catch (e) {
      console.warn('H26018 duplicate repair', e);
    }
    if (colourDone && duplicateDone) localStorage.setItem(H26018_REPAIR_FLAG_KEY, 'done');
  } finally {
    shipState.h26018RepairRunning = false;
  }
  if (!notes.length) return false;
  await loadShipments(false);
  renderShipmentAll();
  shipMsg('H26018 REPAIR · ' + notes.join(' · '), 'ok');
  return true;
}
