// ACCOUNTS: the list and its search, adding an account, changing its role, buyers and name,
// disabling and enabling it, and the set-password link with the message to send.
// Writes consoleState.accounts, buyers, roles, editingUserId.

const SEARCH_DELAY_MS = 250;

/** Loads the accounts matching the search, with the buyers and roles the forms offer. */
async function loadAccounts() {
  const answer = await call('quenor_console_accounts', { p_search: $('accSearch').value.trim() });
  consoleState.accounts = Array.isArray(answer.accounts) ? answer.accounts : [];
  consoleState.buyers = Array.isArray(answer.buyers) ? answer.buyers : [];
  consoleState.roles = Array.isArray(answer.roles) ? answer.roles : [];
  renderAccounts();
  fillRoleSelect('accAddRole', $('accAddRole').value || 'sales_erp');
  fillBuyerChecks('accAddBuyers', checkedBuyers('accAddBuyers'));
}

/**
 * Fills a role select with every role the service knows, keeping `chosen`.
 * @param {string} id
 * @param {string} chosen
 */
function fillRoleSelect(id, chosen) {
  $(id).innerHTML = consoleState.roles.map((r) =>
    `<option value="${esc(r)}"${r === chosen ? ' selected' : ''}>${esc(roleLabel(r))}</option>`).join('');
}

/**
 * Fills a group of buyer check boxes, checking the given codes.
 * @param {string} id
 * @param {string[]} checked
 */
function fillBuyerChecks(id, checked) {
  $(id).innerHTML = consoleState.buyers.length
    ? consoleState.buyers.map((b) => `<label class="console-check"><input type="checkbox" value="${esc(b.code)}"` +
      `${checked.includes(b.code) ? ' checked' : ''}> ${esc(b.code)} · ${esc(b.name)}</label>`).join('')
    : '<span class="small">No buyers yet: add them under BUYERS &amp; LOCATIONS.</span>';
}

/**
 * The buyer codes checked in a group of check boxes.
 * @param {string} id
 * @returns {string[]}
 */
function checkedBuyers(id) {
  const boxes = /** @type {NodeListOf<HTMLInputElement>} */ ($(id).querySelectorAll('input[type=checkbox]'));
  return [...boxes].filter((b) => b.checked).map((b) => b.value);
}

/** Draws the account list. */
function renderAccounts() {
  const rows = consoleState.accounts;
  $('accRows').innerHTML = rows.length ? rows.map((a) => {
    const me = a.is_me ? ' <span class="tag ok">YOU</span>' : '';
    const toggle = a.state === 'disabled'
      ? `<button type="button" class="mini" data-acc-action="enable" data-id="${esc(a.id)}">ENABLE</button>`
      : `<button type="button" class="mini" data-acc-action="disable" data-id="${esc(a.id)}">DISABLE</button>`;
    const link = a.state === 'disabled' ? ''
      : `<button type="button" class="mini" data-acc-action="link" data-id="${esc(a.id)}">SET-PASSWORD LINK</button>`;
    return `<tr data-email="${esc(a.email)}" class="${a.state === 'disabled' ? 'muted' : ''}">` +
      `<td><b>${esc(a.email)}</b>${me}</td><td>${esc(a.display_name)}</td><td>${esc(roleLabel(a.role))}</td>` +
      `<td>${esc((a.buyer_codes || []).join(', ') || NO_VALUE_TEXT)}</td>` +
      `<td><span class="tag ${a.state === 'active' ? 'ok' : a.state === 'disabled' ? 'bad' : 'warn'}">` +
      `${esc(stateLabel(a.state))}</span></td><td>${esc(whenText(a.last_sign_in_at))}</td>` +
      `<td class="row-actions"><button type="button" class="mini" data-acc-action="edit" data-id="${esc(a.id)}">CHANGE</button>` +
      `${link}${toggle}</td></tr>`;
  }).join('') : '<tr><td colspan="7" class="empty">No account matches.</td></tr>';
}

/**
 * The listed account with this id.
 * @param {string} id
 */
function accountById(id) {
  return consoleState.accounts.find((a) => a.id === id);
}

/**
 * Replaces one account in the list with the service's answer and draws the list again.
 * @param {any} account
 */
function keepAccount(account) {
  const at = consoleState.accounts.findIndex((a) => a.id === account.id);
  if (at >= 0) consoleState.accounts[at] = account;
  else consoleState.accounts.unshift(account);
  renderAccounts();
}

/**
 * Shows the set-password link and the message to send with it.
 * @param {'new'|'reset'} why
 * @param {any} account
 * @param {{url: string, expires_at: string}} link
 */
function showLink(why, account, link) {
  $('accLinkEmail').textContent = account.email;
  $('accLinkExpiry').textContent = whenText(link.expires_at);
  $('accLinkMessage').value = linkMessage(why, account, link, location.origin);
  $('accLinkCard').classList.remove('hidden');
  $('accLinkCard').scrollIntoView({ block: 'nearest' });
}

