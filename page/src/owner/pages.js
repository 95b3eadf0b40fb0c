// Owner workspace: page opening. The owner's dashboards fill this in.

/** Loads what an owner page needs when its tab is opened. @param {string} name the page name */
function ownerPageOpened(name) {
}
