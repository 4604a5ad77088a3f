// Helpers of the framework's test pages (after /report.js).
window.settle = function (promise) {
  return promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, value: error }));
};
// A raw message to the framework's handler, bypassing its page script: the
// outcome as the page sees it.
window.postRaw = function (message) {
  return window.webkit.messageHandlers.weft.postMessage(message).then(
      (reply) => (reply === undefined ? { answered: false } : { answered: true, reply }),
      (error) => ({ rejected: String(error) }));
};
