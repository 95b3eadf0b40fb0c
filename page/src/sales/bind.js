// Wires the sales workspace's controls to their actions; run once at page start.

/**
 * Runs `action` on Enter in a field, instead of the field's default.
 * @param {string} id
 * @param {function(): *} action
 */
function salesOnEnter(id, action) {
  $(id).addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    action();
  });
}

/** Binds the mode buttons, the scan field and button, the stock lookup, and the scans confirmed later. */
function bindSalesWorkspace() {
  document.querySelectorAll('[data-sale-op]').forEach((b) => {
    b.addEventListener('click', () => setSaleMode(String(b.getAttribute('data-sale-op'))));
  });
  $('sScanBtn').addEventListener('click', () => { salesScan(); });
  salesOnEnter('sScan', () => { salesScan(); });
  const lookup = () => loadSalesStock().catch((error) => console.error(error));
  $('sStockRefresh').addEventListener('click', lookup);
  salesOnEnter('sStockSearch', lookup);
  outboxOnConfirmed('sale', salesScanConfirmed);
}
