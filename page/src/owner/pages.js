// Owner workspace: page opening. Page hooks report no errors; the lists stay as they were.

/** Loads what an owner page needs when its tab is opened. @param {string} name the page name */
function ownerPageOpened(name) {
  const quietly = (/** @type {Promise<void>} */ load) => load.catch((error) => console.error(error));
  if (name === 'inventory') quietly(ownerSearch());
  else if (name === 'shipments') quietly(ownerShipmentsCall().then((page) => renderOwnerShipments(ownerVisibleShipments(page))));
  else if (name === 'activity') quietly(ownerActivityCall().then((page) => renderActivityCards($('oActivity'), (page && page.rows) || [])));
}
