// The page's gateway to the cloud: local storage keys, the device id, the network indicator in the
// header, the signed-in session with its renewal, and the three call functions: `req` for the
// sign-in endpoints, `rpc` for database functions and `serverFunction` for server functions.
// Every scan goes out through the outbox (core/outbox.js), which calls `rpc`.
// The indicator follows the calls: a call that cannot reach the cloud shows OFFLINE, the next
// answer of any kind ONLINE (cloudAnswered, core/outbox.js, which also sends the scans that wait).
// Reads and writes signinState (state.js): the session record, the device id, the scanner session
// and the working location. Calls: colourDisplay (values), SUPABASE_URL and SUPABASE_KEY (settings).

const STORAGE_PREFIX = 'quenorglobal_inventory_v426_';
const AUTH_KEY = storageKey('auth');
const LOC_KEY = storageKey('location');
const SESSION_KEY = storageKey('scan_session');
const DEVICE_KEY = storageKey('device');

/** Renew the access token when fewer seconds than this remain before it expires. */
const TOKEN_RENEW_MARGIN_S = 90;
/** Lifetime assumed for a sign-in answer that names none. */
const DEFAULT_TOKEN_LIFETIME_S = 3600;


/** Error fields read, in this order, from a failed sign-in answer and a failed database call. */
const SIGN_IN_ERROR_FIELDS = ['message', 'msg', 'error_description', 'error', 'hint', 'code'];
const RPC_ERROR_FIELDS = ['message', 'error', 'hint'];

/**
 * The local storage key of one thing the page keeps.
 * @param {string} what
 * @public
 */
function storageKey(what) {
  return STORAGE_PREFIX + what;
}

/* ---- Local storage ---- */

/**
 * A stored value parsed from JSON; the default when missing, null or not valid JSON.
 * @param {string} key
 * @param {*} fallback
 */
function read(key, fallback) {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return fallback;
    const value = JSON.parse(text);
    return value === null ? fallback : value;
  } catch (e) {
    return fallback;
  }
}

/**
 * Stores a value as JSON text.
 * @param {string} key
 * @param {*} value
 */
function write(key, value) {
  localStorage.setItem(key, JSON.stringify(value));
}

/**
 * A stored plain-text value, or the empty text.
 * @param {string} key
 */
function signinReadText(key) {
  return localStorage.getItem(key) || '';
}

/**
 * Takes the stored session, working location, scanner session and device id at page start.
 * @public
 */
function loadStoredSession() {
  const stored = read(AUTH_KEY, null);
  resetSigninState();
  signinState.auth = stored && typeof stored === 'object' ? stored : null;
  signinState.selectedLocation = signinReadText(LOC_KEY);
  signinState.scannerSessionId = signinReadText(SESSION_KEY);
  signinState.deviceId = signinReadText(DEVICE_KEY);
  if (!signinState.deviceId) {
    signinState.deviceId = 'mobile-' + uuid();
    localStorage.setItem(DEVICE_KEY, signinState.deviceId);
  }
}

/**
 * A new random UUID (8-4-4-4-12 lower-case hexadecimal digits, version 4).
 * @public
 */
function uuid() {
  if (globalThis.crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
    const r = Math.floor(Math.random() * 16);
    return (c === 'x' ? r : 8 + (r % 4)).toString(16);
  });
}

/* ---- Network indicator ---- */

/**
 * Shows the cloud connection in the header: a green or orange dot and its label.
 * @param {boolean} ok
 * @param {string} [label]
 * @public
 */
function net(ok, label) {
  $('netDot').className = ok ? 'dot ok' : 'dot off';
  $('netText').textContent = label || (ok ? 'ONLINE' : 'OFFLINE');
}

/**
 * Follows the browser's online and offline events in the header indicator.
 * @public
 */
function bindNetworkIndicator() {
  window.addEventListener('online', () => net(true));
  window.addEventListener('offline', () => net(false));
}

/* ---- Session record ---- */

