// BUYERS & LOCATIONS: the two lists, adding and renaming buyers, adding and editing locations,
// retiring a location (or returning it to use) and deleting one nothing refers to.
// Writes consoleState.company, editingBuyerCode, editingLocationId.

/** Loads both lists and the choices of the location form. */
async function loadCompany() {
  showCompany(await call('quenor_console_company'));
}

/**
 * Keeps and draws a company answer (every change answers both lists again).
 * @param {any} company
 */
function showCompany(company) {
  consoleState.company = company;
  renderBuyers();
  renderLocations();
  fillLocationChoices();
}

/** Draws the buyers. */
function renderBuyers() {
  const buyers = consoleState.company?.buyers || [];
  $('buyerRows').innerHTML = buyers.length ? buyers.map((/** @type {any} */ b) =>
    `<tr data-code="${esc(b.code)}"><td class="code">${esc(b.code)}</td><td><b>${esc(b.name)}</b></td>` +
    `<td>${esc(b.email || NO_VALUE_TEXT)}</td><td>${esc(b.accounts)}</td><td>${esc(b.locations)}</td>` +
    `<td>${esc(b.styles)}</td><td class="row-actions"><button type="button" class="mini" data-buyer-rename="${esc(b.code)}">RENAME</button></td></tr>`,
  ).join('') : '<tr><td colspan="7" class="empty">No buyers yet.</td></tr>';
}

/** Draws the locations. */
function renderLocations() {
  const locations = consoleState.company?.locations || [];
  $('locRows').innerHTML = locations.length ? locations.map((/** @type {any} */ l) => {
    const state = l.active ? (l.in_use ? 'In use' : 'Active, unused') : 'Retired';
    const retire = l.active
      ? `<button type="button" class="mini" data-loc-action="retire" data-id="${esc(l.id)}">RETIRE</button>`
      : `<button type="button" class="mini" data-loc-action="restore" data-id="${esc(l.id)}">RETURN TO USE</button>`;
    const remove = l.in_use ? ''
      : `<button type="button" class="mini" data-loc-action="delete" data-id="${esc(l.id)}">DELETE</button>`;
    return `<tr data-location="${esc(l.name)}" class="${l.active ? '' : 'muted'}"><td><b>${esc(l.name)}</b></td>` +
      `<td>${esc(l.type)}</td><td>${esc(l.buyer_code ? `${l.buyer_code} · ${l.buyer_name}` : 'Company (all buyers)')}</td>` +
      `<td>${esc(l.origin || NO_VALUE_TEXT)}</td><td>${l.is_default ? '<span class="tag ok">DEFAULT</span>' : ''}</td>` +
      `<td>${esc(state)}</td><td class="row-actions"><button type="button" class="mini" data-loc-action="edit" data-id="${esc(l.id)}">EDIT</button>` +
      `${retire}${remove}</td></tr>`;
  }).join('') : '<tr><td colspan="7" class="empty">No locations yet.</td></tr>';
}

/** Fills the type, buyer and origin choices of the location form, keeping what is chosen. */
function fillLocationChoices() {
  const c = consoleState.company || {};
  const keep = (/** @type {string} */ id, /** @type {string} */ html) => {
    const value = $(id).value;
    $(id).innerHTML = html;
    if (value && [...$(id).querySelectorAll('option')].some((o) => o.getAttribute('value') === value)) $(id).value = value;
  };
  keep('locType', (c.location_types || []).map((/** @type {string} */ t) => `<option value="${esc(t)}">${esc(t)}</option>`).join(''));
  keep('locBuyer', '<option value="">Company (all buyers)</option>' + (c.buyers || []).map((/** @type {any} */ b) =>
    `<option value="${esc(b.code)}">${esc(b.code)} · ${esc(b.name)}</option>`).join(''));
  keep('locOrigin', '<option value="">None</option>' + (c.origins || []).map((/** @type {string} */ o) =>
    `<option value="${esc(o)}">${esc(o)}</option>`).join(''));
}

/* ---- Buyers ---- */

/**
 * Opens the buyer form for renaming a buyer.
 * @param {string} code
 */
function openBuyerRename(code) {
  const b = (consoleState.company?.buyers || []).find((/** @type {any} */ x) => x.code === code);
  if (!b) return;
  consoleState.editingBuyerCode = code;
  $('buyerFormTitle').textContent = `Rename ${code}`;
  $('buyerCode').value = code;
  $('buyerCode').disabled = true;
  $('buyerName').value = b.name;
  $('buyerEmail').value = b.email || '';
  $('buyerSave').textContent = 'SAVE BUYER';
  $('buyerCancel').classList.remove('hidden');
  $('buyerName').focus();
}

