// Owner workspace: loading its data for the workspace refresh (the owner's dashboards, and the
// buyer's inventory-only view).

/** Reloads the buyer's inventory-only view. */
async function ownerSearch() {
  // Filled in by the owner workspace.
}

/** Reloads the owner's dashboards. */
async function refreshOwner() {
  // Filled in by the owner workspace.
}
