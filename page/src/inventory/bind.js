// Wires the inventory workspace's controls to their actions; run once at page start.

/** Binds the RECEIVE page's controls and the STOCK page's refresh button and search field. */
function bindInventoryWorkspace() {
  bindInvReceiving();
  outboxOnConfirmed('receive', invReceiveConfirmed);
  $('iStockRefresh').addEventListener('click', () => loadInvStock().catch((error) => console.error(error)));
  $('iStockSearch').addEventListener('keydown', invStockSearchKeydown);
}