/** The current time in whole seconds since the epoch. */
function signinNowSeconds() {
  return Math.floor(Date.now() / 1000);
}

/**
 * Sets `expires_at` on a sign-in answer: now plus `expires_in`, or plus 3600 when it has none.
 * @param {*} answer
 * @public
 */
function stampExpiry(answer) {
  const record = answer && typeof answer === 'object' ? answer : {};
  record.expires_at = signinNowSeconds() + (Number(record.expires_in) || DEFAULT_TOKEN_LIFETIME_S);
  return record;
}

/**
 * The message of an error (or the thrown value as text; nothing gives the empty text).
 * @param {*} error
 * @public
 */
function errorMessage(error) {
  return String((error !== null && typeof error === 'object' ? error.message : error) ?? '');
}

/**
 * An Error with the given message and, when known, the HTTP status that caused it.
 * @param {string} message
 * @param {number} [status]
 * @public
 */
function cloudError(message, status) {
  const error = /** @type {Error & {status?: number}} */ (new Error(message));
  if (status) error.status = status;
  return error;
}

/**
 * Headers of a sign-in request: the public key and a JSON body, no bearer token.
 * @public
 */
function signInHeaders() {
  return { apikey: SUPABASE_KEY, 'Content-Type': 'application/json' };
}

/**
 * Headers of a database call: the public key, the bearer token of the session, JSON both ways.
 * @param {CallSession} session
 */
function authHeaders(session = MAIN_SESSION) {
  return {
    apikey: SUPABASE_KEY,
    Authorization: 'Bearer ' + ((session.auth && session.auth.access_token) || ''),
    'Content-Type': 'application/json',
    Accept: 'application/json',
  };
}

/* ---- Answers ---- */

/**
 * An answer body: empty gives {}, JSON its value, anything else an object with that `message`.
 * @param {string} text
 */
function signinParseAnswer(text) {
  if (!text) return {};
  try {
    return JSON.parse(text);
  } catch (e) {
    return { message: text };
  }
}

/**
 * The first non-empty of the named fields of an error body, as text, or the empty text.
 * @param {*} body
 * @param {string[]} fields
 */
function firstErrorText(body, fields) {
  if (!body || typeof body !== 'object') return '';
  for (const field of fields) {
    const value = body[field];
    if (value !== undefined && value !== null && String(value) !== '') return String(value);
  }
  return '';
}

/**
 * Whether an HTTP status is a success (200 to 299).
 * @param {number} status
 */
function signinIsSuccess(status) {
  return status >= 200 && status <= 299;
}

/* ---- Calls ---- */

/**
 * Whether a call failed without any answer from the cloud (no connection, or the connection
 * dropped before the answer was read): the request may or may not have reached the cloud.
 * @param {*} error
 * @public
 */
function gotNoAnswer(error) {
  return error !== null && typeof error === 'object' && error.noAnswer === true;
}

/**
 * One request to the cloud and its answer's text. A request that cannot be sent, or whose
 * answer cannot be read, shows OFFLINE and fails with the browser's error, marked as no answer;
 * any answer shows ONLINE.
 * @param {string} url
 * @param {RequestInit} options
 * @param {boolean} [file] read the answer as bytes (a Blob) when it is a success
 * @returns {Promise<{status: number, text: string, file: Blob|null}>}
 */
async function cloudFetch(url, options, file = false) {
  try {
    const response = await fetch(url, options);
    const bytes = file && signinIsSuccess(response.status) ? await response.blob() : null;
    const answer = { status: response.status, text: bytes ? '' : await response.text(), file: bytes };
    cloudAnswered();
    return answer;
  } catch (e) {
    net(false);
    const error = e !== null && typeof e === 'object' ? e : new Error(String(e));
    /** @type {Error & {noAnswer?: boolean}} */ (error).noAnswer = true;
    throw error;
  }
}

