// Wires the inventory workspace's controls to their actions; run once at page start. Ends with
// the workspace's entry in the core's workspace table.

/** Binds the RECEIVE page's controls and the STOCK page's refresh button and search field. */
function bindInventoryWorkspace() {
  bindInvReceiving();
  outboxOnConfirmed('receive', invReceiveConfirmed);
  $('iStockRefresh').addEventListener('click', () => loadInvStock().catch((error) => console.error(error)));
  $('iStockSearch').addEventListener('keydown', invStockSearchKeydown);
}

addWorkspace({
  name: 'inventory', container: 'inventoryWorkspace', tabs: 'inv',
  bind: () => bindInventoryWorkspace(),
  pageOpened: (name) => inventoryPageOpened(name),
  refresh: () => refreshInventory(),
});
