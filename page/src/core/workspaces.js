// The workspace table: each workspace adds itself once at load, with the line that ends its
// bind.js: its name, the container it shows in, its tab bar, how it binds, what to do when a page
// of it opens, and its refresh. The core's tab bars, the page start and routing reach the
// workspaces only through this table, so the core and the sign-in pieces name no workspace's
// function. Writes coreState.workspaces (only here).

/**
 * A workspace as the core knows it.
 * @typedef {Object} Workspace
 * @property {string} name 'owner', 'shipment', 'inventory', 'sales' or 'fabric'
 * @property {string} [container] id of the element it shows in as a signed-in role's workspace
 * @property {string} [tabs] short name of its tab bar: its tabs bear `data-<tabs>-tab`, its pages
 *   `data-<tabs>-page`
 * @property {function(): void} bind wires its controls, once at page start
 * @property {function(string): *} [pageOpened] a tab of its bar opened the page of this name
 * @property {function(string): Promise<void>} [refresh] reloads its data for the signed-in role
 *   (the role is given: the owner workspace is the buyer's STOCK view too)
 * @property {CallSession} [session] the backend session of its own that its calls go out under
 *   (the fabric workspace's), when not the signed-in user's
 */

/**
 * Adds a workspace to the table; a workspace adds itself once, at load. Its entry calls its
 * functions by name when they run (`bind: () => bindOwnerWorkspace()`), as the rest of the page
 * does, so a function declared again later is the one called.
 * @param {Workspace} workspace
 */
function addWorkspace(workspace) {
  if (workspaceNamed(workspace.name)) throw new Error(`workspace ${workspace.name} is added twice`);
  coreState.workspaces.push(Object.freeze({ ...workspace }));
}

/**
 * The workspace of this name, or null.
 * @param {string} name
 * @returns {Workspace|null}
 */
function workspaceNamed(name) {
  return coreState.workspaces.find((w) => w.name === name) || null;
}

/** The containers of the role workspaces, in the table's order. */
function workspaceContainers() {
  return coreState.workspaces.flatMap((w) => (w.container ? [w.container] : []));
}

/** Wires the tab bar of every workspace that has one: a click opens the tab's page. */
function bindWorkspaceTabs() {
  for (const w of coreState.workspaces) if (w.tabs) bindRoleTabs(w.tabs, `data-${w.tabs}-tab`);
}

/** Wires every workspace's controls, in the table's order; run once at page start. */
function bindWorkspaces() {
  for (const w of coreState.workspaces) w.bind();
}

/**
 * The session of a workspace that runs under its own session and is signed in (holds an access
 * token), or null.
 * @returns {CallSession|null}
 */
function workspaceSession() {
  const open = coreState.workspaces.find((w) => w.session && w.session.auth && w.session.auth.access_token);
  return open && open.session ? open.session : null;
}

/**
 * Runs the page-opened hook of the workspace whose tab bar is `tabs`, with the page name.
 * @param {string} tabs
 * @param {string} name
 */
function workspacePageOpened(tabs, name) {
  const workspace = coreState.workspaces.find((w) => w.tabs === tabs);
  return workspace && workspace.pageOpened ? workspace.pageOpened(name) : undefined;
}
