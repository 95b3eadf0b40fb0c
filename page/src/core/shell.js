// Page frame: the workspaces' bottom tab bars and the shared details sheet (modal), with what
// keyboard and screen reader users need of them: the bars are tab lists (arrow keys move along a
// bar, Enter or Space opens the page), selected tabs and toggles say so (markActive), and the
// sheet is a modal dialog that takes the focus, keeps it and gives it back.
// Writes coreState.modalOpener. A tab's click runs its workspace's page-opened hook through the
// workspace table (workspaces.js).

/* ---------------------------------------------------------------- tab bars */

/**
 * Wires every tab bearing `tabAttr` so that a click opens its page in that workspace.
 * A click on the tab that is already open opens it again (its hook runs again).
 * Each tab and its page are tied for screen readers (a tab controls its page, the page is named
 * by its tab), the selected tab is marked, and the arrow keys move along the bar.
 * @param {string} short workspace short name: "owner", "ship", "inv" or "sales"
 * @param {string} tabAttr the tabs' attribute, e.g. "data-ship-tab"
 */
function bindRoleTabs(short, tabAttr) {
  document.querySelectorAll(`[${tabAttr}]`).forEach((tab) => {
    linkTabToPage(short, tab.getAttribute(tabAttr) || '', tab);
    markActive(tab, tab.classList.contains('active'));
    tab.addEventListener('click', () => openRoleTab(short, tabAttr, tab));
    tab.addEventListener('keydown', moveAlongTabs);
  });
}

/**
 * Gives a tab and its page their ids (e.g. shipTabManual, shipPageManual) and ties them: the
 * page is a tab panel named by its tab.
 * @param {string} short
 * @param {string} name
 * @param {Element} tab
 */
function linkTabToPage(short, name, tab) {
  const key = name.charAt(0).toUpperCase() + name.slice(1);
  tab.id = `${short}Tab${key}`;
  const attr = `data-${short}-page`;
  document.querySelectorAll(`[${attr}]`).forEach((page) => {
    if (page.getAttribute(attr) !== name) return;
    page.id = `${short}Page${key}`;
    page.setAttribute('role', 'tabpanel');
    page.setAttribute('aria-labelledby', tab.id);
    tab.setAttribute('aria-controls', page.id);
  });
}

/**
 * Arrow keys on a tab move the focus to the previous or next shown tab of its bar (round the
 * end), Home and End to the first and last; the page opens only with Enter or Space, because
 * opening one loads it.
 * @param {KeyboardEvent} event
 */
function moveAlongTabs(event) {
  const step = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 }[event.key];
  if (!step && event.key !== 'Home' && event.key !== 'End') return;
  const tab = /** @type {HTMLElement} */ (event.currentTarget);
  const bar = tab.closest('[role="tablist"]');
  if (!bar) return;
  const tabs = /** @type {HTMLElement[]} */ ([...bar.querySelectorAll('[role="tab"]')]).filter((t) => !t.classList.contains('hidden'));
  const at = tabs.indexOf(tab);
  let next = at;
  if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = tabs.length - 1;
  else next = (at + step + tabs.length) % tabs.length;
  event.preventDefault();
  tabs[next].focus();
}

/**
 * Marks a control as the chosen one of its group, or not: the class `active`, and what screen
 * readers hear: a tab is selected (and is its bar's one stop of the Tab key), a toggle button
 * (one bearing aria-pressed) is pressed.
 * @param {Element} control
 * @param {boolean} on
 */
function markActive(control, on) {
  control.classList.toggle('active', on);
  if (control.getAttribute('role') === 'tab') {
    control.setAttribute('aria-selected', String(on));
    control.setAttribute('tabindex', on ? '0' : '-1');
  } else if (control.hasAttribute('aria-pressed')) {
    control.setAttribute('aria-pressed', String(on));
  }
}

/**
 * The shown tab of a workspace's bar that is selected, or null.
 * @param {string} short
 * @returns {HTMLElement|null}
 */
