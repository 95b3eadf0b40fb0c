// Page frame: the workspaces' bottom tab bars and the shared details sheet (modal).
// Owns no page state. A tab's click runs its workspace's page-opened hook through the workspace
// table (workspaces.js).

/* ---------------------------------------------------------------- tab bars */

/**
 * Wires every tab bearing `tabAttr` so that a click opens its page in that workspace.
 * A click on the tab that is already open opens it again (its hook runs again).
 * @param {string} short workspace short name: "owner", "ship", "inv" or "sales"
 * @param {string} tabAttr the tabs' attribute, e.g. "data-ship-tab"
 */
function bindRoleTabs(short, tabAttr) {
  document.querySelectorAll(`[${tabAttr}]`).forEach((tab) => {
    tab.addEventListener('click', () => openRoleTab(short, tabAttr, tab));
  });
}

/**
 * Opens the page named by `tab` in the whole document: that page and that tab become the
 * only active ones of the workspace, then the workspace's page-opened hook runs with the name.
 * @param {string} short
 * @param {string} tabAttr
 * @param {Element} tab
 */
function openRoleTab(short, tabAttr, tab) {
  const name = tab.getAttribute(tabAttr);
  showRolePage(short, name);
  rolePageOpened(short, name);
}

/**
 * Makes the page `name` and its tab the only active ones of the workspace `short`; runs no hook.
 * @param {string} short
 * @param {string} name
 */
function showRolePage(short, name) {
  for (const kind of ['page', 'tab']) {
    const attr = `data-${short}-${kind}`;
    document.querySelectorAll(`[${attr}]`).forEach((el) => {
      el.classList.toggle('active', el.getAttribute(attr) === name);
    });
  }
}

/**
 * Runs the page-opened hook of the workspace `short` with the page name.
 * @param {string} short
 * @param {string} name
 */
function rolePageOpened(short, name) {
  return workspacePageOpened(short, name);
}

/* ---------------------------------------------------------------- modal */

/**
 * Shows the details sheet with a title, an optional sub-line and a body.
 * The body is markup: callers pass every inserted value through esc.
 * Showing it again replaces all three.
 * @param {string} title
 * @param {string} sub
 * @param {string} html
 */
function showModal(title, sub, html) {
  document.getElementById('modalTitle').textContent = title;
  document.getElementById('modalSub').textContent = sub || '';
  document.getElementById('modalBody').innerHTML = html;
  document.getElementById('modal').classList.remove('hidden');
}

/** Hides the details sheet (Close, a click beside the sheet, or a caller after its action). */
function hideModal() {
  document.getElementById('modal').classList.add('hidden');
}

/** Wires the sheet's closing: the Close button, and a click on the dimmed area itself. */
function bindModal() {
  document.getElementById('modalClose').addEventListener('click', hideModal);
  document.getElementById('modal').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) hideModal();
  });
}
