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

/** Initial inventory state: nothing loaded. */
function invInitialState() {
  return {
    /** @type {CloudRecord[]} production shipments the receiving list shows (visible ones) */
    invShipments: [],
    /** @type {CloudRecord[]} sample shipments the receiving list shows (none still building) */
    invSamples: [],
    /** id of the production shipment chosen for receiving, or the empty text */
    invSelectedId: '',
    /** id of the sample shipment chosen for receiving, or the empty text */
    invSelectedSampleId: '',
  };
}

const invState = invInitialState();

/** Back to the initial state. */
function resetInvState() {
  Object.assign(invState, invInitialState());
}
