// report(result): sends one JSON result to the test Site's results API, which
// the test reads back from GET /results. Works from a page of any origin: the
// Site is the origin this script was loaded from.
(function () {
  const site = new URL(document.currentScript.src).origin;
  window.report = function (result) {
    return fetch(site + '/report', {
      method: 'POST',
      mode: 'no-cors',
      body: JSON.stringify(result),
    });
  };
})();
