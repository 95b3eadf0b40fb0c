// Wires the fabric workspace's controls, once at load: the entry controls and the exit, the
// panel tabs, REFRESH and EXPORT CSV, the ledger's search, filters and pager, the SCAN panel and
// the lot save.
// Writes no page state. Calls the handlers of session.js, ledger.js, scan.js, receive.js, csv.js.

/** Wires every control of the fabric workspace. */
function bindFabricWorkspace() {
  bindFabricEntry();
  $('fTabLedger').addEventListener('click', () => fabricTabs('ledger'));
  $('fTabScan').addEventListener('click', () => fabricTabs('scan'));
  $('fTabReceive').addEventListener('click', () => fabricTabs('receive'));
  $('fRefresh').addEventListener('click', fabricRefreshAll);
  $('fExport').addEventListener('click', fabricCsv);
  $('fSearchBtn').addEventListener('click', () => fabricLedger(true));
  $('fSearch').addEventListener('keydown', (/** @type {KeyboardEvent} */ event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    fabricLedger(true);
  });
  $('fStatus').addEventListener('change', () => fabricLedger(true));
  $('fAssignment').addEventListener('change', () => fabricLedger(true));
  $('fPrev').addEventListener('click', fabricPrevPage);
  $('fNext').addEventListener('click', fabricNextPage);
  bindFabricScan();
  $('fCreateLot').addEventListener('click', fabricCreateLot);
  $('fCreatedRolls').addEventListener('click', fabricCreatedRollsClicked);
}
