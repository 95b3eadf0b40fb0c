// Settings fixed when the document is built (see page/build.mjs): backend address, the backend's
// public API key and the company website used by "Forgot password?" and the sign-in texts.
// Owns: SETTINGS and the values derived from it. Runs nothing at load beyond these constants.

const SETTINGS = BUILD_SETTINGS;

/** Backend base address: scheme and host, no trailing slash; every path is appended unchanged. */
const SUPABASE_URL = String(SETTINGS.backendUrl || '').replace(/\/+$/, '');

/** The backend's public (publishable) API key, sent as `apikey` on every request. */
const SUPABASE_KEY = String(SETTINGS.apiKey || '');

/** The company website's address, without a trailing slash. */
const COMPANY_WEBSITE = String(SETTINGS.companyWebsite || '').replace(/\/+$/, '');

/** The company website's domain as users know it ("quenorglobal.com"), shown in sign-in texts. */
const COMPANY_DOMAIN = websiteDomain(COMPANY_WEBSITE);

/** The company website's forgot-password page. */
const FORGOT_PASSWORD_URL = COMPANY_WEBSITE + '/forgot-password.html';

/**
 * The host name of a website address, without a leading "www.".
 * @param {string} address
 */
function websiteDomain(address) {
  let host = String(address || '');
  try {
    host = new URL(host).hostname;
  } catch (e) {
    host = host.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/[/?#:].*$/, '');
  }
  return host.replace(/^www\./i, '');
}
