// Inventory workspace: loading its data for the workspace refresh.

/** Reloads the inventory workspace's data and renders it. */
async function refreshInventory() {
  // Filled in by the inventory workspace.
}
