// Entering and leaving the fabric workspace: the one-click exchange of the signed-in session for
// a fabric session of its own, the calls made under it, the company context with its location
// pickers, and the switch of views.
// The signed-in session is only read here (its token asks for the one-click hand-off); every
// fabric call goes out under FABRIC_SESSION, so a renewal during one replaces the fabric session
// and never the stored main session. Leaving reloads the page, which starts again from the stored
// main session.
// Writes fabricState (state.js). Calls serverFunction, req, rpc, signInHeaders (signin/session.js),
// setLogin (signin/signin.js), fabricTabs, fabricRefresh, fabricLedger (ledger.js).

const FABRIC_ONE_CLICK_FUNCTION = 'quenor-vantle-staff-one-click';
const FABRIC_WORKSPACE_NAME = 'inventory_manager';
const FABRIC_CONTEXT_FUNCTION = 'quenor_company_session_context_v299';
const FABRIC_CONNECTING_HTML =
  '<span class="fabric-connecting"><strong>CONNECTING…</strong><span>Opening Fabric Inventory</span></span>';
/** Views the fabric view replaces while it is open. */
const FABRIC_HIDDEN_VIEWS = ['loginView', 'accessView', 'appView'];

/**
 * Calls a database function under the fabric session and gives its answer; errors reach the
 * caller unchanged. A renewal during the call replaces the fabric session only. The answer has
 * the function's declared type, as rpc's.
 * @template {string} N
 * @param {N} name
 * @param {object} [args]
 * @returns {Promise<N extends keyof RpcAnswers ? RpcAnswers[N] : any>}
 */
function frpc(name, args = {}) {
  return rpc(name, args, FABRIC_SESSION);
}

/**
 * Exchanges the signed-in session for a fabric session: the one-click hand-off, then the
 * verification of its token hash. Gives the fabric session record (with `expires_at`).
 * @returns {Promise<AuthRecord>}
 */
async function fabricSignIn() {
  const handoff = await serverFunction(FABRIC_ONE_CLICK_FUNCTION, { workspace: FABRIC_WORKSPACE_NAME }, MAIN_SESSION,
    { failure: sentence('QP530') });
  const session = await req('/auth/v1/verify', {
    method: 'POST',
    headers: signInHeaders(),
    body: JSON.stringify({ type: 'email', token_hash: handoff && handoff.token_hash }),
  });
  return stampExpiry(session);
}

/**
 * Opens the fabric workspace from an entry control (anything bearing data-fabric-login).
 * A failure before the view opens shows in the status line the control names in
 * data-fabric-status (the sign-in view's when it names none) and gives the control back.
 * @param {HTMLElement} control
 */
async function fabricOneClick(control) {
  const content = control.innerHTML;
  /** @type {HTMLButtonElement} */ (control).disabled = true;
  control.innerHTML = FABRIC_CONNECTING_HTML;
  try {
    fabricState.auth = await fabricSignIn();
    fabricState.context = await frpc(FABRIC_CONTEXT_FUNCTION, {});
    fabricFillLocations();
    fabricShowView();
  } catch (error) {
    fabricState.auth = null;
    fabricState.context = null;
    fabricEntryFailed(control, errorMessage(error));
    /** @type {HTMLButtonElement} */ (control).disabled = false;
    control.innerHTML = content;
    return;
  }
  // The panel switch asks for a ledger load of its own; the busy flag makes the later one a no-op.
  fabricTabs('ledger');
  // The entry control is gone with its view: the focus starts on the selected panel tab.
  $('fTabLedger').focus({ preventScroll: true });
  await fabricRefresh();
  await fabricLedger();
}

/**
 * Shows why the workspace could not be opened, in the status line of the control's view.
 * @param {HTMLElement} control
 * @param {string} message
 */
function fabricEntryFailed(control, message) {
  const statusId = control.getAttribute('data-fabric-status');
  if (statusId) setStatus(statusId, message, 'bad');
  else setLogin(message, 'bad');
}

/** Replaces every other view by the fabric view. */
function fabricShowView() {
  document.body.classList.add('fabric-open');
  for (const id of FABRIC_HIDDEN_VIEWS) $(id).classList.add('hidden');
  $('fabricView').classList.remove('hidden');
}

/** The fabric locations: the context's locations that are not shipping facilities, in order. */
function fabricLocs() {
  const context = fabricState.context;
  const all = context && Array.isArray(context.locations) ? context.locations : [];
  return all.filter((l) => locationType(l) !== 'shipping_facility');
}

/**
 * Fills the move picker (fabric locations only, the first preselected) and the receive picker
 * ("Use default location", then the fabric locations), and preselects the context's default.
 */
function fabricFillLocations() {
  const options = fabricLocs().map((l) => `<option value="${esc(l.id)}">${esc(l.name)}</option>`).join('');
  const move = $('fMoveLoc');
  const receive = $('fReceiveLoc');
  move.innerHTML = options;
  receive.innerHTML = '<option value="">Use default location</option>' + options;
  const fallback = fabricState.context ? fabricState.context.default_location_id : null;
  if (fallback === null || fallback === undefined || fallback === '') return;
  const id = String(fallback);
  receive.value = id;
  if (fabricHasOption(move, id)) move.value = id;
}

/**
 * Whether a picker has an option with this value.
 * @param {HTMLInputElement} picker
 * @param {string} value
 */
function fabricHasOption(picker, value) {
  const select = /** @type {HTMLSelectElement} */ (/** @type {*} */ (picker));
  return Array.from(select.options || []).some((o) => o.value === value);
}

/** Leaves the workspace: forgets the fabric session and reloads the page (nothing is sent). */
function fabricExit() {
  fabricState.auth = null;
  fabricState.context = null;
  fabricState.current = null;
  document.body.classList.remove('fabric-open');
  $('fabricView').classList.add('hidden');
  $('loginView').classList.remove('hidden');
  location.reload();
}

/** Wires every entry control (anything bearing data-fabric-login) and the exit button. */
function bindFabricEntry() {
  document.querySelectorAll('[data-fabric-login]').forEach((control) => {
    control.addEventListener('click', () => fabricOneClick(/** @type {HTMLElement} */ (control)));
  });
  $('fabricExit').addEventListener('click', fabricExit);
}
