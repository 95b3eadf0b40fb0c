// Inventory workspace: opening its pages, by tab or by a selection that opens receiving.

/**
 * Loads what an inventory page needs when it opens; page hooks report no errors (the lists stay).
 * @param {string} name the page name
 */
function inventoryPageOpened(name) {
  const quietly = (/** @type {Promise<void>} */ load) => load.catch((error) => console.error(error));
  if (name === 'receive') renderInvShipmentList();
  else if (name === 'stock') quietly(loadInvStock());
  else if (name === 'activity') quietly(loadInvActivity());
}

/**
 * Shows an inventory page and marks its tab; the receiving page also focuses its scan field.
 * @param {string} name
 */
function openInvPage(name) {
  showRolePage('inv', name);
  if (name === 'receive') setTimeout(() => { const scan = $('iScan'); if (scan) scan.focus(); }, INV_FOCUS_DELAY_MS);
  inventoryPageOpened(name);
}