/** Returns the buyer form to adding a buyer. */
function resetBuyerForm() {
  consoleState.editingBuyerCode = '';
  $('buyerFormTitle').textContent = 'Add a buyer';
  for (const id of ['buyerCode', 'buyerName', 'buyerEmail']) $(id).value = '';
  $('buyerCode').disabled = false;
  $('buyerSave').textContent = 'ADD BUYER';
  $('buyerCancel').classList.add('hidden');
}

/** Adds or renames the buyer the form describes. */
async function saveBuyer() {
  const renaming = consoleState.editingBuyerCode;
  const code = renaming || $('buyerCode').value.trim();
  const name = $('buyerName').value.trim();
  setStatus('buyerStatus', renaming ? 'Saving…' : 'Adding the buyer…', 'warn');
  showCompany(await call(renaming ? 'quenor_console_buyer_rename' : 'quenor_console_buyer_add',
    { p_code: code, p_name: name, p_email: $('buyerEmail').value.trim() || null }));
  resetBuyerForm();
  setStatus('buyerStatus', renaming ? `Buyer ${code} is now ${name}.` : `Buyer ${code.toUpperCase()} · ${name} added.`, 'ok');
}

/* ---- Locations ---- */

/**
 * The listed location with this id.
 * @param {string} id
 */
function locationById(id) {
  return (consoleState.company?.locations || []).find((/** @type {any} */ l) => l.id === id);
}

/**
 * Opens the location form for editing a location.
 * @param {string} id
 */
function openLocationEdit(id) {
  const l = locationById(id);
  if (!l) return;
  consoleState.editingLocationId = id;
  $('locFormTitle').textContent = `Edit ${l.name}`;
  $('locName').value = l.name;
  $('locType').value = l.type;
  $('locBuyer').value = l.buyer_code || '';
  $('locOrigin').value = l.origin || '';
  $('locDefault').checked = !!l.is_default;
  $('locSave').textContent = 'SAVE LOCATION';
  $('locCancel').classList.remove('hidden');
  $('locName').focus();
}

/** Returns the location form to adding a location. */
function resetLocationForm() {
  consoleState.editingLocationId = '';
  $('locFormTitle').textContent = 'Add a location';
  $('locName').value = '';
  $('locBuyer').value = '';
  $('locOrigin').value = '';
  $('locDefault').checked = false;
  $('locSave').textContent = 'ADD LOCATION';
  $('locCancel').classList.add('hidden');
}

/** Adds or saves the location the form describes. */
async function saveLocation() {
  const editing = consoleState.editingLocationId;
  const name = $('locName').value.trim();
  /** @type {Record<string, any>} */
  const args = {
    p_name: name, p_type: $('locType').value, p_buyer_code: $('locBuyer').value || null,
    p_origin: $('locOrigin').value || null, p_default: $('locDefault').checked,
  };
  if (editing) args.p_location_id = editing;
  setStatus('locStatus', 'Saving…', 'warn');
  showCompany(await call(editing ? 'quenor_console_location_edit' : 'quenor_console_location_add', args));
  resetLocationForm();
  setStatus('locStatus', editing ? `${name} saved.` : `${name} added.`, 'ok');
}

/**
 * Retires, returns to use or deletes a location, after asking.
 * @param {string} id
 * @param {string} action retire | restore | delete
 */
async function changeLocationState(id, action) {
  const l = locationById(id);
  if (!l) return;
  if (action === 'delete') {
    if (!confirm(`Delete ${l.name}?\n\nNothing refers to it, so it can go for good.`)) return;
    showCompany(await call('quenor_console_location_delete', { p_location_id: id }));
    setStatus('locStatus', `${l.name} deleted.`, 'ok');
    return;
  }
  const retire = action === 'retire';
  if (retire && !confirm(`Retire ${l.name}?\n\nIt keeps its history and leaves the app's lists of locations.`)) return;
  showCompany(await call('quenor_console_location_retire', { p_location_id: id, p_retired: retire }));
  setStatus('locStatus', retire ? `${l.name} is retired.` : `${l.name} is in use again.`, 'ok');
}

/** Binds the buyers and locations page. */
function bindCompany() {
  $('buyerRows').addEventListener('click', (event) => {
    const button = /** @type {HTMLElement} */ (event.target).closest('[data-buyer-rename]');
    if (button) openBuyerRename(button.getAttribute('data-buyer-rename') || '');
  });
  $('buyerSave').addEventListener('click', () => guarded('buyerStatus', saveBuyer));
  $('buyerCancel').addEventListener('click', resetBuyerForm);
  $('locRows').addEventListener('click', (event) => {
    const button = /** @type {HTMLElement} */ (event.target).closest('[data-loc-action]');
    if (!button) return;
    const id = button.getAttribute('data-id') || '';
    const action = button.getAttribute('data-loc-action') || '';
    if (action === 'edit') openLocationEdit(id);
    else guarded('locStatus', () => changeLocationState(id, action));
  });
  $('locSave').addEventListener('click', () => guarded('locStatus', saveLocation));
  $('locCancel').addEventListener('click', resetLocationForm);
}
