// Workspace routing: which workspace a role sees, with its titles and pills; the working
// location; and the reload of the visible workspace.
// Owns the role matrix ROLE_VIEWS. Reads context, role and selectedLocation; writes
// selectedLocation. Reaches the workspaces through the core's workspace table (their containers
// and refresh), never by name.

const WORKSPACE_TITLE_PREFIX = 'QUENOR GLOBAL · ';

/**
 * What one role sees, each text given the context's buyer name (or the empty text).
 * @typedef {{workspace: string, title: function(string): string, sub: function(string): string,
 *   pill: string, start: function(): (HTMLElement|null)}} RoleView
 */

/**
 * What each role sees: its workspace (by name in the workspace table, which gives its container
 * and refresh), title (after "QUENOR GLOBAL · "), sub-line and role pill (each given the
 * context's buyer name, or the empty text), and the workspace's main control, which has the focus
 * when the workspace opens: the scan field where the first page has one, the search field of the
 * buyer's stock, else the selected tab, from which the arrow keys reach the other pages.
 * @type {Record<string, RoleView>}
 */
const ROLE_VIEWS = {
  buyer: {
    workspace: 'owner',
    title: (client) => (client || 'BUYER') + ' INVENTORY',
    sub: () => 'Inventory only · read-only Buyer view',
    pill: 'BUYER',
    start: () => $('oInvSearch'),
  },
  owner: {
    workspace: 'owner',
    title: () => 'OWNER',
    sub: () => 'Executive inventory · shipments · financials · alerts',
    pill: 'OWNER',
    start: () => selectedRoleTab('owner'),
  },
  shipment_facility: {
    workspace: 'shipment',
    title: (client) => 'SHIPMENT · ' + (client || 'BUYER'),
    sub: (client) => 'Shipment builder for ' + (client || 'selected Buyer'),
    pill: 'SHIPMENT',
    start: () => $('scanInput'),
  },
  inventory_manager: {
    workspace: 'inventory',
    title: (client) => 'INVENTORY · ' + (client || 'BUYER'),
    sub: (client) => 'Receiving · stock control · alerts for ' + (client || 'selected Buyer'),
    pill: 'INVENTORY',
    start: () => selectedRoleTab('inv'),
  },
  sales_erp: {
    workspace: 'sales',
    title: () => 'SALES ERP',
    sub: () => 'Retail / online sales · returns · stock',
    pill: 'SALES ERP',
    start: () => selectedRoleTab('sales'),
  },
};

/**
 * The view of a role; a role we do not know is shown as sales.
 * @param {string} roleName
 */
function signinRoleView(roleName) {
  return Object.prototype.hasOwnProperty.call(ROLE_VIEWS, roleName) ? ROLE_VIEWS[roleName] : ROLE_VIEWS.sales_erp;
}

/**
 * The workspace a role's view shows, from the workspace table.
 * @param {RoleView} view
 * @returns {Workspace}
 */
function roleWorkspace(view) {
  const workspace = workspaceNamed(view.workspace);
  if (!workspace) throw new Error(`no workspace ${view.workspace}`);
  return workspace;
}

/** The session context's buyer name as text, or the empty text. */
function contextClientName() {
  return signinState.context && signinState.context.client_name ? String(signinState.context.client_name) : '';
}

/** Shows the current role's workspace and writes the cloud bar, session card and pills. */
function showRole() {
  for (const id of workspaceContainers()) $(id).classList.add('hidden');
  const view = signinRoleView(signinState.role);
  const client = contextClientName();
  const title = view.title(client);
  $(roleWorkspace(view).container || '').classList.remove('hidden');
  $('workspaceTitle').textContent = WORKSPACE_TITLE_PREFIX + title;
  $('workspaceHeading').textContent = 'Quenor Global Inventory · ' + title;
  $('workspaceSub').textContent = view.sub(client);
  $('sessionTitle').textContent = title;
  $('sessionMeta').textContent = signinState.role === 'buyer'
    ? (client || 'Buyer') + ' · inventory-only access'
    : (client || 'Quenor Global') + ' · live Supabase role ' + signinState.role;
  $('rolePill').textContent = view.pill;
  if (signinState.role === 'buyer') {
    $('locationWrap').classList.add('hidden');
    $('locationPill').textContent = 'BUYER INVENTORY';
    applyBuyerInventoryOnly();
    return;
  }
  setupLocations();
}