/** Adds the account the form describes and shows its set-password link. */
async function addAccount() {
  const email = $('accAddEmail').value.trim();
  if (!email) {
    setStatus('accAddStatus', 'Enter the e-mail of the new account.', 'bad');
    return;
  }
  setStatus('accAddStatus', 'Adding the account…', 'warn');
  const answer = await call('quenor_console_account_add', {
    p_email: email,
    p_display_name: $('accAddName').value.trim(),
    p_role: $('accAddRole').value,
    p_buyer_codes: checkedBuyers('accAddBuyers'),
  });
  keepAccount(answer.account);
  $('accAddEmail').value = '';
  $('accAddName').value = '';
  fillBuyerChecks('accAddBuyers', []);
  setStatus('accAddStatus', `Account ${answer.account.email} added as ${roleLabel(answer.account.role)}. Send it the message below.`, 'ok');
  showLink('new', answer.account, answer.link);
}

/**
 * Opens the change form for an account.
 * @param {string} id
 */
function openAccountEdit(id) {
  const a = accountById(id);
  if (!a) return;
  consoleState.editingUserId = id;
  $('accEditEmail').textContent = a.email;
  $('accEditName').value = a.display_name || '';
  fillRoleSelect('accEditRole', a.role);
  fillBuyerChecks('accEditBuyers', a.buyer_codes || []);
  $('accEditCard').classList.remove('hidden');
  setStatus('accEditStatus', 'A new role or buyer signs the account out; its next sign-in opens its new workspace.');
  $('accEditCard').scrollIntoView({ block: 'nearest' });
}

/** Saves the change form. */
async function saveAccountEdit() {
  const id = consoleState.editingUserId;
  if (!id) return;
  setStatus('accEditStatus', 'Saving…', 'warn');
  const answer = await call('quenor_console_account_change', {
    p_user_id: id,
    p_role: $('accEditRole').value,
    p_buyer_codes: checkedBuyers('accEditBuyers'),
    p_display_name: $('accEditName').value.trim(),
  });
  keepAccount(answer.account);
  closeAccountEdit();
  setStatus('accStatus', `${answer.account.email} is now ${roleLabel(answer.account.role)}` +
    `${answer.account.buyer_codes.length ? ' · ' + answer.account.buyer_codes.join(', ') : ''}.`, 'ok');
}

/** Closes the change form. */
function closeAccountEdit() {
  consoleState.editingUserId = '';
  $('accEditCard').classList.add('hidden');
}

/**
 * Disables (after asking) or enables an account.
 * @param {string} id
 * @param {boolean} disable
 */
async function setAccountDisabled(id, disable) {
  const a = accountById(id);
  if (!a) return;
  if (disable && !confirm(`Disable ${a.email}?\n\nIt is signed out everywhere at once and cannot sign in until it is enabled again.`)) return;
  const answer = await call(disable ? 'quenor_console_account_disable' : 'quenor_console_account_enable', { p_user_id: id });
  keepAccount(answer.account);
  setStatus('accStatus', `${answer.account.email} is ${disable ? 'disabled' : 'enabled again'}.`, 'ok');
}

/**
 * Gives the account a new set-password link.
 * @param {string} id
 */
async function resetPassword(id) {
  const a = accountById(id);
  if (!a) return;
  const answer = await call('quenor_console_password_link', { p_user_id: id });
  keepAccount(answer.account);
  setStatus('accStatus', `A new set-password link for ${a.email} is below; an older one no longer works.`, 'ok');
  showLink(a.state === 'no_password' ? 'new' : 'reset', answer.account, answer.link);
}

/** Copies the message to send. */
async function copyLinkMessage() {
  const field = $('accLinkMessage');
  try {
    await navigator.clipboard.writeText(field.value);
    setStatus('accStatus', 'Message copied. Paste it into an e-mail or chat to the account.', 'ok');
  } catch (e) {
    field.select();
    setStatus('accStatus', 'Select the message and copy it (Ctrl+C).', 'warn');
  }
}

/** Binds the accounts page. */
function bindAccounts() {
  $('accSearch').addEventListener('input', () => {
    clearTimeout(consoleState.searchTimer);
    consoleState.searchTimer = setTimeout(() => guarded('accStatus', loadAccounts), SEARCH_DELAY_MS);
  });
  $('accRows').addEventListener('click', (event) => {
    const button = /** @type {HTMLElement} */ (event.target).closest('[data-acc-action]');
    if (!button) return;
    const id = button.getAttribute('data-id') || '';
    const action = button.getAttribute('data-acc-action');
    if (action === 'edit') openAccountEdit(id);
    else if (action === 'link') guarded('accStatus', () => resetPassword(id));
    else guarded('accStatus', () => setAccountDisabled(id, action === 'disable'));
  });
  $('accAddBtn').addEventListener('click', () => guarded('accAddStatus', addAccount));
  $('accEditSave').addEventListener('click', () => guarded('accEditStatus', saveAccountEdit));
  $('accEditCancel').addEventListener('click', closeAccountEdit);
  $('accLinkCopy').addEventListener('click', copyLinkMessage);
  $('accLinkClose').addEventListener('click', () => $('accLinkCard').classList.add('hidden'));
}