/**
 * Calls a sign-in endpoint and returns its parsed answer.
 * @param {string} path appended to the backend address
 * @param {{method?: string, headers?: Record<string, string>, body?: string}} [options]
 * @public
 */
async function req(path, options = {}) {
  let answer;
  try {
    answer = await cloudFetch(SUPABASE_URL + path, { ...options, cache: 'no-store' });
  } catch (e) {
    const error = cloudError(sentence('QP101'));
    /** @type {Error & {noAnswer?: boolean}} */ (error).noAnswer = true;
    throw error;
  }
  const body = signinParseAnswer(answer.text);
  if (!signinIsSuccess(answer.status)) {
    throw cloudError(firstErrorText(body, SIGN_IN_ERROR_FIELDS) || sentence('QP105', { status: answer.status }),
      answer.status);
  }
  return body;
}

/**
 * The signed-in user's own session: its record is `signinState.auth`, and a renewal is kept there
 * and in local storage. Calls under another session (see `rpc`) never read or write it.
 * @type {CallSession}
 * @public
 */
const MAIN_SESSION = {
  get auth() {
    return signinState.auth;
  },
  set auth(record) {
    signinState.auth = record;
  },
  keep(record) {
    write(AUTH_KEY, record);
  },
};

/**
 * Renews a session with its refresh token; the answer replaces its whole record.
 * @param {CallSession} [session] the main session unless another is given
 */
async function refreshToken(session = MAIN_SESSION) {
  // One renewal at a time per session: calls that find the token expiring together wait for the
  // same renewal, since the refresh token is spent by its first use.
  if (!session.renewal) session.renewal = renewSession(session).finally(() => { session.renewal = null; });
  return session.renewal;
}

/**
 * Renews a session with its refresh token (see refreshToken).
 * @param {CallSession} session
 */
async function renewSession(session) {
  if (!session.auth || !session.auth.refresh_token) throw cloudError(sentence('QP103'));
  const answer = await req('/auth/v1/token?grant_type=refresh_token', {
    method: 'POST',
    headers: signInHeaders(),
    body: JSON.stringify({ refresh_token: session.auth.refresh_token }),
  });
  // Signed out while the renewal was on its way: keeping its answer would sign the user back in.
  if (!session.auth) throw cloudError(sentence('QP102'));
  session.auth = stampExpiry(answer);
  if (session.keep) session.keep(session.auth);
}

/**
 * Makes sure a session has an access token with at least 90 seconds left, renewing it if not.
 * @param {CallSession} [session] the main session unless another is given
 */
async function ensureToken(session = MAIN_SESSION) {
  if (!session.auth || !session.auth.access_token) throw cloudError(sentence('QP102'));
  if ((Number(session.auth.expires_at) || 0) - signinNowSeconds() < TOKEN_RENEW_MARGIN_S) await refreshToken(session);
}

/**
 * Calls a database function and returns its answer with every colour name normalised.
 * A 401 answer renews the session and repeats the call once.
 * The call goes out under the given session (the fabric workspace passes its own) and only that
 * session is renewed; without one it goes out under the signed-in user's session. Calls under
 * different sessions may overlap freely: none of them swaps a session another call reads.
 * The answer has the type the cloud declares for the named function (RpcAnswers, generated from
 * the cloud's declarations into src/shared/answers.generated.js); a name the page only knows at
 * run time gives an untyped answer.
 * @template {string} N
 * @param {N} name the function's name
 * @param {object} [args] its `p_` arguments
 * @param {CallSession} [session] the session to call under
 * @returns {Promise<N extends keyof RpcAnswers ? RpcAnswers[N] : any>}
 * @public
 */
