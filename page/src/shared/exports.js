// Manifest files: the operational manifest CSV, the Shopify product CSV, their two sample
// counterparts, and the Excel workbook that the cloud builds from the live shipment.
// Every file is built from the manifest as last loaded and handed to the file delivery (saveBlob,
// core/files.js) without waiting for it; the status line says "Downloaded …" at once.
// The CSV files are byte-exact for the programs that read them: a byte-order mark, UTF-8, line
// feeds only between rows and none after the last, quoting only where a cell needs it, and every
// value written as typed (a colour "=1+1" stays that text; Shopify needs values unchanged).
// Writes no page state. Production downloads report in the REVIEW page's status line (shipMsg),
// sample downloads in the receiving page's (invStatus), whichever page started them.

const CSV_MEDIA_TYPE = 'text/csv;charset=utf-8';
const CSV_BOM = '\uFEFF';
const EXPORT_FILE_PREFIX = 'Quenor-Global-Inventory-';
/** Rank of a size outside the size scale: after every size of the scale. */
const EXPORT_UNKNOWN_SIZE_RANK = 999;
const EXCEL_BUILDING_LABEL = 'BUILDING EXCEL…';
const MANIFEST_EXPORT_FUNCTION = 'quenor-vantle-manifest-export-v343';
/**
 * The language whose alphabetical order the files list lines in: English, which sorts by the
 * Unicode root order as the cloud's workbook does, so every file of a shipment lists its lines
 * alike on every desk, whatever the user's language (Swedish would put "Ä" after "Z").
 */
const EXPORT_COLLATION_LOCALE = 'en';

/**
 * A production line as exported: a line of the shipment detail. `quantity` or `qty` stand in for
 * a missing `expected`, and `extra` for a missing `over`.
 * @typedef {{style_code: string, colour: string, size: string, barcode: string, expected?: number|null,
 *   quantity?: number|null, qty?: number|null, received?: number, missing?: number|null, over?: number|null,
 *   extra?: number|null}} ExportLine
 */

/**
 * A production shipment detail as exported: `id`, `reference`, `origin` (or `origin_country`),
 * `status` and `rows`.
 * @typedef {{id?: string, reference?: string, origin?: string, origin_country?: string, status?: string,
 *   rows?: ExportLine[]}} ExportDetail
 */

/**
 * A sample shipment detail as exported: `reference`, `origin` (or `origin_country`), `status`
 * and its sample lines.
 * @typedef {{reference?: string, origin?: string, origin_country?: string, status?: string,
 *   rows?: SampleShipmentDetailAnswer['rows']}} SampleExportDetail
 */

/* ---- Values ---- */

/**
 * The export date: the local calendar date as YYYY-MM-DD.
 * @param {Date} [now]
 */
