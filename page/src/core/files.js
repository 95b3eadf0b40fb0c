// The one entry every export calls to hand a generated file to the user: the file delivery block
// (core/delivery.js, a script block of its own) publishes the chain, and this forwards to it.
// Owns no page state.

/**
 * Hands a file to the file delivery (share sheet, then a download hand-off link, then a local
 * link) and gives its promise unchanged: true when the file was offered, false when the user
 * cancelled or nothing could be offered; it never rejects. Exports do not wait for it: they
 * write their own status line at once, and the delivery shows its own panel.
 * @param {Blob} blob the bytes, with their media type when known
 * @param {string} name the file name
 * @returns {Promise<boolean>}
 */
function saveBlob(blob, name) {
  return /** @type {{__vantleMobileSaveV370: function(Blob, string): Promise<boolean>}} */ (/** @type {*} */ (window))
    .__vantleMobileSaveV370(blob, name);
}
