// Sign-in and session state: who is signed in, what the account may see, which workspace it
// works in, and what this device keeps in its local storage (session.js reads and writes it).
// Owns signinState; only the pieces of this folder write it (checked by the page's unit tests).

/**
 * The backend's sign-in answer kept whole, plus `expires_at` (whole seconds since the epoch).
 * @typedef {{access_token?: string, refresh_token?: string, expires_in?: number, expires_at?: number}} AuthRecord
 */

/**
 * A signed-in session a database call runs under: its record, and where a renewal of it is kept.
 * The main session keeps renewals in `signinState.auth` and local storage; another (the fabric
 * workspace's) keeps them to itself, so a call under it never touches the main session.
 * @typedef {{auth: AuthRecord|null, keep?: function(AuthRecord):void, renewal?: Promise<void>|null}} CallSession
 */

/**
 * The session context every workspace reads: the company session context, or for buyers and
 * group staff the portal context, which answers the same fields and more, among them the
 * account's `access_type`.
 * @typedef {CompanySessionContextAnswer & {access_type?: string}} SessionContext
 */

/** Initial sign-in state: signed out, nothing chosen. */
function signinInitialState() {
  return {
    /** @type {AuthRecord|null} the session record `auth`, or null when signed out */
    auth: null,
    /** "mobile-" and a UUID, made once per run of the desktop program */
    deviceId: '',
    /** the scanner session of stock movements, or the empty text */
    scannerSessionId: '',
    /** id of the working location `selectedLocation`, or the empty text */
    selectedLocation: '',
    /** @type {InventoryPortalContextAnswer|null} what this account may see */
    portalContext: null,
    /** @type {SessionContext|null} the session context `context` every workspace reads */
    context: null,
    /** "buyer", "owner", "shipment_facility", "inventory_manager", "sales_erp", or empty */
    role: '',
  };
}

/** @public */
const signinState = signinInitialState();

/** Back to the initial state: signed out, nothing chosen, nothing read from storage. */
function resetSigninState() {
  Object.assign(signinState, signinInitialState());
}
