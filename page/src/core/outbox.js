// The outbox: the one way out of the page for every scan (production scan and manual add, sample
// add and scan, receiving, sales and returns, the fabric roll scan), so that each is counted once
// and its outcome is never left unknown.
//   - A scan gets its event id when it is made, and is sent at once through `outboxSend`.
//   - When no answer arrives (no connection, or the connection dropped: the cloud may have counted
//     it and only its answer was lost), it is sent again with the same id after each of the
//     resend pauses, about five seconds in all. The cloud records each id once, so a resend never
//     counts a piece twice, while a new scan by the person would count it again.
//   - When every resend went unanswered, the outcome is unknown. An add (anything but the fabric
//     roll scan, which only reads) is then kept on the device (local storage, so a reload keeps
//     it) and shown as not yet confirmed, in the scan's status line and in the header, with the
//     person told not to scan it again; it is sent again with the same id as soon as the cloud
//     answers (any call's answer, or a try every few seconds), and the page then shows it counted
//     once, or not counted when the cloud refuses it.
// Every scan is still sent the moment it is made: only the outcome of one that got no answer is
// confirmed later, by the workspace that made it (its confirmation handler, `outboxOnConfirmed`).
// Writes coreState.outbox. Calls rpc, gotNoAnswer, net (signin/session.js), sendScanEvent
// (signin/scanner.js) for stock movements.

/** Waits before each resend of a scan that got no answer: about five seconds in all. */
const OUTBOX_RESEND_DELAYS_MS = [500, 1000, 1500, 2000];
/** While scans wait, a try to reach the cloud again this long after the last one. */
const OUTBOX_RETRY_MS = 5000;
/** The header lists at most this many waiting barcodes. */
const OUTBOX_LISTED_CODES = 5;
/** Refusals that answer the scan itself (the cloud ran it and said no): it was not counted. */
const OUTBOX_REFUSED_STATUSES = [400, 404, 409, 422];
const OUTBOX_NOTE_ID = 'outboxNote';

/**
 * A scan in the outbox: its event id, the call that carries it, and whose it is. Kept as JSON.
 * @typedef {{id: string, kind: string, fn: string, args: {[name: string]: any}, barcode: string,
 *   account: string, buyer: string, made_at: string}} OutboxEntry
 */

/**
 * What became of a scan that waited: the cloud's answer when it counted it, else its refusal.
 * @typedef {{entry: OutboxEntry, answer: any, error: Error|null, text: string}} OutboxOutcome
 */

/** The outbox's state, made at its first use with the scans kept on the device. */
function outboxState() {
  coreState.outbox ||= { waiting: outboxRead(), flushing: false, ready: false, timer: null, handlers: {} };
  return coreState.outbox;
}

/** The local storage key of the scans that wait (the key of signin/session.js's family). */
function outboxKey() {
  return storageKey('outbox');
}

/** The scans kept on the device, oldest first. */
function outboxRead() {
  try {
    const list = JSON.parse(localStorage.getItem(outboxKey()) || '[]');
    return Array.isArray(list) ? list.filter((e) => e && typeof e.id === 'string' && typeof e.fn === 'string') : [];
  } catch (e) {
    return [];
  }
}

/** Keeps the waiting scans on the device. */
function outboxWrite() {
  const box = outboxState();
  if (box.waiting.length) localStorage.setItem(outboxKey(), JSON.stringify(box.waiting));
  else localStorage.removeItem(outboxKey());
}

/** The signed-in account, as a waiting scan names it. */
function outboxAccount() {
  const auth = signinState.auth;
  const user = auth && /** @type {{user?: {id?: *, email?: *}}} */ (auth).user;
  return String((user && (user.id || user.email)) || '');
}

/** The buyer the signed-in account works for now, as a waiting scan names it. */
function outboxBuyer() {
  const context = signinState.context;
  return String((context && context.client_id) ?? '');
}

/**
 * Waits this many milliseconds.
 * @param {number} ms
 */
function outboxPause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Whether an error is the cloud's answer to the scan itself, which therefore was not counted
 * (a resend of a scan the cloud had counted is answered with its first answer, never refused).
 * Refusals before the scan ran (sign-in, rights) and failures of the service say nothing of it.
 * @param {*} error
 */
