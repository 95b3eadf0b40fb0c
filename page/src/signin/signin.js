// Sign-in and buyer access: the sign-in view, password sign-in with its messages, showing the
// password, "Forgot password?", classifying the account (buyer, company staff, group staff), the
// buyer chooser of group staff, sign-out, and resuming a stored session at page start.
// Writes portalContext, context (the session context every workspace reads) and role of
// signinState (state.js). Calls req, rpc, ensureToken (session.js) and showRole, refreshCurrentRole,
// changeLocation (routing.js).

const SIGN_IN_BUTTON_TEXT = 'SIGN IN TO QUENOR GLOBAL';
const COMPANY_ROLES = ['owner', 'shipment_facility', 'inventory_manager', 'sales_erp'];
const TOP_VIEWS = ['loginView', 'accessView', 'appView'];

/* ---- Views ---- */

/**
 * Shows one of the sign-in view, the buyer chooser and the app view, and hides the others.
 * @param {string} id
 */
function signinShowView(id) {
  const changed = $(id).classList.contains('hidden');
  for (const view of TOP_VIEWS) $(view).classList.toggle('hidden', view !== id);
  // A view that replaces another starts at its top, not at the scroll position the last one had
  // (a phone scrolled down to the sign-in button would open the workspace scrolled down).
  if (changed) window.scrollTo(0, 0);
}

/**
 * Writes a message to the sign-in status line; kind "bad" for errors, empty for neutral.
 * @param {string} message
 * @param {string} [kind]
 * @public
 */
function setLogin(message, kind) {
  setStatus('loginStatus', message, kind);
}

/**
 * Writes a message to the buyer chooser's status line, with its tone.
 * @param {string} message
 * @param {string} [kind]
 */
function setAccess(message, kind) {
  setStatus('accessStatus', message, kind);
}

/* ---- Password sign-in ---- */

/**
 * The message shown for a failed sign-in.
 * @param {*} error
 */
function authErrorText(error) {
  const message = errorMessage(error).trim();
  const lower = message.toLowerCase();
  if (lower.includes('invalid login credentials') || lower.includes('invalid_credentials')) {
    return sentence('QP201', { website: COMPANY_DOMAIN });
  }
  if (lower.includes('email not confirmed') || lower.includes('email_not_confirmed')) {
    return sentence('QP202');
  }
  if (lower.includes('captcha')) {
    return sentence('QP203');
  }
  if (lower.includes('rate') || lower.includes('too many')) {
    return sentence('QP204');
  }
  return message || sentence('QP205');
}

/** Signs in with the typed e-mail address and password, then opens the account's workspace. */
async function ownerLogin() {
  const email = $('ownerEmail').value.trim().toLowerCase();
  const password = $('ownerPassword').value;
  if (!email) {
    setLogin(sentence('QP206'), 'bad');
    $('ownerEmail').focus();
    return;
  }
  if (!password) {
    setLogin(sentence('QP207'), 'bad');
    $('ownerPassword').focus();
    return;
  }
  const button = $('ownerLogin');
  setLogin(sentence('QP208'), '');
  button.disabled = true;
  button.textContent = 'SIGNING IN…';
  try {
    const answer = await req('/auth/v1/token?grant_type=password', {
      method: 'POST',
      headers: signInHeaders(),
      body: JSON.stringify({ email, password }),
    });
    signinState.auth = stampExpiry(answer);
    write(AUTH_KEY, signinState.auth);
    $('ownerPassword').value = '';
    await finishLogin();
  } catch (error) {
    setLogin(authErrorText(error), 'bad');
  } finally {
    button.disabled = false;
    button.textContent = SIGN_IN_BUTTON_TEXT;
  }
}

/** Shows or hides the typed password. */
function togglePasswordVisibility() {
  const field = $('ownerPassword');
  const button = $('togglePassword');
  const show = field.type === 'password';
  field.type = show ? 'text' : 'password';
  button.textContent = show ? 'HIDE' : 'SHOW';
  button.setAttribute('aria-label', show ? 'Hide password' : 'Show password');
}

/**
 * The company website's forgot-password page for a typed e-mail address (may be empty).
 * @param {string} email
 */
function forgotPasswordUrl(email) {
  return FORGOT_PASSWORD_URL + (email ? '?email=' + encodeURIComponent(email) : '');
}

/** Opens the company website's forgot-password page in a new window, with the typed address. */
function openForgotPassword() {
  window.open(forgotPasswordUrl($('ownerEmail').value.trim()), '_blank', 'noopener,noreferrer');
}

/* ---- Account classification ---- */

/** Loads what this account may see and keeps it as the portal context. */
async function loadPortalContext() {
  signinState.portalContext = await rpc('quenor_inventory_portal_context_v426', {});
  return signinState.portalContext;
}

/**
 * Opens the app view on the current role's workspace, with the focus on its main control, and
 * loads it.
 * @param {boolean} switchable
 */
async function enterRoleWorkspace(switchable) {
  signinShowView('appView');
  $('workspaceSwitchBtn').classList.toggle('hidden', !switchable);
  // Company staff never see the buyer chooser and its FABRIC card: their session card carries the
  // fabric workspace's entry instead. Buyers may not enter it.
  $('fabricLoginBtn').classList.toggle('hidden', switchable || signinState.role === 'buyer');
  showRole();
  focusWorkspaceStart();
  await refreshCurrentRole();
  // The workspace is drawn: scans this account left waiting on the device can be confirmed now.
  outboxStart();
}

/**
 * Classifies the signed-in account: buyers and company staff go to their workspace, group staff
 * to the buyer chooser.
 * @throws {Error} when a company account has no workspace role, or a context cannot be loaded
 */
