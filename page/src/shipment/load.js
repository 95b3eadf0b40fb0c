// Shipment workspace: loading its data for the workspace refresh.

/** Reloads the shipment workspace's data and renders it. */
async function refreshShipmentAll() {
  // Filled in by the shipment workspace.
}
