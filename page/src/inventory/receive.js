// Canada receiving: the receiving page's status line. The receiving card itself arrives with
// receiving; the sample manifest downloads already report here.
// Owns no page state.

/**
 * Writes the receiving page's status line; tone is 'ok', 'bad', 'warn' or '' (neutral).
 * @param {string} text
 * @param {string} [tone]
 */
function invStatus(text, tone = '') {
  setStatus('iScanStatus', text, tone);
}
