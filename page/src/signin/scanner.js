// The scanner session and the one path of every stock movement a person scans (receiving, sales,
// returns): `ensureScannerSession` holds the device's session, `scanMovement` builds one scan
// event, sends it and hands back the cloud's record of it.
// Writes signinState.scannerSessionId (kept in local storage under SESSION_KEY, as session.js
// reads it at page start). Calls: rpc, uuid (session.js), normalizeBarcode (values).
//
// A scan whose answer never arrives (the connection dropped after the request left) is sent
// again with the same event id, a few times over about five seconds, before the failure is
// reported: the cloud records each event id once, so a resend never counts a piece twice, while
// a new scan by the person would be a new event and count it again.

const SCANNER_DEVICE_NAME = 'Quenor Global Inventory';
const SCANNER_APP_VERSION = 'v429-multibuyer-ui';
const SCANNER_START_FAILED_TEXT = 'Could not start scanner session.';
/** Waits before each resend of an event that got no answer: about five seconds in all. */
const SCAN_RESEND_DELAYS_MS = [500, 1000, 1500, 2000];

/** The operations whose scan takes a piece out of stock; every other one adds a piece. */
const SCAN_OUT_OPERATIONS = ['retail_sale', 'online_sale'];

/**
 * One scan event as the cloud takes it.
 * @typedef {{event_id: string, barcode: string, delta: number, physical_scans: number,
 *   operation: string, reference: string, location_id: string|null}} ScanEvent
 */

/** The held scanner session id, starting a session when none is held. */
async function ensureScannerSession() {
  if (signinState.scannerSessionId) return signinState.scannerSessionId;
  const answer = await rpc('quenor_scanner_start_session', {
    p_device_id: signinState.deviceId,
    p_device_name: SCANNER_DEVICE_NAME,
    p_app_version: SCANNER_APP_VERSION,
  });
  const id = String((answer && answer.session_id) || '');
  if (!id) throw new Error(SCANNER_START_FAILED_TEXT);
  signinState.scannerSessionId = id;
  localStorage.setItem(SESSION_KEY, id);
  return id;
}

/** Forgets the held scanner session, in memory and in local storage. */
function dropScannerSession() {
  signinState.scannerSessionId = '';
  localStorage.removeItem(SESSION_KEY);
}

/**
 * The scan event of one garment: a new event id, the operation's delta, one physical scan.
 * @param {string} barcode already normalised
 * @param {string} operation
 * @param {*} reference
 * @param {{[field: string]: any}} [extra] further fields of the event, which a backend that does
 *   not know them ignores (the sales terminal's `terminal_day_start`)
 * @returns {ScanEvent}
 */
function scanEvent(barcode, operation, reference, extra = {}) {
  return {
    ...extra,
    event_id: uuid(),
    barcode,
    delta: SCAN_OUT_OPERATIONS.includes(operation) ? -1 : 1,
    physical_scans: 1,
    operation,
    reference: String(reference ?? ''),
    location_id: signinState.selectedLocation || null,
  };
}

/**
 * Whether a call failed without any answer from the cloud (the request may or may not have
 * arrived), as opposed to an answer that refused it.
 * @param {*} error
 */
function scanGotNoAnswer(error) {
  // fetch rejects with a TypeError when no answer came; rpc passes it on unchanged.
  return (error !== null && typeof error === 'object' && error.name === 'TypeError') ||
    errorMessage(error) === NO_CONNECTION_TEXT;
}

/**
 * Waits this many milliseconds.
 * @param {number} ms
 */
function scanPause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Sends a batch of one event in a session; an attempt that gets no answer is sent again,
 * unchanged, after each of the resend delays. The last failure goes to the caller.
 * @param {string} sessionId
 * @param {ScanEvent} event
 */
async function sendScanEvent(sessionId, event) {
  const args = { p_session_id: sessionId, p_device_id: signinState.deviceId, p_events: [event] };
  for (let attempt = 0; ; attempt += 1) {
    try {
      const answer = await rpc('quenor_scanner_scan_batch', args);
      return Array.isArray(answer) ? answer[0] : answer;
    } catch (error) {
      if (!scanGotNoAnswer(error) || attempt >= SCAN_RESEND_DELAYS_MS.length) throw error;
      await scanPause(SCAN_RESEND_DELAYS_MS[attempt]);
    }
  }
}

/**
 * Sends one stock movement and returns the cloud's record of it (`style_code`, `colour`, `size`,
 * `quantity_after`, ...). A refusal naming the session starts a new session and sends the same
 * event once more; any other refusal goes to the caller unchanged.
 * @param {*} barcode as scanned or typed
 * @param {string} operation receive_shipment, retail_sale, online_sale, retail_return or online_return
 * @param {*} [reference]
 * @param {{[field: string]: any}} [extra] further fields of the scan event (the sales terminal
 *   asks with them for its figures and history in the answer)
 * @returns {Promise<{[field: string]: any}>}
 */
async function scanMovement(barcode, operation, reference = '', extra = {}) {
  const sessionId = await ensureScannerSession();
  const code = normalizeBarcode(barcode);
  const event = scanEvent(code, operation, reference, extra);
  try {
    return await sendScanEvent(sessionId, event);
  } catch (error) {
    if (!/session/i.test(errorMessage(error))) throw error;
    dropScannerSession();
    return await sendScanEvent(await ensureScannerSession(), event);
  }
}
