// Wires the owner workspace's controls to their actions; run once at page start. Their errors
// show nothing: the list stays as it was. Ends with the workspace's entry in the core's table.

/** Binds the STOCK page's Refresh button and the Enter key of its search field. */
function bindOwnerWorkspace() {
  const search = () => ownerSearch().catch((error) => console.error(error));
  $('oInvRefresh').addEventListener('click', search);
  $('oInvSearch').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    search();
  });
}

// The owner's workspace, also the buyer's read-only STOCK view.
addWorkspace({
  name: 'owner', container: 'ownerWorkspace', tabs: 'owner',
  bind: () => bindOwnerWorkspace(),
  pageOpened: (name) => ownerPageOpened(name),
  refresh: (role) => refreshOwnerWorkspace(role),
});
