// AUDIT: one list of who changed what and when, filtered by kind, person and days, newest first,
// a page at a time. Writes consoleState.auditOffset and auditPeople.

const AUDIT_PAGE_ROWS = 100;

/**
 * The filter the form describes, as the service takes it.
 * @param {number} offset
 */
function auditArgs(offset) {
  return {
    p_kind: $('auditKind').value || null,
    p_user_id: $('auditPerson').value || null,
    p_from: dayStartIso($('auditFrom').value) || null,
    p_to: dayStartIso($('auditTo').value, true) || null,
    p_offset: offset,
    p_limit: AUDIT_PAGE_ROWS,
  };
}

/**
 * One audit row of the table.
 * @param {any} r
 */
function auditRowHtml(r) {
  return `<tr><td class="when">${esc(whenText(r.at))}</td><td>${esc(auditWho(r))}</td><td>${esc(auditKindLabel(r.kind))}</td>` +
    `<td>${esc(r.buyer_code || NO_VALUE_TEXT)}</td><td>${esc(auditWhat(r))}</td><td>${esc(auditChange(r))}</td>` +
    `<td>${esc(r.note || '')}</td></tr>`;
}

/**
 * Fills the kind and person choices once, keeping what is chosen.
 * @param {string[]} kinds
 * @param {any[]} people
 */
function fillAuditChoices(kinds, people) {
  if (!$('auditKind').querySelector('option')) {
    $('auditKind').innerHTML = '<option value="">Every kind</option>' +
      kinds.map((k) => `<option value="${esc(k)}">${esc(auditKindLabel(k))}</option>`).join('');
  }
  const person = $('auditPerson').value;
  consoleState.auditPeople = people;
  $('auditPerson').innerHTML = '<option value="">Anyone</option>' +
    people.map((p) => `<option value="${esc(p.id)}">${esc(p.display_name ? `${p.display_name} · ${p.email}` : p.email)}</option>`).join('');
  $('auditPerson').value = person;
}

/**
 * Loads the first page of the list, or with `more` the next one below what is shown.
 * @param {boolean} more
 */
async function loadAudit(more) {
  const offset = more ? consoleState.auditOffset : 0;
  setStatus('auditStatus', 'Loading…', 'warn');
  const answer = await call('quenor_console_audit', auditArgs(offset));
  fillAuditChoices(answer.kinds || [], answer.people || []);
  const rows = answer.rows || [];
  const html = rows.map(auditRowHtml).join('');
  if (more) $('auditRows').insertAdjacentHTML('beforeend', html);
  else $('auditRows').innerHTML = html || '<tr><td colspan="7" class="empty">Nothing matches.</td></tr>';
  consoleState.auditOffset = offset + rows.length;
  $('auditMore').classList.toggle('hidden', !answer.more);
  setStatus('auditStatus', `${consoleState.auditOffset} change(s) shown${answer.more ? '; older ones below SHOW OLDER' : ''}.`, 'ok');
}

/** Binds the audit page. */
function bindAudit() {
  $('auditShow').addEventListener('click', () => guarded('auditStatus', () => loadAudit(false)));
  $('auditMore').addEventListener('click', () => guarded('auditStatus', () => loadAudit(true)));
}
