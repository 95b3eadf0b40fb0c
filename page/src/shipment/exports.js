// Manifest exports of the shipment workspace (manifest CSV, Shopify CSV, sample CSVs and the
// Excel workbook). The file formats arrive with their own feature; until then the export
// buttons call these and nothing is downloaded.

/**
 * MANIFEST CSV of a production export detail.
 * @param {ShipRecord} detail
 */
function downloadManifestCsv(detail) {}

/**
 * SHOPIFY CSV of a production export detail.
 * @param {ShipRecord} detail
 */
function downloadShopify(detail) {}

/**
 * EXCEL .XLSX of a production export detail; `button` is the button that started it.
 * @param {ShipRecord} detail
 * @param {HTMLElement} button
 */
async function downloadManifestXlsx(detail, button) {}

/**
 * MANIFEST CSV of a sample export detail.
 * @param {ShipRecord} detail
 */
function downloadSampleManifestCsvV352(detail) {}

/**
 * SHOPIFY CSV of a sample export detail.
 * @param {ShipRecord} detail
 */
function downloadSampleShopifyV352(detail) {}
