// Sales workspace: page opening. The sales and returns terminal fills this in.

/** Loads what a sales page needs when its tab is opened. @param {string} name the page name */
function salesPageOpened(name) {
}
