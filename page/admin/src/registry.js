// STYLE REGISTRY: a CSV is read in the browser, previewed by the service (new styles, changed
// prices and costs, refused rows with why; nothing written), and applied as a whole. A preview
// stays the one applied: choosing another buyer or file asks for a new preview first.
// Writes consoleState.registryCsv and registryPreviewed.

/** Fills the buyer choice of the registry page. */
async function loadRegistryBuyers() {
  if (!consoleState.company) consoleState.company = await call('quenor_console_company');
  const select = $('regBuyer');
  const chosen = select.value;
  select.innerHTML = (consoleState.company.buyers || []).map((/** @type {any} */ b) =>
    `<option value="${esc(b.code)}">${esc(b.code)} · ${esc(b.name)}</option>`).join('');
  if (chosen) select.value = chosen;
}

/** Forgets the preview: the buyer or the file changed. */
function registryChanged() {
  consoleState.registryPreviewed = false;
  $('regApply').disabled = true;
  $('regResult').classList.add('hidden');
  setStatus('regStatus', 'Choose a buyer and a file, then PREVIEW.');
}

/** The chosen file's text; refuses a missing or too large file. */
async function chosenCsv() {
  const file = /** @type {HTMLInputElement} */ ($('regFile')).files?.[0];
  if (!file) throw new Error('Choose the CSV file first.');
  const limit = Number(consoleState.company?.csv_limit_bytes) || 0;
  if (limit && file.size > limit) {
    throw new Error(`${file.name} is larger than ${Math.floor(limit / 1024)} KB. Split it, or import it with quenor-cloud styles import.`);
  }
  return file.text();
}

/**
 * Rows of a preview table.
 * @param {string} id
 * @param {any[]} rows
 * @param {(row: any) => string[]} cells
 */
function fillRegistryTable(id, rows, cells) {
  $(id).innerHTML = rows.map((r) => `<tr>${cells(r).map((c) => `<td>${esc(c)}</td>`).join('')}</tr>`).join('');
}

/**
 * Draws a preview.
 * @param {any} p
 */
function renderPreview(p) {
  const added = p.added || [];
  const changed = p.changed || [];
  const refused = p.refused || [];
  $('regAddedCount').textContent = String(added.length);
  $('regChangedCount').textContent = String(changed.length);
  $('regSameCount').textContent = String(p.same_prices || 0);
  $('regRefusedCount').textContent = String(refused.length);
  fillRegistryTable('regRefusedRows', refused, (r) => [String(r.line), r.reason]);
  fillRegistryTable('regChangedRows', changed, (r) => [String(r.line), r.origin_country, r.style_code, r.style_name,
    changeText(amountText(r.unit_price_before), amountText(r.unit_price_after)),
    changeText(amountText(r.unit_cost_before), amountText(r.unit_cost_after))]);
  fillRegistryTable('regAddedRows', added, (r) => [String(r.line), r.origin_country, r.style_code, r.style_name,
    r.department, r.year ? String(r.year) : NO_VALUE_TEXT, r.po_number, amountText(r.unit_price), amountText(r.unit_cost)]);
  $('regRefusedWrap').classList.toggle('hidden', !refused.length);
  $('regChangedWrap').classList.toggle('hidden', !changed.length);
  $('regAddedWrap').classList.toggle('hidden', !added.length);
  $('regResult').classList.remove('hidden');
}

/** Previews the chosen file for the chosen buyer. */
async function previewRegistry() {
  registryChanged();
  const buyer = $('regBuyer').value;
  if (!buyer) throw new Error('Choose the buyer first.');
  const csv = await chosenCsv();
  setStatus('regStatus', 'Checking the file…', 'warn');
  const p = await call('quenor_console_styles_preview', { p_buyer_code: buyer, p_csv: csv });
  renderPreview(p);
  const refused = (p.refused || []).length;
  const rows = (p.added || []).length + (p.changed || []).length + (p.same_prices || 0);
  consoleState.registryCsv = csv;
  consoleState.registryPreviewed = refused === 0 && rows > 0;
  $('regApply').disabled = !consoleState.registryPreviewed;
  if (refused) setStatus('regStatus', `${refused} row(s) are refused; nothing can be applied until the file is fixed.`, 'bad');
  else if (!rows) setStatus('regStatus', 'The file holds no styles.', 'bad');
  else setStatus('regStatus', `Ready: ${rows} style(s) for ${buyer}. Nothing is written until you apply.`, 'ok');
}

/** Applies the previewed file, after asking. */
async function applyRegistry() {
  if (!consoleState.registryPreviewed) return;
  const buyer = $('regBuyer').value;
  if (!confirm(`Apply this file to the style registry of ${buyer}?`)) return;
  $('regApply').disabled = true;
  setStatus('regStatus', 'Applying…', 'warn');
  try {
    const done = await call('quenor_console_styles_apply', { p_buyer_code: buyer, p_csv: consoleState.registryCsv });
    consoleState.registryPreviewed = false;
    setStatus('regStatus', `Applied to ${buyer}: ${done.added} new style(s), ${done.updated} updated.`, 'ok');
  } catch (e) {
    $('regApply').disabled = false;
    throw e;
  }
}

/** Binds the registry page. */
function bindRegistry() {
  $('regBuyer').addEventListener('change', registryChanged);
  $('regFile').addEventListener('change', registryChanged);
  $('regPreview').addEventListener('click', () => guarded('regStatus', previewRegistry));
  $('regApply').addEventListener('click', () => guarded('regStatus', applyRegistry));
}
