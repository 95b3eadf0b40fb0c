// Start: binds every page, then opens what the address names: the set-password page, or the
// console (with the sign-in kept in this tab, else the sign-in).
bindConsoleFrame();
bindSetPassword();
bindAccounts();
bindCompany();
bindRegistry();
bindAudit();
if (location.pathname === '/set-password') {
  openSetPassword();
} else {
  consoleState.auth = storedAuth();
  if (consoleState.auth) openConsole().catch((error) => showSignIn(signInErrorText(error), 'bad'));
  else showSignIn('Only owner accounts may use the console.');
}
