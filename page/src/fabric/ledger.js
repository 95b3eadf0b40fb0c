// Fabric dashboard, panel switching and the BROWSE panel: roll counts and quantities left, the
// three panels, and the paged, filterable ledger of roll cards, from which any roll opens in SCAN.
// Writes fabricState (state.js). Calls frpc (session.js), fabricScan (scan.js) and the display
// helpers (display.js).

const FABRIC_DASHBOARD_FUNCTION = 'quenor_fabric_dashboard_v353';
const FABRIC_PAGE_FUNCTION = 'quenor_fabric_inventory_page_v353';
const FABRIC_SCAN_FOCUS_DELAY_MS = 50;

/**
 * The dashboard tiles: element id and the figure of the dashboard answer it shows.
 * @type {Array<[string, function(FabricDashboardAnswer): number]>}
 */
const FABRIC_KPIS = [
  ['fTotal', (d) => d.total_rolls],
  ['fLeft', (d) => d.rolls_left],
  ['fPart', (d) => d.part_used_rolls],
  ['fUsed', (d) => d.rolls_used],
  ['fAssigned', (d) => d.assigned_rolls],
  ['fUnassigned', (d) => d.unassigned_rolls],
  ['fMetres', (d) => fabricUnitRemaining(d, 'm')],
  ['fYards', (d) => fabricUnitRemaining(d, 'yd')],
];

/** Each panel: its element and its tab. */
const FABRIC_PANELS = {
  ledger: { panel: 'fLedgerPanel', tab: 'fTabLedger' },
  scan: { panel: 'fScanPanel', tab: 'fTabScan' },
  receive: { panel: 'fReceivePanel', tab: 'fTabReceive' },
};

/* ---- Dashboard ---- */

/**
 * The quantity left in one stock unit, from the dashboard's `unit_totals`.
 * @param {FabricDashboardAnswer} dashboard
 * @param {'m'|'yd'} unit
 */
function fabricUnitRemaining(dashboard, unit) {
  const totals = dashboard.unit_totals;
  return totals && totals[unit] ? totals[unit].remaining : 0;
}

/** Reloads the dashboard figures; a failure shows in the message line. Never throws. */
async function fabricRefresh() {
  try {
    const dashboard = await frpc(FABRIC_DASHBOARD_FUNCTION, {});
    for (const [id, figure] of FABRIC_KPIS) $(id).textContent = fnum(figure(dashboard));
    fmsg(sentence('QP503'), 'ok');
  } catch (error) {
    fmsg(errorMessage(error), 'bad');
  }
}

/* ---- Panels ---- */

/**
 * Shows one panel and marks its tab; BROWSE reloads its page, SCAN puts the focus in the
 * barcode box.
 * @param {FabricTab} name
 */
function fabricTabs(name) {
  fabricState.tab = name;
  for (const [key, { panel, tab }] of Object.entries(FABRIC_PANELS)) {
    $(panel).classList.toggle('hidden', key !== name);
    markActive($(tab), key === name);
  }
  if (name === 'ledger') setTimeout(() => fabricLedger(), 0);
  if (name === 'scan') setTimeout(() => $('fBarcode').focus(), FABRIC_SCAN_FOCUS_DELAY_MS);
}

/* ---- Ledger ---- */

/** The ledger filters as sent: search (trimmed, or null), status (or null), assignment. */
function fabricLedgerFilters() {
  const search = $('fSearch').value.trim();
  return {
    p_search: search || null,
    p_status: $('fStatus').value || null,
    p_assignment: $('fAssignment').value || 'all',
  };
}

/**
 * The range of a ledger page: its first and last roll (1-based; 0 and 0 when none match).
 * @param {number} offset
 * @param {number} shown rolls on the page
 * @param {number} total matching rolls
 */
function fabricRange(offset, shown, total) {
  return { first: total ? offset + 1 : 0, last: Math.min(offset + shown, total) };
}

/**
 * One roll card of the ledger, every value escaped.
 * @param {FabricRoll} roll
 */