/** Limits the owner workspace to its STOCK page, the only one a buyer may see. */
function applyBuyerInventoryOnly() {
  document.querySelectorAll('[data-owner-page]').forEach((page) => {
    page.classList.toggle('active', page.getAttribute('data-owner-page') === 'inventory');
  });
  document.querySelectorAll('[data-owner-tab]').forEach((tab) => {
    const stock = tab.getAttribute('data-owner-tab') === 'inventory';
    tab.classList.toggle('hidden', !stock);
    markActive(tab, stock);
  });
}

/**
 * Puts the focus on the shown workspace's main control (see ROLE_VIEWS), without scrolling: the
 * workspace opens at its top.
 */
function focusWorkspaceStart() {
  const control = signinRoleView(signinState.role).start();
  if (control) control.focus({ preventScroll: true });
}

/** The working locations the current role may pick, in the context's order. */
function roleLocations() {
  const all = (signinState.context && Array.isArray(signinState.context.locations)) ? signinState.context.locations : [];
  if (signinState.role === 'owner') return all;
  return all.filter((l) => locationType(l) !== 'shipping_facility');
}

/**
 * Sets up the working-location selector: the role's locations, the working location kept when it
 * is listed, otherwise the default one (stored), and the location pill.
 */
function setupLocations() {
  const wrap = $('locationWrap');
  if (signinState.role === 'shipment_facility') {
    wrap.classList.add('hidden');
    signinState.selectedLocation = '';
    $('locationPill').textContent = 'SHIPMENT CLOUD';
    return;
  }
  const listed = roleLocations();
  if (!listed.length) {
    wrap.classList.add('hidden');
    signinState.selectedLocation = '';
    $('locationPill').textContent = 'NO LOCATION';
    return;
  }
  wrap.classList.remove('hidden');
  const isListed = (/** @type {*} */ id) => listed.some((l) => String(l.id) === String(id));
  if (!signinState.selectedLocation || !isListed(signinState.selectedLocation)) {
    // The default is taken only from the listed locations, so the working location is always
    // one the selector shows (a shipping facility is never the working location of these roles).
    const preferred = defaultWarehouse();
    const chosen = preferred && isListed(preferred.id) ? preferred : listed[0];
    signinState.selectedLocation = String(chosen.id);
    localStorage.setItem(LOC_KEY, signinState.selectedLocation);
  }
  $('locationSelect').innerHTML = listed
    .map((l) => `<option value="${esc(l.id)}">${esc(l.name)}</option>`)
    .join('');
  $('locationSelect').value = signinState.selectedLocation;
  const current = listed.find((l) => String(l.id) === String(signinState.selectedLocation));
  $('locationPill').textContent = current ? String(current.name ?? '') : 'LOCATION';
}

/** The user picked another working location: keep it and reload the workspace. */
async function changeLocation() {
  signinState.selectedLocation = $('locationSelect').value;
  localStorage.setItem(LOC_KEY, signinState.selectedLocation);
  setupLocations();
  await refreshCurrentRole();
}

/** Reloads the visible workspace's data; the outcome shows in the cloud bar's sub-line. */
async function refreshCurrentRole() {
  const sub = $('workspaceSub');
  sub.textContent = sentence('QP120');
  try {
    const workspace = signinState.role ? roleWorkspace(signinRoleView(signinState.role)) : null;
    if (workspace && workspace.refresh) await workspace.refresh(signinState.role);
    sub.textContent = 'LIVE SYNC · ' + new Date().toLocaleTimeString();
  } catch (error) {
    console.error(error);
    sub.textContent = 'SYNC ERROR · ' + errorMessage(error);
  }
}
