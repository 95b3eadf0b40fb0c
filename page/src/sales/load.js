// Sales workspace: loading its data for the workspace refresh.

/** Reloads the sales workspace's data and renders it. */
async function refreshSales() {
  // Filled in by the sales workspace.
}
