// Inventory workspace state: what the workspace keeps between refreshes. Only the receiving
// lists survive; figures, stock and activity are redrawn from the cloud on every load.
// Owns invState; only the inventory pieces write it (checked by the page's unit tests).

/** List calls of the workspace read this many rows, from the start. */
const INV_SHIPMENT_LIMIT = 200;
const INV_ALERT_LIMIT = 25;
const INV_NOTICE_LIMIT = 50;
const INV_ACTIVITY_LIMIT = 50;
const INV_STOCK_LIMIT = 200;
/** The receiving scan field gets the focus this long after its page opens. */
const INV_FOCUS_DELAY_MS = 30;
/** Company staff working for a buyer: they are shown no notifications. */
const INV_GROUP_ACCESS = 'quenor_global';
/** The receiving list's filter value that lists every origin. */
const INV_COUNTRY_ALL = 'all';

/**
 * A production shipment of the receiving list, as the shipments page answers it.
 * @typedef {ShipmentsPageAnswer['rows'][number]} ReceivingShipment
 */

/**
 * A sample shipment of the receiving list, as the sample shipments page answers it.
 * @typedef {SampleShipmentsPageAnswer['rows'][number]} ReceivingSample
 */

/*
 * The unions below are told apart by a mark that is true on one side only. The page is checked
 * without strict null checks, where only a comparison (`sample === true`) narrows such a union
 * on both branches, so the code compares rather than tests the mark's truth.
 */

/**
 * A row of the receiving list: a production or a sample shipment, marked which.
 * @typedef {{shipment: ReceivingShipment, sample: false} | {shipment: ReceivingSample, sample: true}} ReceivingRow
 */

/**
 * A production shipment chosen for receiving: a copy of its list entry.
 * @typedef {ReceivingShipment & {_sample?: false}} ProductionSelection
 */

/**
 * A sample shipment chosen for tracking: a copy of its list entry, marked `_sample`.
 * @typedef {ReceivingSample & {_sample: true}} SampleSelection
 */

/**
 * The shipment chosen for receiving.
 * @typedef {ProductionSelection|SampleSelection} InvSelection
 */

/**
 * A line of a production shipment's receiving card: as the detail answers it, or as a receive
 * scan's answer brings it (without the line's colour slot and print count).
 * @typedef {ShipmentDetailAnswer['rows'][number] | NonNullable<ScannerScanBatchAnswer[number]['line']>} ReceivingLine
 */

/**
 * The chosen production shipment's detail as the card holds it: receive scans bring its lines
 * and read time up to date in place.
 * @typedef {Omit<ShipmentDetailAnswer, 'rows'> & {rows: ReceivingLine[]}} ReceivingDetail
 */

/**
 * A line of a sample shipment's card.
 * @typedef {SampleShipmentDetailAnswer['rows'][number]} ReceivingSampleLine
 */

/**
 * The detail of the chosen shipment: a production one's, or a sample one's when the selection
 * carries `_sample`.
 * @typedef {ReceivingDetail|SampleShipmentDetailAnswer} InvDetail
 */

/** Initial inventory state: nothing loaded. */
function invInitialState() {
  return {
    /** @type {ReceivingShipment[]} production shipments the receiving list shows (visible ones) */
    invShipments: [],
    /** @type {ReceivingSample[]} sample shipments the receiving list shows (none still building) */
    invSamples: [],
    /** the receiving list's country filter: 'all', "Sri Lanka" or "Bangladesh" */
    invCountry: INV_COUNTRY_ALL,
    /** @type {InvSelection|null} the shipment chosen for receiving */
    invSelected: null,
    /** @type {InvDetail|null} the full detail of the chosen shipment, once loaded */
    invDetail: null,
    /** counts detail loads, so that only the latest one is drawn */
    invDetailLoads: 0,
  };
}

const invState = invInitialState();

/** Back to the initial state. */
function resetInvState() {
  Object.assign(invState, invInitialState());
}
