// where(n): reports the page the window shows. WebKit cancels the page's loads
// for the few milliseconds that a refused navigation takes to end: a report
// caught there is sent again.
function where(n) {
  report({ page: 'where', n, href: location.href }).catch(() => where(n));
}
