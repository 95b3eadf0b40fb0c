// Shipment workspace state: what the workspace shows, held for the life of the page.
// Nothing here is stored on the device: the open draft lives in the cloud, and every device that
// picks the same origin works on that same draft, re-reading it after each change.
// Owns shipState; only the shipment pieces write it (checked by the page's unit tests).

/** Origin countries the workspace builds shipments for. */
const SHIP_ORIGIN_SRI_LANKA = 'Sri Lanka';
const SHIP_ORIGIN_BANGLADESH = 'Bangladesh';

/** Shipment and sample lists read at most this many summaries (offset 0, no further paging). */
const SHIPMENT_LIST_LIMIT = 500;
/** The SKU catalogue of an origin reads at most this many rows. */
const SKU_CATALOGUE_LIMIT = 5000;
/** Focus and scroll moves wait this long for the page to settle. */
const SHIP_FOCUS_DELAY_MS = 30;

/**
 * A production shipment as the shipment list gives it.
 * @typedef {ShipmentsPageAnswer['rows'][number]} ShipmentSummary
 */
/**
 * A sample shipment as the sample list gives it.
 * @typedef {SampleShipmentsPageAnswer['rows'][number]} SampleSummary
 */
/**
 * A production manifest line: a row of the shipment detail, or a line an add answer says changed.
 * @typedef {ShipmentDetailAnswer['rows'][number]} ManifestLine
 */
/**
 * A sample manifest line: a row of the sample shipment detail, or a line a sample add answer says changed.
 * @typedef {SampleShipmentDetailAnswer['rows'][number]} SampleLine
 */
/**
 * The answer to a scan or a manual add to the open draft (the two answer alike).
 * @typedef {ShipmentDraftAddAnswer|ShipmentDraftManualAnswer} DraftAddAnswer
 */
/**
 * An SKU of the origin's catalogue.
 * @typedef {SkuCatalogueAnswer['rows'][number]} CatalogueSku
 */
/**
 * A used colour slot of a style.
 * @typedef {ShipmentColourOptionsAnswer['rows'][number]} ColourOption
 */
/**
 * A registered style found by the style search.
 * @typedef {ShipmentStyleSearchAnswer['rows'][number]} StyleMatch
 */

/** Initial shipment state: no origin, no selection, nothing loaded. */
function shipInitialState() {
  return {
    /** origin `country`: SHIP_ORIGIN_SRI_LANKA, SHIP_ORIGIN_BANGLADESH or '' (none chosen) */
    country: '',
    /** id of the shipment shown as the open draft (or the one just confirmed, until the next add) */
    shipmentId: '',
    shipmentStatus: '',
    /** reference of that shipment; empty while it is building */
    shipmentRef: '',
    /** @type {ManifestLine[]} manifest lines of that shipment, as the cloud returned them */
    shipmentRows: [],
    /** @type {number|null} the cloud's revision of that shipment the lines show; null when unknown */
    shipmentRevision: null,
    /** @type {ReturnType<typeof setTimeout>|null} the next chunk of a long draft table still to draw */
    draftTableTimer: null,
    /** number of the latest origin choice; a load of an older choice stops drawing */
    originChoice: 0,
    /** @type {Promise<void>|null} the chosen origin's load still running, which scans wait for */
    originLoad: null,
    /** successful scans on this page since load, START / FIND NEXT DRAFT or a draft deletion */
    scanCount: 0,
    /** @type {CatalogueSku[]} SKU catalogue rows of the chosen origin (kept, not shown) */
    catalog: [],
    /** @type {ShipmentSummary[]} shipment summaries that pass shipmentMetaVisible, in the cloud's order */
    allShipments: [],
    /** @type {SampleSummary[]} sample shipment summaries, unfiltered */
    sampleShipments: [],
    /** @type {ColourOption[]} colour slots of the chosen style (manual entry) */
    colourOptions: [],
    /** @type {{style: string, colour: string, slot: number}|null} colour of the next preview and add */
    savedColour: null,
    /** @type {StyleMatch[]} the latest style search answer's rows */
    styleResults: [],
    /** @type {ReturnType<typeof setTimeout>|null} the pending debounced style search */
    styleSearchTimer: null,
    /** number of the latest style search; an answer of an older one is dropped */
    styleSearchSeq: 0,
    selectedStyleCode: '',
    /** whether the open draft's table is unfolded on the REVIEW page */
    draftManifestExpanded: false,
    /** whether the confirmed manifest card is shown on the REVIEW page */
    confirmedManifestExpanded: false,
    /** which kind of confirmed manifest REVIEW shows: "production" or "sample" */
    confirmedViewKind: 'production',
    confirmedShipmentId: '',
    /** @type {ShipmentDetailAnswer|null} */
    confirmedDetail: null,
    confirmedSampleId: '',
    /** @type {SampleShipmentDetailAnswer|null} */
    confirmedSampleDetail: null,
    /** country filter of the HISTORY page: "all" or an origin */
    historyFilter: 'all',
    /** whether the one-time manifest repair is running (a second start gives up at once) */
    h26018RepairRunning: false,
    /** id of the open sample draft of the chosen origin; empty when none is known */
    sampleDraftId: '',
    /** @type {SampleLine[]} the sample lines of that draft, as the cloud returned them */
    sampleDraftRows: [],
    /** @type {number|null} the cloud's revision of that draft the lines show; null when unknown */
    sampleDraftRevision: null,
    /** @type {ColourOption[]} colour slots of the style in the SAMPLES style field */
    sampleColourOptions: [],
    /** @type {{colour: string, slot: number}|null} colour of the next sample EAN; null when none is chosen */
    sampleSavedColour: null,
    /** number of the latest sample EAN shown or asked for; an answer to an older preview is dropped */
    samplePreviewSeq: 0,
  };
}