async function finishLogin() {
  const portal = await loadPortalContext();
  const accessType = String((portal && portal.access_type) ?? '');
  if (accessType === 'buyer') {
    signinState.context = portal;
    signinState.role = 'buyer';
    await enterRoleWorkspace(false);
    return;
  }
  if (accessType === 'quenor_global') {
    showAccessChooser();
    return;
  }
  const company = await rpc('quenor_company_session_context_v299', {});
  const companyRole = String((company && company.company_role) ?? '').toLowerCase();
  signinState.context = company;
  signinState.role = companyRole;
  if (!COMPANY_ROLES.includes(companyRole)) {
    throw new Error(sentence('QP209'));
  }
  await enterRoleWorkspace(false);
}

/* ---- Buyer chooser (group staff) ---- */

/**
 * Fills and shows the buyer chooser from the portal context, with the focus on the buyer picker.
 * The header pills stay as they are.
 */
function showAccessChooser() {
  signinShowView('accessView');
  const portal = signinState.portalContext;
  const buyers = portal && Array.isArray(portal.buyers) ? portal.buyers : [];
  const name = portal ? portal.display_name || portal.user_email : '';
  $('accessIdentity').textContent = (name || 'Quenor Global') + ' · choose the Buyer you are working on';
  const select = $('buyerSelect');
  select.innerHTML = buyers.map((b) =>
    `<option value="${esc(b.id)}"${b.selected === true ? ' selected' : ''}>` +
    `${esc(b.name)}${b.buyer_email ? ' · ' + esc(b.buyer_email) : ''}</option>`).join('');
  const current = portal ? portal.client_id : null;
  if (current !== undefined && current !== null && current !== '' &&
      buyers.some((b) => String(b.id) === String(current))) {
    select.value = String(current);
  }
  setAccess(buyers.length ? sentence('QP210') : sentence('QP211'), '');
  select.focus({ preventScroll: true });
}

/**
 * Group staff open a workspace for the Buyer chosen in the chooser.
 * @param {"shipment"|"inventory"} workspace
 */
async function enterQuenorWorkspace(workspace) {
  const clientId = $('buyerSelect').value;
  if (!clientId) {
    setAccess(sentence('QN203'), 'bad');
    return;
  }
  setAccess(sentence('QP212', { workspace }), 'warn');
  try {
    await rpc('quenor_inventory_select_client_v426', { p_client_id: clientId });
    signinState.context = await loadPortalContext();
    signinState.role = workspace === 'shipment' ? 'shipment_facility' : 'inventory_manager';
  } catch (error) {
    setAccess(errorMessage(error), 'bad');
    return;
  }
  // A Buyer chosen afresh starts from its own default working location.
  signinState.selectedLocation = '';
  localStorage.removeItem(LOC_KEY);
  await enterRoleWorkspace(true);
}

/** WORKSPACES: back to the buyer chooser; on failure the current view stays as it is. */
async function openWorkspaceChooser() {
  try {
    await loadPortalContext();
  } catch (error) {
    return;
  }
  showAccessChooser();
}

/* ---- Sign-out and page start ---- */

/** Signs out: ends the scanner session, forgets the session, and reloads the page signed out. */
async function logout() {
  if (signinState.scannerSessionId) {
    try {
      await rpc('quenor_scanner_finish_session', { p_session_id: signinState.scannerSessionId });
    } catch (error) {
      // Sign-out goes on whether or not the scanner session could be finished.
    }
  }
  signinState.scannerSessionId = '';
  localStorage.removeItem(SESSION_KEY);
  forgetSession();
  signinState.context = null;
  signinState.portalContext = null;
  signinState.role = '';
  location.reload();
}

/** Forgets the signed-in session in memory and in storage. */
function forgetSession() {
  signinState.auth = null;
  localStorage.removeItem(AUTH_KEY);
}

/**
 * Page start: shows the network state, then resumes a stored session (renewing its token when
 * needed) into the account's workspace or the chooser. Any failure returns to the sign-in view
 * with "Sign in again: " and the reason, and forgets the stored session.
 * Marks the body with data-boot="done" once the first view is shown.
 * @public
 */
async function boot() {
  net(navigator.onLine !== false);
  if (signinState.auth && signinState.auth.access_token) {
    try {
      await ensureToken();
      await finishLogin();
    } catch (error) {
      forgetSession();
      signinShowView('loginView');
      setLogin(sentence('QP213', { reason: errorMessage(error) }), 'bad');
    }
  }
  document.body.dataset.boot = 'done';
}

/**
 * Wires the sign-in view, the buyer chooser, the cloud bar and the session card.
 * @public
 */
function bindSignIn() {
  $('loginAccountDomain').textContent = COMPANY_DOMAIN;
  $('ownerLogin').addEventListener('click', ownerLogin);
  $('ownerPassword').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') ownerLogin();
  });
  $('togglePassword').addEventListener('click', togglePasswordVisibility);
  $('forgotPasswordBtn').addEventListener('click', openForgotPassword);
  $('openShipmentWorkspace').addEventListener('click', () => enterQuenorWorkspace('shipment'));
  $('openInventoryWorkspace').addEventListener('click', () => enterQuenorWorkspace('inventory'));
  $('accessLogout').addEventListener('click', logout);
  $('workspaceSwitchBtn').addEventListener('click', openWorkspaceChooser);
  $('refreshRole').addEventListener('click', refreshCurrentRole);
  $('logoutBtn').addEventListener('click', logout);
  $('locationSelect').addEventListener('change', changeLocation);
}
