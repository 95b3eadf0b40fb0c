// The console's sign-in and its frame: the owner signs in (an account that is not an owner is
// turned away with a sentence), the page tabs, refreshing, signing out, and returning to the
// sign-in whenever the service no longer takes the sign-in.
// Writes consoleState.auth (through session.js), email and page.

const CONSOLE_VIEWS = ['consoleSignIn', 'consoleView', 'setPasswordView'];
const CONSOLE_PAGES = ['accounts', 'company', 'registry', 'audit'];

/**
 * The sentence shown for a refused sign-in.
 * @param {*} error
 */
function signInErrorText(error) {
  const message = String(error && error.message || '');
  if (/invalid login credentials/i.test(message)) return 'E-mail or password was rejected.';
  if (/banned/i.test(message)) return 'This account is disabled.';
  if (/rate limit/i.test(message)) return 'Too many sign-in attempts. Wait a few minutes and try again.';
  return message || 'Sign-in failed. Please try again.';
}

/**
 * Shows the sign-in with a message.
 * @param {string} message
 * @param {string} [kind]
 */
function showSignIn(message, kind = '') {
  forgetAuth();
  $('consoleWho').textContent = 'SIGNED OUT';
  showOnly(CONSOLE_VIEWS, 'consoleSignIn');
  setStatus('consoleSignInStatus', message, kind);
}

/** Signs in with the typed e-mail and password and opens the console. */
async function consoleSignIn() {
  const email = $('consoleEmail').value.trim().toLowerCase();
  const password = $('consolePassword').value;
  if (!email || !password) {
    setStatus('consoleSignInStatus', email ? 'Enter your password.' : 'Enter your e-mail address.', 'bad');
    return;
  }
  const button = $('consoleSignInBtn');
  button.disabled = true;
  setStatus('consoleSignInStatus', 'Signing in…', 'warn');
  try {
    await signInWithPassword(email, password);
    $('consolePassword').value = '';
    await openConsole();
  } catch (error) {
    forgetAuth();
    setStatus('consoleSignInStatus', signInErrorText(error), 'bad');
  } finally {
    button.disabled = false;
  }
}

/** Opens the console for the kept sign-in: the first call tells whether it is an owner's. */
async function openConsole() {
  consoleState.email = String(consoleState.auth?.user?.email || '');
  await loadAccounts();
  $('consoleWho').textContent = consoleState.email.toUpperCase();
  $('consoleSub').textContent = `Signed in as ${consoleState.email} · every change here is audited`;
  showOnly(CONSOLE_VIEWS, 'consoleView');
  showPage(consoleState.page);
}

/**
 * Runs a console action; a sign-in the service no longer takes (or an account that is not an
 * owner) returns to the sign-in, any other refusal goes to the page's status line.
 * @param {string} statusId
 * @param {() => Promise<void>} action
 */
async function guarded(statusId, action) {
  try {
    await action();
  } catch (error) {
    const status = /** @type {{status?: number}} */ (error).status;
    if (status === 401 || status === 403) {
      showSignIn(status === 403 ? OWNERS_ONLY_TEXT : 'Your sign-in has ended. Sign in again.', 'bad');
      return;
    }
    setStatus(statusId, String(/** @type {Error} */ (error).message || error), 'bad');
  }
}

/**
 * Shows one console page and loads what it lists.
 * @param {string} page
 */
function showPage(page) {
  consoleState.page = CONSOLE_PAGES.includes(page) ? page : 'accounts';
  for (const tab of document.querySelectorAll('[data-console-tab]')) {
    tab.classList.toggle('active', tab.getAttribute('data-console-tab') === consoleState.page);
  }
  for (const section of document.querySelectorAll('[data-console-page]')) {
    section.classList.toggle('hidden', section.getAttribute('data-console-page') !== consoleState.page);
  }
  refreshPage();
}

/** Loads the lists of the page shown. */
function refreshPage() {
  const page = consoleState.page;
  if (page === 'accounts') guarded('accStatus', loadAccounts);
  else if (page === 'company') guarded('locStatus', loadCompany);
  else if (page === 'registry') guarded('regStatus', loadRegistryBuyers);
  else guarded('auditStatus', () => loadAudit(false));
}

/** Binds the sign-in form, the tabs and the console bar. */
function bindConsoleFrame() {
  $('consoleSignInForm').addEventListener('submit', (event) => {
    event.preventDefault();
    consoleSignIn();
  });
  for (const tab of document.querySelectorAll('[data-console-tab]')) {
    tab.addEventListener('click', () => showPage(tab.getAttribute('data-console-tab') || 'accounts'));
  }
  $('consoleRefresh').addEventListener('click', refreshPage);
  $('consoleSignOut').addEventListener('click', () => showSignIn('Signed out.', ''));
}
