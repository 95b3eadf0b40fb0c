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

// The workspaces' tab bars and the details sheet; then the sign-in and buyer chooser, and every
// workspace of the table (each added itself at load), then boot() starts the page.
bindWorkspaceTabs();
bindModal();
bindSignIn();
bindWorkspaces();

boot();
