// Shipment workspace state: what the workspace shows, held for the life of the page.
// Nothing here is stored on the device: the open draft lives in the cloud, and every device that
// picks the same origin works on that same draft, re-reading it after each change.
// Owns the page-level variables below; every shipment piece reads and writes them.

/** Origin countries the workspace builds shipments for. */
const SHIP_ORIGIN_SRI_LANKA = 'Sri Lanka';
const SHIP_ORIGIN_BANGLADESH = 'Bangladesh';

/** Status of an open draft; every other status counts as confirmed. */
const SHIP_STATUS_BUILDING = 'building';

/** Shipment and sample lists read at most this many summaries (offset 0, no further paging). */
const SHIPMENT_LIST_LIMIT = 500;
/** The SKU catalogue of an origin reads at most this many rows. */
const SKU_CATALOGUE_LIMIT = 5000;
/** Labels are printed with this many spare pieces per manifest line. */
const PRINT_QTY_SPARE = 3;
/** Focus and scroll moves wait this long for the page to settle. */
const SHIP_FOCUS_DELAY_MS = 30;

/** Origin country: SHIP_ORIGIN_SRI_LANKA, SHIP_ORIGIN_BANGLADESH or '' (none chosen). */
let country = '';
/** Id of the shipment shown as the open draft (or the one just confirmed, until the next add). */
let shipmentId = '';
let shipmentStatus = '';
/** Reference of that shipment; empty while it is building. */
let shipmentRef = '';
/** Manifest lines of that shipment, as the cloud returned them. */
let shipmentRows = [];
/** Successful scans on this page since load, START / FIND NEXT DRAFT or a draft deletion. */
let scanCount = 0;
/** SKU catalogue rows of the chosen origin (kept, not shown). */
let catalog = [];
/** Shipment summaries that pass shipmentMetaVisible, in the cloud's order. */
let allShipments = [];
/** Sample shipment summaries, unfiltered. */
let sampleShipments = [];

// Manual entry and colour slots.
let colourOptions = [];
/** Colour chosen for the next preview and add: { style, colour, slot } or null. */
let savedColour = null;
let styleResults = [];
let styleSearchTimer = null;
let styleSearchSeq = 0;
let selectedStyleCode = '';

/** Whether the open draft's table is unfolded on the REVIEW page. */
let draftManifestExpanded = false;

// Confirmed manifest shown on the REVIEW page, and the HISTORY filter.
let confirmedViewKind = 'production';
let confirmedShipmentId = '';
let confirmedDetail = null;
let confirmedSampleId = '';
let confirmedSampleDetail = null;
let historyFilter = 'all';

/** Pieces and lines of a list of manifest lines (a missing quantity counts 0). */
function totals(rows = shipmentRows) {
  const list = Array.isArray(rows) ? rows : [];
  let pieces = 0;
  for (const row of list) pieces += Number(row && row.expected) || 0;
  return { pieces, lines: list.length };
}

/** Print quantity of a line: its garment quantity plus the spare labels. */
function printQty(quantity) {
  return (Number(quantity) || 0) + PRINT_QTY_SPARE;
}

/** Forgets the selected shipment, so the next garment goes to the origin's open draft. */
function forgetShipmentSelection() {
  shipmentId = '';
  shipmentStatus = '';
  shipmentRef = '';
  shipmentRows = [];
}

/** Whether the selected shipment is a confirmed one (kept shown, locked, until the next add). */
function shipmentLocked() {
  return Boolean(shipmentId) && shipmentStatus !== SHIP_STATUS_BUILDING;
}

/** The leading whole number of a text, read in decimal, or NaN. */
function leadingInt(text) {
  return parseInt(String(text == null ? '' : text).trim(), 10);
}
