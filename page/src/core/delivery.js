// File delivery: every generated file reaches the user through one chain, built for browsers in
// which an ordinary download may not reach the user (Android phones above all):
//   1. the platform's share sheet, when it can share this one file;
//   2. a download hand-off: the bytes go to the cloud's server function, which answers an
//      ordinary HTTPS link that the browser downloads as an attachment;
//   3. a local link to the file in memory, when the hand-off fails for any reason;
//   4. a failure message, only when not even that link can be made.
// Progress and outcome show in one panel fixed to the bottom of the screen, above the page's tab
// bar (never over it, so every page stays in reach), made at the first delivery and reused. Every
// layout carries Close; an outcome shown as a plain message also closes by itself after a few
// seconds. The chain never rejects: it resolves to true when the file was shared or a
// link offered, false when the user cancelled the share sheet or nothing could be offered.
// A script block of its own: everything here is private to it except the one function it
// publishes, window.__vantleMobileSaveV370 (called through saveBlob, core/files.js). It reads the
// fabric session (fabric/state.js) and the signed-in session (signin/session.js) at upload time,
// and uploads through serverFunction (signin/session.js).

(() => {
  const PANEL_ID = 'vantleExportReadyV370';
  const BRIDGE_FUNCTION = 'quenor-vantle-download-bridge-v367';
  const HANDOFF_FAILED_TEXT = 'Download handoff failed.';
  const DEFAULT_MEDIA_TYPE = 'application/octet-stream';
  const BORDER_BY_KIND = { bad: '#b42318', ok: '#2e7d32' };
  const BORDER_NEUTRAL = '#666';
  const READY_BORDER = '#2e7d32';
  /** Space between the panel and the bottom edge, or the tab bar when one is shown there. */
  const GAP_PX = 12;
  /** How long an outcome shown as a plain message stays before the panel closes by itself. */
  const NOTE_MS = 6000;
  const PANEL_STYLE = [
    'position:fixed', 'left:12px', 'right:12px', 'bottom:12px', 'z-index:2147483000',
    'background:#0b0b0b', 'color:#fff', 'border:1px solid #444', 'border-radius:12px', 'padding:14px',
    'font:13px/1.4 Arial,sans-serif', 'box-shadow:0 10px 35px #0008', 'display:none',
  ].join(';');
  const LINK_STYLE = [
    'display:block', 'box-sizing:border-box', 'width:100%', 'background:#fff', 'color:#000',
    'text-decoration:none', 'font-weight:900', 'padding:11px', 'border-radius:8px', 'overflow-wrap:anywhere',
  ].join(';');

  /**
   * The delivery panel, made (hidden, at the end of the body) when there is none yet.
   * @returns {HTMLElement}
   */
  function box() {
    const existing = document.getElementById(PANEL_ID);
    if (existing) return existing;
    const panel = document.createElement('div');
    panel.id = PANEL_ID;
    panel.style.cssText = PANEL_STYLE;
    document.body.appendChild(panel);
    return panel;
  }

  /** The timer that closes a plain message, while one runs. */
  let closeTimer = 0;

  /**
   * Where the panel's bottom edge goes: above the tab bar fixed to the bottom of the page shown
   * (a hidden workspace's bar takes no room), else GAP_PX above the bottom edge.
   * @returns {number}
   */
  function bottomOffset() {
    let top = window.innerHeight;
    for (const bar of Array.from(document.querySelectorAll('.tabs'))) {
      const r = bar.getBoundingClientRect();
      if (r.height > 0 && r.bottom >= window.innerHeight - 1) top = Math.min(top, r.top);
    }
    return Math.max(0, window.innerHeight - top) + GAP_PX;
  }

  /**
   * Shows the panel above the tab bar with the border colour; a pending self-close is cancelled.
   * @param {HTMLElement} panel
   * @param {string} border
   */
  function show(panel, border) {
    clearTimeout(closeTimer);
    panel.style.bottom = bottomOffset() + 'px';
    panel.style.display = 'block';
    panel.style.borderColor = border;
  }

  /**
   * The Close button of every layout: hides the panel.
   * @param {HTMLElement} panel
   */
  function closeButton(panel) {
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = 'Close';
    close.style.cssText = 'background:transparent;color:#aaa;border:0;margin-top:8px';
    close.addEventListener('click', () => {
      clearTimeout(closeTimer);
      panel.style.display = 'none';
    });
    return close;
  }

  /**
   * Shows a plain message in the panel (as text) with Close, replacing whatever it showed. An
   * outcome closes by itself after NOTE_MS; progress ("Preparing …") stays until replaced.
   * @param {string} message
   * @param {string} kind 'ok', 'bad', or anything else for neutral
   * @param {boolean} [outcome]
   */
  function note(message, kind, outcome = true) {
    const panel = box();
    show(panel, kind === 'ok' || kind === 'bad' ? BORDER_BY_KIND[kind] : BORDER_NEUTRAL);
    const line = document.createElement('div');
    line.textContent = message;
    panel.replaceChildren(line, closeButton(panel));
    if (outcome) closeTimer = setTimeout(() => { panel.style.display = 'none'; }, NOTE_MS);
  }

  /**
   * Shows the ready layout: heading, message, the save link and Close.
   * @param {string} name file name, used unencoded for the link text and the download name
   * @param {string} url
   * @param {string} message
   */
  function ready(name, url, message) {
    const panel = box();
    show(panel, READY_BORDER);
    panel.replaceChildren();
    const heading = document.createElement('div');
    heading.textContent = 'EXPORT READY';
    heading.style.cssText = 'font-weight:900;margin-bottom:5px';
    const line = document.createElement('div');
    line.textContent = message;
    line.style.cssText = 'color:#ccc;margin-bottom:9px';
    const link = document.createElement('a');
    link.href = url;
    link.target = '_blank';
    link.rel = 'noopener';
    link.download = name;
    link.textContent = 'TAP TO SAVE · ' + name;
    link.style.cssText = LINK_STYLE;
    panel.append(heading, line, link, closeButton(panel));
  }

  // A turned phone or a resized window moves the tab bar: the shown panel stays above it.
  window.addEventListener('resize', () => {
    const panel = document.getElementById(PANEL_ID);
    if (panel && panel.style.display !== 'none') panel.style.bottom = bottomOffset() + 'px';
  });

  /**
   * The file's media type, or "application/octet-stream" when it has none.
   * @param {Blob} blob
   */
  function mediaType(blob) {
    return blob.type || DEFAULT_MEDIA_TYPE;
  }

  /**
   * The session an upload goes under: the fabric workspace's when it holds an access token,
   * else the signed-in user's. Its token is sent as it is: no renewal, no second try.
   * @returns {CallSession}
   */
  function uploadSession() {
    return FABRIC_SESSION.auth && FABRIC_SESSION.auth.access_token ? FABRIC_SESSION : MAIN_SESSION;
  }

  /**
   * Uploads the file's bytes to the hand-off server function, once, with the session's token as
   * it is (no renewal, no second try), and gives its download link.
   * @param {Blob} blob
   * @param {string} name
   * @param {CallSession} session
   * @returns {Promise<string>}
   */
  async function bridge(blob, name, session) {
    // Its media type goes with it, "application/octet-stream" when it has none.
    const answer = await serverFunction(BRIDGE_FUNCTION, blob, session,
      { renew: false, headers: { 'x-file-name': encodeURIComponent(name) }, failure: HANDOFF_FAILED_TEXT });
    if (!answer.url) throw new Error(HANDOFF_FAILED_TEXT);
    return String(answer.url);
  }

  /**
   * Offers the file to the share sheet when the platform can share exactly this one file.
   * @param {Blob} blob
   * @param {string} name
   * @returns {Promise<'shared'|'cancelled'|'unavailable'>}
   */
  async function share(blob, name) {
    let file;
    try {
      file = new File([blob], name, { type: mediaType(blob) });
      if (typeof navigator.share !== 'function' || typeof navigator.canShare !== 'function' ||
          !navigator.canShare({ files: [file] })) return 'unavailable';
    } catch (e) {
      return 'unavailable';
    }
    try {
      await navigator.share({ files: [file], title: name });
      return 'shared';
    } catch (e) {
      // The user dismissing the sheet ends the delivery; any other refusal tries the next way.
      return e && /** @type {Error} */ (e).name === 'AbortError' ? 'cancelled' : 'unavailable';
    }
  }

  /**
   * Delivers one file through the chain.
   * @param {Blob} blob
   * @param {string} name
   * @returns {Promise<boolean>}
   */
  async function deliver(blob, name) {
    try {
      note('Preparing ' + name + '...', 'warn', false);
      const shared = await share(blob, name);
      if (shared === 'shared') {
        note('Export opened in Android Share / Save: ' + name, 'ok');
        return true;
      }
      if (shared === 'cancelled') {
        note('Export cancelled.', 'warn');
        return false;
      }
      let handoffError;
      try {
        const url = await bridge(blob, name, uploadSession());
        ready(name, url, 'Tap the button below. Android will open the file through a normal HTTPS download.');
        return true;
      } catch (e) {
        handoffError = e;
      }
      try {
        // Not revoked: the link must work whenever it is tapped during the page's life.
        const local = URL.createObjectURL(blob);
        ready(name, local, 'Cloud handoff was unavailable. Tap below to save the generated file.');
        return true;
      } catch (e) {
        const text = handoffError && handoffError.message ? handoffError.message : String(handoffError);
        note('Export failed: ' + text, 'bad');
        return false;
      }
    } catch (e) {
      // Only the panel itself failing lands here (no document body): nothing could be offered.
      return false;
    }
  }

  /** @type {{__vantleMobileSaveV370?: function(Blob, string): Promise<boolean>}} */ (/** @type {*} */ (window))
    .__vantleMobileSaveV370 = deliver;
})();
