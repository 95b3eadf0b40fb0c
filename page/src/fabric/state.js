// Fabric workspace state: the fabric workspace runs under a backend session of its own, kept
// here and never in local storage. Its calls pass FABRIC_SESSION to rpc, so they never swap the
// signed-in user's session; a file delivered while it exists is uploaded under it.
// Besides the session: the company context loaded under it, the roll open in the SCAN panel, the
// ledger page shown, the active panel and the two busy flags. Leaving the workspace reloads the
// page, so every opening starts from the initial state.
// Owns fabricState; only the fabric pieces write it (checked by the page's unit tests).

/** Rolls per ledger page. */
const FABRIC_PAGE_SIZE = 40;

/**
 * A fabric roll record as the fabric functions answer it; every field may be missing or null.
 * @typedef {{barcode?: *, fabric_code?: *, fabric_name?: *, roll_no?: *, origin_country?: *,
 *   colour?: *, composition?: *, gsm?: *, width_value?: *, width_unit?: *, supplier?: *, mill?: *,
 *   batch_lot?: *, unit?: *, initial_qty?: *, remaining_qty?: *, used_qty?: *, status?: *,
 *   assigned_style?: *, location?: *, location_id?: *, rack?: *, bin?: *, lot_rolls_left?: *,
 *   lot_rolls_total?: *}} FabricRoll
 */

/** @typedef {"ledger"|"scan"|"receive"} FabricTab */

/** Initial fabric state: no fabric session, nothing loaded, the BROWSE panel. */
function fabricInitialState() {
  return {
    /** @type {AuthRecord|null} the fabric session record `fabricAuth`, or null when there is none */
    auth: null,
    /** @type {SessionContext|null} the company context loaded under the fabric session */
    context: null,
    /** @type {FabricRoll|null} the roll open in the SCAN panel */
    current: null,
    /** @type {FabricRoll[]} the rolls of the ledger page shown */
    rows: [],
    /** position of the ledger page's first roll (0-based) */
    offset: 0,
    /** number of rolls that match the ledger filters */
    total: 0,
    /** @type {FabricTab} the active panel */
    tab: 'ledger',
    /** the latest ledger load is in flight */
    ledgerBusy: false,
    /** the number of the latest ledger load: only its answer is drawn */
    ledgerLoad: 0,
    /** a lot save is in flight */
    saveBusy: false,
  };
}

const fabricState = fabricInitialState();

/** Back to the initial state: no fabric session; a ledger load still in flight is no longer the latest. */
function resetFabricState() {
  Object.assign(fabricState, fabricInitialState(), { ledgerLoad: fabricState.ledgerLoad + 1 });
}

/**
 * The fabric workspace's session: renewals replace its record here and nowhere else.
 * @type {CallSession}
 */
const FABRIC_SESSION = {
  get auth() {
    return fabricState.auth;
  },
  set auth(record) {
    fabricState.auth = record;
  },
};
