// The console's calls to the service that serves it: the publishable key the service wrote into
// the document, the owner's sign-in (the same endpoint and tokens as the app, kept in this tab's
// session storage only), token renewal, database calls and the set-password exchange.
// Reads and writes consoleState.auth.

const CONSOLE_AUTH_KEY = 'quenor_console_v1_auth';
const RENEW_MARGIN_S = 90;
const CONSOLE_NO_CONNECTION_TEXT = 'No connection to the Quenor Global cloud. Nothing was changed.';
const OWNERS_ONLY_TEXT = 'This account is not an owner. The company console is for owner accounts only.';

/** The service's publishable key, as it wrote it into this document. */
function consoleApiKey() {
  const meta = /** @type {HTMLMetaElement|null} */ (document.querySelector('meta[name="quenor-api-key"]'));
  return meta ? meta.content : '';
}

/**
 * An Error with the service's message and the HTTP status.
 * @param {string} message
 * @param {number} status
 */
function consoleError(message, status) {
  const e = /** @type {Error & {status: number}} */ (new Error(message));
  e.status = status;
  return e;
}

/**
 * POSTs JSON to a path of the service and gives the parsed answer; a failure throws its message.
 * @param {string} path
 * @param {object} body
 * @param {string} [token] the bearer token, for database functions
 */
async function post(path, body, token) {
  /** @type {Record<string, string>} */
  const headers = { apikey: consoleApiKey(), 'Content-Type': 'application/json', Accept: 'application/json' };
  if (token) headers.Authorization = 'Bearer ' + token;
  let response;
  let text;
  try {
    response = await fetch(path, { method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store' });
    text = await response.text();
  } catch (e) {
    throw consoleError(CONSOLE_NO_CONNECTION_TEXT, 0);
  }
  let answer = {};
  try {
    answer = text ? JSON.parse(text) : {};
  } catch (e) {
    answer = { message: text };
  }
  if (response.status < 200 || response.status > 299) {
    const a = /** @type {Record<string, any>} */ (answer);
    throw consoleError(String(a.message || a.msg || a.error_description || a.error || 'Cloud error ' + response.status),
      response.status);
  }
  return /** @type {any} */ (answer);
}

/**
 * Keeps a sign-in answer with the time it expires.
 * @param {any} answer
 */
function keepAuth(answer) {
  consoleState.auth = { ...answer, expires_at: Math.floor(Date.now() / 1000) + (Number(answer.expires_in) || 3600) };
  sessionStorage.setItem(CONSOLE_AUTH_KEY, JSON.stringify(consoleState.auth));
}

/** The sign-in kept in this tab, if any. */
function storedAuth() {
  try {
    const auth = JSON.parse(sessionStorage.getItem(CONSOLE_AUTH_KEY) || 'null');
    return auth && typeof auth === 'object' && auth.access_token ? auth : null;
  } catch (e) {
    return null;
  }
}

/**
 * Password sign-in.
 * @param {string} email
 * @param {string} password
 */
async function signInWithPassword(email, password) {
  keepAuth(await post('/auth/v1/token?grant_type=password', { email, password }));
}

/** Forgets the sign-in of this tab. */
function forgetAuth() {
  consoleState.auth = null;
  sessionStorage.removeItem(CONSOLE_AUTH_KEY);
}

/** Renews the access token with the refresh token (one renewal at a time). */
let consoleRenewal = /** @type {Promise<void>|null} */ (null);
function renewAuth() {
  consoleRenewal ||= (async () => {
    if (!consoleState.auth) throw consoleError('Sign in first.', 401);
    keepAuth(await post('/auth/v1/token?grant_type=refresh_token', { refresh_token: consoleState.auth.refresh_token }));
  })().finally(() => { consoleRenewal = null; });
  return consoleRenewal;
}

/**
 * Calls a console database function as the signed-in owner. A token close to its end is renewed
 * first; a 401 renews it and asks once more. A 403 says the account is not an owner.
 * @param {string} name
 * @param {object} [args]
 */
async function call(name, args = {}) {
  if (!consoleState.auth) throw consoleError('Sign in first.', 401);
  if ((Number(consoleState.auth.expires_at) || 0) - Date.now() / 1000 < RENEW_MARGIN_S) await renewAuth();
  try {
    return await post('/rest/v1/rpc/' + name, args, consoleState.auth.access_token);
  } catch (e) {
    const status = /** @type {{status?: number}} */ (e).status;
    if (status === 403) throw consoleError(OWNERS_ONLY_TEXT, 403);
    if (status !== 401) throw e;
  }
  await renewAuth();
  return post('/rest/v1/rpc/' + name, args, consoleState.auth.access_token);
}