function outboxRefused(error) {
  return Boolean(error && error.fn) && OUTBOX_REFUSED_STATUSES.includes(Number(error.status));
}

/**
 * One sending of a scan's call, under the given session (the signed-in user's by default).
 * @param {OutboxEntry} entry
 * @param {CallSession} [session]
 */
function outboxDeliver(entry, session) {
  if (entry.fn === SCAN_BATCH_FUNCTION) return sendScanEvent(entry.args.p_events[0]);
  return rpc(entry.fn, entry.args, session);
}

/**
 * Sends a scan and gives the cloud's answer. An attempt that gets no answer is sent again after
 * each resend pause. The answer's refusal goes to the caller as it is; a scan whose outcome stays
 * unknown is kept (with `keep`) and fails with the not-yet-confirmed message (`waiting` set on the
 * error), else fails with "No connection ...".
 * @param {object} scan
 * @param {string} scan.fn the database function
 * @param {function(string): {[name: string]: any}} scan.args its arguments, given the scan's event id
 * @param {string} scan.barcode the code the person scanned, shown while it waits
 * @param {string} [scan.kind] which workspace confirms it if it has to wait (see outboxOnConfirmed)
 * @param {boolean} [scan.keep] kept to be confirmed later when its outcome is unknown (adds); false for a read
 * @param {CallSession} [scan.session]
 * @returns {Promise<any>}
 */
async function outboxSend({ fn, args, barcode, kind = '', keep = true, session }) {
  const id = uuid();
  /** @type {OutboxEntry} */
  const entry = {
    id, kind, fn, args: args(id), barcode: String(barcode ?? ''),
    account: outboxAccount(), buyer: outboxBuyer(), made_at: new Date().toISOString(),
  };
  let unanswered = false;
  for (let attempt = 0; ; attempt += 1) {
    try {
      const answer = await outboxDeliver(entry, session);
      outboxSettledNote();
      return answer;
    } catch (error) {
      if (gotNoAnswer(error)) unanswered = true;
      if (gotNoAnswer(error) && attempt < OUTBOX_RESEND_DELAYS_MS.length) {
        await outboxPause(OUTBOX_RESEND_DELAYS_MS[attempt]);
        continue;
      }
      // Every sending was answered, or the cloud refused the scan itself: the outcome is known.
      if (!unanswered || outboxRefused(error)) throw error;
      if (!keep) throw cloudError(NO_CONNECTION_TEXT);
      throw outboxKeep(entry);
    }
  }
}

/**
 * Keeps a scan whose outcome is unknown, shows it in the header, and gives the error its caller
 * shows in the scan's status line.
 * @param {OutboxEntry} entry
 */
function outboxKeep(entry) {
  const box = outboxState();
  box.waiting.push(entry);
  outboxWrite();
  outboxDrawNote();
  outboxScheduleRetry();
  const error = /** @type {Error & {waiting?: boolean}} */ (new Error(outboxWaitingText(entry)));
  error.waiting = true;
  return error;
}

/**
 * The scan's own status line when it has to wait.
 * @param {OutboxEntry} entry
 */
function outboxWaitingText(entry) {
  const count = outboxState().waiting.length;
  return `NOT YET CONFIRMED · ${entry.barcode} · no answer from Quenor Global cloud. ` +
    `${outboxScansText(count)} waiting: do not scan ${count === 1 ? 'this garment' : 'these garments'} again; ` +
    'they are sent again as soon as the cloud answers.';
}

/**
 * "1 scan", "2 scans".
 * @param {number} count
 */
function outboxScansText(count) {
  return `${count} ${count === 1 ? 'scan' : 'scans'}`;
}

/**
 * The tone of a scan's failure in its status line: a scan that waits is work in progress.
 * @param {*} error
 */
function scanFailureTone(error) {
  return error && error.waiting === true ? 'warn' : 'bad';
}

/* ---- The header note ---- */

/**
 * Writes the header note: its text and tone; an empty text hides it.
 * @param {string} text
 * @param {string} [tone]
 */
function outboxNote(text, tone = '') {
  const note = document.getElementById(OUTBOX_NOTE_ID);
  if (!note) return;
  note.className = 'status outbox-note' + (tone ? ' ' + tone : '') + (text ? '' : ' hidden');
  note.textContent = text;
}

