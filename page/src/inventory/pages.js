// Inventory workspace: page opening. Receiving, live stock, activity and alerts fill this in.

/** Loads what an inventory page needs when its tab is opened. @param {string} name the page name */
function inventoryPageOpened(name) {
}