async function rpc(name, args = {}, session = MAIN_SESSION) {
  await ensureToken(session);
  const send = () => cloudFetch(SUPABASE_URL + '/rest/v1/rpc/' + name, {
    method: 'POST',
    headers: authHeaders(session),
    body: JSON.stringify(args || {}),
    // No cache mode of its own: a POST answer is never taken from the HTTP cache anyway, and
    // Chromium skips its CORS preflight cache for "no-store" requests, so every call would pay
    // a preflight round trip before it; as it is, one preflight per function serves for hours.
  });
  let answer = await send();
  if (answer.status === 401) {
    await refreshToken(session);
    answer = await send();
  }
  const body = signinParseAnswer(answer.text);
  if (!signinIsSuccess(answer.status)) {
    const error = /** @type {Error & {status?: number, fn?: string}} */ (cloudError(
      firstErrorText(body, RPC_ERROR_FIELDS) || sentence('QP105', { status: answer.status }), answer.status));
    // Marked as the function's own refusal; a refused renewal on the way (req) is not one.
    error.fn = name;
    throw error;
  }
  return normalizeColourPayload(body);
}

/**
 * Calls a server function and gives its answer: the parsed JSON object (a body that is not JSON
 * counts as an empty object), or with `file` the answer's bytes. A refusal fails with the
 * answer's `error`, else `failure`, else "Cloud error " and the status.
 * @param {string} name the function's name
 * @param {object|Blob} body a JSON object, or a file sent as its bytes with its own media type
 * @param {CallSession} [session] the session whose token goes with it; the signed-in user's by default
 * @param {object} [options]
 * @param {boolean} [options.renew] the token is renewed as for every database call (when about to
 *   expire, and once after a 401); false sends it as it is, once
 * @param {boolean} [options.file] the answer is a file
 * @param {Record<string, string>} [options.headers] further request headers
 * @param {string} [options.failure] the error text of a refusal that names none
 * @returns {Promise<any>}
 * @public
 */
async function serverFunction(name, body, session = MAIN_SESSION, { renew = true, file = false, headers = {}, failure = '' } = {}) {
  if (renew) await ensureToken(session);
  else if (!session.auth || !session.auth.access_token) throw cloudError(sentence('QP102'));
  const isFile = typeof Blob !== 'undefined' && body instanceof Blob;
  const send = () => cloudFetch(SUPABASE_URL + '/functions/v1/' + name, {
    method: 'POST',
    headers: {
      apikey: SUPABASE_KEY,
      Authorization: 'Bearer ' + ((session.auth && session.auth.access_token) || ''),
      'Content-Type': isFile ? /** @type {Blob} */ (body).type || 'application/octet-stream' : 'application/json',
      ...headers,
    },
    body: isFile ? /** @type {Blob} */ (body) : JSON.stringify(body ?? {}),
    cache: 'no-store',
  }, file);
  let answer = await send();
  if (renew && answer.status === 401) {
    await refreshToken(session);
    answer = await send();
  }
  if (answer.file) return answer.file;
  const object = jsonObjectOf(answer.text);
  if (!signinIsSuccess(answer.status)) {
    throw cloudError(firstErrorText(object, ['error']) || failure || sentence('QP105', { status: answer.status }), answer.status);
  }
  return object;
}

/**
 * The JSON object of an answer body; anything else (not JSON, or not an object) gives {}.
 * @param {string} text
 * @returns {{[field: string]: any}}
 */
function jsonObjectOf(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' ? value : {};
  } catch (e) {
    return {};
  }
}

/**
 * A copy of a parsed answer in which every `colour` and `color`, at any depth, is shown text
 * (trimmed, inner white space collapsed, null made empty).
 * @param {*} value
 * @returns {*}
 */
function normalizeColourPayload(value) {
  if (Array.isArray(value)) return value.map(normalizeColourPayload);
  if (!value || typeof value !== 'object') return value;
  /** @type {{[key: string]: any}} */
  const copy = {};
  for (const key of Object.keys(value)) copy[key] = normalizeColourPayload(value[key]);
  if (Object.prototype.hasOwnProperty.call(copy, 'colour')) copy.colour = colourDisplay(copy.colour);
  if (Object.prototype.hasOwnProperty.call(copy, 'color')) copy.color = colourDisplay(copy.color);
  return copy;
}
