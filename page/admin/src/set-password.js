// The public set-password page (/set-password#email=...&token=...): the link is checked when the
// page opens, the account types its new password twice (at least 8 characters), and the service
// sets it and spends the link. The token never leaves the address's fragment except in these
// two calls' bodies.

const MIN_PASSWORD_LENGTH = 8;

/**
 * Why a typed pair of passwords cannot be sent, or ''.
 * @param {string} password
 * @param {string} again
 */
function newPasswordProblem(password, again) {
  if (password.length < MIN_PASSWORD_LENGTH) return 'A password needs at least 8 characters.';
  if (password !== again) return 'The two passwords differ. Type the same password twice.';
  return '';
}

/** Opens the set-password page and checks its link. */
async function openSetPassword() {
  showOnly(CONSOLE_VIEWS, 'setPasswordView');
  $('consoleWho').textContent = 'SET PASSWORD';
  const { email, token } = linkFromFragment(location.hash);
  $('setPasswordEmail').textContent = email || NO_VALUE_TEXT;
  if (!email || !token) {
    setStatus('setPasswordStatus', 'This set-password link is incomplete. Open the whole link you were sent.', 'bad');
    return;
  }
  try {
    const answer = await post('/auth/v1/set-password', { email, token });
    setStatus('setPasswordStatus', `The link is valid until ${whenText(answer.expires_at)}.`, 'ok');
    $('setPasswordBtn').disabled = false;
    $('setPasswordNew').focus();
  } catch (error) {
    setStatus('setPasswordStatus', String(/** @type {Error} */ (error).message), 'bad');
  }
}

/** Sends the new password. */
async function submitNewPassword() {
  const password = $('setPasswordNew').value;
  const problem = newPasswordProblem(password, $('setPasswordAgain').value);
  if (problem) {
    setStatus('setPasswordStatus', problem, 'bad');
    return;
  }
  const { email, token } = linkFromFragment(location.hash);
  $('setPasswordBtn').disabled = true;
  setStatus('setPasswordStatus', 'Setting your password…', 'warn');
  try {
    const answer = await post('/auth/v1/set-password', { email, token, password });
    $('setPasswordNew').value = '';
    $('setPasswordAgain').value = '';
    // The link is spent: it leaves the address bar and the history entry.
    history.replaceState(null, '', location.pathname);
    setStatus('setPasswordStatus', String(answer.message), 'ok');
    $('setPasswordApp').classList.remove('hidden');
  } catch (error) {
    setStatus('setPasswordStatus', String(/** @type {Error} */ (error).message), 'bad');
    $('setPasswordBtn').disabled = false;
  }
}

/** Binds the set-password form. */
function bindSetPassword() {
  $('setPasswordForm').addEventListener('submit', (event) => {
    event.preventDefault();
    submitNewPassword();
  });
}
