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

/** Initial inventory state: nothing loaded. */
function invInitialState() {
  return {
    /** @type {CloudRecord[]} production shipments the receiving list shows (visible ones) */
    invShipments: [],
    /** @type {CloudRecord[]} sample shipments the receiving list shows (none still building) */
    invSamples: [],
    /** the receiving list's country filter: 'all', "Sri Lanka" or "Bangladesh" */
    invCountry: INV_COUNTRY_ALL,
    /** @type {CloudRecord|null} the shipment chosen for receiving; a sample one carries `_sample` true */
    invSelected: null,
    /** @type {CloudRecord|null} the full detail of the chosen shipment, once loaded */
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