function selectedRoleTab(short) {
  const tabs = /** @type {HTMLElement[]} */ ([...document.querySelectorAll(`[data-${short}-tab]`)]);
  return tabs.find((t) => t.classList.contains('active') && !t.classList.contains('hidden')) || null;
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
      markActive(el, el.getAttribute(attr) === name);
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

/** What a Tab key can reach (among these, the shown, enabled ones without tabindex -1). */
const FOCUSABLE_SELECTOR = 'a[href], button, input, select, textarea, summary, [tabindex]';

/**
 * Shows the details sheet with a title, an optional sub-line and a body.
 * The body is markup: callers pass every inserted value through esc.
 * Showing it again replaces all three. The sheet is a modal dialog: the control that had the
 * focus when it opened is kept, and the focus moves to the sheet's first control (Close).
 * @param {string} title
 * @param {string} sub
 * @param {string} html
 */
function showModal(title, sub, html) {
  const modal = document.getElementById('modal');
  if (modal.classList.contains('hidden')) coreState.modalOpener = focusedControl();
  document.getElementById('modalTitle').textContent = title;
  document.getElementById('modalSub').textContent = sub || '';
  document.getElementById('modalBody').innerHTML = html;
  modal.classList.remove('hidden');
  const first = sheetControls()[0];
  (first || document.getElementById('modalSheet')).focus();
}

/**
 * Hides the details sheet (Close, a click beside the sheet, or a caller after its action) and
 * gives the focus back to the control that opened it.
 */
function hideModal() {
  const modal = document.getElementById('modal');
  if (modal.classList.contains('hidden')) return;
  modal.classList.add('hidden');
  const opener = coreState.modalOpener;
  coreState.modalOpener = null;
  const back = opener && (opener.isConnected ? opener : sameControl(opener));
  if (back) back.focus();
}

/** Wires the sheet's closing (the Close button, and a click on the dimmed area itself) and its hold on the focus. */
function bindModal() {
  document.getElementById('modalClose').addEventListener('click', hideModal);
  document.getElementById('modal').addEventListener('click', (event) => {
    if (event.target === event.currentTarget) hideModal();
  });
  window.addEventListener('keydown', keepTabInSheet);
  window.addEventListener('focusin', pullFocusIntoSheet);
}

/** Whether the details sheet is shown. */
function sheetIsOpen() {
  return !document.getElementById('modal').classList.contains('hidden');
}

/**
 * The sheet's controls a Tab can reach, in document order.
 * @returns {HTMLElement[]}
 */
function sheetControls() {
  const found = /** @type {HTMLElement[]} */ ([...document.getElementById('modalSheet').querySelectorAll(FOCUSABLE_SELECTOR)]);
  return found.filter((el) => el.tabIndex >= 0 && !(/** @type {HTMLButtonElement} */ (el).disabled) && el.getClientRects().length > 0);
}

/**
 * Tab and Shift+Tab go round the sheet's controls while it is open: from the last to the first
 * and back, and from anywhere outside them (the body, after a control was disabled) to the first
 * or the last.
 * @param {KeyboardEvent} event
 */
function keepTabInSheet(event) {
  if (event.key !== 'Tab' || !sheetIsOpen()) return;
  const sheet = document.getElementById('modalSheet');
  const controls = sheetControls();
  event.preventDefault();
  if (!controls.length) {
    sheet.focus();
    return;
  }
  const at = controls.indexOf(/** @type {HTMLElement} */ (document.activeElement));
  const next = at < 0
    ? (event.shiftKey ? controls.length - 1 : 0)
    : (at + (event.shiftKey ? -1 : 1) + controls.length) % controls.length;
  controls[next].focus();
}

/**
 * While the sheet is open, the focus cannot land behind it: a control behind it that takes the
 * focus gives it back to the sheet's first control.
 * @param {FocusEvent} event
 */
function pullFocusIntoSheet(event) {
  if (!sheetIsOpen()) return;
  const sheet = document.getElementById('modalSheet');
  if (event.target instanceof Node && sheet.contains(event.target)) return;
  const first = sheetControls()[0];
  (first || sheet).focus();
}

/**
 * The element that has the focus, unless that is the page itself.
 * @returns {HTMLElement|null}
 */
function focusedControl() {
  const active = document.activeElement;
  return active && active !== document.body ? /** @type {HTMLElement} */ (active) : null;
}

/**
 * Runs `draw`, which draws `target` again; when the focus was on a control inside it, it moves to
 * the same control of the new drawing (so a sheet that closed and gave the focus back to its
 * opener in a list does not lose it when the list is drawn again after the change).
 * @param {HTMLElement} target
 * @param {function(): void} draw
 */
function redrawKeepingFocus(target, draw) {
  const focused = focusedControl();
  const inside = focused && target.contains(focused) ? focused : null;
  draw();
  if (!inside || inside.isConnected) return;
  const again = sameControl(inside);
  if (again) again.focus();
}

/**
 * The control now standing where `gone` stood, when a list was drawn again while the sheet was
 * open: the element with its id, or else the shown one of its kind with the same data attributes.
 * @param {HTMLElement} gone
 * @returns {HTMLElement|null}
 */
function sameControl(gone) {
  if (gone.id) return document.getElementById(gone.id);
  const data = [...gone.attributes].filter((a) => a.name.startsWith('data-'));
  if (!data.length) return null;
  const selector = gone.tagName.toLowerCase() + data.map((a) => `[${a.name}="${CSS.escape(a.value)}"]`).join('');
  const found = /** @type {HTMLElement[]} */ ([...document.querySelectorAll(selector)]);
  return found.find((el) => el.getClientRects().length > 0) || null;
}