/** Shows the waiting scans in the header (or hides the note when none waits). */
function outboxDrawNote() {
  const waiting = outboxState().waiting;
  if (!waiting.length) {
    outboxNote('');
    return;
  }
  const codes = waiting.slice(0, OUTBOX_LISTED_CODES).map((e) => e.barcode);
  if (waiting.length > OUTBOX_LISTED_CODES) codes.push(`+${waiting.length - OUTBOX_LISTED_CODES} more`);
  outboxNote(`${outboxScansText(waiting.length).toUpperCase()} NOT YET CONFIRMED · ${codes.join(', ')} · ` +
    'Do not scan these garments again: they are sent again as soon as Quenor Global cloud answers.', 'warn');
}

/** After a scan counted at once: the note keeps showing what still waits, and nothing else. */
function outboxSettledNote() {
  if (!outboxState().waiting.length) outboxNote('');
}

/* ---- Sending the waiting scans again ---- */

/**
 * Registers how a workspace shows a scan of its kind that was confirmed (or refused) later.
 * @param {string} kind
 * @param {function(OutboxOutcome): (void|Promise<void>)} handler
 */
function outboxOnConfirmed(kind, handler) {
  outboxState().handlers[kind] = handler;
}

/**
 * The cloud answered a call: the indicator shows ONLINE, and the scans that wait go out again.
 * Called by every call that got an answer (signin/session.js).
 */
function cloudAnswered() {
  net(true);
  const box = outboxState();
  if (box.ready && !box.flushing && outboxMine().length) setTimeout(outboxFlush, 0);
}

/** Starts sending waiting scans: the signed-in workspace is loaded. Run once by sign-in. */
function outboxStart() {
  const box = outboxState();
  box.ready = true;
  outboxDrawNote();
  if (outboxMine().length) setTimeout(outboxFlush, 0);
}

/** The waiting scans of the signed-in account and the buyer it works for, oldest first. */
function outboxMine() {
  const account = outboxAccount();
  if (!account || !signinState.auth || !signinState.auth.access_token) return [];
  const buyer = outboxBuyer();
  return outboxState().waiting.filter((e) => e.account === account && (!e.buyer || e.buyer === buyer));
}

/** Tries again later while scans of the signed-in account wait (one timer at a time). */
function outboxScheduleRetry() {
  const box = outboxState();
  clearTimeout(box.timer ?? undefined);
  box.timer = box.ready && outboxMine().length ? setTimeout(() => { box.timer = null; outboxFlush(); }, OUTBOX_RETRY_MS) : null;
}

/**
 * Sends every waiting scan of the signed-in account again, oldest first, each with its own
 * event id; stops at the first that still gets no answer. A scan the cloud answers leaves the
 * outbox and its workspace shows it; one it refuses leaves it too, shown as not counted.
 */
async function outboxFlush() {
  const box = outboxState();
  if (!box.ready || box.flushing) return;
  box.flushing = true;
  try {
    for (const entry of outboxMine()) {
      /** @type {OutboxOutcome} */
      let outcome;
      try {
        outcome = { entry, answer: await outboxDeliver(entry), error: null, text: `CONFIRMED · ${entry.barcode} counted once` };
      } catch (error) {
        if (!outboxRefused(error)) break;
        outcome = { entry, answer: null, error, text: `NOT COUNTED · ${entry.barcode} · ${errorMessage(error)} Scan this garment again.` };
      }
      box.waiting = box.waiting.filter((e) => e.id !== entry.id);
      outboxWrite();
      outboxShowOutcome(outcome);
    }
  } finally {
    box.flushing = false;
    outboxScheduleRetry();
  }
}

/**
 * Shows what became of a waiting scan: in the header (with what still waits) and through the
 * workspace that made it.
 * @param {OutboxOutcome} outcome
 */
function outboxShowOutcome(outcome) {
  const left = outboxState().waiting.length;
  outboxNote(outcome.text + (left ? ` · ${outboxScansText(left)} still waiting` : ''), outcome.error ? 'bad' : 'ok');
  const handler = outboxState().handlers[outcome.entry.kind];
  // A handler shows its own failures in its workspace; the outbox is done with the scan either way.
  if (handler) Promise.resolve().then(() => handler(outcome)).catch(() => {});
}