function fabricRollCard(roll) {
  const r = roll || {};
  const code = [ftext(r.fabric_code), 'Roll ' + ftext(r.roll_no), ftext(r.origin_country)].join(' · ');
  const details = fabricDetailsLine(r);
  return `<article class="fabric-roll-card">
  <div class="fabric-roll-top">
    <div><div class="fabric-roll-code">${esc(code)}</div><h3>${esc(r.fabric_name || 'Fabric')}</h3></div>
    ${fstatus(r.status)}
  </div>
  ${details ? `<div class="sub">${esc(details)}</div>` : ''}
  <div class="fabric-balance">
    <div class="remain"><span>Remaining</span><strong>${esc(fnum(r.remaining_qty) + ' ' + ftext(r.unit))}</strong></div>
    <div><span>Original</span><strong>${esc(fnum(r.initial_qty))}</strong></div>
    <div><span>Used</span><strong>${esc(fnum(r.used_qty))}</strong></div>
  </div>
  <div class="fabric-meta">
    <div><span>Assigned Style</span><strong>${esc(r.assigned_style || 'UNASSIGNED')}</strong></div>
    <div><span>Location</span><strong>${esc(fplace(r))}</strong></div>
  </div>
  <div class="fabric-ean code">${esc(r.barcode)}</div>
  <button class="fabric-open-btn" type="button" data-fopen="${esc(r.barcode)}">OPEN ROLL</button>
</article>`;
}

/**
 * The empty box of a list, with its text escaped.
 * @param {string} text
 */
function fabricEmpty(text) {
  return `<div class="fabric-empty">${esc(text)}</div>`;
}

/**
 * Loads and shows one ledger page, the one at the offset when it is asked for. Every request
 * starts a load (NEXT pressed during a load included); only the latest load's answer is drawn,
 * and with the offset it asked for, so the range always names the rows shown.
 * @param {boolean} [reset] start again at the first page
 */
async function fabricLedger(reset = false) {
  if (reset) fabricState.offset = 0;
  const load = ++fabricState.ledgerLoad;
  const offset = fabricState.offset;
  fabricState.ledgerBusy = true;
  try {
    const page = await frpc(FABRIC_PAGE_FUNCTION, {
      ...fabricLedgerFilters(),
      p_limit: FABRIC_PAGE_SIZE,
      p_offset: offset,
    });
    if (load !== fabricState.ledgerLoad) return;
    fabricState.offset = offset;
    fabricState.rows = Array.isArray(page && page.rows) ? page.rows : [];
    fabricState.total = Number(page && page.total) || 0;
    fabricShowLedger();
  } catch (error) {
    if (load !== fabricState.ledgerLoad) return;
    const message = errorMessage(error);
    fmsg(message, 'bad');
    $('fRollCards').innerHTML = fabricEmpty(sentence('QP504', { reason: message }));
  } finally {
    if (load === fabricState.ledgerLoad) fabricState.ledgerBusy = false;
  }
}

/** Draws the loaded ledger page: count, cards, pager and the message line. */
function fabricShowLedger() {
  const { rows, offset, total } = fabricState;
  $('fLedgerCount').textContent = fnum(total) + ' rolls';
  const list = $('fRollCards');
  list.innerHTML = rows.length ? rows.map(fabricRollCard).join('') : fabricEmpty(sentence('QP505'));
  list.querySelectorAll('[data-fopen]').forEach((button) => {
    button.addEventListener('click', () => fabricOpenRoll(button.getAttribute('data-fopen') || ''));
  });
  const { first, last } = fabricRange(offset, rows.length, total);
  $('fPage').textContent = `${first}–${last} of ${fnum(total)}`;
  $('fPrev').disabled = offset === 0;
  $('fNext').disabled = offset + rows.length >= total;
  fmsg(sentence('QP506', { first, last, total: fnum(total) }), 'ok');
}

/**
 * OPEN ROLL on a card: the SCAN panel with that roll loaded.
 * @param {string} barcode
 */
function fabricOpenRoll(barcode) {
  fabricTabs('scan');
  $('fBarcode').value = barcode;
  fabricScan(barcode);
}

/** PREVIOUS: one page back (never before the first), then a load. */
function fabricPrevPage() {
  fabricState.offset = Math.max(0, fabricState.offset - FABRIC_PAGE_SIZE);
  fabricLedger();
}

/** NEXT: one page on, only when rolls remain beyond this page, then a load. */
function fabricNextPage() {
  if (fabricState.offset + FABRIC_PAGE_SIZE >= fabricState.total) return;
  fabricState.offset += FABRIC_PAGE_SIZE;
  fabricLedger();
}

/** REFRESH: the dashboard, then the ledger page when BROWSE is shown. */
async function fabricRefreshAll() {
  await fabricRefresh();
  if (fabricState.tab === 'ledger') await fabricLedger();
}