const shipState = shipInitialState();

/** Back to the state of a freshly loaded page (a debounced search still pending is cancelled). */
function resetShipState() {
  if (shipState.styleSearchTimer) clearTimeout(shipState.styleSearchTimer);
  if (shipState.draftTableTimer) clearTimeout(shipState.draftTableTimer);
  Object.assign(shipState, shipInitialState());
}

/**
 * Pieces and lines of a list of manifest lines (a missing quantity counts 0).
 * @param {{expected: number}[]} [rows]
 */
function totals(rows = shipState.shipmentRows) {
  const list = Array.isArray(rows) ? rows : [];
  let pieces = 0;
  for (const row of list) pieces += Number(row && row.expected) || 0;
  return { pieces, lines: list.length };
}

/**
 * Print quantity of a line from its garment quantity: the quantity plus the spare labels.
 * @param {*} quantity
 */
function printQty(quantity) {
  return (Number(quantity) || 0) + PRINT_QTY_SPARE;
}

/**
 * Print quantity of a manifest line or an add answer: the cloud's `print_qty` when it sends one
 * (a number, or a number written as text), else `printQty` of the garment quantity.
 * @param {{print_qty?: number|string|null}} record the line or answer
 * @param {number} quantity its garment quantity
 */
function shipPrintQtyOf(record, quantity) {
  const given = record ? record.print_qty : null;
  return given !== undefined && given !== null && given !== '' && Number.isFinite(Number(given))
    ? Number(given)
    : printQty(quantity);
}

/** Forgets the selected shipment, so the next garment goes to the origin's open draft. */
function forgetShipmentSelection() {
  shipState.shipmentId = '';
  shipState.shipmentStatus = '';
  shipState.shipmentRef = '';
  shipState.shipmentRows = [];
  shipState.shipmentRevision = null;
}

/** Whether the selected shipment is a confirmed one (kept shown, locked, until the next add). */
function shipmentLocked() {
  return Boolean(shipState.shipmentId) && shipState.shipmentStatus !== SHIP_STATUS.BUILDING;
}

/**
 * The leading whole number of a text, read in decimal, or NaN.
 * @param {*} text
 */
function shipLeadingInt(text) {
  return parseInt(String(text == null ? '' : text).trim(), 10);
}

/** A number written with an exponent ("1e9", "2.5E+3"), which a number field accepts as typed. */
const SHIP_EXPONENT_FORM = /^[+-]?(\d+\.?\d*|\.\d+)e[+-]?\d+$/i;

/**
 * A garment quantity as typed: its leading whole number ("12.9" gives 12), or NaN for text in
 * exponent form, whose leading digits are not its value ("1e9" would read as 1), so that the
 * field refuses it as it refuses any other text that is no quantity.
 * @param {*} text
 */
function shipQuantityInt(text) {
  return SHIP_EXPONENT_FORM.test(String(text == null ? '' : text).trim()) ? NaN : shipLeadingInt(text);
}

/**
 * A sample quantity as typed: its leading whole number, and for text in exponent form the whole
 * part of its value ("1e3" is 1000, as if typed in full), so that the field's own rules (at most
 * 999 added, the cloud's limit on SAVE) apply to what was meant rather than to its first digit.
 * @param {*} text
 */
function shipSampleQuantityInt(text) {
  const trimmed = String(text == null ? '' : text).trim();
  return SHIP_EXPONENT_FORM.test(trimmed) ? Math.trunc(Number(trimmed)) : shipLeadingInt(trimmed);
}