function quenorglobalExportDate(now = new Date()) {
  const two = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

/**
 * A style code as exported: upper case and trimmed; a house code "H", two digits, at most one
 * separator ("-", "_" or a blank), three digits and at most one letter is written "H26-018M".
 * @param {string} code
 */
function exportStyleCode(code) {
  const text = String(code ?? '').toUpperCase().trim();
  const match = /^H([0-9]{2})[-_ ]?([0-9]{3})([A-Z]?)$/.exec(text);
  return match ? `H${match[1]}-${match[2]}${match[3]}` : text;
}

/** The buyer's name from the signed-in context, or the empty text when it has none. */
function exportBuyerName() {
  const context = signinState.context;
  return String((context && context.client_name) || '').trim();
}

/**
 * The product URL handle of a style: buyer name (or "buyer"), "-" and the export style code,
 * lower case, every run of other characters than a-z and 0-9 made one "-", no "-" at the ends.
 * @param {string} styleCode
 * @param {string} [buyer] the buyer's name; the signed-in buyer's when not given
 */
function exportHandle(styleCode, buyer = exportBuyerName()) {
  return `${buyer || 'buyer'}-${exportStyleCode(styleCode)}`
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

/**
 * Position of a size in the size scale (0 to 9); any other size ranks after all of them.
 * @param {string} size
 */
function exportSizeRank(size) {
  const rank = SIZE_SCALE.indexOf(String(size ?? '').toUpperCase());
  return rank < 0 ? EXPORT_UNKNOWN_SIZE_RANK : rank;
}

/**
 * Whether a field of a line counts as missing: only when absent or null (a 0 is a value).
 * @param {unknown} value
 */
function exportIsMissing(value) {
  return value === undefined || value === null;
}

/**
 * A count as a plain number; anything that is not a number counts 0.
 * @param {unknown} value
 */
function exportNumber(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

/**
 * The lines of a detail sorted for export, the detail's own list left as it is: by export style
 * code, then the second key's text, then size rank, then barcode. Texts compare alphabetically
 * (EXPORT_COLLATION_LOCALE); lines equal in every key keep the cloud's order.
 * @template {{style_code: string, size: string, barcode: string}} Line
 * @param {{rows?: Line[]}} detail
 * @param {(row: Line) => string} secondKey
 * @returns {Line[]}
 */
function exportSortedLines(detail, secondKey) {
  const rows = (detail && Array.isArray(detail.rows)) ? detail.rows : [];
  const collator = new Intl.Collator(EXPORT_COLLATION_LOCALE);
  // Keys are worked out once per line, not once per comparison.
  const keyed = rows.map((row, index) => ({
    row,
    index,
    style: exportStyleCode(row.style_code),
    second: secondKey(row),
    rank: exportSizeRank(row.size),
    barcode: String(row.barcode ?? ''),
  }));
  keyed.sort((a, b) => collator.compare(a.style, b.style) ||
    collator.compare(a.second, b.second) ||
    a.rank - b.rank ||
    collator.compare(a.barcode, b.barcode) ||
    a.index - b.index);
  return keyed.map((k) => k.row);
}

/**
 * Production lines in export order: style, colour, size, barcode.
 * @param {ExportDetail} detail
 */
function exportRows(detail) {
  return exportSortedLines(detail, (row) => colourDisplay(row.colour));
}

/**
 * Sample lines in export order: style, sample stage, size, barcode.
 * @param {SampleExportDetail} detail
 */
function exportSampleRows(detail) {
  return exportSortedLines(detail, (row) => String(row.sample_stage ?? ''));
}

/* ---- CSV ---- */

/**
 * One CSV cell: the value's text (empty when missing), in double quotes with inner double quotes
 * doubled when it holds a double quote, a comma, a line feed or a carriage return.
 * @param {*} value
 */
function csvCell(value) {
  const text = exportIsMissing(value) ? '' : String(value);
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/**
 * A CSV file's text: the byte-order mark, the header row, then one row per line, separated by
 * single line feeds, with no line end after the last row.
 * @param {string[]} header
 * @param {Array<Array<*>>} rows
 */
function csvText(header, rows) {
  const lines = [header.map(csvCell).join(',')];
  for (const row of rows) lines.push(row.map(csvCell).join(','));
  return CSV_BOM + lines.join('\n');
}

/**
 * The origin of a detail: `origin`, else `origin_country`, else empty.
 * @param {{origin?: string, origin_country?: string}} detail
 */
function exportOrigin(detail) {
  return String((detail && (detail.origin || detail.origin_country)) || '');
}

/**
 * A text with every run of white space made one "-" (for tags).
 * @param {string} text
 */
function exportTagText(text) {
  return text.replace(/\s+/g, '-');
}

/**
 * Garment quantity of a production line: `expected`, else `quantity`, else `qty`, else 0.
 * @param {ExportLine} row
 */
function exportGarmentQty(row) {
  for (const field of /** @type {const} */ (['expected', 'quantity', 'qty'])) {
    if (!exportIsMissing(row[field])) return exportNumber(row[field]);
  }
  return 0;
}

/**
 * A sample line's stage as shown: `sample_label`, else `sample_stage`, else "Sample".
 * @param {{sample_label: string, sample_stage: string}} row
 */
function exportSampleStage(row) {
  return String(row.sample_label || row.sample_stage || 'Sample');
}

/**
 * A sample line's SKU: `barcode`, else `sample_sku`.
 * @param {{barcode: string, sample_sku: string}} row
 */
function exportSampleSku(row) {
  return String(row.barcode || row.sample_sku || '');
}

const MANIFEST_CSV_HEADER = ['Shipment Reference', 'Origin', 'Status', 'Style', 'Colour', 'Size',
  'SKU / Barcode', 'Garment Qty', 'Print Qty (+3)', 'Received', 'Missing', 'Extra'];

/**
 * The operational manifest CSV: quantities to pack, label print quantities, receiving result.
 * @param {ExportDetail} detail
 */
function makeManifestCsv(detail) {
  const reference = String(detail.reference || 'DRAFT');
  const origin = exportOrigin(detail);
  const status = String(detail.status || SHIP_STATUS.BUILDING).toUpperCase();
  const rows = exportRows(detail).map((row) => {
    const garments = exportGarmentQty(row);
    const received = exportNumber(row.received);
    const missing = exportIsMissing(row.missing) ? Math.max(garments - received, 0) : exportNumber(row.missing);
    const extraField = exportIsMissing(row.over) ? row.extra : row.over;
    const extra = exportIsMissing(extraField) ? Math.max(received - garments, 0) : exportNumber(extraField);
    return [reference, origin, status, exportStyleCode(row.style_code), colourDisplay(row.colour), row.size,
      row.barcode, garments, garments + PRINT_QTY_SPARE, received, missing, extra];
  });
  return csvText(MANIFEST_CSV_HEADER, rows);
}

const SHOPIFY_CSV_HEADER = ['Title', 'URL handle', 'Description', 'Vendor', 'Type', 'Tags',
  'Published on online store', 'Status', 'SKU', 'Barcode', 'Option1 name', 'Option1 value',
  'Option2 name', 'Option2 value', 'Price', 'Charge tax', 'Inventory tracker',
  'Continue selling when out of stock', 'Requires shipping', 'Fulfillment service', 'Collection'];

/**
 * Marks each line as the first of its product or not: the first line, in this order, with its
 * handle. Further lines of a product are its further variants.
 * @param {string[]} handles
 */
function exportFirstOfProduct(handles) {
  const seen = new Set();
  return handles.map((handle) => {
    if (seen.has(handle)) return false;
    seen.add(handle);
    return true;
  });
}

/**
 * The Shopify product CSV: one product per style, one variant per colour and size, draft status,
 * and no quantity column (stock is loaded per location after receiving).
 * @param {ExportDetail} detail
 */
function makeShopifyCsv(detail) {
  const name = exportBuyerName();
  const buyer = name || 'Buyer';
  const reference = String(detail.reference || 'QUENOR-GLOBAL-MANIFEST');
  const origin = exportOrigin(detail);
  const tags = [buyer, 'Quenor-Global', exportTagText(origin) || 'Shipment', exportTagText(reference)].join(',');
  const lines = exportRows(detail);
  const handles = lines.map((row) => exportHandle(row.style_code, name));
  const first = exportFirstOfProduct(handles);
  const rows = lines.map((row, i) => {
    const style = exportStyleCode(row.style_code);
    const own = (/** @type {string} */ text) => (first[i] ? text : '');
    return [own(`${buyer} ${style}`), handles[i],
      own(sentence('QP628', { buyer, style, reference })), own(buyer), '', own(tags),
      'false', 'draft', row.barcode, row.barcode, 'Color', colourDisplay(row.colour), 'Size', row.size,
      '', 'true', 'shopify', 'deny', 'true', 'manual', own(buyer)];
  });
  return csvText(SHOPIFY_CSV_HEADER, rows);
}

const SAMPLE_MANIFEST_CSV_HEADER = ['Shipment Reference', 'Origin', 'Type', 'Status', 'Style', 'Colour',
  'Colour Slot', 'Sample Stage', 'Stage Code', 'Size', 'SKU / Barcode', 'Sample Qty'];

/**
 * A colour slot as a plain number without a leading zero; empty when none or 0.
 * @param {number} slot
 */
function exportSlotNumber(slot) {
  const number = exportNumber(slot);
  return number ? String(number) : '';
}

/**
 * The sample manifest CSV (tracking only: samples never become stock).
 * @param {SampleExportDetail} detail
 */
function makeSampleManifestCsvV352(detail) {
  const reference = String(detail.reference || 'SAMPLE');
  const origin = exportOrigin(detail);
  const status = String(detail.status || SHIP_STATUS.DISPATCHED).toUpperCase();
  const rows = exportSampleRows(detail).map((row) => [reference, origin, 'SAMPLE', status,
    exportStyleCode(row.style_code), colourDisplay(row.colour), exportSlotNumber(row.colour_slot),
    exportSampleStage(row), row.sample_stage_code ?? '', row.size, exportSampleSku(row),
    exportNumber(row.quantity)]);
  return csvText(SAMPLE_MANIFEST_CSV_HEADER, rows);
}

const SAMPLE_SHOPIFY_CSV_HEADER = ['Title', 'URL handle', 'Description', 'Vendor', 'Type', 'Tags',
  'Published on online store', 'Status', 'SKU', 'Barcode', 'Option1 name', 'Option1 value',
  'Option2 name', 'Option2 value', 'Option3 name', 'Option3 value', 'Price', 'Charge tax',
  'Inventory tracker', 'Continue selling when out of stock', 'Requires shipping', 'Fulfillment service',
  'Collection'];

/**
 * The sample Shopify CSV: draft sample products (handle ending "-sample"), not sellable inventory.
 * @param {SampleExportDetail} detail
 */
function makeSampleShopifyCsvV352(detail) {
  const name = exportBuyerName();
  const buyer = name || 'Buyer';
  const reference = String(detail.reference || 'QUENOR-GLOBAL-SAMPLE');
  const origin = exportOrigin(detail);
  const tags = [buyer, 'SAMPLE', 'Quenor-Global', exportTagText(origin) || 'Sample-Shipment', exportTagText(reference)].join(',');
  const lines = exportSampleRows(detail);
  const handles = lines.map((row) => `${exportHandle(row.style_code, name)}-sample`.replace(/-+/g, '-'));
  const first = exportFirstOfProduct(handles);
  const rows = lines.map((row, i) => {
    const style = exportStyleCode(row.style_code);
    const own = (/** @type {string} */ text) => (first[i] ? text : '');
    const sku = exportSampleSku(row);
    return [own(`${buyer} ${style} SAMPLE`), handles[i],
      own(sentence('QP621', { buyer, style, reference })),
      own(buyer), own('Sample'), own(tags), 'false', 'draft', sku, sku, 'Color', colourDisplay(row.colour),
      'Sample Stage', exportSampleStage(row), 'Size', row.size, '', 'true', 'shopify', 'deny', 'true', 'manual',
      own(`${buyer} Samples`)];
  });
  return csvText(SAMPLE_SHOPIFY_CSV_HEADER, rows);
}

/* ---- Downloads ---- */

/**
 * Whether a detail has lines to export.
 * @param {{rows?: unknown[]}} detail
 */
function exportHasLines(detail) {
  return Boolean(detail && Array.isArray(detail.rows) && detail.rows.length);
}

/**
 * Hands a CSV text to the file delivery under its name (not waited for) and gives the name.
 * @param {string} text
 * @param {string} suffix what follows the date in the file name, e.g. "-Shopify"
 */
function deliverCsv(text, suffix) {
  const name = `${EXPORT_FILE_PREFIX}${quenorglobalExportDate()}${suffix}.csv`;
  saveBlob(new Blob([text], { type: CSV_MEDIA_TYPE }), name);
  return name;
}

/**
 * MANIFEST CSV of a production shipment.
 * @param {ExportDetail} detail
 */
function downloadManifestCsv(detail) {
  if (!exportHasLines(detail)) return;
  const name = deliverCsv(makeManifestCsv(detail), '');
  setActionStatus('shipStatus', sentence('QP622', { name }), 'ok');
}

/**
 * SHOPIFY CSV of a production shipment.
 * @param {ExportDetail} detail
 */
function downloadShopify(detail) {
  if (!exportHasLines(detail)) return;
  const name = deliverCsv(makeShopifyCsv(detail), '-Shopify');
  setActionStatus('shipStatus', sentence('QP623', { name }), 'ok');
}

/**
 * MANIFEST CSV of a sample shipment.
 * @param {SampleExportDetail} detail
 */
function downloadSampleManifestCsvV352(detail) {
  if (!exportHasLines(detail)) return;
  const name = deliverCsv(makeSampleManifestCsvV352(detail), '-Sample');
  setActionStatus('iScanStatus', sentence('QP624', { name }), 'ok');
}

/**
 * SHOPIFY CSV of a sample shipment.
 * @param {SampleExportDetail} detail
 */
function downloadSampleShopifyV352(detail) {
  if (!exportHasLines(detail)) return;
  const name = deliverCsv(makeSampleShopifyCsvV352(detail), '-Sample-Shopify');
  setActionStatus('iScanStatus', sentence('QP625', { name }), 'ok');
}

/**
 * The workbook of a shipment as the cloud builds it from its live manifest. A 401 renews the
 * session and asks once more; any other refusal fails with the answer's `error`.
 * @param {string} shipmentId
 * @returns {Promise<Blob>}
 */
function fetchManifestWorkbook(shipmentId) {
  return serverFunction(MANIFEST_EXPORT_FUNCTION, { shipment_id: shipmentId }, MAIN_SESSION,
    { file: true, failure: sentence('QP620') });
}

/**
 * EXCEL .XLSX: the cloud builds the workbook (Summary, Manifest, Shopify Preview) from the
 * shipment id alone, so it always shows the cloud's current manifest. The button is disabled and
 * relabelled while it runs and always given back.
 * @param {ExportDetail} detail
 * @param {HTMLButtonElement|HTMLInputElement|null} button
 */
async function downloadManifestXlsx(detail, button) {
  if (!detail || exportIsMissing(detail.id) || detail.id === '') return;
  const label = button ? button.textContent : '';
  if (button) {
    button.disabled = true;
    button.textContent = EXCEL_BUILDING_LABEL;
  }
  setActionStatus('shipStatus', sentence('QP626'), 'warn');
  try {
    const workbook = await fetchManifestWorkbook(detail.id);
    const name = `${EXPORT_FILE_PREFIX}${quenorglobalExportDate()}.xlsx`;
    saveBlob(workbook, name);
    setActionStatus('shipStatus', sentence('QP627', { name }), 'ok');
  } catch (e) {
    setActionStatus('shipStatus', errorMessage(e), 'bad');
  } finally {
    if (button) {
      button.disabled = false;
      button.textContent = label;
    }
  }
}
