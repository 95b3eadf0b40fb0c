// The scanner session and the one path of every stock movement a person scans (receiving, sales,
// returns): `ensureScannerSession` holds the device's session, `scanMovement` builds one scan
// event and sends it through the outbox (core/outbox.js), which resends it with the same event id
// when no answer comes; `sendScanEvent` is how the outbox sends it, inside the scanner session.
// Writes signinState.scannerSessionId (kept in local storage under SESSION_KEY, as session.js
// reads it at page start). Calls: rpc, gotNoAnswer (session.js), outboxSend (core/outbox.js),
// normalizeBarcode (values).

const SCANNER_DEVICE_NAME = 'Quenor Global Inventory';
const SCANNER_APP_VERSION = 'v429-multibuyer-ui';
/**
 * The database function that records scan events.
 * @public
 */
const SCAN_BATCH_FUNCTION = 'quenor_scanner_scan_batch';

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
  if (!id) throw new Error(sentence('QP104'));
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
 * The scan event of one garment: its event id, the operation's delta, one physical scan.
 * @param {string} eventId made when the scan is made (the outbox makes it)
 * @param {string} barcode already normalised
 * @param {string} operation
 * @param {*} reference
 * @param {{[field: string]: any}} [extra] further fields of the event, which a backend that does
 *   not know them ignores (the sales terminal's `terminal_day_start`)
 * @returns {ScanEvent}
 */
function scanEvent(eventId, barcode, operation, reference, extra = {}) {
  return {
    ...extra,
    event_id: eventId,
    barcode,
    delta: SCAN_OUT_OPERATIONS.includes(operation) ? -1 : 1,
    physical_scans: 1,
    operation,
    reference: String(reference ?? ''),
    location_id: signinState.selectedLocation || null,
  };
}

/**
 * Sends one scan event in the held scanner session (started when none is held) and gives the
 * cloud's record of it. A refusal naming the session starts a new session and sends the same
 * event once more; any other refusal goes to the caller unchanged. The outbox sends it again
 * when no answer comes.
 * @param {ScanEvent} event
 * @returns {Promise<ScannerScanBatchAnswer[number]>}
 * @public
 */
async function sendScanEvent(event) {
  const send = async () => {
    const answer = await rpc(SCAN_BATCH_FUNCTION, {
      p_session_id: await ensureScannerSession(), p_device_id: signinState.deviceId, p_events: [event],
    });
    return Array.isArray(answer) ? answer[0] : answer;
  };
  try {
    return await send();
  } catch (error) {
    if (gotNoAnswer(error) || !/session/i.test(errorMessage(error))) throw error;
    dropScannerSession();
    return await send();
  }
}

/**
 * Sends one stock movement through the outbox and returns the cloud's record of it
 * (`style_code`, `colour`, `size`, `quantity_after`, ...).
 * @param {*} barcode as scanned or typed
 * @param {string} operation receive_shipment, retail_sale, online_sale, retail_return or online_return
 * @param {*} [reference]
 * @param {{[field: string]: any}} [extra] further fields of the scan event (the sales terminal
 *   asks with them for its figures and history in the answer)
 * @returns {Promise<ScannerScanBatchAnswer[number]>}
 * @public
 */
async function scanMovement(barcode, operation, reference = '', extra = {}) {
  try {
    await ensureScannerSession();
  } catch (error) {
    // Without an answer, the outbox's sendings start the session when the cloud answers again.
    if (!gotNoAnswer(error)) throw error;
  }
  const code = normalizeBarcode(barcode);
  return outboxSend({
    fn: SCAN_BATCH_FUNCTION,
    kind: operation === 'receive_shipment' ? 'receive' : 'sale',
    barcode: code,
    args: (eventId) => ({ p_events: [scanEvent(eventId, code, operation, reference, extra)] }),
  });
}
