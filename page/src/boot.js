// The only piece that runs code at load: wire the page frame, then the views, then start.

// The stored session, working location, scanner session and device id; the network light.
loadStoredSession();
bindNetworkIndicator();
// Scanner bursts reach the scan field of the scan page shown, wherever the focus is; a scan field
// that takes the focus comes into sight with its status line.
bindScanBurstRouter();
bindScanView();
// Scans kept on this device that got no answer show in the header until the cloud confirms them.
outboxDrawNote();

bindRoleTabs('owner', 'data-owner-tab');
bindRoleTabs('ship', 'data-ship-tab');
bindRoleTabs('inv', 'data-inv-tab');
bindRoleTabs('sales', 'data-sales-tab');
bindModal();

// Sign-in, buyer chooser, workspace and fabric workspace handlers are wired here, then boot() starts the page.
bindSignIn();
bindShipmentWorkspace();
bindInventoryWorkspace();
bindSalesWorkspace();
bindOwnerWorkspace();
bindFabricWorkspace();

boot();
