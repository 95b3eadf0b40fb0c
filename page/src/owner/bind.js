// Wires the owner workspace's controls to their actions; run once at page start. Their errors
// show nothing: the list stays as it was.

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
