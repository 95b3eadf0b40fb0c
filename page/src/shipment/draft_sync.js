// Drawing a shared draft from the answer to this device's own add, without reading the draft
// again. The cloud keeps a revision per draft that every change increases; an add sends the
// revision this device has drawn and its answer carries the draft's new revision, its totals and
// every line changed since (by any device). Merged into the lines shown, they give exactly what
// a full read of the draft would give. When the answer cannot be merged (the gap was too large,
// another draft, an answer without revisions), the caller reads the draft in full instead.
// Used by the production draft (scan.js, manual.js) and the sample draft (samples.js).

/**
 * What an add answer of either draft carries for drawing the draft without reading it again:
 * the draft's revision and totals, and every line changed since `changes_from` (complete or not).
 * @template Line
 * @typedef {{revision: number, totals: {pieces: number, lines: number}, changes_from: number,
 *   changes_complete: boolean, changes: Line[]}} DraftChanges
 */

/**
 * A line's place in the table: lines sort by the cloud's `sort_key` as text.
 * @param {{sort_key: string}[]} rows lines in table order
 * @param {string} sortKey
 */
function draftInsertIndex(rows, sortKey) {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (String(rows[middle].sort_key) < sortKey) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * The lines shown after an add answer, or null when the answer cannot be merged into them.
 * Production and sample drafts alike: `Line` is a manifest line or a sample line.
 * @template {{sort_key: string}} Line
 * @param {object} options
 * @param {Line[]} options.rows the lines shown now, in table order
 * @param {number|null} options.revision the revision they show (null: unknown)
 * @param {boolean} options.sameDraft whether the answer is about the draft those lines belong to
 * @param {DraftChanges<Line>} options.answer the add answer
 * @param {keyof Line} options.key the field naming a line (`barcode`, `sample_sku`)
 * @param {(row: Line) => boolean} options.kept whether a line is still on the draft
 * @param {(rows: Line[]) => {pieces: number, lines: number}} options.count the totals of lines
 * @returns {{rows: Line[], changed: string[], revision: number}|null}
 */
function mergeDraftAnswer({ rows, revision, sameDraft, answer, key, kept, count }) {
  const changes = answer && answer.changes;
  if (!answer || answer.changes_complete !== true || !Array.isArray(changes)) return null;
  if (!changes.every((line) => typeof line.sort_key === 'string')) return null;
  const from = Number(answer.changes_from);
  const next = Number(answer.revision);
  // Counted from the start, the answer holds every line. Counted from a revision at or before
  // the one shown (another add of this device was answered meanwhile), it holds every line that
  // changed since, as it is now: merged, the lines are those of the answer's revision. Counted
  // from a later revision, or about another draft, it misses changes.
  /** @type {Line[]} */
  let start;
  if (from === 0) start = [];
  else if (sameDraft && revision !== null && from <= revision) start = rows;
  else return null;
  if (!start.every((line) => typeof line.sort_key === 'string')) return null;
  const changedKeys = new Set(changes.map((line) => String(line[key])));
  const merged = start.filter((line) => !changedKeys.has(String(line[key])));
  for (const line of changes) {
    if (kept(line)) merged.splice(draftInsertIndex(merged, line.sort_key), 0, line);
  }
  // The totals the cloud counted must be those of the merged lines; otherwise read the draft.
  const totalsNow = count(merged);
  const expected = answer.totals;
  if (!expected || totalsNow.pieces !== Number(expected.pieces) || totalsNow.lines !== Number(expected.lines)) return null;
  return { rows: merged, changed: Array.from(changedKeys), revision: next };
}

/**
 * Whether an answer is older than what the device already shows of the same draft (two adds in
 * flight, answered out of order): its changes are already drawn, and drawing them would go back.
 * @param {{revision: number}} answer
 * @param {boolean} sameDraft
 * @param {number|null} revision
 */
function draftAnswerIsStale(answer, sameDraft, revision) {
  return sameDraft && revision !== null && Number.isFinite(Number(answer && answer.revision)) &&
    Number(answer.revision) <= revision;
}

/**
 * The revision a draft detail or add answer carries, or null when it carries none.
 * @param {{revision: number}|null} record
 */
function draftRevisionOf(record) {
  const value = record ? record.revision : null;
  return value === undefined || value === null || !Number.isFinite(Number(value)) ? null : Number(value);
}
