// EXPORT CSV of the fabric workspace: every roll, read from the cloud in pages of 500 whatever the
// ledger filters show, written as one CSV file and handed to the file delivery (saveBlob,
// core/files.js) without waiting for it. The delivery uploads it under the fabric session.
// Every cell is quoted, lines end in CR LF (none after the last), numbers are written plainly.
// Writes no page state. Calls frpc (session.js), saveBlob (core/files.js),
// quenorglobalExportDate (shared/exports.js) and fmsg (display.js).

const FABRIC_EXPORT_PAGE_SIZE = 500;
const FABRIC_CSV_MEDIA_TYPE = 'text/csv;charset=utf-8';
const FABRIC_CSV_FILE_PREFIX = 'Quenor-Global-Fabric-Inventory-';

/**
 * The CSV's columns: header and the value of a roll.
 * @type {Array<[string, function(FabricRoll): *]>}
 */
const FABRIC_CSV_COLUMNS = [
  ['Fabric Code', (r) => r.fabric_code],
  ['Fabric Name', (r) => r.fabric_name],
  ['Colour', (r) => r.colour],
  ['Roll Number', (r) => r.roll_no],
  ['EAN-13/SKU', (r) => r.barcode],
  ['Original Qty', (r) => r.initial_qty],
  ['Remaining Qty', (r) => r.remaining_qty],
  ['Used Qty', (r) => r.used_qty],
  ['Unit', (r) => r.unit],
  ['Assigned Style', (r) => r.assigned_style || 'UNASSIGNED'],
  ['Location', (r) => r.location],
  ['Rack', (r) => r.rack],
  ['Bin', (r) => r.bin],
  ['Status', (r) => r.status],
];

/**
 * One quoted cell: the value's text (numbers in their plain shortest form, missing as empty),
 * with every double quote doubled.
 * @param {*} value
 */
function fabricCsvCell(value) {
  const text = value === null || value === undefined ? '' : String(value);
  return '"' + text.replace(/"/g, '""') + '"';
}

/**
 * The fabric CSV of these rolls: byte-order mark, header line, one line per roll, CR LF between
 * lines and none after the last.
 * @param {FabricRoll[]} rolls
 */
function fabricCsvText(rolls) {
  const lines = [FABRIC_CSV_COLUMNS.map(([header]) => fabricCsvCell(header)).join(',')];
  for (const roll of rolls) {
    lines.push(FABRIC_CSV_COLUMNS.map(([, value]) => fabricCsvCell(value(roll || {}))).join(','));
  }
  return '\uFEFF' + lines.join('\r\n');
}

/**
 * Every roll, read page after page of 500 until a page holds fewer.
 * @returns {Promise<FabricRoll[]>}
 */
async function fabricAllRolls() {
  /** @type {FabricRoll[]} */
  const rolls = [];
  for (;;) {
    const page = await frpc(FABRIC_PAGE_FUNCTION, { p_limit: FABRIC_EXPORT_PAGE_SIZE, p_offset: rolls.length });
    const rows = Array.isArray(page && page.rows) ? page.rows : [];
    rolls.push(...rows);
    if (rows.length < FABRIC_EXPORT_PAGE_SIZE) return rolls;
  }
}

/** EXPORT CSV: reads every roll and delivers the file; a failed read delivers nothing. */
async function fabricCsv() {
  fmsg(sentence('QP501'), 'warn');
  let rolls;
  try {
    rolls = await fabricAllRolls();
  } catch (error) {
    fmsg(errorMessage(error), 'bad');
    return;
  }
  const name = FABRIC_CSV_FILE_PREFIX + quenorglobalExportDate() + '.csv';
  saveBlob(new Blob([fabricCsvText(rolls)], { type: FABRIC_CSV_MEDIA_TYPE }), name);
  fmsg(sentence('QP502', { rolls: rolls.length }), 'ok');
}
